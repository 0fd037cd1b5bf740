// Files whose counts and lengths lie, and files cut short: the open fails in order or indexes less, never
// throws, and never allocates more than a small multiple of the file's size.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "tests/catalogue/CatalogueFiles.h"

namespace {

using kvdwriter::Endian;
using kvdwriter::FileContent;
using kvdwriter::TempFile;
using kvdtest::BlockOffsets;
using kvdtest::ExpectedEntry;

// Damages a small honest catalogue file in one way at a time, opens it and checks that the open
// ends in order. A table of lies pairs the field to overwrite with a false value and the expected
// outcome; each row patches a fresh copy of the honest bytes, writes it to a temporary file and
// opens it under an allocation watch. Another test makes three name lengths lie together, and the
// last one cuts the file at each possible length. The tests run for both byte orders, so lies are
// patched in the order the file is written in.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

class LyingFileTest : public ::testing::TestWithParam<Endian> {};

// Two blocks (D = 32, records of 40 bytes) and three steps: 237 bytes.
FileContent Honest(Endian endian) {
    FileContent content;
    content.endian = endian;
    // D is 4 bytes per component and member, 4 * (3 * 2 + 2 * 1) = 32, and a record puts a 4-byte
    // time before it and a 4-byte step number after it. The counts end at byte 96, the 21 bytes of
    // names at 117, and three records of 40 bytes make 237. The outcomes in LieCases depend on
    // these sizes, so a change here means working them out again.
    content.blocks = {{-10000, "Body", {"x", "y", "z"}, {{"P1", 7}, {"P2", 8}}},
                      {-9000, "Flex", {"x", "q/1"}, {{"F1", 9}}}};
    content.steps = {{0.0f, {}}, {0.25f, {}}, {0.5f, {}}};
    return content;
}

// The outcome of opening: no exception, the allocation bound held, and either an orderly failure
// (entries empty) or a valid file with that many index entries.
void ExpectOrderly(const std::vector<unsigned char>& bytes, const std::optional<std::size_t>& entries) {
    const TempFile file(bytes);
    std::optional<kvd::KvdFile> opened;
    const kvdtest::OpenOutcome outcome = kvdtest::OpenWatched(file.Path(), opened);
    // A fatal failure leaves only this helper, so a caller's loop goes on with its next row. It
    // also keeps the checks below from dereferencing an optional that a throwing open may not have
    // filled.
    ASSERT_FALSE(outcome.threw) << outcome.what;
    // The bound comes from the bytes really in the file, not from the counts it claims, so a
    // buffer sized by a lying count breaks it.
    const std::size_t bound = kvdtest::AllocationBound(bytes.size());
    EXPECT_LE(outcome.peaks.largest, bound);
    EXPECT_LE(outcome.peaks.peakLive, bound);
    // No value and zero are different outcomes: without a value the open must fail and leave
    // nothing half read behind, while 0 means a valid file in which no record was recognised.
    if (!entries) {
        EXPECT_FALSE(opened->valid);
        EXPECT_TRUE(opened->entities.empty());
        EXPECT_TRUE(opened->timeSteps.empty());
        EXPECT_EQ(opened->FrameBytes(), 0u);
        return;
    }
    EXPECT_TRUE(opened->valid);
    EXPECT_EQ(opened->timeSteps.size(), *entries);
}

struct LieCase {
    const char* what;
    // Finds the offset of the word to overwrite from the layout, which the test computes only
    // after the table's row type is fixed; header fields ignore the argument.
    std::function<std::size_t(const std::vector<BlockOffsets>&)> field;
    std::int32_t value;
    std::optional<std::size_t> entries;  // none: the open fails
};

std::vector<LieCase> LieCases(std::size_t fileSize) {
    // The inner lambda copies the offset because it is stored in the table and called after this
    // function has returned.
    const auto at = [](std::size_t offset) { return [offset](const std::vector<BlockOffsets>&) { return offset; }; };
    const auto blockCount = at(16);
    const auto stepCount = at(12);
    const auto typeCode = [](const auto& layout) { return layout[0].typeCode; };
    const auto nameLength = [](const auto& layout) { return layout[0].nameLength; };
    const auto lastNameLength = [](const auto& layout) { return layout[1].nameLength; };
    const auto componentCount = [](const auto& layout) { return layout[0].componentCount; };
    const auto memberCount = [](const auto& layout) { return layout[0].memberCount; };
    const auto lastMemberCount = [](const auto& layout) { return layout[1].memberCount; };
    const auto memberId = [](const auto& layout) { return layout[0].memberIds[1]; };
    // The largest count that still passes a check of the form "count times smallest item size fits
    // in the remaining bytes". For 237 bytes it gives 13 blocks after byte 20, 51 component
    // lengths after byte 32 and 23 members after byte 48, so the failure has to come from what is
    // read next.
    const auto rest = [fileSize](std::size_t from, std::size_t each) {
        return static_cast<std::int32_t>((fileSize - from) / each);
    };
    // Two rows stay valid but index nothing. With blockCount 1 the names are taken from byte 64
    // and the catalogue seems to end at 75; D is then 24, so the first step number is looked for
    // at 75 + 4 + 24 = 103, among the name bytes. With nameLength 5 the catalogue seems to end at
    // 118 and the step number is read one byte late: 0 in little endian, 318 in big endian, not 1.
    // A step count that is too large is no failure, since the walk ends where the records do.
    std::vector<LieCase> cases = {
        {"blockCount -1", blockCount, -1, {}},
        {"blockCount -2^31", blockCount, kMin, {}},
        {"blockCount 2^31-1", blockCount, kMax, {}},
        {"blockCount 2^28, 16 times which wraps to 0 in 32 bits", blockCount, 1 << 28, {}},
        {"blockCount as large as the rest of the file could hold", blockCount, rest(20, 16), {}},
        {"blockCount one more than written", blockCount, 3, {}},
        {"blockCount one less than written: names misread, no record found", blockCount, 1, 0},
        {"typeCode -2^31 is carried", typeCode, kMin, 3},
        {"typeCode 2^31-1 is carried", typeCode, kMax, 3},
        {"member id -2^31 is carried", memberId, kMin, 3},
        {"nameLength -1", nameLength, -1, {}},
        {"nameLength -2^31", nameLength, kMin, {}},
        {"nameLength 2^31-1", nameLength, kMax, {}},
        {"nameLength longer than the file", nameLength, static_cast<std::int32_t>(fileSize), {}},
        {"nameLength one more than written: records misread", nameLength, 5, 0},
        {"last block's nameLength 2^31-1", lastNameLength, kMax, {}},
        {"componentCount -1", componentCount, -1, {}},
        {"componentCount -2^31", componentCount, kMin, {}},
        {"componentCount 2^31-1", componentCount, kMax, {}},
        {"componentCount 2^30, 4 times which wraps to 0 in 32 bits", componentCount, 1 << 30, {}},
        {"componentCount 2^30+1, 4 times which wraps to 4 in 32 bits", componentCount, (1 << 30) + 1, {}},
        {"componentCount as large as the rest of the file could hold", componentCount, rest(32, 4), {}},
        {"memberCount -1", memberCount, -1, {}},
        {"memberCount -2^31", memberCount, kMin, {}},
        {"memberCount 2^31-1", memberCount, kMax, {}},
        {"memberCount 2^29, 8 times which wraps to 0 in 32 bits", memberCount, 1 << 29, {}},
        {"memberCount as large as the rest of the file could hold", memberCount, rest(48, 8), {}},
        {"last block's memberCount 2^31-1", lastMemberCount, kMax, {}},
        {"stepCount -1", stepCount, -1, {}},
        {"stepCount -2^31", stepCount, kMin, {}},
        {"stepCount 2^31-1 with 3 records", stepCount, kMax, 3},
        {"stepCount 2^28 with 3 records", stepCount, 1 << 28, 3},
    };
    // Every name length of the counts section, one at a time.
    for (std::size_t block = 0; block < 2; ++block) {
        // The bounds repeat the shape of Honest: 3 and 2 components here, 2 and 1 members below. A
        // lie in a later length checks that the lengths before it do not hide it.
        for (std::size_t j = 0; j < (block == 0 ? 3u : 2u); ++j) {
            // Captured by value, as the lambda outlives this pass of the loop.
            const auto field = [block, j](const auto& layout) { return layout[block].componentLengths[j]; };
            for (const std::int32_t value : {-1, kMin, kMax}) {
                cases.push_back({"a component-name length", field, value, {}});
            }
        }
        for (std::size_t j = 0; j < (block == 0 ? 2u : 1u); ++j) {
            const auto field = [block, j](const auto& layout) { return layout[block].memberLengths[j]; };
            for (const std::int32_t value : {-1, kMin, kMax}) {
                cases.push_back({"a member-name length", field, value, {}});
            }
        }
    }
    return cases;
}

TEST_P(LyingFileTest, LyingCountsAndLengths) {
    const FileContent content = Honest(GetParam());
    const std::vector<unsigned char> honest = kvdwriter::Build(content);
    // Pins the size the table's outcomes were worked out for, before any row is tried.
    ASSERT_EQ(honest.size(), 237u);
    const std::vector<BlockOffsets> layout = kvdtest::CountsLayout(content.blocks);
    for (const LieCase& row : LieCases(honest.size())) {
        const std::size_t offset = row.field(layout);
        SCOPED_TRACE(::testing::Message() << row.what << " (" << row.value << " at offset " << offset << ")");
        // Each row starts from the honest bytes again, so lies never add up.
        std::vector<unsigned char> bytes = honest;
        kvdtest::PatchWord(bytes, offset, row.value, GetParam());
        ExpectOrderly(bytes, row.entries);
    }
}

// Name lengths whose sum wraps to a small number in 32-bit arithmetic.
TEST_P(LyingFileTest, NameLengthsThatWrapWhenAdded) {
    const FileContent content = Honest(GetParam());
    const std::vector<BlockOffsets> layout = kvdtest::CountsLayout(content.blocks);
    std::vector<unsigned char> bytes = kvdwriter::Build(content);
    // The three lengths add up to 2 * (2^31 - 1) + 2 = 2^32, which is 0 in 32 bits. With the 18
    // bytes of the other names the wrapped total would be 18, which fits in the file easily, so
    // only a wider sum or a check of each length shows the lie.
    kvdtest::PatchWord(bytes, layout[0].componentLengths[0], kMax, GetParam());
    kvdtest::PatchWord(bytes, layout[0].componentLengths[1], kMax, GetParam());
    kvdtest::PatchWord(bytes, layout[0].componentLengths[2], 2, GetParam());
    ExpectOrderly(bytes, {});
}

// Every prefix of an honest file: too short for the header or the catalogue fails; otherwise the index
// holds the complete records of the prefix, exactly as the whole file indexes them.
TEST_P(LyingFileTest, EveryPrefixOfAnHonestFile) {
    const FileContent content = Honest(GetParam());
    const std::vector<unsigned char> whole = kvdwriter::Build(content);
    const std::size_t catalogueEnd = kvdtest::CatalogueEnd(content.blocks);
    std::vector<ExpectedEntry> fullIndex;
    for (std::size_t k = 0; k < 3; ++k) {
        // Step numbers count from 1 while k counts from 0; the position is that of the record's
        // data block, after its time.
        fullIndex.push_back(
            {content.steps[k].time, static_cast<std::int32_t>(k + 1), kvdtest::DataPosition(content.blocks, k)});
    }
    const TempFile file(whole);
    // Includes both ends: the empty file and the whole one.
    for (std::size_t length = 0; length <= whole.size(); ++length) {
        SCOPED_TRACE(::testing::Message() << "first " << length << " bytes");
        file.Rewrite(std::vector<unsigned char>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
        std::optional<kvd::KvdFile> opened;
        const kvdtest::OpenOutcome outcome = kvdtest::OpenWatched(file.Path(), opened);
        ASSERT_FALSE(outcome.threw) << outcome.what;
        // The bound shrinks with the prefix, so even the shortest ones may not cost what the whole
        // file does.
        EXPECT_LE(outcome.peaks.largest, kvdtest::AllocationBound(length));
        EXPECT_LE(outcome.peaks.peakLive, kvdtest::AllocationBound(length));
        if (length < catalogueEnd) {
            EXPECT_FALSE(opened->valid);
            EXPECT_TRUE(opened->entities.empty());
            EXPECT_TRUE(opened->timeSteps.empty());
            continue;
        }
        EXPECT_TRUE(opened->valid);
        EXPECT_EQ(opened->entities.size(), 2u);
        // Rounds down, so a record counts only once its step number is whole. With the catalogue
        // ending at 117, 156 bytes give no entry, 157 give one and 237 give all three.
        const std::size_t complete = (length - catalogueEnd) / 40;
        EXPECT_EQ(
            kvdtest::IndexOf(opened->timeSteps),
            std::vector<ExpectedEntry>(fullIndex.begin(), fullIndex.begin() + static_cast<std::ptrdiff_t>(complete)));
    }
}

// The generator puts the byte order in each test's name, so a failure shows which one broke.
INSTANTIATE_TEST_SUITE_P(ByteOrders, LyingFileTest, ::testing::Values(Endian::Little, Endian::Big),
                         [](const auto& info) { return info.param == Endian::Little ? "Little" : "Big"; });

}  // namespace
