// The member reader against the frame reader: the same values for every member of every decoded
// block, alone and beside others, in both byte orders, in any order of steps and past the end of a
// shortened file; and what it reads.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "records/BodyReads.h"
#include "records/HostBodies.h"
#include "tests/frames/FrameFiles.h"
#include "tests/frames/ReaderLayouts.h"

namespace {

namespace writer = kvdwriter;
using framefiles::Endian;
using framefiles::OpenedFile;
using readerlayouts::ExpectSame;
using readerlayouts::Layout;
using readerlayouts::LayoutCase;
using readerlayouts::Layouts;
using readerlayouts::Members;
using readerlayouts::StepValue;
using writer::FileContent;

kvd::HostBody Member(const kvd::KvdFile& kvd, std::size_t block, std::size_t member) {
    return kvd::HostBody{false, kvd.entities[block].members[member].id, block, member};
}

std::vector<std::size_t> EveryEntry(const kvd::KvdFile& kvd) {
    std::vector<std::size_t> entries;
    for (std::size_t k = 0; k < kvd.timeSteps.size(); ++k) {
        entries.push_back(k);
    }
    return entries;
}

// Every member of every decoded block, read one step at a time, all steps at once, and all members
// of the file together, against the frame reader's values of the same steps.
void ExpectEveryMemberAsDecoded(kvd::KvdFile& kvd) {
    const kvd::FramePlan& plan = kvd.Plan();
    const std::vector<std::size_t> entries = EveryEntry(kvd);
    kvd::BodyReads reads(kvd);
    std::vector<kvd::HostBody> every;
    std::vector<std::pair<std::size_t, std::size_t>> placeOf;  // per body of every: decoded block, member
    std::vector<kvd::MemberValues> values;
    for (std::size_t b = 0; b < plan.blocks.size(); ++b) {
        if (plan.blocks[b].kind != kvd::BlockPlan::Decoded) {
            continue;
        }
        for (std::size_t j = 0; j < kvd.entities[b].members.size(); ++j) {
            SCOPED_TRACE(::testing::Message() << "block " << b << ", member " << j);
            const kvd::HostBody body = Member(kvd, b, j);
            every.push_back(body);
            placeOf.emplace_back(plan.blocks[b].decoded, j);
            std::vector<kvd::MemberValues> all;
            reads.Read({&body, 1}, entries, all);
            ASSERT_EQ(all.size(), entries.size());
            for (const std::size_t k : entries) {
                SCOPED_TRACE(::testing::Message() << "entry " << k);
                reads.Read({&body, 1}, {&k, 1}, values);
                ASSERT_EQ(values.size(), 1u);
                const kvd::FrameRecord* frame = kvd.FrameAtIndex(k);
                ASSERT_NE(frame, nullptr);
                const kvd::MemberValues& expected = frame->blocks[plan.blocks[b].decoded].members[j];
                ExpectSame(values[0], expected);
                ExpectSame(all[k], expected);
            }
        }
    }
    reads.Read(every, entries, values);
    ASSERT_EQ(values.size(), every.size() * entries.size());
    for (const std::size_t k : entries) {
        const kvd::FrameRecord* frame = kvd.FrameAtIndex(k);
        for (std::size_t m = 0; m < every.size(); ++m) {
            SCOPED_TRACE(::testing::Message() << "all members, entry " << k << ", body " << m);
            ExpectSame(values[k * every.size() + m], frame->blocks[placeOf[m].first].members[placeOf[m].second]);
        }
    }
}

class BodyReadsTest : public ::testing::TestWithParam<Endian> {};

TEST_P(BodyReadsTest, EveryMemberReadsAsTheFrameReaderDecodesIt) {
    for (const LayoutCase& layout : Layouts()) {
        SCOPED_TRACE(layout.name);
        OpenedFile opened(Layout(GetParam(), layout.blocks, 6));
        ASSERT_TRUE(opened.kvd.valid);
        ASSERT_EQ(opened.kvd.timeSteps.size(), 6u);
        ExpectEveryMemberAsDecoded(opened.kvd);
    }
}

// Steps that descend or repeat, and bodies that lie in the file in the reverse of their order, start
// a read of their own instead of joining the one before.
TEST_P(BodyReadsTest, EntriesAndBodiesInAnyOrderAndRepeated) {
    OpenedFile opened(Layout(GetParam(), Layouts()[1].blocks, 6));
    kvd::KvdFile& kvd = opened.kvd;
    const std::vector<kvd::HostBody> bodies = {Member(kvd, 4, 1), Member(kvd, 2, 3), Member(kvd, 4, 1)};
    const std::size_t decodedOf[] = {2, 0, 2};
    const std::size_t memberOf[] = {1, 3, 1};
    const std::vector<std::size_t> entries = {5, 0, 0, 3, 4, 1, 5};
    kvd::BodyReads reads(kvd);
    for (const std::size_t count : {std::size_t{1}, bodies.size()}) {
        std::vector<kvd::MemberValues> got;
        reads.Read({bodies.data(), count}, entries, got);
        ASSERT_EQ(got.size(), count * entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            for (std::size_t m = 0; m < count; ++m) {
                SCOPED_TRACE(::testing::Message() << count << " bodies, entry " << entries[i] << ", body " << m);
                ExpectSame(got[i * count + m], kvd.FrameAtIndex(entries[i])->blocks[decodedOf[m]].members[memberOf[m]]);
            }
        }
    }
}

TEST_P(BodyReadsTest, ValuesPastTheEndOfAShortenedFileReadAsZero) {
    const FileContent content = Layout(GetParam(), Layouts()[1].blocks, 5);
    OpenedFile opened(content);
    kvd::KvdFile& kvd = opened.kvd;
    ASSERT_EQ(kvd.timeSteps.size(), 5u);
    // The file now ends inside the rod's first member of step 3: after its q/1, x and q/2.
    const kvd::HostBody rod = Member(kvd, 4, 0);
    std::vector<unsigned char> bytes = writer::Build(content);
    bytes.resize(static_cast<std::size_t>(kvd.timeSteps[3].position + kvd.Plan().blocks[4].offset + 12));
    opened.file.Rewrite(bytes);

    ExpectEveryMemberAsDecoded(kvd);
    kvd::BodyReads reads(kvd);
    std::vector<kvd::MemberValues> values;
    const std::size_t entry = 3;
    reads.Read({&rod, 1}, {&entry, 1}, values);
    ASSERT_EQ(values.size(), 1u);
    const kvd::MemberValues& cut = values[0];
    EXPECT_EQ(std::bit_cast<std::uint32_t>(cut.modalValues[0]), std::bit_cast<std::uint32_t>(StepValue(3, 86)));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(cut.x), std::bit_cast<std::uint32_t>(StepValue(3, 87)));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(cut.modalValues[1]), std::bit_cast<std::uint32_t>(StepValue(3, 88)));
    EXPECT_EQ(cut.y, 0.0f);
    EXPECT_EQ(cut.modalValues[2], 0.0f);
}

