// The sequential walk over frames against the frame reader: the same frames, in both byte orders,
// through windows smaller and larger than a step and past the end of a shortened file; and what it
// reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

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
using writer::FileContent;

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
    for (const std::size_t readAhead : {std::size_t{20}, std::size_t{1} << 20}) {
        SCOPED_TRACE(::testing::Message() << "read ahead " << readAhead);
        const std::array<std::uint32_t, 3> stamps = kvd.slotStamps;
        std::vector<kvd::FrameRecord> walked;
        kvd::FrameRecord frame;
        std::size_t next = first;
        kvd.ReadFrames(first, last, readAhead, frame, [&](std::size_t k, const kvd::FrameRecord& visited) {
            EXPECT_EQ(k, next++);
            EXPECT_EQ(&visited, &frame);
            walked.push_back(visited);
        });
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
    bytes.resize(static_cast<std::size_t>(kvd.timeSteps[3].position + 150));
    opened.file.Rewrite(bytes);
    ExpectWalkAsDecoded(kvd, 0, 5);
}

TEST_P(FrameWalkTest, ReadsTheFileInPiecesOfTheReadAhead) {
    FileContent content;
    content.endian = GetParam();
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

}  // namespace
