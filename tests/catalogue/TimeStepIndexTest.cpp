// The time-step index: which records are indexed, where their data lies, the ascending flag, and what opening reads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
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
    bool pastEnd = false;  // the walk looks for bytes after the file's end
};

std::vector<IndexCase> IndexCases() {
    std::vector<IndexCase> cases = {
        {"step numbers 1, 2, 3", Steps(3), {}, {}, {}, 3},
        {"step numbers 1, 2, 4", Steps(3), {}, {}, {}, 2},
        {"first step number 2", Steps(3), {}, {}, {}, 0},
        {"step number 0 in the middle", Steps(4), {}, {}, {}, 1},
        {"last record without its step number", Steps(3), {}, {}, {}, 2, true},
        {"file ends inside the last data block", Steps(3), {}, 2 * 32 + 4 + 10, {}, 2, true},
        {"file ends right after the last time", Steps(3), {}, 2 * 32 + 4, {}, 2, true},
        {"file ends inside the last time", Steps(3), {}, 2 * 32 + 2, {}, 2, true},
        {"file ends inside the last step number", Steps(3), {}, 3 * 32 - 1, {}, 2, true},
        {"step count 2 with 3 records present", Steps(3), 2, {}, {}, 2},
        {"step count 5 with 3 records present", Steps(3), 5, {}, {}, 3, true},
        {"step count 2^31-1 with 3 records present", Steps(3), kMaxCount, {}, {}, 3, true},
        {"step count 0", Steps(3), 0, {}, {}, 0},
        {"bytes after the last announced record", Steps(3), 3, {}, {1, 2, 3, 4, 5, 6, 7}, 3},
        {"an incomplete record after the last one", Steps(3), 4, {}, {1, 2, 3, 4, 5, 6, 7}, 3, true},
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
        // Header, catalogue and records come with the first read; only a walk that runs into the file's
        // end reads again, for the bytes the file might have gained since.
        EXPECT_EQ(opened.stream.ReadCalls() == 1, !row.pastEnd) << opened.stream.ReadCalls() << " read calls";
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
    std::optional<std::uint64_t> bytesRead;  // by the open's reads; a look that found its byte read it too
    std::size_t entries = 0;
};

OpenCost CostOfOpening(const FileContent& content) {
    const TempFile file(content);
    const kvdtest::ReadMeter meter;
    const kvd::KvdFile opened(file.Path(), false);
    OpenCost cost;
    cost.readCalls = opened.stream.ReadCalls();
    if (meter.Available()) {
        cost.bytesRead = meter.BytesSinceStart() - opened.stream.LookHits();
    }
    cost.entries = opened.timeSteps.size();
    return cost;
}

constexpr std::uint64_t kFirstWindow = 256 * 1024;

// With records of 16 KiB and more, every record costs one read call and 8 bytes (its step number and the
// next time); the data blocks are passed over. The open's first read, one 256 KiB window with the header
// and the catalogue, holds the first records where the data blocks are shorter than it; those are taken
// from it and not read again.
TEST_P(TimeStepIndexTest, OpeningReadsEightBytesPerStepAndNoDataBlock) {
    const FileContent tenRecords = LargeRecords(GetParam(), 256, 10);  // D = 64 KiB
    const OpenCost ten = CostOfOpening(tenRecords);
    const OpenCost twenty = CostOfOpening(LargeRecords(GetParam(), 256, 20));
    const OpenCost wider = CostOfOpening(LargeRecords(GetParam(), 1024, 20));  // D = 256 KiB
    ASSERT_EQ(ten.entries, 10u);
    ASSERT_EQ(twenty.entries, 20u);
    ASSERT_EQ(wider.entries, 20u);
    const std::uint64_t first = kvdtest::CatalogueEnd(tenRecords.blocks);
    const std::uint64_t inWindow = (kFirstWindow - first) / (64 * 1024 + 8);
    ASSERT_GE(inWindow, 1u) << "the first window must reach past a record for this test to mean something";
    EXPECT_EQ(twenty.readCalls - ten.readCalls, 10u);
    EXPECT_EQ(twenty.readCalls, 1u + 20u - inWindow) << "the first window, then one read per record after it";
    EXPECT_EQ(wider.readCalls, 1u + 20u) << "the first window, which holds the first time, and one read per record";
    if (!ten.bytesRead || !twenty.bytesRead || !wider.bytesRead) {
        GTEST_SKIP() << "the system does not count the bytes a process reads";
    }
    EXPECT_EQ(*twenty.bytesRead - *ten.bytesRead, 10u * 8u);
    EXPECT_EQ(*wider.bytesRead, kFirstWindow + 19u * 8u + 4u) << "the last read finds the last step number alone";
}

// The records go on from the first window: what it holds after the catalogue is not read a second time,
// whether the records are walked through windows or one by one, and the index is the same either way.
TEST_P(TimeStepIndexTest, BytesAfterTheCatalogueAreReadOnce) {
    FileContent windowed;
    windowed.endian = GetParam();
    windowed.blocks = SmallCatalogue();
    windowed.steps = Steps(20000);  // 625 KiB of records of 32 bytes
    struct Case {
        const char* what;
        FileContent content;
        std::uint64_t recordBytes;
        bool byRecord;
    };
    const Case cases[] = {
        {"records of 32 bytes, walked through windows", windowed, 32, false},
        {"records of 64 KiB, walked one by one", LargeRecords(GetParam(), 256, 12), 64 * 1024 + 8, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        const std::vector<unsigned char> bytes = kvdwriter::Build(row.content);
        const TempFile file(bytes);
        const kvdtest::ReadMeter meter;
        const kvd::KvdFile opened(file.Path(), false);
        const std::uint64_t lookHits = opened.stream.LookHits();
        std::vector<ExpectedEntry> expected;
        for (std::size_t k = 0; k < row.content.steps.size(); ++k) {
            expected.push_back({row.content.steps[k].time, static_cast<std::int32_t>(k + 1),
                                kvdtest::DataPosition(row.content.blocks, k)});
        }
        EXPECT_EQ(kvdtest::IndexOf(opened.timeSteps), expected);
        if (!meter.Available()) {
            continue;
        }
        const std::uint64_t read = meter.BytesSinceStart() - lookHits;
        if (row.byRecord) {
            const std::uint64_t inWindow = (kFirstWindow - kvdtest::CatalogueEnd(row.content.blocks)) / row.recordBytes;
            EXPECT_LE(read, kFirstWindow + 8 * (row.content.steps.size() - inWindow));
        } else {
            // A window after the first starts no earlier than the time of the record the window before
            // did not hold whole, so no more than that time's bytes are read twice.
            const std::uint64_t windows = bytes.size() / kFirstWindow + 1;
            EXPECT_LE(read, bytes.size() + 4 * windows);
        }
    }
}

// Of the file's pages, how many the page cache holds, as the system tells without reading any.
struct Residency {
    std::size_t inMemory = 0;
    std::size_t pages = 0;
};

// Nothing where the system cannot tell.
std::optional<Residency> PagesInMemory(const std::string& path) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (descriptor < 0 || fstat(descriptor, &status) != 0 || status.st_size <= 0) {
        if (descriptor >= 0) {
            close(descriptor);
        }
        return std::nullopt;
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    const auto pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_SHARED, descriptor, 0);
    close(descriptor);
    if (mapped == MAP_FAILED) {
        return std::nullopt;
    }
    std::vector<unsigned char> resident((size + pageSize - 1) / pageSize);
    const bool told = mincore(mapped, size, resident.data()) == 0;
    munmap(mapped, size);
    if (!told) {
        return std::nullopt;
    }
    const auto inMemory = static_cast<std::size_t>(
        std::count_if(resident.begin(), resident.end(), [](unsigned char page) { return (page & 1) != 0; }));
    return Residency{inMemory, resident.size()};
}

// Writes the file's pages out and drops them from the page cache until none is left; false when some
// stay, as on a file system that lives in memory, or where the system cannot tell.
bool DropPages(const std::string& path) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    // A page the system holds for a moment (writing it out, or moving it) is not dropped that time.
    bool dropped = false;
    for (int attempt = 0; attempt < 10 && !dropped; ++attempt) {
        fdatasync(descriptor);
        posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
        const std::optional<Residency> left = PagesInMemory(path);
        dropped = left && left->inMemory == 0;
    }
    close(descriptor);
    return dropped;
}

