// Decoding a time step: which blocks become frame blocks, where each value lands, marker forces, byte order, short
// files.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "file/ByteOrder.h"
#include "tests/frames/FrameFiles.h"

namespace {

using framefiles::Endian;
using framefiles::OpenedFile;
using kvdwriter::BlockContent;
using kvdwriter::FileContent;

// Writes a block catalogue and its step values to a temporary file, opens that file with the
// reader and compares the decoded frame with a hand-written expectation. OneStepFile serves the
// case tables, MixedFile the tests that need several steps. ExpectBlocks and ExpectTriplets do the
// comparing; a failed size check there ends only the helper, not the calling test. Frames live
// inside the reader, so the opened file has to outlive the frame pointers it returns.
struct ExpectedMember {
    std::vector<float> pose;  // x y z e0 e1 e2 e3; those not listed are 0
    std::vector<float> modalValues;
    // Runs parallel to modalValues: entry k is the mode number of value k.
    std::vector<std::int64_t> modalIndices;
};

struct ExpectedBlock {
    // Passed blocks count too, so the second block of a frame can have position 2.
    std::size_t entity;  // position in the catalogue
    std::vector<ExpectedMember> members;
};

struct ExpectedTriplet {
    float x;
    float y;
    float z;
};

// Values follow catalogue order: block by block, member by member within a block, component by
// component within a member.
FileContent OneStepFile(Endian endian, const std::vector<BlockContent>& blocks, const std::vector<float>& values) {
    FileContent content;
    content.endian = endian;
    content.blocks = blocks;
    content.steps = {{0.5f, values}};
    return content;
}

void ExpectMember(const kvd::MemberValues& member, const ExpectedMember& expected) {
    std::vector<float> pose = expected.pose;
    // An expectation of 1, 2, 3 becomes 1, 2, 3, 0, 0, 0, 0, so fields without a component in the
    // file are checked against zero.
    pose.resize(7, 0.0f);
    const float got[7] = {member.x, member.y, member.z, member.e0, member.e1, member.e2, member.e3};
    const char* names[7] = {"x", "y", "z", "e0", "e1", "e2", "e3"};
    for (std::size_t k = 0; k < 7; ++k) {
        EXPECT_EQ(got[k], pose[k]) << names[k];
    }
    EXPECT_EQ(member.modalValues, expected.modalValues);
    EXPECT_EQ(member.modalIndices, expected.modalIndices);
}

// The decoded blocks of a frame, and the invariants every filled frame keeps.
void ExpectBlocks(const kvd::KvdFile& kvd, const kvd::FrameRecord& frame, const std::vector<ExpectedBlock>& expected) {
    ASSERT_EQ(frame.blocks.size(), expected.size());
    for (std::size_t b = 0; b < expected.size(); ++b) {
        SCOPED_TRACE(::testing::Message() << "frame block " << b);
        const kvd::FrameBlock& block = frame.blocks[b];
        // Compares addresses: a frame block has to point at the reader's own catalogue entry, and
        // an equal copy would fail.
        ASSERT_EQ(block.entity, &kvd.entities.at(expected[b].entity));
        // One index serves both member lists below, so their lengths must agree with each other
        // and with the catalogue.
        ASSERT_EQ(block.members.size(), block.entity->members.size());
        ASSERT_EQ(block.members.size(), expected[b].members.size());
        for (std::size_t j = 0; j < block.members.size(); ++j) {
            SCOPED_TRACE(::testing::Message() << "member " << j);
            ExpectMember(block.members[j], expected[b].members[j]);
        }
    }
    // Forces and moments are parallel lists with one entry per member of the marker-force block,
    // and both are empty without such a block.
    EXPECT_EQ(frame.forces.size(), frame.moments.size());
    EXPECT_EQ(frame.forces.size(), frame.markerForceBlock ? frame.markerForceBlock->members.size() : 0u);
}

void ExpectTriplets(const std::vector<kvd::Float3>& got, const std::vector<ExpectedTriplet>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t j = 0; j < got.size(); ++j) {
        EXPECT_EQ(got[j].x, expected[j].x) << "member " << j;
        EXPECT_EQ(got[j].y, expected[j].y) << "member " << j;
        EXPECT_EQ(got[j].z, expected[j].z) << "member " << j;
    }
}

