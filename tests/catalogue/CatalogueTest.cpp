// The entity catalogue as the full open reads it: names, lower-cased components, members, and the data-block size.
#include <gtest/gtest.h>

#include <limits>

#include "tests/catalogue/CatalogueFiles.h"

namespace {

using kvdwriter::BlockContent;
using kvdwriter::Endian;
using kvdwriter::FileContent;
using kvdwriter::TempFile;
using kvdtest::ExpectedBlock;
using kvdtest::ExpectedEntry;

// Checks that a full open yields the catalogue, frame size and index that the written bytes call
// for, in both byte orders. Each test writes a temporary file, opens it with KvdFile and compares
// through CatalogueOf and IndexOf. The worked example spells its bytes out by hand and holds the
// fixture writer to them; the other tests let that writer lay out their files.
class CatalogueTest : public ::testing::TestWithParam<Endian> {};

// One rigid block "Body" with x, y, z and member P1 (id 7), one step, written field by field.
std::vector<unsigned char> WorkedExample(Endian endian, std::int32_t version) {
    kvdwriter::KvdWriter out(endian);
    // Five words make up the 20-byte header.
    for (const std::int32_t word : {version, 0, 0, 1, 1}) {
        out.Int32(word);
    }
    // In counts order: type code -10000, name length 4, 3 components of length 1 each, then 1
    // member with name length 2 and id 7.
    for (const std::int32_t word : {-10000, 4, 3, 1, 1, 1, 1, 2, 7}) {
        out.Int32(word);
    }
    // The names follow all the counts with nothing between them; only the lengths above tell where
    // each one ends.
    out.Bytes("Body");
    out.Bytes("xyz");
    out.Bytes("P1");
    // The step's record: its time 0.25, the values of x, y and z, then its step number, written
    // below.
    for (const float value : {0.25f, 1.0f, 2.0f, 3.0f}) {
        out.Float(value);
    }
    out.Int32(1);
    return out.Data();
}

TEST_P(CatalogueTest, WorkedExampleInBothVersions) {
    for (const std::int32_t version : {2, 3}) {
        SCOPED_TRACE(version);
        const std::vector<unsigned char> bytes = WorkedExample(GetParam(), version);
        // 20 header + 36 counts + 9 name bytes + 20 for the record (4 time, 12 values, 4 step
        // number) = 85.
        ASSERT_EQ(bytes.size(), 85u);
        FileContent content;
        content.endian = GetParam();
        content.version = version;
        content.blocks = {{-10000, "Body", {"x", "y", "z"}, {{"P1", 7}}}};
        content.steps = {{0.25f, {1.0f, 2.0f, 3.0f}}};
        // Comes before the open, so that a writer that lays the file out differently is not
        // mistaken for a reader failure.
        ASSERT_EQ(kvdwriter::Build(content), bytes) << "the fixture writer lays the file out differently";

        const TempFile file(bytes);
        const kvd::KvdFile opened(file.Path(), false);
        EXPECT_TRUE(opened.valid);
        // Holds on a little-endian host, where only big-endian files need swapping.
        EXPECT_EQ(opened.stream.swapBytes, GetParam() == Endian::Big);
        const std::vector<ExpectedBlock> catalogue = {{-10000, "Body", {"x", "y", "z"}, {{"P1", 7}}}};
        EXPECT_EQ(kvdtest::CatalogueOf(opened.entities), catalogue);
        EXPECT_EQ(opened.FrameBytes(), 12u);
        // The data starts after the record's time: 20 + 36 + 9 + 4 = 69.
        EXPECT_EQ(kvdtest::IndexOf(opened.timeSteps), (std::vector<ExpectedEntry>{{0.25f, 1, 69}}));
        EXPECT_TRUE(opened.timesAscending);
    }
}

// blocks goes to the writer and expected is what the reader must return. They differ only where a
// name is lower-cased or cut at a zero byte.
struct CatalogueCase {
    const char* what;
    std::vector<BlockContent> blocks;
    std::vector<ExpectedBlock> expected;
};

// Names with zero bytes are built with an explicit length, since a string made from a plain
// literal would stop at the first zero. In that case the component fields take 3, 1 and 2 bytes
// but read as "x", "y" and an empty name, and the block after them shows that the reader still
// skipped the whole fields.
std::vector<CatalogueCase> CatalogueCases() {
    using std::string;
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    return {
        {"blocks without components or members keep their place",
         {{-10000, "A", {"x", "y", "z"}, {{"a1", 1}, {"a2", 2}}},
          {-10000, "NoComponents", {}, {{"b1", 3}}},
          {5, "NoMembers", {"fx", "fy"}, {}},
          {-20000, "Last", {"q/1"}, {{"d1", 4}}}},
         {{-10000, "A", {"x", "y", "z"}, {{"a1", 1}, {"a2", 2}}},
          {-10000, "NoComponents", {}, {{"b1", 3}}},
          {5, "NoMembers", {"fx", "fy"}, {}},
          {-20000, "Last", {"q/1"}, {{"d1", 4}}}}},
        {"only component names are lower-cased, and only A to Z",
         {{1, "MARKER FORCE", {"FX", "Tz"}, {{"Body_A", 1}}},
          {-10000, "Body", {"X", "E0", "Q/12", "\xC9X", "Mixed_Name9"}, {{"P", 2}}}},
         {{1, "MARKER FORCE", {"fx", "tz"}, {{"Body_A", 1}}},
          {-10000, "Body", {"x", "e0", "q/12", "\xC9x", "mixed_name9"}, {{"P", 2}}}}},
        {"names end at their first zero byte but take their whole field",
         {{-10000,
           string("Body\0\0\0\0", 8),
           {string("X\0\0", 3), "y", string("\0z", 2)},
           {{string("P\0Q", 3), 1}, {"R", 2}}},
          {1, "Next", {"a"}, {{"n", 3}}}},
         {{-10000, "Body", {"x", "y", ""}, {{"P", 1}, {"R", 2}}}, {1, "Next", {"a"}, {{"n", 3}}}}},
        {"empty names take no bytes",
         {{-10000, "", {"", "x"}, {{"", 1}, {"M", 2}}}, {1, "B", {}, {}}},
         {{-10000, "", {"", "x"}, {{"", 1}, {"M", 2}}}, {1, "B", {}, {}}}},
        {"repeated ids stay, in file order",
         {{-10000, "Body", {"x"}, {{"first", 7}, {"second", 7}, {"third", -1}, {"fourth", 7}}}},
         {{-10000, "Body", {"x"}, {{"first", 7}, {"second", 7}, {"third", -1}, {"fourth", 7}}}}},
        {"any type code is carried",
         {{kMin, "a", {"x"}, {{"m", kMax}}},
          {kMax, "b", {}, {}},
          {0, "c", {}, {}},
          {-9000, "d", {}, {}},
          {-8000, "e", {}, {}}},
         {{kMin, "a", {"x"}, {{"m", kMax}}},
          {kMax, "b", {}, {}},
          {0, "c", {}, {}},
          {-9000, "d", {}, {}},
          {-8000, "e", {}, {}}}},
    };
}

TEST_P(CatalogueTest, CatalogueCases) {
    for (const CatalogueCase& row : CatalogueCases()) {
        SCOPED_TRACE(row.what);
        FileContent content;
        content.endian = GetParam();
        content.blocks = row.blocks;
        // No values are given, as this test compares only the catalogue, the frame size and the
        // index.
        content.steps = {{0.0f, {}}, {1.0f, {}}};
        const TempFile file(content);
        const kvd::KvdFile opened(file.Path(), false);
        EXPECT_TRUE(opened.valid);
        EXPECT_EQ(kvdtest::CatalogueOf(opened.entities), row.expected);

        // One float per component and member. In the first case A gives 3 * 2 and Last 1 * 1,
        // while the blocks lacking components or members add nothing: 7 values, 28 bytes.
        std::uint64_t values = 0;
        for (const ExpectedBlock& block : row.expected) {
            values += block.components.size() * block.members.size();
        }
        EXPECT_EQ(opened.FrameBytes(), 4 * values);
        // The records start right after the last name and step by D + 8.
        const std::vector<ExpectedEntry> index = {{0.0f, 1, kvdtest::DataPosition(row.blocks, 0)},
                                                  {1.0f, 2, kvdtest::DataPosition(row.blocks, 1)}};
        // The positions come from row.blocks, not row.expected, because a name cut at its zero
        // byte still fills its whole field in the file.
        EXPECT_EQ(kvdtest::IndexOf(opened.timeSteps), index);
    }
}

TEST_P(CatalogueTest, NoBlocksMeansEmptyDataBlocks) {
    FileContent content;
    content.endian = GetParam();
    content.steps = {{0.0f, {}}, {0.5f, {}}, {1.0f, {}}};
    const TempFile file(content);
    const kvd::KvdFile opened(file.Path(), false);
    EXPECT_TRUE(opened.valid);
    EXPECT_TRUE(opened.entities.empty());
    EXPECT_EQ(opened.FrameBytes(), 0u);
    // Without blocks a record is just its time and step number, 8 bytes. The first data position
    // is 20 + 4 = 24, and each later one lies 8 further on, though no data is there.
    EXPECT_EQ(kvdtest::IndexOf(opened.timeSteps),
              (std::vector<ExpectedEntry>{{0.0f, 1, 24}, {0.5f, 2, 32}, {1.0f, 3, 40}}));
}

// The lambda names the two runs Little and Big in the test output, in place of GoogleTest's
// default numbering.
INSTANTIATE_TEST_SUITE_P(ByteOrders, CatalogueTest, ::testing::Values(Endian::Little, Endian::Big),
                         [](const auto& info) { return info.param == Endian::Little ? "Little" : "Big"; });

}  // namespace