// The file's pages locked in memory while it lives, so the system cannot drop any of them.
class PinnedPages {
public:
    explicit PinnedPages(const std::string& path) {
        const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat status {};
        if (descriptor < 0 || fstat(descriptor, &status) != 0 || status.st_size <= 0) {
            if (descriptor >= 0) {
                close(descriptor);
            }
            return;
        }
        size = static_cast<std::size_t>(status.st_size);
        mapped = mmap(nullptr, size, PROT_READ, MAP_SHARED, descriptor, 0);
        close(descriptor);
        // The system call itself: the sanitizers put a stand-in for mlock that locks nothing.
        pinned = mapped != MAP_FAILED && syscall(SYS_mlock, mapped, size) == 0;
    }
    ~PinnedPages() {
        if (mapped != MAP_FAILED) {
            munmap(mapped, size);  // unlocks as well
        }
    }
    PinnedPages(const PinnedPages&) = delete;
    PinnedPages& operator=(const PinnedPages&) = delete;

    bool Pinned() const { return pinned; }

private:
    void* mapped = MAP_FAILED;
    std::size_t size = 0;
    bool pinned = false;
};

// Whether a read that may not wait for the disk reads the byte at offset, as it does where the system
// tells a page in memory from one on disk and the page is in memory.
bool ReadsWithoutWaiting(const std::string& path, std::uint64_t offset) {
#ifdef RWF_NOWAIT
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    unsigned char byte = 0;
    iovec one{&byte, 1};
    const bool read = descriptor >= 0 && preadv2(descriptor, &one, 1, static_cast<off_t>(offset), RWF_NOWAIT) == 1;
    if (descriptor >= 0) {
        close(descriptor);
    }
    return read;
#else
    (void)path;
    (void)offset;
    return false;
#endif
}

