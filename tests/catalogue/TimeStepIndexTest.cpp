// The time-step index: which records are indexed, where their data lies, the ascending flag, and what opening reads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <limits>

#include "tests/catalogue/CatalogueFiles.h"

namespace {

using kvdwriter::BlockContent;
using kvdwriter::Endian;
using kvdwriter::FileContent;
using kvdwriter::StepContent;
using kvdwriter::TempFile;
using kvdtest::ExpectedEntry;

constexpr std::int32_t kMaxCount = std::numeric_limits<std::int32_t>::max();

class TimeStepIndexTest : public ::testing::TestWithParam<Endian> {};

// One rigid block of 3 components and 2 members: D = 24, records of 32 bytes.
const std::vector<BlockContent>& SmallCatalogue() {
    static const std::vector<BlockContent> blocks = {{-10000, "Body", {"x", "y", "z"}, {{"P1", 1}, {"P2", 2}}}};
    return blocks;
}

std::vector<StepContent> Steps(std::size_t count) {
    std::vector<StepContent> steps;
    for (std::size_t k = 0; k < count; ++k) {
        steps.push_back({0.25f * static_cast<float>(k), {}});
    }
    return steps;
}

struct IndexCase {
    const char* what;
    std::vector<StepContent> steps;
    std::optional<std::int32_t> stepCount;
    std::optional<std::size_t> keepRecordBytes;  // cut the file this many bytes into the records
    std::vector<unsigned char> trailing;
    std::size_t entries;
};

std::vector<IndexCase> IndexCases() {
    std::vector<IndexCase> cases = {
        {"step numbers 1, 2, 3", Steps(3), {}, {}, {}, 3},
        {"step numbers 1, 2, 4", Steps(3), {}, {}, {}, 2},
        {"first step number 2", Steps(3), {}, {}, {}, 0},
        {"step number 0 in the middle", Steps(4), {}, {}, {}, 1},
        {"last record without its step number", Steps(3), {}, {}, {}, 2},
        {"file ends inside the last data block", Steps(3), {}, 2 * 32 + 4 + 10, {}, 2},
        {"file ends right after the last time", Steps(3), {}, 2 * 32 + 4, {}, 2},
        {"file ends inside the last time", Steps(3), {}, 2 * 32 + 2, {}, 2},
        {"file ends inside the last step number", Steps(3), {}, 3 * 32 - 1, {}, 2},
        {"step count 2 with 3 records present", Steps(3), 2, {}, {}, 2},
        {"step count 5 with 3 records present", Steps(3), 5, {}, {}, 3},
        {"step count 2^31-1 with 3 records present", Steps(3), kMaxCount, {}, {}, 3},
        {"step count 0", Steps(3), 0, {}, {}, 0},
        {"bytes after the last announced record", Steps(3), 3, {}, {1, 2, 3, 4, 5, 6, 7}, 3},
        {"an incomplete record after the last one", Steps(3), 4, {}, {1, 2, 3, 4, 5, 6, 7}, 3},
        {"a zero-filled record after the last one", Steps(3), 4, {}, std::vector<unsigned char>(32, 0), 3},
    };
    cases[1].steps[2].stepNumber = 4;
    cases[2].steps[0].stepNumber = 2;
    cases[3].steps[1].stepNumber = 0;
    cases[4].steps[2].omitStepNumber = true;
    return cases;
}

TEST_P(TimeStepIndexTest, IndexedRecords) {
    for (const IndexCase& row : IndexCases()) {
        SCOPED_TRACE(row.what);
        FileContent content;
        content.endian = GetParam();
        content.blocks = SmallCatalogue();
        content.steps = row.steps;
        content.stepCount = row.stepCount;
        content.trailing = row.trailing;
        if (row.keepRecordBytes) {
            content.truncateAt = kvdtest::CatalogueEnd(content.blocks) + *row.keepRecordBytes;
        }
        const TempFile file(content);
        const kvd::KvdFile opened(file.Path(), false);
        EXPECT_TRUE(opened.valid);
        EXPECT_EQ(opened.entities.size(), 1u);
        std::vector<ExpectedEntry> expected;
        for (std::size_t k = 0; k < row.entries; ++k) {
            expected.push_back(
                {row.steps[k].time, static_cast<std::int32_t>(k + 1), kvdtest::DataPosition(content.blocks, k)});
        }
        EXPECT_EQ(kvdtest::IndexOf(opened.timeSteps), expected);
    }
}

TEST_P(TimeStepIndexTest, TimesAscending) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::vector<float> times;
        bool ascending;
        std::size_t indexed;  // records that get a correct step number; the rest are numbered wrong
    };
    const Case cases[] = {
        {"no entries", {}, true, 0},
        {"one entry", {2.0f}, true, 1},
        {"repeated times", {0.0f, 0.1f, 0.1f, 0.2f}, true, 4},
        {"entry 0 above entry 1", {0.5f, 0.0f, 0.1f}, false, 3},
        {"only the last pair descends", {0.0f, 0.1f, 0.05f}, false, 3},
        {"NaN between ascending times", {0.0f, nan, 0.2f}, true, 3},
        {"NaN between descending times compares with neither", {0.3f, nan, 0.1f}, true, 3},
        {"zero then negative zero", {0.0f, -0.0f}, true, 2},
        {"infinity then a finite time", {inf, 1.0f}, false, 2},
        {"a descending time outside the index", {0.0f, 0.1f, 0.05f}, true, 2},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        FileContent content;
        content.endian = GetParam();
        content.blocks = SmallCatalogue();
        for (std::size_t k = 0; k < row.times.size(); ++k) {
            content.steps.push_back({row.times[k], {}});
            if (k >= row.indexed) {
                content.steps.back().stepNumber = 0;
            }
        }
        const TempFile file(content);
        const kvd::KvdFile opened(file.Path(), false);
        ASSERT_EQ(opened.timeSteps.size(), row.indexed);
        for (std::size_t k = 0; k < row.indexed; ++k) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(opened.timeSteps[k].time),
                      std::bit_cast<std::uint32_t>(row.times[k]));
        }
        EXPECT_EQ(opened.timesAscending, row.ascending);
    }
}