class FrameDecodeTest : public ::testing::TestWithParam<Endian> {};

// A passed block still takes up members times components values in the step, so an error in
// skipping it shows as shifted numbers in the blocks behind it.
TEST_P(FrameDecodeTest, ValuesLandInTheirFields) {
    struct Case {
        const char* what;
        std::vector<BlockContent> blocks;
        std::vector<float> values;
        std::vector<ExpectedBlock> frame;
    };
    // In the first row Body takes 1 to 3, Joint takes 90 to 93 for two members of two components,
    // and Flex gets 4 as x and 5 for mode 1. In the repeated-name row 1 and then 3 go to x, so 3
    // remains, while 2 and 4 each add a pair for mode 3; 5 is e1 and 6 is dropped. A block without
    // components uses no values, so the single 7 belongs to Flex.
    const Case cases[] = {
        {"a passed block between decoded ones keeps its values to itself",
         {{-10000, "Body", {"x", "y", "z"}, {{"P1", 1}}},
          {3, "Joint", {"a", "b"}, {{"J1", 2}, {"J2", 3}}},
          {-8500, "Flex", {"x", "q/1"}, {{"F1", 4}}}},
         {1, 2, 3, 90, 91, 92, 93, 4, 5},
         {{0, {{{1, 2, 3}}}}, {2, {{{4}, {5}, {1}}}}}},
        {"codes -20000, -10000 and -9000 to -8000 are decoded, their neighbours are not",
         {{-9001, "A", {"x"}, {{"a", 1}}},
          {-9000, "B", {"x"}, {{"b", 2}}},
          {-8000, "C", {"x"}, {{"c", 3}}},
          {-7999, "D", {"x"}, {{"d", 4}}},
          {-20000, "E", {"x"}, {{"e", 5}}},
          {-10001, "F", {"x"}, {{"f", 6}}},
          {-10000, "G", {"x"}, {{"g", 7}}},
          {0, "H", {"x"}, {{"h", 8}}}},
         {1, 2, 3, 4, 5, 6, 7, 8},
         {{1, {{{2}}}}, {2, {{{3}}}}, {4, {{{5}}}}, {6, {{{7}}}}}},
        {"x y z only: orientation all zero, no modal coordinates",
         {{-10000, "Body", {"x", "y", "z"}, {{"P1", 1}, {"P2", 2}}}},
         {1, 2, 3, 4, 5, 6},
         {{0, {{{1, 2, 3}}, {{4, 5, 6}}}}}},
        {"pose, orientation and modal coordinates q/1 q/2 q/7, per member",
         {{-8200, "Flex", {"x", "y", "z", "e0", "e1", "e2", "e3", "q/1", "q/2", "q/7"}, {{"F1", 1}, {"F2", 2}}}},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20},
         {{0,
           {{{1, 2, 3, 4, 5, 6, 7}, {8, 9, 10}, {1, 2, 7}}, {{11, 12, 13, 14, 15, 16, 17}, {18, 19, 20}, {1, 2, 7}}}}}},
        {"component names in upper case match",
         {{-10000, "Body", {"X", "E0", "Q/5"}, {{"P1", 1}}}},
         {1, 2, 3},
         {{0, {{{1, 0, 0, 2}, {3}, {5}}}}}},
        {"q/12 q/-3 q/x give 12 -3 0, q/ alone adds nothing",
         {{-9000, "Flex", {"q/12", "q/-3", "q/x", "q/"}, {{"F1", 1}}}},
         {1, 2, 3, 4},
         {{0, {{{}, {1, 2, 3}, {12, -3, 0}}}}}},
        {"mode numbers: white space, sign, trailing text, always decimal, beyond the int range",
         {{-9000, "Flex", {"q/ 7", "q/+8", "q/9z", "q/010", "q/0x1A", "q/99999999999", "q/-99999999999"}, {{"F1", 1}}}},
         {1, 2, 3, 4, 5, 6, 7},
         {{0, {{{}, {1, 2, 3, 4, 5, 6, 7}, {7, 8, 9, 10, 0, INT_MAX, INT_MIN}}}}}},
        {"a repeated name keeps its last value, every modal name adds a pair",
         {{-10000, "Body", {"x", "q/3", "x", "q/3", "e1", "speed"}, {{"P1", 1}}}},
         {1, 2, 3, 4, 5, 6},
         {{0, {{{3, 0, 0, 0, 5}, {2, 4}, {3, 3}}}}}},
        {"no components: all-zero members and nothing read for them",
         {{-10000, "Empty", {}, {{"A", 1}, {"B", 2}}}, {-9000, "Flex", {"x"}, {{"F1", 3}}}},
         {7},
         {{0, {{}, {}}}, {1, {{{7}}}}}},
        {"no members: an empty member list",
         {{-10000, "Body", {"x", "y"}, {}}, {-20000, "Extra", {"x"}, {{"E1", 1}}}},
         {4},
         {{0, {}}, {1, {{{4}}}}}},
        {"passed blocks only: no frame blocks",
         {{3, "A", {"x"}, {{"a", 1}}}, {-100, "B", {"x", "y"}, {{"b", 2}}}},
         {1, 2, 3},
         {}},
        {"no blocks at all", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenedFile opened(OneStepFile(GetParam(), c.blocks, c.values));
        kvd::KvdFile& kvd = opened.kvd;
        ASSERT_TRUE(kvd.valid);
        ASSERT_EQ(kvd.timeSteps.size(), 1u);
        const kvd::FrameRecord* frame = kvd.FrameAtIndex(0);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->time, 0.5f);
        EXPECT_EQ(frame->stepNumber, 1);
        EXPECT_EQ(frame->markerForceBlock, nullptr);
        ExpectBlocks(kvd, *frame, c.frame);
    }
}

