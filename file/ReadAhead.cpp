// Batches of advice ahead of a strided walk, bounded by an end the caller sets.
#include "file/ReadAhead.h"

#include <algorithm>

namespace kvd {

ReadAhead::ReadAhead(KvdStream& fileStream, std::uint64_t readStride, std::uint64_t readSpan, std::uint64_t rangeEnd,
                     std::uint64_t batchReads)
    : stream(fileStream),
      stride(std::max<std::uint64_t>(readStride, 1)),
      span(readSpan),
      end(rangeEnd),
      batch(std::max<std::uint64_t>(batchReads, 2)) {}

void ReadAhead::Reading(std::uint64_t position) {
    if (position >= end) {
        return;
    }
    // The walk's next read is one stride on; a walk that outran the advice (or its first read) starts it there.
    if (next <= position) {
        next = stride < end - position ? position + stride : end;
    }
    if (next >= end || (next - position) / stride > batch / 2) {
        return;
    }
    const std::uint64_t left = (end - next - 1) / stride + 1;  // reads from next that start before end
    const std::uint64_t count = std::min(batch, left);
    Tell(next, count);
    next = count < left ? next + count * stride : end;
}

void ReadAhead::Tell(std::uint64_t from, std::uint64_t count) {
    const std::uint64_t last = from + (count - 1) * stride;
    if (stream.InMemory(last)) {
        return;
    }
    for (std::uint64_t j = 0; j < count; ++j) {
        const std::uint64_t at = from + j * stride;
        stream.WillRead(at, std::min(span, end - at));
    }
}

}  // namespace kvd
