// Finding a step's frame by exact time among the entries after the reference step, and by index.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "tests/frames/FrameFiles.h"

namespace {

using framefiles::Endian;
using framefiles::OpenedFile;
using kvdwriter::FileContent;

// Looks up frames by time and by index in files that differ only in their list of step times.
// TimesFile stores each step's own position as its value, so AtTime and AtIndex can reduce a
// returned frame to the entry it came from, or to kNone. The tests on unsorted lists instead
// compare the reader's EntryAtTime with ScanForTime, a plain loop that defines the right answer.
constexpr int kNone = -1;

FileContent TimesFile(Endian endian, const std::vector<float>& times) {
    FileContent content;
    content.endian = endian;
    content.blocks = {{-10000, "Body", {"x"}, {{"P1", 7}}}};
    for (std::size_t k = 0; k < times.size(); ++k) {
        content.steps.push_back({times[k], {static_cast<float>(k)}});
    }
    return content;
}

class FrameLookupTest : public ::testing::TestWithParam<Endian> {
protected:
    // The entry whose frame answers, kNone for null. A null answer must leave the cache and the file alone.
    static int Answer(kvd::KvdFile& kvd, const kvd::FrameRecord* frame, std::uint32_t counterBefore,
                      std::uint64_t readsBefore) {
        if (frame == nullptr) {
            // Both counts were taken before the lookup, so a difference means that a miss touched
            // the cache or read the file.
            EXPECT_EQ(kvd.useCounter, counterBefore);
            EXPECT_EQ(kvd.stream.ReadCalls(), readsBefore);
            return kNone;
        }
        // Step numbers start at 1 and entries at 0. The decoded x then shows independently that
        // the values belong to this entry.
        const int entry = frame->stepNumber - 1;
        EXPECT_EQ(frame->blocks.at(0).members.at(0).x, static_cast<float>(entry));
        return entry;
    }

    static int AtTime(kvd::KvdFile& kvd, float time) {
        const std::uint32_t counter = kvd.useCounter;
        const std::uint64_t reads = kvd.stream.ReadCalls();
        // C++ does not fix the order in which arguments are evaluated, so both counts are stored
        // in locals before the lookup runs.
        return Answer(kvd, kvd.FrameAtTime(time), counter, reads);
    }

