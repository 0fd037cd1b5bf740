// The three-slot frame cache: stamps, hits without file access, least recently used replacement, the clock's wrap.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "tests/frames/FrameFiles.h"

namespace {

using framefiles::Endian;
using framefiles::OpenedFile;
using kvdwriter::FileContent;
using Stamps = std::array<std::uint32_t, 3>;

// Drives ReadFrame through chosen sequences of steps and checks which slot answers, whether the
// file was read, and what the stamps and the use counter become. Each read advances the counter
// and writes it to the slot used; a miss takes the slot with the smallest stamp, and 0 means
// empty. Returned pointers lead into the slots, so a frame lasts until its slot is reused. The
// constant is the largest 32-bit counter value, and tests set the counter near it to reach the
// wrap quickly.
constexpr std::uint32_t kLastCount = 4294967295u;

// Step 0 gives 100, step 1 gives 101. These small whole numbers are exact as floats, so the tests
// can compare with ==.
float StepValue(std::size_t step) { return 100.0f + static_cast<float>(step); }

// One rigid part with one value per step, so every frame shows which step it holds.
FileContent StepsFile(Endian endian, std::size_t count) {
    FileContent content;
    content.endian = endian;
    content.blocks = {{-10000, "Body", {"x"}, {{"P1", 7}}}};
    for (std::size_t k = 0; k < count; ++k) {
        // Times are multiples of 0.25, also exact as floats: step 1 is at 0.25.
        content.steps.push_back({0.25f * static_cast<float>(k), {StepValue(k)}});
    }
    return content;
}

// Uses at(), so a frame without blocks or members throws and fails the test instead of reading out
// of bounds.
float ValueOf(const kvd::FrameRecord& frame) { return frame.blocks.at(0).members.at(0).x; }

class FrameCacheTest : public ::testing::TestWithParam<Endian> {
protected:
    // The slot a frame points at, or 3 when it points outside the cache.
    static std::size_t SlotOf(const kvd::KvdFile& kvd, const kvd::FrameRecord* frame) {
        // Compares addresses and not contents, as the question is which slot was handed out.
        for (std::size_t i = 0; i < kvd.frameSlots.size(); ++i) {
            if (frame == &kvd.frameSlots[i]) {
                return i;
            }
        }
        return kvd.frameSlots.size();
    }
};

TEST_P(FrameCacheTest, FirstReadFillsSlotZeroAndAHitLeavesTheFileAlone) {
    OpenedFile opened(StepsFile(GetParam(), 3));
    kvd::KvdFile& kvd = opened.kvd;
    ASSERT_EQ(kvd.timeSteps.size(), 3u);
    EXPECT_EQ(kvd.useCounter, 1u);
    EXPECT_EQ(kvd.slotStamps, (Stamps{0, 0, 0}));

    const std::uint64_t beforeMiss = kvd.stream.ReadCalls();
    const kvd::FrameRecord* frame = kvd.ReadFrame(kvd.timeSteps[1]);
    EXPECT_EQ(frame, &kvd.frameSlots[0]);
    // The counter goes from 1 to 2 before it is stored, so the first stamp is 2.
    EXPECT_EQ(kvd.slotStamps, (Stamps{2, 0, 0}));
    EXPECT_EQ(kvd.useCounter, 2u);
    EXPECT_EQ(kvd.stream.ReadCalls() - beforeMiss, 1u) << "a small frame takes one read call";
    EXPECT_EQ(frame->stepNumber, 2);
    EXPECT_EQ(frame->time, 0.25f);
    EXPECT_EQ(ValueOf(*frame), StepValue(1));

    // The step number alone identifies a cached step; time and position are not compared.
    kvd::TimeStepEntry sameStep = kvd.timeSteps[1];
    // Both values are wrong on purpose. If either were compared or used, the request would miss or
    // change the frame's time.
    sameStep.time = 9.0f;
    sameStep.position = 0;
    const std::uint64_t beforeHit = kvd.stream.ReadCalls();
    EXPECT_EQ(kvd.ReadFrame(sameStep), frame);
    EXPECT_EQ(kvd.stream.ReadCalls(), beforeHit);
    // A hit reads nothing but still renews the stamp, which keeps a slot in use from becoming the
    // oldest.
    EXPECT_EQ(kvd.slotStamps, (Stamps{3, 0, 0}));
    EXPECT_EQ(kvd.useCounter, 3u);
    EXPECT_EQ(frame->time, 0.25f);
    EXPECT_EQ(ValueOf(*frame), StepValue(1));
}

TEST_P(FrameCacheTest, CachedStepsAreNotReadAgainWhenTheFileChanges) {
    FileContent content = StepsFile(GetParam(), 3);
    OpenedFile opened(content);
    kvd::KvdFile& kvd = opened.kvd;
    ASSERT_EQ(kvd.timeSteps.size(), 3u);
    kvd.ReadFrame(kvd.timeSteps[0]);
    kvd.ReadFrame(kvd.timeSteps[1]);

    for (kvdwriter::StepContent& step : content.steps) {
        // Each step keeps its single value, so the layout is unchanged and the step positions
        // found at opening still apply.
        step.values = {-step.values.at(0)};
    }
    opened.file.Rewrite(kvdwriter::Build(content));
    EXPECT_EQ(ValueOf(*kvd.ReadFrame(kvd.timeSteps[0])), StepValue(0));
    EXPECT_EQ(ValueOf(*kvd.ReadFrame(kvd.timeSteps[1])), StepValue(1));
    // Step 2 was not cached and comes back as -102, which shows that the open stream does see the
    // new bytes and that the two results above came from the cache.
    EXPECT_EQ(ValueOf(*kvd.ReadFrame(kvd.timeSteps[2])), -StepValue(2));
}

TEST_P(FrameCacheTest, LeastRecentlyUsedSlotIsReplaced) {
    struct Case {
        const char* what;
        std::vector<std::size_t> reads;  // steps, by index entry
        std::vector<std::size_t> slots;  // the slot each read answers
        Stamps stamps;                   // after the last read
    };
    // In the second case P, Q and R get stamps 2, 3 and 4, and the repeated P renews slot 0 to 5.
    // Slot 1 now has the smallest stamp, so S goes there with 6, giving {5, 6, 4}.
    const Case cases[] = {
        {"P Q R S: S replaces P", {0, 1, 2, 3}, {0, 1, 2, 0}, {5, 3, 4}},
        {"P Q R P S: S replaces Q", {0, 1, 2, 0, 3}, {0, 1, 2, 0, 1}, {5, 6, 4}},
        {"P Q R R Q S: S replaces P", {0, 1, 2, 2, 1, 3}, {0, 1, 2, 2, 1, 0}, {7, 6, 5}},
        {"P Q P Q R S T: S then T replace P and Q", {0, 1, 0, 1, 2, 3, 4}, {0, 1, 0, 1, 2, 0, 1}, {7, 8, 6}},
        {"empty slots fill in slot order, whatever the step", {4, 0}, {0, 1}, {2, 3, 0}},
        {"P P P: hits only", {0, 0, 0}, {0, 0, 0}, {4, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenedFile opened(StepsFile(GetParam(), 5));
        kvd::KvdFile& kvd = opened.kvd;
        ASSERT_EQ(kvd.timeSteps.size(), 5u);
        ASSERT_EQ(c.reads.size(), c.slots.size());
        // Mirrors which step each slot should hold. Steps run from 0 to 4, so 5 matches none and
        // stands for an empty slot.
        std::array<std::size_t, 3> held = {5, 5, 5};
        for (std::size_t i = 0; i < c.reads.size(); ++i) {
            const std::size_t step = c.reads[i];
            const bool hit = held[c.slots[i]] == step;
            const std::uint64_t before = kvd.stream.ReadCalls();
            const kvd::FrameRecord* frame = kvd.ReadFrame(kvd.timeSteps[step]);
            ASSERT_EQ(SlotOf(kvd, frame), c.slots[i]) << "read " << i;
            // The read count must stay the same on a hit and must change on a miss.
            EXPECT_EQ(kvd.stream.ReadCalls() == before, hit) << "read " << i;
            EXPECT_EQ(frame->stepNumber, static_cast<std::int32_t>(step + 1)) << "read " << i;
            EXPECT_EQ(ValueOf(*frame), StepValue(step)) << "read " << i;
            held[c.slots[i]] = step;
        }
        EXPECT_EQ(kvd.slotStamps, c.stamps);
        // The counter starts at 1 and rises by one per read, hits included.
        EXPECT_EQ(kvd.useCounter, static_cast<std::uint32_t>(c.reads.size() + 1));
    }
}

TEST_P(FrameCacheTest, CounterSkipsZeroWhenItWraps) {
    OpenedFile opened(StepsFile(GetParam(), 2));
    kvd::KvdFile& kvd = opened.kvd;
    ASSERT_EQ(kvd.timeSteps.size(), 2u);
    // The next increment overflows to 0. No slot is filled yet, so there is nothing to renumber
    // and counting restarts at 1.
    kvd.useCounter = kLastCount;
    const kvd::FrameRecord* frame = kvd.ReadFrame(kvd.timeSteps[1]);
    EXPECT_EQ(kvd.useCounter, 1u);
    EXPECT_EQ(kvd.slotStamps, (Stamps{1, 0, 0}));
    // Stamp 0 would mark the slot empty and make the next request read the step again.
    const std::uint64_t before = kvd.stream.ReadCalls();
    EXPECT_EQ(kvd.ReadFrame(kvd.timeSteps[1]), frame);
    EXPECT_EQ(kvd.stream.ReadCalls(), before);
    EXPECT_EQ(kvd.slotStamps, (Stamps{2, 0, 0}));
}

TEST_P(FrameCacheTest, AWrapRenumbersTheStampsInTheirOrder) {
    OpenedFile opened(StepsFile(GetParam(), 5));
    kvd::KvdFile& kvd = opened.kvd;
    ASSERT_EQ(kvd.timeSteps.size(), 5u);
    for (std::size_t step = 0; step < 3; ++step) {
        kvd.ReadFrame(kvd.timeSteps[step]);
    }
    ASSERT_EQ(kvd.slotStamps, (Stamps{2, 3, 4}));

    // The wrap renumbers 2, 3, 4 as 1, 2, 3 and the hit then takes the next stamp.
    kvd.useCounter = kLastCount;
    EXPECT_EQ(kvd.ReadFrame(kvd.timeSteps[1]), &kvd.frameSlots[1]);
    EXPECT_EQ(kvd.slotStamps, (Stamps{1, 4, 3}));
    EXPECT_EQ(kvd.useCounter, 4u);

    // The least recently used slot still goes first: step 0, then step 2.
    const kvd::FrameRecord* fourth = kvd.ReadFrame(kvd.timeSteps[3]);
    EXPECT_EQ(fourth, &kvd.frameSlots[0]);
    EXPECT_EQ(ValueOf(*fourth), StepValue(3));
    // After the fourth step the stamps are {5, 4, 3}, so slot 2 is the oldest and receives stamp
    // 6.
    EXPECT_EQ(kvd.ReadFrame(kvd.timeSteps[4]), &kvd.frameSlots[2]);
    EXPECT_EQ(kvd.slotStamps, (Stamps{5, 4, 6}));
}

TEST_P(FrameCacheTest, AWrapWithEmptySlotsKeepsThemFirstToFill) {
    OpenedFile opened(StepsFile(GetParam(), 3));
    kvd::KvdFile& kvd = opened.kvd;
    // Renumbering must leave the stamps of empty slots at 0. Given 1 or more they would look
    // filled, and the first three reads would no longer take slots 0, 1 and 2 with stamps 1, 2 and
    // 3.
    kvd.useCounter = kLastCount;
    EXPECT_EQ(kvd.ReadFrame(kvd.timeSteps[0]), &kvd.frameSlots[0]);
    EXPECT_EQ(kvd.ReadFrame(kvd.timeSteps[1]), &kvd.frameSlots[1]);
    EXPECT_EQ(kvd.ReadFrame(kvd.timeSteps[2]), &kvd.frameSlots[2]);
    EXPECT_EQ(kvd.slotStamps, (Stamps{1, 2, 3}));
}

// The host's pattern: a step, then the reference step, while the step's frame is still in use.
// Across the wrap the step's frame must never be the one the reference read replaces.
TEST_P(FrameCacheTest, TheHostsPatternHoldsAcrossTheWrap) {
    constexpr std::size_t kSteps = 200;
    OpenedFile opened(StepsFile(GetParam(), kSteps));
    kvd::KvdFile& kvd = opened.kvd;
    ASSERT_EQ(kvd.timeSteps.size(), kSteps);
    // Each pass makes two reads, so the eighth read, the reference read of the fourth pass, is the
    // one that wraps. Step 4's frame has just been stamped and must stay the newest but for the
    // reference.
    kvd.useCounter = kLastCount - 7;
    std::size_t wrong = 0;
    for (std::size_t step = 1; step < kSteps; ++step) {
        const kvd::FrameRecord* current = kvd.ReadFrame(kvd.timeSteps[step]);
        const kvd::FrameRecord* reference = kvd.ReadFrame(kvd.timeSteps[0]);
        // Both frames are checked after the second read, so a current frame overwritten by the
        // reference read is counted as wrong.
        wrong += current->stepNumber != static_cast<std::int32_t>(step + 1) || ValueOf(*current) != StepValue(step) ||
                 ValueOf(*reference) != StepValue(0);
    }
    EXPECT_EQ(wrong, 0u);
    // The 199 passes make 398 reads. The wrapping read leaves the counter at 4 and 390 more
    // follow, which ends at 394.
    EXPECT_LT(kvd.useCounter, 1000u) << "the counter wrapped and went on from the renumbered stamps";
}

TEST_P(FrameCacheTest, AFrameOutlivesTwoReadsOfOtherSteps) {
    OpenedFile opened(StepsFile(GetParam(), 4));
    kvd::KvdFile& kvd = opened.kvd;
    ASSERT_EQ(kvd.timeSteps.size(), 4u);
    // This frame gets stamp 2 and the next two reads fill the empty slots with 3 and 4. The fourth
    // step then finds slot 0 the oldest.
    const kvd::FrameRecord* held = kvd.ReadFrame(kvd.timeSteps[0]);
    kvd.ReadFrame(kvd.timeSteps[1]);
    kvd.ReadFrame(kvd.timeSteps[2]);
    EXPECT_EQ(held->stepNumber, 1);
    EXPECT_EQ(ValueOf(*held), StepValue(0));

    // The third read of another step reuses the slot in place: the pointer stays valid, its contents change.
    EXPECT_EQ(kvd.ReadFrame(kvd.timeSteps[3]), held);
    EXPECT_EQ(held->stepNumber, 4);
    EXPECT_EQ(ValueOf(*held), StepValue(3));
}

TEST_P(FrameCacheTest, ReferenceStepStaysCachedWhileStepsAdvance) {
    // The displacement data sets hold the current step and the reference step, entry 0, at once.
    OpenedFile opened(StepsFile(GetParam(), 6));
    kvd::KvdFile& kvd = opened.kvd;
    ASSERT_EQ(kvd.timeSteps.size(), 6u);
    kvd.ReadFrame(kvd.timeSteps[0]);
    for (std::size_t step = 1; step < 6; ++step) {
        SCOPED_TRACE(step);
        const std::uint64_t beforeCurrent = kvd.stream.ReadCalls();
        const kvd::FrameRecord* current = kvd.ReadFrame(kvd.timeSteps[step]);
        const std::uint64_t beforeReference = kvd.stream.ReadCalls();
        const kvd::FrameRecord* reference = kvd.ReadFrame(kvd.timeSteps[0]);
        // The current step is new in each pass and has to be read from the file. The reference was
        // used in the pass before, so it is never the oldest slot and its read is a hit.
        EXPECT_GT(beforeReference, beforeCurrent);
        EXPECT_EQ(kvd.stream.ReadCalls(), beforeReference);
        // Distinct pointers matter because a caller that subtracts one frame from the other needs
        // both at once.
        EXPECT_NE(current, reference);
        EXPECT_EQ(ValueOf(*current), StepValue(step));
        EXPECT_EQ(ValueOf(*reference), StepValue(0));
    }
}

// Runs the whole suite once for each byte order, as the slot logic must not depend on how the file
// is stored.
INSTANTIATE_TEST_SUITE_P(ByteOrders, FrameCacheTest, ::testing::Values(Endian::Little, Endian::Big),
                         framefiles::EndianName);

}  // namespace