// What a history costs: ranges far apart take one read call each, of the members' bytes only, however
// large the file's steps are; ranges close together share calls, within a step and from one step to
// the next.
struct CostCase {
    const char* name;
    std::size_t rigidMembers;  // 13 components each: the size of a step
    std::size_t steps;
    std::vector<std::size_t> members;  // the bodies read
    std::uint64_t expectedCalls;
    std::uint64_t expectedBytes;  // 0: at most the file's records
};

TEST_P(BodyReadsTest, ReadsGrowWithStepsNotWithTheFile) {
    const std::vector<std::string> components = {"x",  "y",  "z",  "e0", "e1", "e2", "e3",
                                                 "vx", "vy", "vz", "wx", "wy", "wz"};
    // 200 members make a step of 10,400 bytes, 2,000 one of 104,000: both past the distance that
    // shares a call. 4 members make steps of 216 bytes, 4,855 of which fit in one call of 1 MiB. The
    // first and the last of 200 members lie 10,296 bytes apart within a step, but the last of one step
    // and the first of the next only the 8 bytes of the record between them.
    const CostCase cases[] = {
        {"SmallFile", 200, 40, {100}, 40, 52 * 40},
        {"TenTimesTheSteps", 200, 400, {100}, 400, 52 * 400},
        {"TenTimesTheStepSize", 2000, 40, {1000}, 40, 52 * 40},
        {"CloseSteps", 4, 6000, {2}, 2, 0},
        {"NeighboursShareACall", 200, 40, {100, 101}, 40, 104 * 40},
        {"FirstAndLastJoinAcrossSteps", 200, 40, {0, 199}, 41, 104 * 40 + 8 * 39},
    };
    for (const CostCase& cost : cases) {
        SCOPED_TRACE(cost.name);
        FileContent content;
        content.endian = GetParam();
        content.blocks = {{-10000, "Rigid Parts", components, Members(cost.rigidMembers, 1)}};
        for (std::size_t k = 0; k < cost.steps; ++k) {
            content.steps.push_back({static_cast<float>(k), {}});
        }
        OpenedFile opened(content);
        kvd::KvdFile& kvd = opened.kvd;
        ASSERT_EQ(kvd.timeSteps.size(), cost.steps);
        std::vector<kvd::HostBody> bodies;
        for (const std::size_t member : cost.members) {
            bodies.push_back(Member(kvd, 0, member));
        }
        kvd::BodyReads reads(kvd);
        std::vector<kvd::MemberValues> out;
        const std::uint64_t calls = kvd.stream.ReadCalls();
        const std::uint64_t bytes = kvd.stream.BytesRead();
        reads.Read(bodies, EveryEntry(kvd), out);
        EXPECT_EQ(out.size(), bodies.size() * cost.steps);
        EXPECT_EQ(kvd.stream.ReadCalls() - calls, cost.expectedCalls);
        if (cost.expectedBytes != 0) {
            EXPECT_EQ(kvd.stream.BytesRead() - bytes, cost.expectedBytes);
        } else {
            EXPECT_LE(kvd.stream.BytesRead() - bytes, kvd.timeSteps.back().position + kvd.FrameBytes());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, BodyReadsTest, ::testing::Values(Endian::Little, Endian::Big),
                         framefiles::EndianName);

}  // namespace
