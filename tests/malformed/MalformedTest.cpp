// Hostile files in both byte orders, each row with its outcome (refused, or opened with N steps), driven
// the way the fuzz targets drive their inputs: no crash, no read past a buffer, no heap out of proportion.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "file/KvdFile.h"
#include "fuzz/DriveReader.h"
#include "tools/writer/KvdWriter.h"

namespace {

using kvdwriter::BlockContent;
using kvdwriter::Endian;
using kvdwriter::FileContent;
using kvdwriter::StepContent;
using Bytes = std::vector<unsigned char>;

// The two ends of the 32-bit range, used as version words, step counts and step numbers, where a
// sign mix-up or an overflowing sum in the reader would show.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
const float kDenormal = std::numeric_limits<float>::denorm_min();
const float kHuge = std::numeric_limits<float>::max();

// The outcome of a full open: refused (not valid), or valid with this many index entries.
using Opens = std::optional<std::size_t>;
// Not the same as an Opens of 0: a file can be valid and still have no step to index, as when its
// records are missing.
constexpr Opens kRefused = std::nullopt;

// One file and what the reader must make of it. The contents are a function of the byte order
// because a row is written once and built again for each order the suite runs in.
struct Row {
    const char* what;
    std::function<Bytes(Endian)> bytes;
    // Kept apart from opens because the quick probe and the full open can disagree both ways: a
    // bare header announcing two blocks passes the probe and is then refused, while a file without
    // blocks fails the probe and still opens.
    bool probeAccepts;
    Opens opens;
    // The file's contents from after the open until the release: the file changed under the reader.
    std::function<Bytes(Endian)> changedTo = {};
};

// A rigid-part block of two members and a flexible body with two modes: D = 4 * (7 * 2 + 9) = 92,
// records of 100 bytes.
std::vector<BlockContent> Blocks() {
    return {{-10000, "Body", {"x", "y", "z", "e0", "e1", "e2", "e3"}, {{"P1", 7}, {"P2", 8}}},
            {-9000, "Flex", {"x", "y", "z", "e0", "e1", "e2", "e3", "q/1", "q/2"}, {{"F1", 21}}}};
}
// Both numbers are worked out by hand from Blocks() and must change with it. A record is 4 bytes
// of time, 92 of values and 4 of step number, 100 together; 92 / 4 gives the 23 values.
constexpr std::size_t kRecordBytes = 100;
constexpr std::size_t kValues = 23;

// Unit Euler parameters at every step, so the rotation math sees sound poses unless a row says otherwise.
std::vector<float> Poses(float shift) {
    // Values run block by block, member by member, in component order: seven for P1, seven for P2,
    // then nine for F1, whose two modes come last. That makes 3 * 7 + 2 = 23, which must stay
    // equal to kValues.
    std::vector<float> values;
    for (int body = 0; body < 3; ++body) {
        values.insert(values.end(), {shift, 2.0f * shift, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f});
    }
    values.insert(values.end(), {0.5f, -0.25f});
    return values;
}

// The sound file the other builders start from, one step per time. Step k is shifted by k, so step
// 2 has x = 2 and y = 4 and the frames can be told apart. The empty third member leaves the step
// number to the writer.
FileContent Content(Endian endian, std::vector<float> times = {0.0f, 0.1f, 0.2f}) {
    FileContent content;
    content.endian = endian;
    content.blocks = Blocks();
    for (std::size_t k = 0; k < times.size(); ++k) {
        content.steps.push_back(StepContent{times[k], Poses(static_cast<float>(k)), {}, false});
    }
    return content;
}

std::size_t CatalogueEnd(const std::vector<BlockContent>& blocks) { return kvdwriter::LayoutOf(blocks).catalogueEnd; }

// Offset just behind the fixed-size words of the catalogue, where the names begin. For Blocks()
// the first block takes 16 + 28 + 16 = 60 bytes and the second 16 + 36 + 8 = 60, so the result is
// 20 + 120 = 140. Tests count back from here to reach the length word of a particular name.
std::size_t CountsEnd(const std::vector<BlockContent>& blocks) {
    std::size_t end = 20;
    for (const BlockContent& block : blocks) {
        end += 16 + 4 * block.components.size() + 8 * block.members.size();
    }
    return end;
}

// Overwrites four bytes in place, encoded in the file's own byte order, so nothing behind them
// moves. The caller must make sure that offset + 4 lies within the bytes, as there is no check.
void Patch(Bytes& bytes, std::size_t offset, std::int32_t value, Endian endian) {
    kvdwriter::KvdWriter word(endian);
    word.Int32(value);
    std::copy(word.Data().begin(), word.Data().end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

// The counterpart of Patch. It gathers the bytes from the most significant down, which in a
// little-endian file means starting at offset + 3: the bytes 04 00 00 00 give 4. The sum is kept
// unsigned so that shifting a set top bit is well defined.
std::int32_t Word(const Bytes& bytes, std::size_t offset, Endian endian) {
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t at = endian == Endian::Little ? offset + 3 - i : offset + i;
        word = (word << 8) | bytes[at];
    }
    return static_cast<std::int32_t>(word);
}

// Turns an edit of the content into a row's builder. Each call edits a new Content, so one run
// cannot leak into the next, and the edit is captured by value because the builder outlives the
// expression that made it.
std::function<Bytes(Endian)> Built(const std::function<void(FileContent&)>& change) {
    return [change](Endian endian) {
        FileContent content = Content(endian);
        change(content);
        return kvdwriter::Build(content);
    };
}

// The solver stopped after the catalogue: the steps are announced, no record follows.
void NoRecords(FileContent& content) {
    // The count has to be taken before the steps are cleared, otherwise the header would announce
    // 0 steps instead of 3 and nothing would be missing.
    content.stepCount = static_cast<std::int32_t>(content.steps.size());
    content.steps.clear();
}

std::function<Bytes(Endian)> Honest() {
    return Built([](FileContent&) {});
}

std::function<Bytes(Endian)> Version(std::int32_t version) {
    return Built([version](FileContent& content) { content.version = version; });
}

// Goes to Content directly instead of through Built, because the number of times also decides the
// number of steps.
std::function<Bytes(Endian)> Times(const std::vector<float>& times) {
    return [times](Endian endian) { return kvdwriter::Build(Content(endian, times)); };
}

// The first length bytes of the honest file, whatever they cut through. A length beyond the file's
// end would pad it with zeros instead, so rows stay within the 300 bytes of records behind the
// catalogue.
std::function<Bytes(Endian)> Prefix(std::size_t length) {
    return [length](Endian endian) {
        Bytes bytes = kvdwriter::Build(Content(endian));
        bytes.resize(length);
        return bytes;
    };
}

// The honest catalogue without records, a name length raised by one so the name runs past the end.
std::function<Bytes(Endian)> NamePastTheEnd(
    const std::function<std::size_t(const std::vector<BlockContent>&)>& lengthAt) {
    // lengthAt gives the offset of the name's length word. The records have to go first: with them
    // in place the extra byte would be taken from the first record's time and the catalogue would
    // still fit in the file.
    return [lengthAt](Endian endian) {
        FileContent content = Content(endian);
        NoRecords(content);
        Bytes bytes = kvdwriter::Build(content);
        const std::size_t at = lengthAt(content.blocks);
        Patch(bytes, at, Word(bytes, at, endian) + 1, endian);
        return bytes;
    };
}

// Gives the file as many steps as there are numbers. A row with four numbers gets a fourth step
// from the filler, whose time is then overwritten like the others, so times ascend by 0.1 and only
// the step numbers are out of order.
std::function<Bytes(Endian)> StepNumbers(const std::vector<std::int32_t>& numbers) {
    return Built([numbers](FileContent& content) {
        content.steps.resize(numbers.size(), StepContent{0.3f, Poses(3.0f), {}, false});
        for (std::size_t k = 0; k < numbers.size(); ++k) {
            content.steps[k].time = 0.1f * static_cast<float>(k);
            content.steps[k].stepNumber = numbers[k];
        }
    });
}

// Repeats the pattern over the 23 values, starting again at each step. With {-inf, NaN, inf},
// value 0 is -inf, value 3 is -inf again and value 22 is NaN, since 22 % 3 = 1. The pattern must
// not be empty, because its size is the divisor.
std::function<Bytes(Endian)> AllValues(const std::vector<float>& pattern) {
    return Built([pattern](FileContent& content) {
        for (StepContent& step : content.steps) {
            step.values.resize(kValues);
            for (std::size_t i = 0; i < kValues; ++i) {
                step.values[i] = pattern[i % pattern.size()];
            }
        }
    });
}

// Each test runs once per byte order, which arrives as the parameter. The tests themselves only
// list rows; building the files, driving the reader and comparing outcomes happens in Drive.
class MalformedTest : public ::testing::TestWithParam<Endian> {
protected:
    void Drive(const std::vector<Row>& rows) const {
        const Endian endian = GetParam();
        for (const Row& row : rows) {
            // Puts the row's description into the message of any failure below, which would
            // otherwise name only the shared line in Drive.
            SCOPED_TRACE(row.what);
            const Bytes bytes = row.bytes(endian);
            const kvdwriter::TempFile file(bytes);
            // Made before the drive, whose heap is metered, so only the reader's own heap counts.
            const Bytes changed = row.changedTo ? row.changedTo(endian) : Bytes{};
            // Stays empty for rows whose file does not change. Otherwise it refers to this
            // iteration's file and bytes, so it must not be kept beyond the iteration.
            std::function<void()> change;
            if (row.changedTo) {
                change = [&file, &changed] { file.Rewrite(changed); };
            }
            const kvdfuzz::DriveReport report = kvdfuzz::DriveOpen(file.Path(), change);
            EXPECT_TRUE(report.Clean()) << report.Describe();
            EXPECT_EQ(report.probeAccepted, row.probeAccepts);
            EXPECT_EQ(report.valid, row.opens.has_value());
            // A refused file must report 0 steps too; the check on valid above is what tells it
            // from a file that opened without any.
            EXPECT_EQ(report.steps, row.opens.value_or(0));
            // Opens the path again, as the drive left it. The two opens are compared with each
            // other and not with the row's numbers.
            ExpectSameReadWithReport(file.Path());
        }
    }

    // Asked why, the reader reads exactly what it reads unasked, and its reasons agree with the outcome.
    static void ExpectSameReadWithReport(const std::string& path) {
        kvd::KvdFile plain(path, false);
        kvd::OpenReport why;
        kvd::KvdFile told(path, false, &why);
        EXPECT_EQ(told.valid, plain.valid);
        // Equal call counts show that collecting the reasons costs no additional reads.
        EXPECT_EQ(told.stream.ReadCalls(), plain.stream.ReadCalls());
        EXPECT_EQ(told.FrameBytes(), plain.FrameBytes());
        // These two are assertions because the loop below indexes both lists with one counter;
        // unequal sizes would take it past the end of the shorter.
        ASSERT_EQ(told.entities.size(), plain.entities.size());
        ASSERT_EQ(told.timeSteps.size(), plain.timeSteps.size());
        for (std::size_t k = 0; k < plain.timeSteps.size(); ++k) {
            EXPECT_EQ(told.timeSteps[k].position, plain.timeSteps[k].position);
            EXPECT_EQ(told.timeSteps[k].stepNumber, plain.timeSteps[k].stepNumber);
        }
        EXPECT_EQ(why.catalogue.stop.code == kvd::StopCode::None, plain.valid);
        if (plain.valid) {
            // A valid file may hold fewer steps than it announces, and then the index must give a
            // reason. With the third record cut short, 2 of 3 steps are indexed, so the code must
            // not be None.
            const bool allIndexed = plain.timeSteps.size() == static_cast<std::size_t>(why.header.stepCount);
            EXPECT_EQ(why.index.code == kvd::StopCode::None, allIndexed);
            EXPECT_EQ(why.catalogue.blocks.size(), plain.entities.size());
            if (!plain.timeSteps.empty()) {
                // A step's position points behind the record's time, at its values, and the first
                // record starts right where the catalogue ends.
                EXPECT_EQ(plain.timeSteps.front().position, why.catalogue.end + kvd::kRecordTimeBytes);
            }
        }
    }
};

// Only 2 and 3 are accepted. 0x02000002 has the same bytes in either order, so no choice of order
// turns it into a 2, whereas 0x02000000 reads as 2 in the opposite order and gets past the probe.
TEST_P(MalformedTest, VersionWords) {
    Drive({
        {"version 2", Version(2), true, 3},
        {"version 3", Version(3), true, 3},
        {"version 0", Version(0), false, kRefused},
        {"version 1", Version(1), false, kRefused},
        {"version 4", Version(4), false, kRefused},
        {"version -1", Version(-1), false, kRefused},
        {"version -2^31", Version(kMin), false, kRefused},
        {"version 2^31-1", Version(kMax), false, kRefused},
        {"a word that is 2 in neither byte order", Version(0x02000002), false, kRefused},
        // The rest of the file is then read in the wrong order: the counts come out huge.
        {"version 2 reversed, so the file is read in the other byte order", Version(0x02000000), true, kRefused},
    });
}

// The header takes 20 bytes, so 19 fail even the probe. At 20 the probe is satisfied, but the two
// announced blocks are not there and the full open refuses.
TEST_P(MalformedTest, FilesShorterThanAHeaderOrCatalogue) {
    Drive({
        {"0 bytes", Prefix(0), false, kRefused},
        {"1 byte", Prefix(1), false, kRefused},
        {"the version word alone", Prefix(4), false, kRefused},
        {"19 bytes", Prefix(19), false, kRefused},
        {"the header alone, announcing two blocks", Prefix(20), true, kRefused},
        {"the header alone, announcing no blocks and no steps", Built([](FileContent& content) {
             content.blocks.clear();
             content.steps.clear();
         }),
         false, 0},
    });
}

// For Blocks() the length words sit at 24 for the first block, at 140 - 8 - 8 = 124 for the last
// component and at 140 - 8 = 132 for the last member. The first row shows that names ending
// exactly at the end of the file are accepted.
TEST_P(MalformedTest, NamesThatRunPastTheEndOfTheFile) {
    Drive({
        {"no records: the catalogue's names end the file", Built(NoRecords), true, 0},
        {"first block's name one byte past the end", NamePastTheEnd([](const auto&) { return std::size_t{24}; }), true,
         kRefused},
        {"last component name one byte past the end",
         NamePastTheEnd([](const auto& blocks) { return CountsEnd(blocks) - 8 * blocks.back().members.size() - 8; }),
         true, kRefused},
        {"last member name one byte past the end",
         NamePastTheEnd([](const auto& blocks) { return CountsEnd(blocks) - 8; }), true, kRefused},
    });
}

// A record that is not whole is left out of the index, and the ones before it stay usable. The
// cuts fall after 2 of 4 time bytes, after 10 of 23 values and one byte before the record's end.
TEST_P(MalformedTest, PartialLastRecord) {
    const std::size_t third = CatalogueEnd(Blocks()) + 2 * kRecordBytes;
    Drive({
        {"third record cut inside its time", Prefix(third + 2), true, 2},
        {"third record cut inside its values", Prefix(third + 4 + 40), true, 2},
        {"third record cut inside its step number", Prefix(third + kRecordBytes - 1), true, 2},
        {"third record whole", Prefix(third + kRecordBytes), true, 3},
    });
}

// The index must grow with the records the file holds, not with the announced count: room for a
// billion entries would break the heap bound the drive checks.
TEST_P(MalformedTest, StepCountsTheFileCannotHold) {
    Drive({
        {"a billion steps announced, no record", Built([](FileContent& content) {
             content.stepCount = 1'000'000'000;
             content.steps.clear();
         }),
         true, 0},
        {"a billion steps announced, one record", Built([](FileContent& content) {
             content.stepCount = 1'000'000'000;
             content.steps.resize(1);
         }),
         true, 1},
        {"2^31-1 steps announced, no blocks and no record", Built([](FileContent& content) {
             content.stepCount = kMax;
             content.blocks.clear();
             content.blockCount = 0;
             content.steps.clear();
         }),
         false, 0},
    });
}

// Times take no part in deciding which records are indexed, so neither NaN nor a descending order
// costs a step. Only whole records and their step numbers count.
TEST_P(MalformedTest, NaNInfiniteAndDenormalTimes) {
    Drive({
        {"NaN reference time", Times({kNaN, 0.1f, 0.2f}), true, 3},
        {"NaN between ascending times", Times({0.0f, kNaN, 0.2f}), true, 3},
        {"every time NaN", Times({kNaN, kNaN, kNaN}), true, 3},
        {"infinite times both ways", Times({-kInf, kInf, 0.0f}), true, 3},
        {"denormal times", Times({0.0f, kDenormal, -kDenormal}), true, 3},
        {"-0.0 and 0.0", Times({0.0f, -0.0f, 0.0f}), true, 3},
        {"largest finite times", Times({-kHuge, kHuge, kHuge}), true, 3},
    });
}

TEST_P(MalformedTest, NaNInfiniteAndDenormalValues) {
    Drive({
        {"every value NaN", AllValues({kNaN}), true, 3},
        {"every value infinite", AllValues({kInf}), true, 3},
        {"infinities of both signs and NaN", AllValues({-kInf, kNaN, kInf}), true, 3},
        {"every value denormal", AllValues({kDenormal, -kDenormal}), true, 3},
        {"largest finite values", AllValues({kHuge, -kHuge}), true, 3},
        {"all zero: Euler parameters of no rotation at all", AllValues({0.0f}), true, 3},
    });
}

// Record k must carry the number k + 1, and the index ends before the first one that does not: {1,
// 2, 2, 3} keeps two steps. A wrong first number leaves a valid file with no steps, not a refused
// one.
TEST_P(MalformedTest, StepNumbers) {
    Drive({
        {"first step number -1", StepNumbers({-1, 2, 3}), true, 0},
        {"first step number 0", StepNumbers({0, 1, 2}), true, 0},
        {"first step number -2^31", StepNumbers({kMin, 2, 3}), true, 0},
        {"first step number 2^31-1", StepNumbers({kMax, 2, 3}), true, 0},
        {"negative second step number", StepNumbers({1, -2, 3}), true, 1},
        {"repeated step number", StepNumbers({1, 2, 2, 3}), true, 2},
        {"repeated first step number", StepNumbers({1, 1, 2}), true, 1},
        {"gap after the first step", StepNumbers({1, 3, 4}), true, 1},
        {"numbered from 2", StepNumbers({2, 3, 4}), true, 0},
        {"counting down", StepNumbers({3, 2, 1}), true, 0},
    });
}

// The index was built from the file as it was; the frames are read from the file as it is now.
TEST_P(MalformedTest, FileChangesBetweenOpenAndFrameReads) {
    // The old records keep their places and 1048576 bytes follow them, so the positions in the
    // index still lead to the original values.
    const auto grown = [](Endian endian) {
        Bytes bytes = kvdwriter::Build(Content(endian));
        bytes.resize(bytes.size() + 1024 * 1024, 0xFF);
        return bytes;
    };
    // One more component and one more member make the values 4 * (8 * 2 + 9 * 2) = 136 bytes and a
    // record 144 instead of 100. The catalogue grows too, so the indexed positions no longer fall
    // on the starts of the values.
    const auto otherCatalogue = [](Endian endian) {
        FileContent content = Content(endian);
        content.blocks.front().components.push_back("q/3");
        content.blocks.back().members.push_back({"F2", 22});
        return kvdwriter::Build(content);
    };
    const auto allNaN = [](Endian endian) { return AllValues({kNaN})(endian); };
    Drive({
        {"shrunk to nothing", Honest(), true, 3, Prefix(0)},
        {"shrunk to its header", Honest(), true, 3, Prefix(20)},
        {"shrunk into the second record", Honest(), true, 3, Prefix(CatalogueEnd(Blocks()) + kRecordBytes + 30)},
        {"grown by a megabyte of 0xFF bytes", Honest(), true, 3, grown},
        {"rewritten with another catalogue", Honest(), true, 3, otherCatalogue},
        {"rewritten with NaN values", Honest(), true, 3, allNaN},
        {"grown from a catalogue without records", Built(NoRecords), true, 0, Honest()},
    });
}

// Honest files shaped to cost the reader the most heap per file byte; each stays within the bounds.
std::function<Bytes(Endian)> Shape(const std::vector<BlockContent>& blocks, const std::vector<float>& times) {
    // The steps carry no values of their own, since these rows are about the catalogue and the
    // index rather than the numbers in the frames.
    return [blocks, times](Endian endian) {
        FileContent content;
        content.endian = endian;
        content.blocks = blocks;
        for (const float time : times) {
            content.steps.push_back(StepContent{time, {}, {}, false});
        }
        return kvdwriter::Build(content);
    };
}

// Empty names keep the file small while the reader still needs an object for each entry: a bare
// block costs 16 bytes, a bare member 8. Without blocks a record is just time and step number, 8
// bytes, yet the label of -kHuge has 54 characters: 7 for the prefix, a sign, 39 digits, the point
// and 6 decimals.
TEST_P(MalformedTest, ShapesThatCostTheMostHeapPerFileByte) {
    const std::vector<float> threeSteps = {0.0f, 0.1f, 0.2f};
    std::vector<BlockContent> emptyBlocks(4000, BlockContent{-20000, "", {}, {}});
    std::vector<BlockContent> oneLetterComponents = {{-10000, "", std::vector<std::string>(8000, "a"), {}}};
    std::vector<BlockContent> bareMembers = {{-10000, "", {}, std::vector<kvdwriter::MemberContent>(8000, {"", 1})}};
    std::vector<BlockContent> bareFlexibleBodies(2000, BlockContent{-9000, "", {}, {{"", 3}}});
    std::vector<BlockContent> modalMembers = {
        {-8000, "", {"q/1"}, std::vector<kvdwriter::MemberContent>(4000, {"", 2})}};
    std::vector<BlockContent> markerForces = {
        {7, "Marker Force", {}, std::vector<kvdwriter::MemberContent>(8000, {"", 4})}};
    std::vector<BlockContent> manyModes = {{-9000, "", std::vector<std::string>(3000, "q/7"), {{"", 5}}}};
    // Times whose labels are as long as "Time = %.6f" makes them.
    const std::vector<float> longLabels(8000, -kHuge);
    Drive({
        {"4000 blocks without components or members", Shape(emptyBlocks, threeSteps), true, 3},
        {"8000 one-letter components and no member", Shape(oneLetterComponents, threeSteps), true, 3},
        {"8000 rigid parts without components", Shape(bareMembers, threeSteps), true, 3},
        {"2000 flexible bodies without components", Shape(bareFlexibleBodies, threeSteps), true, 3},
        {"4000 members with one mode each", Shape(modalMembers, threeSteps), true, 3},
        {"8000 marker-force members without components", Shape(markerForces, threeSteps), true, 3},
        {"one flexible body with 3000 modes", Shape(manyModes, threeSteps), true, 3},
        {"8000 steps with the longest labels", Shape({}, longLabels), false, 8000},
    });
}

// Names the two runs, so a failing test shows its byte order in its own name.
INSTANTIATE_TEST_SUITE_P(ByteOrders, MalformedTest, ::testing::Values(Endian::Little, Endian::Big),
                         [](const auto& info) { return info.param == Endian::Little ? "Little" : "Big"; });

}  // namespace
