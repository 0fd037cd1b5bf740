// The member reader and the sequential walk over frames against the frame reader: the same values
// for every member of every decoded block (and every marker force), in both byte orders, at the
// reference step and past the end of a shortened file; and what they read.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "file/MemberRange.h"
#include "tests/frames/FrameFiles.h"

namespace {

namespace writer = kvdwriter;
using framefiles::Endian;
using framefiles::OpenedFile;
using writer::BlockContent;
using writer::FileContent;

// Distinct values, with a negative zero, a NaN and a denormal among them, compared by their bits.
float StepValue(std::size_t step, std::size_t i) {
    // The step moves the special cases: each further step adds 31 to the selector, which is 14
    // modulo 17, so they sit at other indices in the next step. Step 0, index 3 gives the negative
    // zero; step 1, index 10 gives 41 % 17 = 7, the NaN; step 1, index 9 gives 6 and so 100 + 2.25
    // - 7.5 = 94.75.
    switch ((step * 31 + i) % 17) {
        case 3:
            return -0.0f;
        case 7:
            return std::numeric_limits<float>::quiet_NaN();
        case 11:
            // The factor is i + 1 so that index 0 could not give a plain zero; small multiples of
            // the smallest denormal are exact, so different indices keep different bits.
            return std::numeric_limits<float>::denorm_min() * static_cast<float>(i + 1);
        default:
            return static_cast<float>(step) * 100.0f + static_cast<float>(i) * 0.25f - 7.5f;
    }
}

// Fills a file in which every value is StepValue(step, i), where i runs on through the blocks in
// file order, the passed-over ones included. A test can therefore name the value at a place by
// counting the components before it.
FileContent Layout(Endian endian, std::vector<BlockContent> blocks, std::size_t steps) {
    FileContent content;
    content.endian = endian;
    content.blocks = std::move(blocks);
    // Counted from content.blocks, because the parameter has just been moved from.
    const std::size_t values = writer::ValueCount(content.blocks);
    for (std::size_t k = 0; k < steps; ++k) {
        writer::StepContent step{static_cast<float>(k) * 0.5f, {}};
        for (std::size_t i = 0; i < values; ++i) {
            step.values.push_back(StepValue(k, i));
        }
        content.steps.push_back(std::move(step));
    }
    return content;
}

// Ids run on from firstId: Members(3, 50) gives M0, M1 and M2 with the ids 50, 51 and 52. Names
// start again at M0 in each block, so only the ids tell members of different blocks apart.
std::vector<writer::MemberContent> Members(std::size_t count, std::int32_t firstId) {
    std::vector<writer::MemberContent> members;
    for (std::size_t j = 0; j < count; ++j) {
        members.push_back({"M" + std::to_string(j), firstId + static_cast<std::int32_t>(j)});
    }
    return members;
}

struct LayoutCase {
    const char* name;
    std::vector<BlockContent> blocks;
};

// Blocks the reader passes over, blocks without members, a marker-force block, repeated and missing
// pose names, modal components in several runs, and every kind of decoded block.
std::vector<LayoutCase> Layouts() {
    const std::vector<std::string> pose = {"x", "y", "z", "e0", "e1", "e2", "e3"};
    // With the six velocities a member has 13 components and takes 52 bytes in a step.
    std::vector<std::string> withVelocities = pose;
    withVelocities.insert(withVelocities.end(), {"vx", "vy", "vz", "wx", "wy", "wz"});
    // Tests pick the second layout by its position. Its blocks 0 and 1 are not decoded, so blocks
    // 2, 3 and 4 of the file are blocks 0, 1 and 2 of a frame. Before its rod come 3 * 3 + 2 * 6 +
    // 5 * 13 = 86 values, a number the test of the shortened file relies on.
    return {
        {"RigidOnly", {{-10000, "Rigid Parts", pose, Members(4, 1)}}},
        {"PassedBlocksFirst",
         {{5, "Other", {"a", "b", "c"}, Members(3, 50)},
          {0, "Marker Force", {"fx", "fy", "fz", "tx", "ty", "tz"}, Members(2, 60)},
          {-10000, "Rigid Parts", withVelocities, Members(5, 1)},
          {-9000, "Empty", pose, {}},
          {-8500, "Rod", {"q/1", "x", "q/2", "q/3", "y", "z", "e0", "e1", "e2", "e3", "q/7"}, Members(2, 12)}}},
        {"RepeatedAndMissingNames",
         {{-20000, "Decoded", {"e3", "x", "x", "vx", "e0", "q/4", "q/4", "y"}, Members(3, 70)},
          {-8000, "Flex", {"q/1", "q/2", "q/3", "q/4", "q/5", "q/6", "q/7", "q/8", "q/9"}, Members(1, 80)},
          {-10000, "Rigid Parts", {"z"}, Members(2, 90)}}},
        {"NoComponents", {{-10000, "Rigid Parts", {}, Members(3, 1)}, {-9000, "Flex", pose, Members(1, 5)}}},
    };
}

// Works on bits because, compared as floats, a NaN would differ from itself and a negative zero
// would equal a positive one.
void ExpectSame(const kvd::MemberValues& got, const kvd::MemberValues& expected) {
    const float a[7] = {got.x, got.y, got.z, got.e0, got.e1, got.e2, got.e3};
    const float b[7] = {expected.x, expected.y, expected.z, expected.e0, expected.e1, expected.e2, expected.e3};
    for (std::size_t k = 0; k < 7; ++k) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(a[k]), std::bit_cast<std::uint32_t>(b[k])) << "pose field " << k;
    }
    // Ends the comparison before the loop can index past the shorter vector. A fatal assertion
    // leaves only the function it stands in, so the caller carries on with the next member.
    ASSERT_EQ(got.modalValues.size(), expected.modalValues.size());
    for (std::size_t k = 0; k < got.modalValues.size(); ++k) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(got.modalValues[k]),
                  std::bit_cast<std::uint32_t>(expected.modalValues[k]))
            << "modal value " << k;
    }
    EXPECT_EQ(got.modalIndices, expected.modalIndices);
}