// The marker-force block is matched by exact name among the blocks that are not decoded. It
// supplies forces and moments but adds no frame block, so the frame column lists only the decoded
// blocks around it.
TEST_P(FrameDecodeTest, MarkerForceBlock) {
    struct Case {
        const char* what;
        std::vector<BlockContent> blocks;
        std::vector<float> values;
        int markerForce;  // position in the catalogue, -1 for none
        std::vector<ExpectedTriplet> forces;
        std::vector<ExpectedTriplet> moments;
        std::vector<ExpectedBlock> frame;
    };
    // Closes each catalogue as a check on position: its x is 99 only if the values in front of it
    // were counted correctly.
    const BlockContent tail{-10000, "Tail", {"x"}, {{"T1", 9}}};
    // In the second row the values 1 to 7 belong to tz, fx, ty, other, fy, tx, fz, which gives the
    // force 2, 5, 7 and the moment 6, 3, 1. In the third row the first block takes 3 times 3
    // values, so 10 and 11 are tx and fx of the second, and the lists have one entry because the
    // winning block has one member.
    const Case cases[] = {
        {"forces only: every moment is zero",
         {{-10000, "Body", {"x"}, {{"P1", 1}}}, {5, "Marker Force", {"fx", "fy", "fz"}, {{"M1", 2}, {"M2", 3}}}, tail},
         {1, 2, 3, 4, 5, 6, 7, 99},
         1,
         {{2, 3, 4}, {5, 6, 7}},
         {{0, 0, 0}, {0, 0, 0}},
         {{0, {{{1}}}}, {2, {{{99}}}}}},
        {"components in any order, others ignored",
         {{0, "Marker Force", {"tz", "fx", "ty", "other", "fy", "tx", "fz"}, {{"M1", 1}}}, tail},
         {1, 2, 3, 4, 5, 6, 7, 99},
         0,
         {{2, 5, 7}},
         {{6, 3, 1}},
         {{1, {{{99}}}}}},
        {"two blocks named Marker Force: the last one wins",
         {{5, "Marker Force", {"fx", "fy", "fz"}, {{"A", 1}, {"B", 2}, {"C", 3}}},
          {6, "Marker Force", {"tx", "fx"}, {{"D", 4}}},
          tail},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 99},
         1,
         {{11, 0, 0}},
         {{10, 0, 0}},
         {{2, {{{99}}}}}},
        {"MARKER FORCE is not the marker-force block",
         {{5, "MARKER FORCE", {"fx", "fy", "fz"}, {{"M1", 1}}}, tail},
         {1, 2, 3, 99},
         -1,
         {},
         {},
         {{1, {{{99}}}}}},
        {"a decoded block named Marker Force is decoded",
         {{-10000, "Marker Force", {"x", "fx"}, {{"M1", 1}}}, tail},
         {1, 2, 99},
         -1,
         {},
         {},
         {{0, {{{1}}}}, {1, {{{99}}}}}},
        {"a later decoded block of the name does not displace the marker-force block",
         {{7, "Marker Force", {"fx"}, {{"M1", 1}}}, {-9000, "Marker Force", {"fx"}, {{"F1", 2}}}, tail},
         {1, 2, 99},
         0,
         {{1, 0, 0}},
         {{0, 0, 0}},
         {{1, {{}}}, {2, {{{99}}}}}},
        {"a marker-force block without members",
         {{4, "Marker Force", {"fx"}, {}}, tail},
         {99},
         0,
         {},
         {},
         {{1, {{{99}}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenedFile opened(OneStepFile(GetParam(), c.blocks, c.values));
        kvd::KvdFile& kvd = opened.kvd;
        ASSERT_EQ(kvd.timeSteps.size(), 1u);
        const kvd::FrameRecord* frame = kvd.FrameAtIndex(0);
        ASSERT_NE(frame, nullptr);
        // The sign is tested before the cast, since -1 as a size_t would be a huge position and at
        // would throw.
        const kvd::EntityRecord* marker =
            c.markerForce < 0 ? nullptr : &kvd.entities.at(static_cast<std::size_t>(c.markerForce));
        EXPECT_EQ(frame->markerForceBlock, marker);
        ExpectTriplets(frame->forces, c.forces);
        ExpectTriplets(frame->moments, c.moments);
        ExpectBlocks(kvd, *frame, c.frame);
    }
}

// Only code -10000 counts as a rigid part here: blocks with -20000 and -9000 are decoded as well,
// yet FindBlock passes over them.
TEST_P(FrameDecodeTest, FindBlockAnswersTheFirstRigidPartBlock) {
    struct Case {
        const char* what;
        std::vector<BlockContent> blocks;
        int found;  // position in the catalogue, -1 for none
    };
    const Case cases[] = {
        {"no rigid-part block",
         {{-20000, "Extra", {"x"}, {{"E1", 1}}}, {-9000, "Flex", {"x"}, {{"F1", 2}}}, {3, "Other", {"x"}, {{"O1", 3}}}},
         -1},
        {"the first of two rigid-part blocks",
         {{-20000, "Extra", {"x"}, {{"E1", 1}}},
          {-10000, "First", {"x"}, {{"A", 2}}},
          {-10000, "Second", {"x"}, {{"B", 3}}}},
         1},
        {"a rigid-part block without members", {{3, "Other", {"x"}, {{"O1", 1}}}, {-10000, "Empty", {"x"}, {}}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenedFile opened(OneStepFile(GetParam(), c.blocks, {}));
        kvd::KvdFile& kvd = opened.kvd;
        const kvd::FrameRecord* frame = kvd.FrameAtIndex(0);
        ASSERT_NE(frame, nullptr);
        const kvd::FrameBlock* block = frame->FindBlock();
        if (c.found < 0) {
            EXPECT_EQ(block, nullptr);
        } else {
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(block->entity, &kvd.entities.at(static_cast<std::size_t>(c.found)));
            // The answer has to be an element of the frame's own block list; comparing the entity
            // alone would also accept a copy held elsewhere.
            EXPECT_TRUE(block >= frame->blocks.data() && block < frame->blocks.data() + frame->blocks.size());
        }
    }
}

// A test that writes and reads through the same byte-order setting cannot see a mistake made on
// both sides, so this one puts fixed bytes into the file.
TEST_P(FrameDecodeTest, ValuesAreReadInTheFilesByteOrder) {
    FileContent content = OneStepFile(GetParam(), {{-10000, "Body", {"x", "y"}, {{"P1", 1}}}}, {0.0f, 2.5f});
    std::vector<unsigned char> bytes = kvdwriter::Build(content);
    // x is the first value of the only step: after it come y and the step number.
    const std::size_t xOffset = bytes.size() - 12;
    // These bytes are 1.0f with the high byte first; read low byte first they form the word
    // 0x0000803F.
    const unsigned char stored[4] = {0x3F, 0x80, 0x00, 0x00};
    std::copy(stored, stored + 4, bytes.begin() + static_cast<std::ptrdiff_t>(xOffset));
    const kvdwriter::TempFile file(bytes);
    kvd::KvdFile kvd(file.Path(), false);
    ASSERT_EQ(kvd.timeSteps.size(), 1u);
    // A step's position is the offset of its first value, behind the time. This stops the test if
    // the patch went anywhere else.
    ASSERT_EQ(kvd.timeSteps[0].position, xOffset);

    const kvd::FrameRecord* frame = kvd.FrameAtIndex(0);
    ASSERT_NE(frame, nullptr);
    const float x = frame->blocks.at(0).members.at(0).x;
    if (GetParam() == Endian::Big) {
        EXPECT_EQ(x, 1.0f);
    } else {
        // Compared as bits because this word is a tiny subnormal number, hard to recognise as a
        // float.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(x), 0x0000803Fu);
    }
    EXPECT_EQ(frame->blocks.at(0).members.at(0).y, 2.5f);
}

// A catalogue of every block kind, and a distinct value for every value of every step.
FileContent MixedFile(Endian endian, std::size_t steps) {
    FileContent content;
    content.endian = endian;
    // A step has 24 values: Body takes positions 0 to 13, Joint 14, Flex 15 to 17 and Marker Force
    // 18 to 23. ExpectMixedStep spells out these positions and has to change with this list.
    content.blocks = {
        {-10000, "Body", {"x", "y", "z", "e0", "e1", "e2", "e3"}, {{"P1", 1}, {"P2", 2}}},
        {3, "Joint", {"a"}, {{"J1", 3}}},
        {-8700, "Flex", {"x", "q/4", "q/9"}, {{"F1", 4}}},
        {0, "Marker Force", {"fx", "fy", "fz", "tx", "ty", "tz"}, {{"M1", 5}}},
    };
    for (std::size_t k = 0; k < steps; ++k) {
        kvdwriter::StepContent step{0.25f * static_cast<float>(k), {}};
        for (std::size_t i = 0; i < kvdwriter::ValueCount(content.blocks); ++i) {
            // Step 3 holds 3001 to 3024. No value is zero and no two steps share one, so neither a
            // leftover nor an unread value can pass for the right one.
            step.values.push_back(static_cast<float>(1000 * k + i + 1));
        }
        content.steps.push_back(step);
    }
    return content;
}

// Has to repeat the formula MixedFile stores, with i counted from 0 over the whole step.
float MixedValue(std::size_t step, std::size_t i) { return static_cast<float>(1000 * step + i + 1); }

// Needs a reader opened on a MixedFile catalogue. Position 14 is absent from the expectation
// because Joint is passed over.
void ExpectMixedStep(const kvd::KvdFile& kvd, const kvd::FrameRecord& frame, std::size_t step) {
    const auto v = [step](std::size_t i) { return MixedValue(step, i); };
    EXPECT_EQ(frame.stepNumber, static_cast<std::int32_t>(step + 1));
    ExpectBlocks(kvd, frame,
                 {{0, {{{v(0), v(1), v(2), v(3), v(4), v(5), v(6)}}, {{v(7), v(8), v(9), v(10), v(11), v(12), v(13)}}}},
                  {2, {{{v(15)}, {v(16), v(17)}, {4, 9}}}}});
    EXPECT_EQ(frame.markerForceBlock, &kvd.entities[3]);
    ExpectTriplets(frame.forces, {{v(18), v(19), v(20)}});
    ExpectTriplets(frame.moments, {{v(21), v(22), v(23)}});
}

// A slot that added new modal pairs to its old ones would end up with longer lists, which
// ExpectMember rejects.
TEST_P(FrameDecodeTest, ReusedSlotsHoldOnlyTheNewStepsValues) {
    OpenedFile opened(MixedFile(GetParam(), 5));
    kvd::KvdFile& kvd = opened.kvd;
    ASSERT_EQ(kvd.timeSteps.size(), 5u);
    for (const std::size_t step : {0u, 1u, 2u, 3u, 4u, 0u, 2u, 1u}) {
        SCOPED_TRACE(::testing::Message() << "step " << step);
        const kvd::FrameRecord* frame = kvd.FrameAtIndex(step);
        ASSERT_NE(frame, nullptr);
        ExpectMixedStep(kvd, *frame, step);
    }
}

TEST_P(FrameDecodeTest, ValuesPastTheEndOfAShortenedFileReadAsZero) {
    const FileContent content = MixedFile(GetParam(), 5);
    OpenedFile opened(content);
    kvd::KvdFile& kvd = opened.kvd;
    ASSERT_EQ(kvd.timeSteps.size(), 5u);
    // Fill every slot and the read buffer with values first, so nothing left over can pass for a zero.
    for (std::size_t step = 0; step < 3; ++step) {
        kvd.FrameAtIndex(step);
    }

    std::vector<unsigned char> bytes = kvdwriter::Build(content);
    // Of step 3 only x, y, z and e0 of the first Body member survive. The rest of it, its step
    // number and all of step 4 are cut off.
    const std::size_t kept = 4;
    // The position comes from the index built while the file was whole; steps 3 and 4 stay in that
    // index after the rewrite, so they can still be asked for.
    bytes.resize(static_cast<std::size_t>(kvd.timeSteps[3].position) + 4 * kept);
    opened.file.Rewrite(bytes);

    const kvd::FrameRecord* cut = kvd.FrameAtIndex(3);
    ASSERT_NE(cut, nullptr);
    // Steps 0 to 2 were used in that order, so step 3 takes the slot that has gone unused for
    // longest.
    EXPECT_EQ(cut, &kvd.frameSlots[0]);
    EXPECT_EQ(cut->time, 0.75f);
    // The step number is right although its bytes are no longer in the file.
    EXPECT_EQ(cut->stepNumber, 4);
    const auto v = [](std::size_t i) { return MixedValue(3, i); };
    // Mode numbers 4 and 9 come from the component names, so they stay while their values read as
    // zero. The second Body member is likewise present, with an all-zero pose.
    ExpectBlocks(kvd, *cut, {{0, {{{v(0), v(1), v(2), v(3)}}, {{}}}}, {2, {{{}, {0, 0}, {4, 9}}}}});
    EXPECT_EQ(cut->markerForceBlock, &kvd.entities[3]);
    ExpectTriplets(cut->forces, {{0, 0, 0}});
    ExpectTriplets(cut->moments, {{0, 0, 0}});

    // Step 4 starts beyond the new end, yet it yields a frame with the full block structure rather
    // than null.
    const kvd::FrameRecord* gone = kvd.FrameAtIndex(4);
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->stepNumber, 5);
    ExpectBlocks(kvd, *gone, {{0, {{{}}, {{}}}}, {2, {{{}, {0, 0}, {4, 9}}}}});
    ExpectTriplets(gone->forces, {{0, 0, 0}});

    // A step read before the file shrank is still served from its slot.
    const kvd::FrameRecord* earlier = kvd.FrameAtIndex(2);
    ASSERT_NE(earlier, nullptr);
    ExpectMixedStep(kvd, *earlier, 2);
}

// Appends the words in the file's byte order through a raw pointer: the writer's per-value cost
// would dominate a block of a million values in an unoptimised build.
void AppendWords(std::vector<unsigned char>& bytes, const std::vector<std::uint32_t>& words, Endian endian) {
    const std::size_t at = bytes.size();
    // Growing the vector may move its storage, so the write pointer is taken only afterwards.
    bytes.resize(at + 4 * words.size());
    unsigned char* out = bytes.data() + at;
    const bool little = endian == Endian::Little;
    for (const std::uint32_t* word = words.data(); word != words.data() + words.size(); ++word, out += 4) {
        // The lines below put the low byte first on any machine, so a word for a big-endian file
        // is reversed beforehand: 0x3F800000 becomes 0x0000803F and comes out as 3F 80 00 00.
        const std::uint32_t w = little ? *word : kvd::ReverseBytes(*word);
        out[0] = static_cast<unsigned char>(w);
        out[1] = static_cast<unsigned char>(w >> 8);
        out[2] = static_cast<unsigned char>(w >> 16);
        out[3] = static_cast<unsigned char>(w >> 24);
    }
}

TEST_P(FrameDecodeTest, FramesLargerThanOneReadArriveWhole) {
    // The reader fetches a large frame in pieces of 4 MiB from the first value it needs, here the one
    // after the passed block. Members of 68 bytes put the last value of member 61680 just past the
    // first piece, and the pose comes last in every member.
    constexpr std::size_t kComponents = 17;
    // Member 61680 starts 61680 times 68 = 4194240 bytes into Body. Its z lies 64 bytes further,
    // at 4194304, which is exactly 4 MiB, so x and y end the first piece and z opens the second.
    constexpr std::size_t kMembers = 61700;
    BlockContent body{-10000, "Body", std::vector<std::string>(kComponents - 3, "w"), {}};
    body.components.insert(body.components.end(), {"x", "y", "z"});
    for (std::size_t j = 0; j < kMembers; ++j) {
        body.members.push_back({"P", static_cast<std::int32_t>(j)});
    }
    FileContent content;
    content.endian = GetParam();
    // content.steps stays empty, so the count is given here and the step itself is appended by
    // hand after Build.
    content.stepCount = 1;
    content.blocks = {{3, "Lead", {"a"}, {{"L1", 1}}}, body, {0, "Marker Force", {"fx"}, {{"M1", 2}}}};
    const std::size_t valueCount = kvdwriter::ValueCount(content.blocks);
    std::vector<unsigned char> bytes = kvdwriter::Build(content);
    // Two words more than there are values: the time goes in front and the step number behind.
    std::vector<std::uint32_t> words(valueCount + 2);
    words.front() = std::bit_cast<std::uint32_t>(0.0f);
    float value = 1.0f;
    // Word i holds the number i as a float. The largest is 1048902, below 2 to the 24th, so adding
    // 1 stays exact.
    for (std::uint32_t* word = words.data() + 1; word != words.data() + valueCount + 1; ++word, value += 1.0f) {
        *word = std::bit_cast<std::uint32_t>(value);
    }
    words.back() = 1;
    AppendWords(bytes, words, GetParam());
    const kvdwriter::TempFile file(bytes);
    kvd::KvdFile kvd(file.Path(), false);
    ASSERT_EQ(kvd.timeSteps.size(), 1u);
    // A frame that fitted in one piece would pass without testing how pieces are joined.
    ASSERT_GT(kvd.FrameBytes(), std::uint64_t{4} << 20);

    const kvd::FrameRecord* frame = kvd.FrameAtIndex(0);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->blocks.size(), 1u);
    const std::vector<kvd::MemberValues>& members = frame->blocks[0].members;
    ASSERT_EQ(members.size(), kMembers);
    std::size_t wrong = 0;
    for (std::size_t j = 0; j < kMembers && wrong < 3; ++j) {
        // Lead takes the 1, so member j starts at 17j + 2 and its x, behind 14 ignored values, is
        // 17j + 16. Member 0 has 16, 17 and 18.
        const float first = static_cast<float>((j + 1) * kComponents - 1);
        if (members[j].x != first || members[j].y != first + 1 || members[j].z != first + 2) {
            ADD_FAILURE() << "member " << j << ": " << members[j].x << " " << members[j].y << " " << members[j].z;
            ++wrong;
        }
    }
    // The force is the last value of the step, so it equals the value count.
    ExpectTriplets(frame->forces, {{static_cast<float>(valueCount), 0, 0}});
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, FrameDecodeTest, ::testing::Values(Endian::Little, Endian::Big),
                         framefiles::EndianName);

}  // namespace
