// The open result file: its handle, the path it was opened with, and its byte order.
#pragma once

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
    // Read calls made on the file so far.
    std::uint64_t ReadCalls() const { return readCalls; }

    std::FILE* handle = nullptr;
    std::string path;
    bool swapBytes = false;
    FileKind kind = FileKind::Unopened;
    int error = 0;  // errno of the failed look-up or open, 0 otherwise

private:
    std::uint64_t readCalls = 0;
};

}  // namespace kvd