// Every member of every decoded block, read one step at a time and all steps at once, against the
// frame reader's values of the same steps.
void ExpectEveryMemberAsDecoded(kvd::KvdFile& kvd) {
    const kvd::FramePlan& plan = kvd.Plan();
    std::vector<std::size_t> entries;
    for (std::size_t k = 0; k < kvd.timeSteps.size(); ++k) {
        entries.push_back(k);
    }
    // Index of the current block within a frame. A frame holds decoded blocks only, so this falls
    // behind b as soon as one block has been skipped.
    std::size_t decoded = 0;
    for (std::size_t b = 0; b < plan.blocks.size(); ++b) {
        if (plan.blocks[b].kind != kvd::BlockPlan::Decoded) {
            continue;
        }
        for (std::size_t j = 0; j < kvd.entities[b].members.size(); ++j) {
            SCOPED_TRACE(::testing::Message() << "block " << b << ", member " << j);
            // One range serves both the read of all steps and the single reads, so state left over
            // from one read that spoiled the next would show.
            kvd::MemberRange range(kvd, b, j);
            // Read fills storage the caller provides, so there is one element for each entry.
            std::vector<kvd::MemberValues> all(entries.size());
            ASSERT_TRUE(range.Read(entries, all));
            for (const std::size_t k : entries) {
                SCOPED_TRACE(::testing::Message() << "entry " << k);
                kvd::MemberValues one;
                ASSERT_TRUE(range.Read(k, one));
                const kvd::FrameRecord* frame = kvd.FrameAtIndex(k);
                ASSERT_NE(frame, nullptr);
                const kvd::MemberValues& expected = frame->blocks[decoded].members[j];
                ExpectSame(one, expected);
                ExpectSame(all[k], expected);
            }
        }
        ++decoded;
    }
}

// The parameter is the byte order in which the test file is written.
class MemberRangeTest : public ::testing::TestWithParam<Endian> {};

TEST_P(MemberRangeTest, EveryMemberReadsAsTheFrameReaderDecodesIt) {
    for (const LayoutCase& layout : Layouts()) {
        SCOPED_TRACE(layout.name);
        OpenedFile opened(Layout(GetParam(), layout.blocks, 6));
        ASSERT_TRUE(opened.kvd.valid);
        // The comparison loops over the steps in the index, so without this check a file read as
        // having no steps would pass with nothing compared.
        ASSERT_EQ(opened.kvd.timeSteps.size(), 6u);
        ExpectEveryMemberAsDecoded(opened.kvd);
    }
}

TEST_P(MemberRangeTest, EntriesInAnyOrderAndRepeated) {
    OpenedFile opened(Layout(GetParam(), Layouts()[1].blocks, 6));
    kvd::KvdFile& kvd = opened.kvd;
    kvd::MemberRange range(kvd, 4, 1);
    // Each result belongs to the entry at the same position of this list, whatever its order; the
    // repeated 0 and 5 must be filled in both places.
    const std::vector<std::size_t> entries = {5, 0, 0, 3, 4, 1, 5};
    std::vector<kvd::MemberValues> got(entries.size());
    ASSERT_TRUE(range.Read(entries, got));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "entry " << entries[i]);
        // Block 4 of the file is the third decoded one, hence index 2 in the frame.
        ExpectSame(got[i], kvd.FrameAtIndex(entries[i])->blocks[2].members[1]);
    }
}

