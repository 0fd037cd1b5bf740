// The result file's stream: positioned reads on the opened handle, and the close notice to the host.
#include "file/KvdStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "rxFileCacheClearer.h"

namespace kvd {

namespace {

FileKind KindOf(mode_t mode) {
    if (S_ISREG(mode)) {
        return FileKind::Regular;
    }
    if (S_ISDIR(mode)) {
        return FileKind::Directory;
    }
    if (S_ISFIFO(mode)) {
        return FileKind::Fifo;
    }
    if (S_ISSOCK(mode)) {
        return FileKind::Socket;
    }
    if (S_ISCHR(mode)) {
        return FileKind::CharacterDevice;
    }
    if (S_ISBLK(mode)) {
        return FileKind::BlockDevice;
    }
    return FileKind::Other;
}

std::int64_t ModifiedNanoseconds(const struct stat& status) {
    return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

}  // namespace

// The path is copied before anything is opened, so a failed copy leaves no file open. What the path
// names is asked before it is opened, so a device is never opened at all, and again of the opened
// descriptor, which is what is read even when the path changed in between. O_NONBLOCK keeps the open
// of a FIFO from waiting for a writer; it means nothing for a regular file.
KvdStream::KvdStream(const std::string& filePath) : path(filePath) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        error = errno;
        return;
    }
    kind = KindOf(status.st_mode);
    if (kind != FileKind::Regular) {
        return;
    }
    const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        error = errno;
        kind = FileKind::Unopened;
        return;
    }
    if (fstat(descriptor, &status) != 0) {
        error = errno;
        kind = FileKind::Unopened;
        close(descriptor);
        return;
    }
    kind = KindOf(status.st_mode);
    if (kind != FileKind::Regular) {
        close(descriptor);
        return;
    }
    openedModified = ModifiedNanoseconds(status);
    handle = fdopen(descriptor, "rb");
    if (handle == nullptr) {
        error = errno;
        kind = FileKind::Unopened;
        close(descriptor);
    }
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
        readCalls.fetch_add(1, std::memory_order_relaxed);
        const ssize_t got = pread(descriptor, out + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            readError.store(errno, std::memory_order_relaxed);
        }
        if (got <= 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    bytesRead.fetch_add(done, std::memory_order_relaxed);
    return done;
}

void KvdStream::WillRead(std::uint64_t offset, std::uint64_t size) {
    constexpr auto kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    if (handle == nullptr || size == 0 || offset > kMaxOffset) {
        return;
    }
    const std::uint64_t length = std::min(size, kMaxOffset - offset);
    ++hintCalls;
    hintedEnd = std::max(hintedEnd, offset + length);
    // Advice only: where the system ignores it the reads that follow are as they would be without it.
    posix_fadvise(fileno(handle), static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_WILLNEED);
}

bool KvdStream::InMemory(std::uint64_t offset) {
    constexpr auto kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    if (handle == nullptr || offset > kMaxOffset) {
        return false;
    }
    ++lookCalls;
#ifdef RWF_NOWAIT
    // A read that may not wait succeeds only from memory; one that would wait fails with EAGAIN.
    unsigned char byte = 0;
    iovec one{&byte, 1};
    const bool hit = preadv2(fileno(handle), &one, 1, static_cast<off_t>(offset), RWF_NOWAIT) == 1;
    lookHits += hit ? 1 : 0;
    return hit;
#else
    return false;
#endif
}

bool KvdStream::ModifiedSinceOpen() const {
    struct stat status {};
    return handle != nullptr && fstat(fileno(handle), &status) == 0 && ModifiedNanoseconds(status) != openedModified;
}

std::uint64_t KvdStream::Size() const {
    struct stat status {};
    if (handle == nullptr || fstat(fileno(handle), &status) != 0 || status.st_size < 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(status.st_size);
}

}  // namespace kvd
