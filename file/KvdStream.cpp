// The result file's stream: positioned reads on the opened handle, and the close notice to the host.
#include "file/KvdStream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "rxFileCacheClearer.h"

namespace kvd {

KvdStream::KvdStream(const std::string& filePath) {
    handle = std::fopen(filePath.c_str(), "rb");
    path = filePath;
}

KvdStream::~KvdStream() {
    if (handle == nullptr) {
        return;
    }
    std::fclose(handle);
    if (rxFileCacheClearer* clearer = rxFileCacheClearer::GetInstance()) {
        clearer->AddFileName(path.c_str());
    }
}

std::size_t KvdStream::ReadAt(std::uint64_t offset, void* bytes, std::size_t size) {
    constexpr auto kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    if (handle == nullptr || offset > kMaxOffset) {
        return 0;
    }
    // Reads go past stdio straight to the descriptor, so the walk over records never pays for
    // stdio's seek on every record and a frame is read with one call.
    const int descriptor = fileno(handle);
    auto* out = static_cast<unsigned char*>(bytes);
    std::size_t done = 0;
    while (done < size && offset + done <= kMaxOffset) {
        ++readCalls;
        const ssize_t got = pread(descriptor, out + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

std::uint64_t KvdStream::Size() const {
    struct stat status {};
    if (handle == nullptr || fstat(fileno(handle), &status) != 0 || status.st_size < 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(status.st_size);
}

}  // namespace kvd
