// ReadRuns, the reading of many small ranges that the member reader and a block's values over time share:
// which ranges join into one call at the limits of gap and run size, and that every range gets its own
// bytes, zeros where the file ends, whatever the reused buffer held before.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "file/KvdStream.h"
#include "records/RangeRuns.h"
#include "tools/writer/KvdWriter.h"

namespace {

constexpr std::uint64_t kFileBytes = 3 * kvd::kRunBytes;

unsigned char ByteAt(std::uint64_t offset) {
    return offset < kFileBytes ? static_cast<unsigned char>(offset * 7 % 251 + 1) : 0;
}

struct RunCase {
    const char* name;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;  // start, bytes
    std::uint64_t expectedCalls;
};

TEST(RangeRuns, JoinsRangesThatAscendCloseTogetherAndGivesEachItsBytes) {
    constexpr std::uint64_t gap = kvd::kRunGapBytes;
    constexpr std::uint64_t half = kvd::kRunBytes / 2;
    const RunCase cases[] = {
        {"NoRanges", {}, 0},
        {"Touching", {{0, 100}, {100, 100}}, 1},
        {"AGapOfTheLimit", {{0, 100}, {100 + gap, 100}}, 1},
        {"AGapOfOneByteMore", {{0, 100}, {101 + gap, 100}}, 2},
        {"Overlapping", {{0, 100}, {50, 100}}, 2},
        {"Descending", {{1000, 10}, {0, 10}}, 2},
        {"Repeated", {{64, 16}, {64, 16}}, 2},
        {"ARunOfTheLimit", {{0, half}, {half, half}}, 1},
        {"ARunOfOneByteMore", {{0, half}, {half, half + 1}}, 2},
        {"ARangeLargerThanARun", {{0, kvd::kRunBytes + half}}, 1},
        {"AfterARangeLargerThanARun", {{0, kvd::kRunBytes + half}, {kvd::kRunBytes + half, 8}}, 2},
        {"ThreeRunsThenOne", {{10, 4}, {20, 4}, {30, 4}, {kFileBytes / 2, 4}}, 2},
        // One run: the file's 10 bytes, then the call that finds the end (three, were the ranges not joined).
        {"AcrossTheEnd", {{kFileBytes - 10, 20}, {kFileBytes + 100, 8}}, 2},
        {"PastTheEnd", {{kFileBytes + 5000, 64}}, 1},
    };
    std::vector<unsigned char> bytes(kFileBytes);
    for (std::uint64_t i = 0; i < kFileBytes; ++i) {
        bytes[i] = ByteAt(i);
    }
    const kvdwriter::TempFile path(bytes, ".bin");
    kvd::KvdStream stream(path.Path());
    ASSERT_NE(stream.handle, nullptr);
    // One buffer for every case, as a reader keeps it: what a larger run left in it must not show.
    std::vector<unsigned char> buffer;
    for (const RunCase& run : cases) {
        SCOPED_TRACE(run.name);
        std::vector<std::size_t> decoded;
        const std::uint64_t calls = stream.ReadCalls();
        kvd::ReadRuns(
            stream, buffer, run.ranges.size(), [&](std::size_t k) { return run.ranges[k].first; },
            [&](std::size_t k) { return run.ranges[k].second; },
            [&](std::size_t k, const unsigned char* at) {
                decoded.push_back(k);
                const auto [start, size] = run.ranges[k];
                std::size_t wrong = 0;
                for (std::uint64_t i = 0; i < size; ++i) {
                    wrong += at[i] != ByteAt(start + i) ? 1 : 0;
                }
                EXPECT_EQ(wrong, 0u) << "range " << k << " at " << start;
            });
        EXPECT_EQ(stream.ReadCalls() - calls, run.expectedCalls);
        std::vector<std::size_t> order;
        for (std::size_t k = 0; k < run.ranges.size(); ++k) {
            order.push_back(k);
        }
        EXPECT_EQ(decoded, order) << "each range decoded once, in order";
    }
}

}  // namespace