    static int AtIndex(kvd::KvdFile& kvd, std::uint64_t index) {
        const std::uint32_t counter = kvd.useCounter;
        const std::uint64_t reads = kvd.stream.ReadCalls();
        return Answer(kvd, kvd.FrameAtIndex(index), counter, reads);
    }
};

TEST_P(FrameLookupTest, ByTime) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Query {
        float time;
        int entry;
    };
    struct Case {
        const char* what;
        std::vector<float> times;
        bool ascending;
        std::vector<Query> queries;
    };
    // Entry 0 is the reference step and no candidate: in the first case 0.0 finds nothing although
    // it is stored. Comparisons with NaN are false, so a pair containing one does not count as
    // descending. That is how 0, 0.5, NaN, 0.2, 0.2 passes as ascending although 0.2 comes after
    // 0.5, and a lookup relying on order alone could miss an entry there.
    const Case cases[] = {
        {"ascending with a repeated time: the lower entry, never entry 0",
         {0.0f, 0.1f, 0.1f, 0.2f},
         true,
         {{0.1f, 1}, {0.0f, kNone}, {0.15f, kNone}, {0.2f, 3}, {0.3f, kNone}, {-1.0f, kNone}}},
        {"not ascending: scanned from entry 1",
         {0.5f, 0.0f, 0.1f},
         false,
         {{0.1f, 2}, {0.0f, 1}, {0.5f, kNone}, {0.05f, kNone}}},
        {"one entry: no candidates", {0.0f}, true, {{0.0f, kNone}, {1.0f, kNone}}},
        {"no entries", {}, true, {{0.0f, kNone}}},
        {"-0.0 equals 0.0 in the binary search", {-1.0f, -0.0f, 0.5f}, true, {{0.0f, 1}, {-0.0f, 1}}},
        {"0.0 equals -0.0 in the scan", {1.0f, 0.0f, 0.5f}, false, {{-0.0f, 1}, {0.0f, 1}}},
        {"a NaN time keeps the index ascending, is never found, and hides no other entry",
         {0.0f, 0.1f, nan, 0.3f},
         true,
         {{nan, kNone}, {0.1f, 1}, {0.3f, 3}, {0.2f, kNone}}},
        {"an index ascending only around its NaN still finds every entry",
         {0.0f, 0.5f, nan, 0.2f, 0.2f},
         true,
         {{0.5f, 1}, {0.2f, 3}, {0.3f, kNone}}},
        {"a NaN time in a scanned index is never found", {0.5f, 0.0f, nan}, false, {{nan, kNone}, {0.0f, 1}}},
        {"many repeats ascending: the lowest of them",
         {0.0f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.3f},
         true,
         {{0.2f, 1}, {0.3f, 6}}},
        {"repeats in a scanned index: the lowest of them",
         {0.9f, 0.4f, 0.2f, 0.4f, 0.2f},
         false,
         {{0.2f, 2}, {0.4f, 1}, {0.9f, kNone}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenedFile opened(TimesFile(GetParam(), c.times));
        kvd::KvdFile& kvd = opened.kvd;
        ASSERT_TRUE(kvd.valid);
        ASSERT_EQ(kvd.timeSteps.size(), c.times.size());
        // Pins down which kind of index the case sets up, since the answers alone would not tell.
        EXPECT_EQ(kvd.timesAscending, c.ascending);
        for (const Query& q : c.queries) {
            EXPECT_EQ(AtTime(kvd, q.time), q.entry) << "time " << q.time;
        }
    }
}

TEST_P(FrameLookupTest, EveryCandidateOfALongerAscendingIndexIsFound) {
    std::vector<float> times;
    for (int k = 0; k < 37; ++k) {
        // Quarters are exact in a float, and so are the queries 0.125 away from them, halfway
        // between neighbours.
        times.push_back(0.25f * static_cast<float>(k));
    }
    OpenedFile opened(TimesFile(GetParam(), times));
    kvd::KvdFile& kvd = opened.kvd;
    ASSERT_EQ(kvd.timeSteps.size(), times.size());
    ASSERT_TRUE(kvd.timesAscending);
    // Starts at 1 because entry 0 is no answer by time; the first miss, 0.125, falls between
    // entries 0 and 1.
    for (std::size_t k = 1; k < times.size(); ++k) {
        EXPECT_EQ(AtTime(kvd, times[k]), static_cast<int>(k));
        EXPECT_EQ(AtTime(kvd, times[k] - 0.125f), kNone) << "below entry " << k;
    }
    EXPECT_EQ(AtTime(kvd, times.back() + 0.125f), kNone);
}

// The plain scan every lookup by time must agree with: the lowest entry after entry 0 whose time
// equals the one asked for.
std::size_t ScanForTime(const std::vector<float>& times, float time) {
    for (std::size_t k = 1; k < times.size(); ++k) {
        // This comparison treats 0.0 and -0.0 as equal and is false for NaN, so neither needs a
        // special case.
        if (times[k] == time) {
            return k;
        }
    }
    // The length of the list stands for no match, and EntryAtTime has to report a miss the same
    // way.
    return times.size();
}

void ExpectScanAnswers(kvd::KvdFile& kvd, const std::vector<float>& times) {
    ASSERT_EQ(kvd.timeSteps.size(), times.size());
    std::vector<float> queries = {0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(), 1e30f, -1e30f};
    for (const float time : times) {
        // Adds the closest floats on either side of each time, so a lookup that matched within a
        // tolerance would fail.
        queries.insert(queries.end(), {time, std::nextafter(time, 2e38f), std::nextafter(time, -2e38f)});
    }
    for (const float time : queries) {
        EXPECT_EQ(kvd.EntryAtTime(time), ScanForTime(times, time)) << "time " << time;
    }
}

TEST_P(FrameLookupTest, UnsortedIndexesAnswerAsThePlainScan) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // In the last list the time 2 is entry 1, 1 is entry 2 and 3 is entry 5. In 0.2, 0.2, 0.1, 0.2
    // the time 0.2 is entry 1, not 0.
    const std::vector<std::vector<float>> cases = {
        {0.0f, 0.1f, 0.3f, 0.2f, 0.4f},                    // one swapped pair
        {0.0f, 0.4f, 0.3f, 0.2f, 0.1f},                    // descending after the reference
        {0.5f, 0.2f, nan, 0.1f, nan, 0.2f, 0.0f},          // NaNs among repeats
        {nan, nan, nan},                                   // nothing to find
        {0.2f, 0.2f, 0.1f, 0.2f},                          // the reference step's time repeated later
        {1.0f, 0.0f, -0.0f, 0.5f, -0.0f, 0.0f},            // zeros of both signs: the first one is found
        {0.0f, inf, -inf, 0.1f, inf},                      // infinities
        {nan, 0.3f, 0.1f, 0.2f},                           // NaN as the reference
        {0.0f, 2.0f, 1.0f, 2.0f, 1.0f, 3.0f, 1.0f, 2.0f},  // many repeats out of order
    };
    for (const std::vector<float>& times : cases) {
        SCOPED_TRACE(::testing::PrintToString(times));
        OpenedFile opened(TimesFile(GetParam(), times));
        ExpectScanAnswers(opened.kvd, times);
    }
}

TEST_P(FrameLookupTest, RandomUnsortedIndexesAnswerAsThePlainScan) {
    // The fixed start value gives the same lists on every run, so a failure can be repeated.
    std::uint32_t state = 7;
    auto next = [&state] { return (state = state * 1664525u + 1013904223u) >> 24; };
    for (int round = 0; round < 40; ++round) {
        // next returns 0 to 255, so a list has 2 to 61 entries and at least one candidate behind
        // the reference.
        std::vector<float> times(2 + next() % 60);
        for (float& time : times) {
            // Few distinct values, so repeats, signed zeros and NaNs meet often.
            const std::uint32_t pick = next() % 9;
            // Picks 2 to 8 give 0.5 to 2.0. Positive zero is not among the times, but
            // ExpectScanAnswers asks for it and has to find -0.0.
            time = pick == 0   ? std::numeric_limits<float>::quiet_NaN()
                   : pick == 1 ? -0.0f
                               : 0.25f * static_cast<float>(pick);
        }
        SCOPED_TRACE(::testing::PrintToString(times));
        OpenedFile opened(TimesFile(GetParam(), times));
        ExpectScanAnswers(opened.kvd, times);
    }
}

TEST_P(FrameLookupTest, ByIndex) {
    struct Case {
        const char* what;
        std::vector<float> times;
        std::vector<std::uint64_t> indexes;
        std::vector<int> entries;
    };
    // By index the reference step is an ordinary answer, unlike by time. UINT64_MAX checks that a
    // huge index is refused and does not wrap round to a valid one.
    const Case cases[] = {
        {"three entries", {0.0f, 0.1f, 0.2f}, {0, 2, 1, 3, UINT64_MAX}, {0, 2, 1, kNone, kNone}},
        {"one entry: entry 0 is an answer", {0.0f}, {0, 1}, {0, kNone}},
        {"no entries", {}, {0, 1}, {kNone, kNone}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenedFile opened(TimesFile(GetParam(), c.times));
        kvd::KvdFile& kvd = opened.kvd;
        ASSERT_EQ(kvd.timeSteps.size(), c.times.size());
        ASSERT_EQ(c.indexes.size(), c.entries.size());
        for (std::size_t i = 0; i < c.indexes.size(); ++i) {
            EXPECT_EQ(AtIndex(kvd, c.indexes[i]), c.entries[i]) << "index " << c.indexes[i];
        }
    }
}

TEST_P(FrameLookupTest, BothLookupsAnswerTheSameCacheSlot) {
    OpenedFile opened(TimesFile(GetParam(), {0.0f, 0.5f, 1.0f}));
    kvd::KvdFile& kvd = opened.kvd;
    const kvd::FrameRecord* byTime = kvd.FrameAtTime(1.0f);
    ASSERT_NE(byTime, nullptr);
    EXPECT_EQ(byTime, &kvd.frameSlots[0]);
    // Taken after the first lookup, so it covers the second alone. Time 1.0 is entry 2, and asking
    // for that index must return the same slot without reading the file.
    const std::uint64_t reads = kvd.stream.ReadCalls();
    EXPECT_EQ(kvd.FrameAtIndex(2), byTime);
    EXPECT_EQ(kvd.stream.ReadCalls(), reads);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, FrameLookupTest, ::testing::Values(Endian::Little, Endian::Big),
                         framefiles::EndianName);

}  // namespace
