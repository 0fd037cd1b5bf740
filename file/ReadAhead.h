// Announcing a walk's reads to the system ahead of the walk, so the disk reads of an uncached file overlap.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>

#include "file/KvdStream.h"

namespace kvd {

// What a read-ahead asks and tells: whether the byte at an offset is in memory, and that a range will
// be read soon. The open file answers for the plug-in; a test answers with a page cache of its own.
template <typename Advised>
concept ReadAdvice = requires(Advised& advised, std::uint64_t offset) {
    { advised.InMemory(offset) } -> std::same_as<bool>;
    advised.WillRead(offset, offset);
};

// A walk through the file that reads span bytes every stride bytes, as the index walk over long records
// reads a step number and the next time per record. Its reads are told to the system a batch at a
// time, half a batch before the walk needs them, so that on a file that is not in memory they are
// fetched together instead of one after the other. (The system's own read-ahead serves reads that
// follow one another; it cannot guess reads that leap.) A batch whose last read is in memory already
// is not told, so a walk over a cached file pays one look per batch. Nothing at or after end is ever
// told: the caller bounds it by the file's size and by what the file announces.
template <ReadAdvice Advised>
class StridedReadAhead {
public:
    StridedReadAhead(Advised& advised, std::uint64_t stride, std::uint64_t span, std::uint64_t end,
                     std::uint64_t batch);

    StridedReadAhead(const StridedReadAhead&) = delete;
    StridedReadAhead& operator=(const StridedReadAhead&) = delete;

    // Called as the walk reads at position; tells the next batch when the walk has come within half a
    // batch of the reads told so far.
    void Reading(std::uint64_t position);

private:
    void Tell(std::uint64_t from, std::uint64_t count);

    Advised& advised;
    std::uint64_t stride;
    std::uint64_t span;
    std::uint64_t end;
    std::uint64_t batch;
    std::uint64_t next = 0;  // where the first read not yet considered lies; 0 before the first call
};

using ReadAhead = StridedReadAhead<KvdStream>;
extern template class StridedReadAhead<KvdStream>;

template <ReadAdvice Advised>
StridedReadAhead<Advised>::StridedReadAhead(Advised& toAdvise, std::uint64_t readStride, std::uint64_t readSpan,
                                            std::uint64_t rangeEnd, std::uint64_t batchReads)
    : advised(toAdvise),
      stride(std::max<std::uint64_t>(readStride, 1)),
      span(readSpan),
      end(rangeEnd),
      batch(std::max<std::uint64_t>(batchReads, 2)) {}

template <ReadAdvice Advised>
void StridedReadAhead<Advised>::Reading(std::uint64_t position) {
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

template <ReadAdvice Advised>
void StridedReadAhead<Advised>::Tell(std::uint64_t from, std::uint64_t count) {
    const std::uint64_t last = from + (count - 1) * stride;
    if (advised.InMemory(last)) {
        return;
    }
    for (std::uint64_t j = 0; j < count; ++j) {
        const std::uint64_t at = from + j * stride;
        advised.WillRead(at, std::min(span, end - at));
    }
}

}  // namespace kvd