// The one test of the read-ahead against the system's page cache (its logic is tested against a cache
// of the test's own, in ReadAheadTest.cpp). On a file none of whose pages is in memory, the walk over
// long records tells the system its reads ahead, but nothing past the file's end or the announced
// records, and not much past where the index stops; on the same file locked in memory it tells nothing.
// The index is the same either way. (How much is told on the cold file depends on what the system's own
// read-ahead fetches meanwhile, so only bounds are checked there.) Where the system cannot give either
// condition, or cannot tell a page in memory from one on disk, the test is skipped.
TEST_P(TimeStepIndexTest, ReadsOfAnUncachedFileAreToldWithinTheRecords) {
    constexpr std::size_t kRecords = 300;
    constexpr std::uint64_t kRecordBytes = 16 * 1024 + 8;  // 64 components x 64 members: the walk goes record by record
    constexpr std::uint64_t kBatch = 64;
    struct Case {
        const char* what;
        std::optional<std::int32_t> stepCount;
        std::optional<std::size_t> misnumbered;
        std::size_t entries;
    };
    const Case cases[] = {
        {"as many steps announced as present", {}, {}, kRecords},
        {"step count 2^31-1", kMaxCount, {}, kRecords},
        {"step count 100", 100, {}, 100},
        {"record 40 misnumbered", {}, 40, 40},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        FileContent content = LargeRecords(GetParam(), 64, kRecords);
        content.stepCount = row.stepCount;
        if (row.misnumbered) {
            content.steps[*row.misnumbered].stepNumber = 7;
        }
        const std::vector<unsigned char> bytes = kvdwriter::Build(content);
        const TempFile file(bytes);
        if (!DropPages(file.Path())) {
            GTEST_SKIP() << "the system keeps pages of the file in memory, or cannot tell which it holds";
        }
        const std::uint64_t first = kvdtest::CatalogueEnd(content.blocks);
        const std::uint64_t announced = row.stepCount && *row.stepCount < static_cast<std::int32_t>(kRecords)
                                            ? static_cast<std::uint64_t>(*row.stepCount)
                                            : kRecords;
        std::vector<ExpectedEntry> expected;
        for (std::size_t k = 0; k < row.entries; ++k) {
            expected.push_back(
                {content.steps[k].time, static_cast<std::int32_t>(k + 1), kvdtest::DataPosition(content.blocks, k)});
        }
        {
            const kvd::KvdFile cold(file.Path(), false);
            EXPECT_EQ(kvdtest::IndexOf(cold.timeSteps), expected);
            EXPECT_LE(cold.stream.HintedEnd(), std::min<std::uint64_t>(bytes.size(), first + announced * kRecordBytes));
            EXPECT_LE(cold.stream.HintCalls(), row.entries + kBatch) << "one per record, a batch past the index";
            EXPECT_LE(cold.stream.LookCalls(), row.entries / kBatch + 1) << "one look per batch";
        }
        // Locked in memory, every page waits for no disk, including those told above that were still
        // on their way.
        const PinnedPages pinned(file.Path());
        const std::optional<Residency> locked = PagesInMemory(file.Path());
        if (!pinned.Pinned() || !locked || locked->inMemory != locked->pages) {
            GTEST_SKIP() << "the system cannot lock the file's " << bytes.size() << " bytes in memory";
        }
        if (!ReadsWithoutWaiting(file.Path(), first)) {
            GTEST_SKIP() << "the system cannot tell a page in memory from one on disk";
        }
        const kvd::KvdFile warm(file.Path(), false);
        EXPECT_EQ(kvdtest::IndexOf(warm.timeSteps), expected);
        EXPECT_EQ(warm.stream.HintCalls(), 0u);
        EXPECT_GT(warm.stream.LookCalls(), 0u);
        EXPECT_LE(warm.stream.LookCalls(), row.entries / kBatch + 1) << "one look per batch";
    }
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
