// The read-ahead of a strided walk: which reads are told, once and in batches, which looks decide it, and
// what its bounds keep out, against a page cache the test decides instead of the system's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "file/ReadAhead.h"

namespace {

// Answers looks from the offsets it is told are in memory, and keeps every look and every advice in order.
struct TestCache {
    std::set<std::uint64_t> inMemory;
    std::vector<std::uint64_t> looks;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> told;  // offset, size

    bool InMemory(std::uint64_t offset) {
        looks.push_back(offset);
        return inMemory.count(offset) != 0;
    }
    void WillRead(std::uint64_t offset, std::uint64_t size) { told.emplace_back(offset, size); }
};

static_assert(kvd::ReadAdvice<kvd::KvdStream> && kvd::ReadAdvice<TestCache>);

using Told = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
using Offsets = std::vector<std::uint64_t>;

// A walk of reads of 4 bytes every 10 bytes, told in batches of 4, up to an end.
struct WalkCase {
    const char* what;
    std::uint64_t end;
    Offsets walk;                        // positions the walk reads at, in order
    Offsets inMemory;                    // offsets a look finds in memory
    Told told;                           // in order
    Offsets looks;                       // in order
    std::vector<std::size_t> toldAfter;  // advice given after each position of the walk, in all
};

// The reads at first, first + 10, ... up to last.
Offsets Records(std::uint64_t first, std::uint64_t last) {
    Offsets positions;
    for (std::uint64_t at = first; at <= last; at += 10) {
        positions.push_back(at);
    }
    return positions;
}

// Those reads as told, each cut at the end.
Told Spans(std::uint64_t first, std::uint64_t last, std::uint64_t end) {
    Told told;
    for (std::uint64_t at = first; at <= last; at += 10) {
        told.emplace_back(at, std::min<std::uint64_t>(4, end - at));
    }
    return told;
}

Told Joined(Told a, const Told& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ReadAheadTest, WalksOfShortBatches) {
    const std::vector<std::size_t> eachRead = {4, 4, 4, 8, 8, 8, 8, 11, 11, 11, 11, 11};
    const WalkCase cases[] = {
        // The first read tells the batch after it; each next batch goes out when half a batch is left.
        {"every read from the first, nothing in memory",
         114,
         Records(0, 110),
         {},
         Spans(10, 110, 114),
         {40, 80, 110},
         eachRead},
        {"the end cuts the last read's span", 113, Records(0, 110), {}, Spans(10, 110, 113), {40, 80, 110}, eachRead},
        {"a read that starts at the end is never told",
         110,
         Records(0, 100),
         {},
         Spans(10, 100, 110),
         {40, 80, 100},
         {4, 4, 4, 8, 8, 8, 8, 10, 10, 10, 10}},
        // One look stands for its batch: the batch is told whole or not at all.
        {"a batch whose last read is in memory",
         114,
         Records(0, 110),
         {80},
         Joined(Spans(10, 40, 114), Spans(90, 110, 114)),
         {40, 80, 110},
         {4, 4, 4, 4, 4, 4, 4, 7, 7, 7, 7, 7}},
        {"a batch of which only the first read is in memory",
         114,
         Records(0, 110),
         {50},
         Spans(10, 110, 114),
         {40, 80, 110},
         eachRead},
        {"every batch in memory",
         114,
         Records(0, 110),
         {40, 80, 110},
         {},
         {40, 80, 110},
         std::vector<std::size_t>(12, 0)},
        // A walk that leaps past what was told goes on from where it is; what it passed over is not told.
        {"a walk that leaps",
         114,
         {0, 70, 80, 90, 100, 110},
         {},
         Joined(Spans(10, 40, 114), Spans(80, 110, 114)),
         {40, 110},
         {4, 8, 8, 8, 8, 8}},
        {"a first read after the start",
         114,
         Records(30, 110),
         {},
         Spans(40, 110, 114),
         {70, 110},
         {4, 4, 4, 8, 8, 8, 8, 8, 8}},
        {"reads at and after the end", 114, {114, 200}, {}, {}, {}, {0, 0}},
        {"a read right before the end, with no read after it", 114, {110}, {}, {}, {}, {0}},
    };
    for (const WalkCase& row : cases) {
        SCOPED_TRACE(row.what);
        TestCache cache;
        cache.inMemory.insert(row.inMemory.begin(), row.inMemory.end());
        kvd::StridedReadAhead ahead(cache, 10, 4, row.end, 4);
        std::vector<std::size_t> toldAfter;
        for (const std::uint64_t position : row.walk) {
            ahead.Reading(position);
            toldAfter.push_back(cache.told.size());
        }
        EXPECT_EQ(cache.told, row.told);
        EXPECT_EQ(cache.looks, row.looks);
        EXPECT_EQ(toldAfter, row.toldAfter);
    }
}

// The index walk's own shape: a step number of 8 bytes every 16 KiB + 8 over 300 records, 64 reads a
// batch. Every record after the first is told once, in order, a batch at a time with one look each; the
// advice is never less than half a batch ahead of the walk (until the end) nor more than a batch and a
// half, and nothing at or after the end is told.
TEST(ReadAheadTest, EveryRecordIsToldOnceInBatches) {
    constexpr std::uint64_t kRecords = 300;
    constexpr std::uint64_t kBatch = 64;
    constexpr std::uint64_t kStride = 16 * 1024 + 8;
    constexpr std::uint64_t kFirst = 1000;
    constexpr std::uint64_t kEnd = kFirst + (kRecords - 1) * kStride + 8;
    for (const bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "every page in memory" : "no page in memory");
        TestCache cache;
        if (cached) {
            for (std::uint64_t k = 0; k < kRecords; ++k) {
                cache.inMemory.insert(kFirst + k * kStride);
            }
        }
        kvd::StridedReadAhead ahead(cache, kStride, 8, kEnd, kBatch);
        std::vector<std::size_t> toldAfter;
        for (std::uint64_t k = 0; k < kRecords; ++k) {
            ahead.Reading(kFirst + k * kStride);
            toldAfter.push_back(cache.told.size());
            if (!cached) {
                const std::uint64_t lead = toldAfter.back() - k;  // the last record told, counted from this one
                EXPECT_LE(lead, kBatch + kBatch / 2) << "record " << k;
                EXPECT_TRUE(lead >= kBatch / 2 || toldAfter.back() == kRecords - 1) << "record " << k;
            }
        }
        Offsets looks;
        for (std::uint64_t last = kBatch; last < kRecords; last += kBatch) {
            looks.push_back(kFirst + last * kStride);
        }
        looks.push_back(kFirst + (kRecords - 1) * kStride);
        EXPECT_EQ(cache.looks, looks) << "one look per batch, at its last read";
        if (cached) {
            EXPECT_EQ(cache.told, Told{});
            continue;
        }
        Told every;
        for (std::uint64_t k = 1; k < kRecords; ++k) {
            every.emplace_back(kFirst + k * kStride, 8);
        }
        EXPECT_EQ(cache.told, every);
        EXPECT_EQ(toldAfter[0], kBatch) << "the first read tells the batch after it";
        EXPECT_EQ(toldAfter[kBatch / 2], kBatch) << "half a batch is still ahead";
        EXPECT_EQ(toldAfter[kBatch / 2 + 1], 2 * kBatch);
    }
}

// What the constructor is given out of range acts as the least that means something: a stride of 0 as
// 1, a batch of 0 or 1 as 2, so the walk still moves and a batch still reaches past the next read; and a
// stride beyond the range is no read.
TEST(ReadAheadTest, StridesAndBatchesAtTheirLimits) {
    TestCache cache;
    kvd::StridedReadAhead ahead(cache, 0, 1, 6, 1);
    for (std::uint64_t position = 0; position < 6; ++position) {
        ahead.Reading(position);
    }
    EXPECT_EQ(cache.told, (Told{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}));
    EXPECT_EQ(cache.looks, (Offsets{2, 4, 5}));

    // A stride that reaches past the end from the first read: there is no read after it to tell, however
    // far the numbers go.
    TestCache far;
    constexpr std::uint64_t kLast = ~std::uint64_t{0};
    kvd::StridedReadAhead leap(far, kLast - 5, 4, kLast, 4);
    leap.Reading(10);
    EXPECT_EQ(far.told, Told{});
    EXPECT_EQ(far.looks, Offsets{});
}

}  // namespace
