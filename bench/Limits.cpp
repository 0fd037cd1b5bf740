// The limit readers: plain positioned reads on a descriptor, the least any reader of the format does.
#include "bench/Limits.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cstring>
#include <memory>

namespace kvdbench {
namespace {

constexpr std::size_t kWindowBytes = 256 * 1024;
// Compared with the whole record, data block plus 8 bytes. From this length on, each record gets a
// read of its own instead of sharing a window.
constexpr std::uint64_t kWindowedRecordLimit = 16 * 1024;

// Copies the bytes because a value may start at an unaligned address. They are taken in the
// machine's own byte order.
std::uint32_t Word(const unsigned char* bytes) {
    std::uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// Reads through one window that is refilled from the asked offset whenever a value lies outside it.
class Window {
public:
    explicit Window(int fileDescriptor) : descriptor(fileDescriptor), bytes(new unsigned char[kWindowBytes]) {}

    // The pointer holds only until the next call, which may refill the window. Null means that
    // fewer than size bytes could be read at the offset; size must not exceed kWindowBytes.
    const unsigned char* At(std::uint64_t offset, std::size_t size) {
        if (offset < start || offset + size > start + valid) {
            const ssize_t got = pread(descriptor, bytes.get(), kWindowBytes, static_cast<off_t>(offset));
            // The window moves even when the read fails, but then with no valid bytes, so the next
            // call reads again.
            start = offset;
            valid = got > 0 ? static_cast<std::size_t>(got) : 0;
            if (size > valid) {
                return nullptr;
            }
        }
        return bytes.get() + (offset - start);
    }

private:
    int descriptor;
    std::unique_ptr<unsigned char[]> bytes;
    std::uint64_t start = 0;
    std::size_t valid = 0;
};

std::size_t WalkWindowed(int descriptor, const BenchFile& file, std::vector<kvd::TimeStepEntry>& entries) {
    Window window(descriptor);
    std::uint64_t record = file.recordsStart;
    for (std::int32_t k = 0; k < file.steps; ++k) {
        const unsigned char* time = window.At(record, 4);
        if (time == nullptr) {
            break;
        }
        // Decoded before the next call to At, which may overwrite the bytes that time points to.
        const float stepTime = std::bit_cast<float>(Word(time));
        const unsigned char* number = window.At(record + 4 + file.frameBytes, 4);
        // Step numbers count from 1. A wrong or absent number ends the walk, and the entries found
        // so far are kept.
        if (number == nullptr || static_cast<std::int32_t>(Word(number)) != k + 1) {
            break;
        }
        entries.push_back(kvd::TimeStepEntry{stepTime, k + 1, record + 4});
        record += file.frameBytes + 8;
    }
    return entries.size();
}

// A record's step number and the next record's time are neighbours, so one 8-byte read fetches
// both and skips the data. The first time has no such neighbour and is read beforehand, into the
// upper half of pair.
std::size_t WalkByRecord(int descriptor, const BenchFile& file, std::vector<kvd::TimeStepEntry>& entries) {
    unsigned char pair[8];
    if (pread(descriptor, pair + 4, 4, static_cast<off_t>(file.recordsStart)) != 4) {
        return 0;
    }
    std::uint64_t record = file.recordsStart;
    for (std::int32_t k = 0; k < file.steps; ++k) {
        const float stepTime = std::bit_cast<float>(Word(pair + 4));
        const ssize_t got = pread(descriptor, pair, 8, static_cast<off_t>(record + 4 + file.frameBytes));
        // Four bytes are enough here, because after the last record's step number the file ends.
        if (got < 4 || static_cast<std::int32_t>(Word(pair)) != k + 1) {
            break;
        }
        entries.push_back(kvd::TimeStepEntry{stepTime, k + 1, record + 4});
        record += file.frameBytes + 8;
        if (got < 8) {
            break;
        }
    }
    return entries.size();
}

}  // namespace

std::size_t WalkRecords(const BenchFile& file, std::vector<kvd::TimeStepEntry>& entries) {
    const Descriptor descriptor(file.path);
    // Swapping with an empty vector gives up the old storage, which clear would keep, so every
    // walk pays for its own allocation.
    std::vector<kvd::TimeStepEntry>().swap(entries);
    entries.reserve(static_cast<std::size_t>(file.steps));
    // Frames of 2,748 bytes go through the window, those of 30,280 bytes record by record.
    if (file.frameBytes + 8 >= kWindowedRecordLimit) {
        return WalkByRecord(descriptor.Get(), file, entries);
    }
    return WalkWindowed(descriptor.Get(), file, entries);
}

std::uint64_t ReadWhole(const std::string& path) {
    const Descriptor descriptor(path);
    std::vector<unsigned char> chunk(1 << 20);
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t got = pread(descriptor.Get(), chunk.data(), chunk.size(), static_cast<off_t>(total));
        // The end of the file and a failed read both end the loop, with the bytes counted so far.
        if (got <= 0) {
            return total;
        }
        total += static_cast<std::uint64_t>(got);
    }
}

void DropPages(const std::string& path) {
    const Descriptor descriptor(path);
    if (descriptor.Get() < 0) {
        return;
    }
    // Written back first, because the advice below does not drop pages that are still dirty. Its
    // length of 0 means up to the end of the file.
    fdatasync(descriptor.Get());
    posix_fadvise(descriptor.Get(), 0, 0, POSIX_FADV_DONTNEED);
}

// A failed open leaves -1 here instead of throwing; reads on it then fail, and the destructor
// skips the close.
Descriptor::Descriptor(const std::string& path) : descriptor(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}

Descriptor::~Descriptor() {
    if (descriptor >= 0) {
        close(descriptor);
    }
}

}  // namespace kvdbench