// A block of 64 components and the given number of members, with steps records.
FileContent LargeRecords(Endian endian, std::size_t members, std::size_t steps) {
    FileContent content;
    content.endian = endian;
    BlockContent block{1, "Wide", {}, {}};
    for (std::size_t j = 0; j < 64; ++j) {
        block.components.push_back("c" + std::to_string(j));
    }
    for (std::size_t j = 0; j < members; ++j) {
        block.members.push_back({"m" + std::to_string(j), static_cast<std::int32_t>(j)});
    }
    content.blocks = {block};
    content.steps = Steps(steps);
    return content;
}

struct OpenCost {
    std::uint64_t readCalls = 0;
    std::optional<std::uint64_t> bytesRead;
    std::size_t entries = 0;
};

OpenCost CostOfOpening(const FileContent& content) {
    const TempFile file(content);
    const kvdtest::ReadMeter meter;
    const kvd::KvdFile opened(file.Path(), false);
    OpenCost cost;
    if (meter.Available()) {
        cost.bytesRead = meter.BytesSinceStart();
    }
    cost.readCalls = opened.stream.ReadCalls();
    cost.entries = opened.timeSteps.size();
    return cost;
}

// With records of 16 KiB and more, every record costs one read call and 8 bytes (its step number and the
// next time); the data blocks are passed over. Only the catalogue's read-ahead window, which ends at most
// 256 KiB after the header, reaches into the first records. Every file here is longer than that window.
TEST_P(TimeStepIndexTest, OpeningReadsEightBytesPerStepAndNoDataBlock) {
    const OpenCost ten = CostOfOpening(LargeRecords(GetParam(), 256, 10));  // D = 64 KiB
    const OpenCost twenty = CostOfOpening(LargeRecords(GetParam(), 256, 20));
    const OpenCost wider = CostOfOpening(LargeRecords(GetParam(), 1024, 20));  // D = 256 KiB
    ASSERT_EQ(ten.entries, 10u);
    ASSERT_EQ(twenty.entries, 20u);
    ASSERT_EQ(wider.entries, 20u);
    EXPECT_EQ(twenty.readCalls - ten.readCalls, 10u);
    EXPECT_EQ(wider.readCalls, twenty.readCalls);
    EXPECT_LE(twenty.readCalls, 2u + 20u + 1u) << "header, catalogue window, one read per record and the first time";
    if (!ten.bytesRead || !twenty.bytesRead || !wider.bytesRead) {
        GTEST_SKIP() << "the system does not count the bytes a process reads";
    }
    EXPECT_EQ(*twenty.bytesRead - *ten.bytesRead, 10u * 8u);
    EXPECT_EQ(*wider.bytesRead, *twenty.bytesRead);
    EXPECT_LE(*wider.bytesRead, kvd::kHeaderBytes + 256u * 1024u + 20u * 8u + 8u);
}

