// The bounded sequential reader: one read call per window, zeros past the end of the file.
#include "file/ByteWindow.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "file/ByteOrder.h"

namespace kvd {

// Serves sequential reads from one shared buffer, refilled at the current position when a request
// is not wholly inside it. Take, Peek and TakeItems go through Holds and Fill, and the number
// readers go through Take. bufferSize counts the bytes that may be handed out, zeros included, and
// bufferValid those the file really held, which is how completeness is told. A pointer handed out
// holds only until the next Fill, which may overwrite or move the buffer.
ByteWindow::ByteWindow(KvdStream& fileStream, std::vector<unsigned char>& storage, std::uint64_t begin,
                       std::uint64_t rangeEnd, std::size_t ahead)
    : stream(fileStream), buffer(storage), position(begin), end(rangeEnd), readAhead(std::max<std::size_t>(ahead, 1)) {}

ByteWindow::ByteWindow(ByteWindow& before, std::uint64_t rangeEnd, std::size_t ahead)
    : stream(before.stream),
      buffer(before.buffer),
      position(before.position),
      end(rangeEnd),
      readAhead(std::max<std::size_t>(ahead, 1)),
      bufferStart(before.bufferStart),
      bufferSize(before.bufferSize),
      bufferValid(before.bufferValid) {}

void ByteWindow::Fill(std::size_t size) {
    std::size_t load = std::max(size, readAhead);
    // Read-ahead stops at the end of the range, but the request itself is met in full: with 100
    // bytes remaining and 4 asked, a large window loads 100; with 2 remaining it loads 4.
    load = static_cast<std::size_t>(std::min<std::uint64_t>(load, std::max<std::uint64_t>(Remaining(), size)));
    if (buffer.size() < load) {
        buffer.resize(load);
    }
    if (announce != nullptr) {
        announce->Reading(position);
    }
    const std::size_t got = stream.ReadAt(position, buffer.data(), load);
    // The buffer is reused, so without this old bytes would show up past the end of the file.
    std::memset(buffer.data() + got, 0, load - got);
    bufferStart = position;
    bufferSize = load;
    bufferValid = got;
}

bool ByteWindow::Holds(std::size_t size) const {
    return position >= bufferStart && position - bufferStart <= bufferSize &&
           size <= bufferSize - (position - bufferStart);
}

bool ByteWindow::Take(std::size_t size, const unsigned char*& bytes) {
    if (size == 0) {
        bytes = buffer.data();
        return true;
    }
    if (!Holds(size)) {
        Fill(size);
    }
    const auto offset = static_cast<std::size_t>(position - bufferStart);
    bytes = buffer.data() + offset;
    const bool complete = offset + size <= bufferValid;
    Skip(size);
    return complete;
}

std::size_t ByteWindow::Peek(std::size_t size, const unsigned char*& bytes) {
    if (size == 0) {
        bytes = buffer.data();
        return 0;
    }
    if (!Holds(size)) {
        Fill(size);
    }
    const auto offset = static_cast<std::size_t>(position - bufferStart);
    bytes = buffer.data() + offset;
    return offset < bufferValid ? std::min(size, bufferValid - offset) : 0;
}

std::size_t ByteWindow::TakeItems(std::size_t size, std::size_t count, const unsigned char*& bytes) {
    if (size == 0 || count == 0) {
        bytes = buffer.data();
        return count;
    }
    if (!Holds(size)) {
        Fill(size);
    }
    const auto offset = static_cast<std::size_t>(position - bufferStart);
    bytes = buffer.data() + offset;
    // At least one whole item is buffered by now. With 100 bytes buffered and items of 12, at most
    // 8 are handed out; the 4 bytes left are read again with the next item.
    const std::size_t items = std::min(count, (bufferSize - offset) / size);
    Skip(static_cast<std::uint64_t>(items) * size);
    return items;
}

std::uint64_t ByteWindow::Buffered(const unsigned char*& bytes) const {
    if (position < bufferStart || position - bufferStart > bufferValid) {
        bytes = nullptr;
        return 0;
    }
    const auto offset = static_cast<std::size_t>(position - bufferStart);
    bytes = buffer.data() + offset;
    return bufferValid - offset;
}

void ByteWindow::Skip(std::uint64_t size) {
    // The position sticks at the largest value instead of wrapping round to the start of the file.
    const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - position;
    position += std::min(size, room);
}

bool ByteWindow::ReadInt32(std::int32_t& value) {
    const unsigned char* bytes = nullptr;
    const bool complete = Take(4, bytes);
    // The value is set even when the file ends early, with zeros for the bytes it lacks.
    value = LoadInt32(bytes, stream.swapBytes);
    return complete;
}

bool ByteWindow::ReadFloat(float& value) {
    const unsigned char* bytes = nullptr;
    const bool complete = Take(4, bytes);
    value = LoadFloat(bytes, stream.swapBytes);
    return complete;
}

}  // namespace kvd
