// The open result file: its handle, the path it was opened with, and its byte order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace kvd {

class KvdStream {
public:
    // Opens the path for binary reading; handle stays null when that fails.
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

private:
    std::uint64_t readCalls = 0;
};

}  // namespace kvd