TEST_P(MemberRangeTest, ValuesPastTheEndOfAShortenedFileReadAsZero) {
    const FileContent content = Layout(GetParam(), Layouts()[1].blocks, 5);
    OpenedFile opened(content);
    kvd::KvdFile& kvd = opened.kvd;
    ASSERT_EQ(kvd.timeSteps.size(), 5u);
    // The file now ends inside the rod's first member of step 3.
    kvd::MemberRange rod(kvd, 4, 0);
    // Built again from the same content, so the rewritten file differs from the opened one only in
    // its length. The index was read before the cut and still lists all five steps.
    std::vector<unsigned char> bytes = writer::Build(content);
    // Twelve bytes keep the first three values of the member, q/1, x and q/2. The rest of step 3
    // and the whole of step 4 are gone.
    bytes.resize(static_cast<std::size_t>(kvd.timeSteps[3].position + rod.Offset() + 12));
    opened.file.Rewrite(bytes);

    ExpectEveryMemberAsDecoded(kvd);
    kvd::MemberValues cut;
    ASSERT_TRUE(rod.Read(3, cut));
    // The rod's first member starts at value 86 and holds q/1, x, q/2, q/3 and y in that order.
    // Value 86 of step 3 has the selector 179 % 17 = 9 and is 300 + 21.5 - 7.5 = 314; value 88 has
    // the selector 11 and is a denormal, so a reader that flushed it to zero would fail here.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(cut.modalValues[0]), std::bit_cast<std::uint32_t>(StepValue(3, 86)));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(cut.x), std::bit_cast<std::uint32_t>(StepValue(3, 87)));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(cut.modalValues[1]), std::bit_cast<std::uint32_t>(StepValue(3, 88)));
    // In the full file y is value 90 and q/3 is value 89, written as 315 and 314.75, so a zero is
    // not what once stood there.
    EXPECT_EQ(cut.y, 0.0f);
    EXPECT_EQ(cut.modalValues[2], 0.0f);
}

TEST_P(MemberRangeTest, RefusesBlocksNotDecodedAndEntriesNotInTheIndex) {
    OpenedFile opened(Layout(GetParam(), Layouts()[1].blocks, 3));
    kvd::KvdFile& kvd = opened.kvd;
    kvd::MemberValues values;
    // A range can be constructed for a block that is not decoded; the refusal comes from Read.
    EXPECT_FALSE(kvd::MemberRange(kvd, 0, 0).Read(0, values));
    EXPECT_FALSE(kvd::MemberRange(kvd, 1, 0).Read(0, values));
    kvd::MemberRange rigid(kvd, 2, 0);
    EXPECT_TRUE(rigid.Read(2, values));
    // Three steps have the entries 0 to 2, so 3 is the first one outside.
    EXPECT_FALSE(rigid.Read(3, values));
    // A single entry outside the index makes the whole call fail, although 0 and 1 exist.
    const std::vector<std::size_t> entries = {0, 1, 7};
    std::vector<kvd::MemberValues> out(entries.size());
    EXPECT_FALSE(rigid.Read(entries, out));
}

// What a history costs: steps far apart take one read call each, of the member's bytes only, however
// large the file's steps are; steps close together share calls.
struct CostCase {
    const char* name;
    std::size_t rigidMembers;  // 13 components each: the size of a step
    std::size_t steps;
    // Where this equals steps, the test also demands exactly 52 bytes a step; otherwise it checks
    // only an upper bound. A new case whose steps share calls must therefore expect a number other
    // than its steps.
    std::uint64_t expectedCalls;
};

