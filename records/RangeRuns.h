// Many small ranges of a file read with few calls: ranges in order whose bytes ascend close together are
// joined into runs, each run fetched with one positioned read into a buffer the caller keeps, and every
// range then decoded from that buffer. The member reader (BodyReads) and a block's values over time
// (contents/BlockSeries) both read this way.
//
//   kvd::ReadRuns(file.stream, buffer, count,
//                 [&](std::size_t k) { return offsetOfRangeK; },      // std::uint64_t
//                 [&](std::size_t k) { return bytesOfRangeK; },       // std::uint64_t
//                 [&](std::size_t k, const unsigned char* bytes) { /* decode range k */ });
//
// Templates all the way down, so that a caller's decode loop compiles into one function with the reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "file/FormatFacts.h"
#include "file/KvdStream.h"

namespace kvd {

// Ranges at most this far apart are read in one call: copying the bytes in between costs less than
// another call.
inline constexpr std::uint64_t kRunGapBytes = 4096;
// A run's read stays within this many bytes, unless one range is larger.
inline constexpr std::uint64_t kRunBytes = 1024 * 1024;

// Reads ranges 0 .. count-1, range k being bytes(k) bytes at offset start(k), and calls decode(k, bytes)
// for each in order, bytes pointing at its bytes(k) bytes in buffer (grown as a run needs, never shrunk).
// Bytes the file does not hold read as zeros. A range must fit in memory: the callers' ranges are bounded
// by a catalogue that was checked against the file's size.
template <class Start, class Bytes, class Decode>
[[gnu::always_inline]] inline void ReadRuns(KvdStream& stream, std::vector<unsigned char>& buffer, std::size_t count,
                                            const Start& start, const Bytes& bytes, Decode&& decode) {
    for (std::size_t k = 0; k < count;) {
        // The run: ranges in order that ascend with small gaps, within the run's size.
        const std::uint64_t begin = start(k);
        std::uint64_t end = SaturatingAdd(begin, bytes(k));
        std::size_t last = k + 1;
        for (; last < count; ++last) {
            const std::uint64_t next = start(last);
            const std::uint64_t nextEnd = SaturatingAdd(next, bytes(last));
            if (next < end || next - end > kRunGapBytes || nextEnd - begin > kRunBytes) {
                break;
            }
            end = nextEnd;
        }
        const auto span = static_cast<std::size_t>(end - begin);
        if (buffer.size() < span) {
            buffer.resize(span);
        }
        const std::size_t got = stream.ReadAt(begin, buffer.data(), span);
        if (got < span) {
            std::memset(buffer.data() + got, 0, span - got);
        }
        for (std::size_t j = k; j < last; ++j) {
            decode(j, static_cast<const unsigned char*>(buffer.data() + (start(j) - begin)));
        }
        k = last;
    }
}

}  // namespace kvd
