// Announcing a walk's reads to the system ahead of the walk, so the disk reads of an uncached file overlap.
#pragma once

#include <cstdint>

#include "file/KvdStream.h"

namespace kvd {

// A walk through the file that reads span bytes every stride bytes, as the index walk over long records
// reads a step number and the next time per record. Its reads are told to the system a batch at a
// time, half a batch before the walk needs them, so that on a file that is not in memory they are
// fetched together instead of one after the other. (The system's own read-ahead serves reads that
// follow one another; it cannot guess reads that leap.) A batch whose last read is in memory already
// is not told, so a walk over a cached file pays one look per batch. Nothing at or after end is ever
// told: the caller bounds it by the file's size and by what the file announces.
class ReadAhead {
public:
    ReadAhead(KvdStream& stream, std::uint64_t stride, std::uint64_t span, std::uint64_t end, std::uint64_t batch);

    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Called as the walk reads at position; tells the next batch when the walk has come within half a
    // batch of the reads told so far.
    void Reading(std::uint64_t position);

private:
    void Tell(std::uint64_t from, std::uint64_t count);

    KvdStream& stream;
    std::uint64_t stride;
    std::uint64_t span;
    std::uint64_t end;
    std::uint64_t batch;
    std::uint64_t next = 0;  // where the first read not yet considered lies; 0 before the first call
};

}  // namespace kvd