TEST_P(MemberRangeTest, ReadsGrowWithStepsNotWithTheFile) {
    const std::vector<std::string> components = {"x",  "y",  "z",  "e0", "e1", "e2", "e3",
                                                 "vx", "vy", "vz", "wx", "wy", "wz"};
    // 200 members make a step of 10,400 bytes, 2,000 one of 104,000: both past the distance that
    // shares a call. 4 members make steps of 216 bytes, 4,855 of which fit in one call of 1 MiB.
    const CostCase cases[] = {
        {"SmallFile", 200, 40, 40},
        {"TenTimesTheSteps", 200, 400, 400},
        {"TenTimesTheStepSize", 2000, 40, 40},
        {"CloseSteps", 4, 6000, 2},
    };
    for (const CostCase& cost : cases) {
        SCOPED_TRACE(cost.name);
        FileContent content;
        content.endian = GetParam();
        content.blocks = {{-10000, "Rigid Parts", components, Members(cost.rigidMembers, 1)}};
        for (std::size_t k = 0; k < cost.steps; ++k) {
            // The values are left empty, since this test counts reads and does not look at what
            // they return.
            content.steps.push_back({static_cast<float>(k), {}});
        }
        OpenedFile opened(content);
        kvd::KvdFile& kvd = opened.kvd;
        ASSERT_EQ(kvd.timeSteps.size(), cost.steps);
        std::vector<std::size_t> entries;
        for (std::size_t k = 0; k < cost.steps; ++k) {
            entries.push_back(k);
        }
        std::vector<kvd::MemberValues> out(entries.size());
        // A member from the middle of the block, number 100 of 200 for instance, so reading the
        // block from its start would show in the byte count.
        kvd::MemberRange range(kvd, 0, cost.rigidMembers / 2);
        // Both counters are taken just before the read, so what opening the file cost is not
        // counted.
        const std::uint64_t calls = kvd.stream.ReadCalls();
        const std::uint64_t bytes = kvd.stream.BytesRead();
        ASSERT_TRUE(range.Read(entries, out));
        EXPECT_EQ(kvd.stream.ReadCalls() - calls, cost.expectedCalls);
        if (cost.expectedCalls == cost.steps) {
            EXPECT_EQ(kvd.stream.BytesRead() - bytes, 52 * cost.steps);
        } else {
            // A shared call also takes in the bytes between one step's member and the next, so the
            // bound is the file up to the end of its last step.
            EXPECT_LE(kvd.stream.BytesRead() - bytes, kvd.timeSteps.back().position + kvd.FrameBytes());
        }
    }
}

void ExpectSameFrame(const kvd::FrameRecord& got, const kvd::FrameRecord& expected) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(got.time), std::bit_cast<std::uint32_t>(expected.time));
    EXPECT_EQ(got.stepNumber, expected.stepNumber);
    EXPECT_EQ(got.rigidPartBlock, expected.rigidPartBlock);
    EXPECT_EQ(got.markerForceBlock, expected.markerForceBlock);
    ASSERT_EQ(got.blocks.size(), expected.blocks.size());
    for (std::size_t b = 0; b < got.blocks.size(); ++b) {
        EXPECT_EQ(got.blocks[b].entity, expected.blocks[b].entity);
        ASSERT_EQ(got.blocks[b].members.size(), expected.blocks[b].members.size());
        for (std::size_t j = 0; j < got.blocks[b].members.size(); ++j) {
            SCOPED_TRACE(::testing::Message() << "frame block " << b << ", member " << j);
            ExpectSame(got.blocks[b].members[j], expected.blocks[b].members[j]);
        }
    }
    ASSERT_EQ(got.forces.size(), expected.forces.size());
    // The moments are indexed by the count of the forces, so a frame must hold as many of the one
    // as of the other.
    for (std::size_t j = 0; j < got.forces.size(); ++j) {
        const float a[6] = {got.forces[j].x,  got.forces[j].y,  got.forces[j].z,
                            got.moments[j].x, got.moments[j].y, got.moments[j].z};
        const float b[6] = {expected.forces[j].x,  expected.forces[j].y,  expected.forces[j].z,
                            expected.moments[j].x, expected.moments[j].y, expected.moments[j].z};
        for (std::size_t c = 0; c < 6; ++c) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(a[c]), std::bit_cast<std::uint32_t>(b[c])) << "force " << j;
        }
    }
}

