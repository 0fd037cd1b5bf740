// A bounded, buffered sequential reader over a range of the result file, in the file's byte order.
#pragma once

#include <cstdint>
#include <vector>

#include "file/KvdStream.h"
#include "file/ReadAhead.h"

namespace kvd {

class ByteWindow {
public:
    // Reads [begin, end) of the stream through buffer, fetching at least readAhead bytes per read call.
    ByteWindow(KvdStream& stream, std::vector<unsigned char>& buffer, std::uint64_t begin, std::uint64_t end,
               std::size_t readAhead);
    // Goes on where before stands, over [before's position, end), through before's buffer and with
    // the bytes before holds already, so that they are not read again. before is not used after.
    ByteWindow(ByteWindow& before, std::uint64_t end, std::size_t readAhead);

    // Has every read call told to ahead first, which must outlive the window's reads.
    void AnnounceTo(ReadAhead& ahead) { announce = &ahead; }

    // Points bytes at the next size bytes and moves past them. Bytes the file does not hold read as
    // zero; answers whether all of them were in the file.
    bool Take(std::size_t size, const unsigned char*& bytes);
    // Points bytes at the next size bytes as Take does, without moving past them; answers how many of
    // them the file held.
    std::size_t Peek(std::size_t size, const unsigned char*& bytes);
    // Points bytes at between 1 and count consecutive items of size bytes each, reading when the next
    // one is not buffered, and moves past them; answers how many. As with Take, bytes the file does
    // not hold read as zero.
    std::size_t TakeItems(std::size_t size, std::size_t count, const unsigned char*& bytes);
    void Skip(std::uint64_t size);
    // Points bytes at the position and answers how many bytes from there are buffered and were in the
    // file; reads nothing.
    std::uint64_t Buffered(const unsigned char*& bytes) const;

    // A 4-byte number in the file's byte order; false when the file ends first.
    bool ReadInt32(std::int32_t& value);
    bool ReadFloat(float& value);

    std::uint64_t Position() const { return position; }
    bool SwapBytes() const { return stream.swapBytes; }
    // Bytes between the position and the end of the range.
    std::uint64_t Remaining() const { return position < end ? end - position : 0; }

private:
    // Whether the size bytes at the position are in the buffer.
    bool Holds(std::size_t size) const;
    void Fill(std::size_t size);

    KvdStream& stream;
    std::vector<unsigned char>& buffer;
    std::uint64_t position;
    std::uint64_t end;
    std::size_t readAhead;
    std::uint64_t bufferStart = 0;
    std::size_t bufferSize = 0;   // bytes of the buffer that stand for the file from bufferStart
    std::size_t bufferValid = 0;  // of those, bytes the file actually held
    ReadAhead* announce = nullptr;
};

}  // namespace kvd
