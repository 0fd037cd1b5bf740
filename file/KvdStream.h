// The open result file: its handle, the path it was opened with, and its byte order.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

namespace kvd {

// What a path names, as far as opening it is concerned.
enum class FileKind : std::uint8_t {
    Unopened,  // it could not be looked up or opened; error tells why
    Regular,
    Directory,
    Fifo,
    Socket,
    CharacterDevice,
    BlockDevice,
    Other,
};

class KvdStream {
public:
    // Opens the path for binary reading when it names a regular file (a symbolic link is followed);
    // handle stays null for anything else. Neither opening nor refusing ever waits: a FIFO or a
    // device is refused without being read from.
    explicit KvdStream(const std::string& filePath);
    // Closes an opened file, then tells the host's file-cache clearer its path.
    ~KvdStream();

    KvdStream(const KvdStream&) = delete;
    KvdStream& operator=(const KvdStream&) = delete;

    // Reads up to size bytes at offset without moving any shared position; answers how many were read.
    std::size_t ReadAt(std::uint64_t offset, void* bytes, std::size_t size);
    // The file's size as it is now; 0 when it cannot be told.
    std::uint64_t Size() const;
    // Whether the file was written to since it was opened (its modification time moved); false when
    // that cannot be told.
    bool ModifiedSinceOpen() const;
    // The errno of the latest read call that failed, 0 while none has.
    int ReadError() const { return readError.load(std::memory_order_relaxed); }
    // Read calls made on the file so far.
    std::uint64_t ReadCalls() const { return readCalls.load(std::memory_order_relaxed); }
    // Bytes those calls read.
    std::uint64_t BytesRead() const { return bytesRead.load(std::memory_order_relaxed); }

    // Tells the system that the size bytes at offset will be read soon, so that fetching them from the
    // disk starts now and overlaps whatever comes first. Reads nothing and changes no result.
    void WillRead(std::uint64_t offset, std::uint64_t size);
    // Whether the byte at offset is in memory, so that reading it waits for no disk; false when it is
    // not or the system cannot tell. A look of one byte that never blocks, outside ReadCalls.
    bool InMemory(std::uint64_t offset);
    // Calls of WillRead and of InMemory so far, and the farthest end of a range WillRead was told.
    std::uint64_t HintCalls() const { return hintCalls; }
    std::uint64_t LookCalls() const { return lookCalls; }
    std::uint64_t HintedEnd() const { return hintedEnd; }
    // Looks that found their byte in memory: each read that byte, which the system counts as read.
    std::uint64_t LookHits() const { return lookHits; }

    std::FILE* handle = nullptr;
    std::string path;
    bool swapBytes = false;
    FileKind kind = FileKind::Unopened;
    int error = 0;  // errno of the failed look-up or open, 0 otherwise

private:
    // Positioned reads may run on several threads at once; so may their counting.
    std::atomic<std::uint64_t> readCalls{0};
    std::atomic<std::uint64_t> bytesRead{0};
    std::atomic<int> readError{0};
    std::int64_t openedModified = 0;  // the modification time at opening, in nanoseconds
    std::uint64_t hintCalls = 0;
    std::uint64_t lookCalls = 0;
    std::uint64_t lookHits = 0;
    std::uint64_t hintedEnd = 0;
};

}  // namespace kvd