// Every frame of the walk against ReadFrame's, through windows far smaller than a step (so blocks
// straddle reads) and far larger; the cache is left as it was.
void ExpectWalkAsDecoded(kvd::KvdFile& kvd, std::size_t first, std::size_t last) {
    // Twenty bytes are less than the 28 of a single pose, so with the small window even one member
    // with a full pose does not fit.
    for (const std::size_t readAhead : {std::size_t{20}, std::size_t{1} << 20}) {
        SCOPED_TRACE(::testing::Message() << "read ahead " << readAhead);
        // Copied before the walk and compared before the last loop, because that loop calls
        // FrameAtIndex, which may change the stamps itself.
        const std::array<std::uint32_t, 3> stamps = kvd.slotStamps;
        std::vector<kvd::FrameRecord> walked;
        kvd::FrameRecord frame;
        // The entry the next visit must bring. Each visit advances it and adds one frame to
        // walked, so walked holds next - first frames and the last loop stays within it even after
        // a failed check.
        std::size_t next = first;
        kvd.ReadFrames(first, last, readAhead, frame, [&](std::size_t k, const kvd::FrameRecord& visited) {
            EXPECT_EQ(k, next++);
            EXPECT_EQ(&visited, &frame);
            // The walk hands over the caller's one record each time, so a frame has to be copied
            // to outlast its visit.
            walked.push_back(visited);
        });
        // A last entry past the index is cut back to its end: a walk from 5 to 99 over six steps
        // visits entry 5 alone.
        EXPECT_EQ(next, std::min(last, kvd.timeSteps.size()));
        EXPECT_EQ(kvd.slotStamps, stamps);
        for (std::size_t k = first; k < next; ++k) {
            SCOPED_TRACE(::testing::Message() << "entry " << k);
            ExpectSameFrame(walked[k - first], *kvd.FrameAtIndex(k));
        }
    }
}

class FrameWalkTest : public ::testing::TestWithParam<Endian> {};

TEST_P(FrameWalkTest, EveryFrameIsAsTheFrameReaderDecodesIt) {
    for (const LayoutCase& layout : Layouts()) {
        SCOPED_TRACE(layout.name);
        OpenedFile opened(Layout(GetParam(), layout.blocks, 6));
        // The four ranges are the whole file, a part from its middle, one that runs past the index
        // and an empty one, which must bring no visit.
        ExpectWalkAsDecoded(opened.kvd, 0, 6);
        ExpectWalkAsDecoded(opened.kvd, 2, 4);
        ExpectWalkAsDecoded(opened.kvd, 5, 99);
        ExpectWalkAsDecoded(opened.kvd, 4, 4);
    }
}

TEST_P(FrameWalkTest, ValuesPastTheEndOfAShortenedFileReadAsZero) {
    const FileContent content = Layout(GetParam(), Layouts()[1].blocks, 5);
    OpenedFile opened(content);
    kvd::KvdFile& kvd = opened.kvd;
    std::vector<unsigned char> bytes = writer::Build(content);
    // The passed blocks take 84 bytes and the first rigid member 52, so the cut falls 14 bytes
    // into the second member, after its x, y and z and two bytes into its e0. The file thus ends
    // inside a value and not between two.
    bytes.resize(static_cast<std::size_t>(kvd.timeSteps[3].position + 150));
    opened.file.Rewrite(bytes);
    ExpectWalkAsDecoded(kvd, 0, 5);
}

TEST_P(FrameWalkTest, ReadsTheFileInPiecesOfTheReadAhead) {
    FileContent content;
    content.endian = GetParam();
    // Ten members of 28 bytes make 280 bytes of values; the record's other 8 bytes bring it to the
    // 288 counted below.
    content.blocks = {{-10000, "Rigid Parts", {"x", "y", "z", "e0", "e1", "e2", "e3"}, Members(10, 1)}};
    for (std::size_t k = 0; k < 4000; ++k) {
        content.steps.push_back({static_cast<float>(k), {}});
    }
    OpenedFile opened(content);
    kvd::KvdFile& kvd = opened.kvd;
    const std::uint64_t calls = kvd.stream.ReadCalls();
    const std::uint64_t bytes = kvd.stream.BytesRead();
    std::size_t frames = 0;
    kvd::FrameRecord frame;
    kvd.ReadFrames(0, kvd.timeSteps.size(), 64 * 1024, frame,
                   [&frames](std::size_t, const kvd::FrameRecord&) { ++frames; });
    EXPECT_EQ(frames, 4000u);
    // 4,000 records of 288 bytes: 1,151,992 bytes from the first data block to the end of the last, in
    // pieces of 64 KiB; each piece starts again at the member the last one cut, 28 bytes at most.
    EXPECT_EQ(kvd.stream.ReadCalls() - calls, 18u);
    EXPECT_GE(kvd.stream.BytesRead() - bytes, 1151992u);
    EXPECT_LT(kvd.stream.BytesRead() - bytes, 1151992u + 18u * 28u);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, FrameWalkTest, ::testing::Values(Endian::Little, Endian::Big),
                         framefiles::EndianName);

INSTANTIATE_TEST_SUITE_P(ByteOrders, MemberRangeTest, ::testing::Values(Endian::Little, Endian::Big),
                         framefiles::EndianName);

}  // namespace