// The walk stops at the announced count: records after it cost nothing, whether or not they are there.
TEST_P(TimeStepIndexTest, NothingAfterTheAnnouncedStepsIsRead) {
    struct Case {
        const char* what;
        FileContent content;
        std::size_t announced;
    };
    const Case cases[] = {
        {"records of 16 KiB and more", LargeRecords(GetParam(), 1024, 4), 2},
        {"small records",
         [&] {
             FileContent content;
             content.endian = GetParam();
             content.blocks = SmallCatalogue();
             content.steps = Steps(20000);
             return content;
         }(),
         15000},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        FileContent announcedOnly = row.content;
        announcedOnly.steps.resize(row.announced);
        FileContent more = row.content;
        more.stepCount = static_cast<std::int32_t>(row.announced);
        const OpenCost exact = CostOfOpening(announcedOnly);
        const OpenCost longer = CostOfOpening(more);
        ASSERT_EQ(exact.entries, row.announced);
        ASSERT_EQ(longer.entries, row.announced);
        EXPECT_EQ(longer.readCalls, exact.readCalls);
        if (exact.bytesRead && longer.bytesRead) {
            EXPECT_EQ(*longer.bytesRead, *exact.bytesRead);
        }
    }
}

// A sparse file whose data blocks are 2^32 + 2^17 bytes each: an honest catalogue of 2^15 components and
// 2^15 + 1 members (with empty names) fits in 384 KiB, and the records are passed over with 64-bit seeks.
TEST_P(TimeStepIndexTest, DataBlocksOfFourGigabytesAndMore) {
    FileContent content;
    content.endian = GetParam();
    BlockContent block{7, "Huge", std::vector<std::string>(1u << 15), {}};
    for (std::int32_t j = 0; j <= (1 << 15); ++j) {
        block.members.push_back({"", j});
    }
    content.blocks = {block};
    content.stepCount = 3;
    const std::uint64_t dataBytes = 4ull * (1ull << 15) * ((1ull << 15) + 1);
    const std::uint64_t first = kvdtest::CatalogueEnd(content.blocks);
    const TempFile file(kvdwriter::Build(content));

    // Two records, each a time, a hole of D bytes and a step number; the announced third is missing.
    const int descriptor = open(file.Path().c_str(), O_WRONLY);
    ASSERT_GE(descriptor, 0);
    bool written = true;
    for (std::uint64_t k = 0; k < 2; ++k) {
        kvdwriter::KvdWriter time(GetParam());
        time.Float(1.5f * static_cast<float>(k));
        kvdwriter::KvdWriter number(GetParam());
        number.Int32(static_cast<std::int32_t>(k + 1));
        const std::uint64_t at = first + k * (dataBytes + 8);
        written = written && pwrite(descriptor, time.Data().data(), 4, static_cast<off_t>(at)) == 4 &&
                  pwrite(descriptor, number.Data().data(), 4, static_cast<off_t>(at + 4 + dataBytes)) == 4;
    }
    struct stat status {};
    const bool sparse =
        fstat(descriptor, &status) == 0 && static_cast<std::uint64_t>(status.st_blocks) * 512 < (64ull << 20);
    close(descriptor);
    if (!written || !sparse) {
        GTEST_SKIP() << "the file system cannot hold a sparse file of " << 2 * (dataBytes + 8) << " bytes";
    }

    const kvd::KvdFile opened(file.Path(), false);
    EXPECT_TRUE(opened.valid);
    EXPECT_EQ(opened.FrameBytes(), dataBytes);
    EXPECT_EQ(kvdtest::IndexOf(opened.timeSteps),
              (std::vector<ExpectedEntry>{{0.0f, 1, first + 4}, {1.5f, 2, first + 4 + dataBytes + 8}}));
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, TimeStepIndexTest, ::testing::Values(Endian::Little, Endian::Big),
                         [](const auto& info) { return info.param == Endian::Little ? "Little" : "Big"; });

}  // namespace
