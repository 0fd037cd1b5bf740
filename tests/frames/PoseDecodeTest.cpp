// Decoding poses as one piece where a block's x y z e0 e1 e2 e3 are consecutive: the frame reader,
// the member reader and the sequential walk against the field-by-field rule, value for value, in both
// byte orders; and the wide word loads against one word at a time.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "file/ByteOrder.h"
#include "file/MemberDecode.h"
#include "records/BodyReads.h"
#include "tests/frames/FrameFiles.h"

namespace {

using framefiles::Endian;
using framefiles::OpenedFile;
using kvdwriter::BlockContent;
using kvdwriter::FileContent;

// Bit patterns whose bytes all differ, NaNs with payloads (quiet and signalling), a negative zero and
// a denormal among them, so that a value from the wrong place or in the wrong order shows.
float StepValue(std::size_t step, std::size_t i) {
    // The first pattern is a signalling NaN, the second a negative quiet one, and the last is
    // infinity.
    static constexpr std::uint32_t kSpecial[] = {0x7FA00001u, 0xFFC12345u, 0x80000000u, 0x00000003u, 0x7F800000u};
    // One value in seven is special, and the five patterns come round every 35 values: n = 3 takes
    // the first and n = 10 the second. The others are 0x00010203 apart, so n = 1 gives 0x3E010203.
    // The factor 131 gives the same place in the next step a different n.
    const std::size_t n = step * 131 + i;
    if (n % 7 == 3) {
        return std::bit_cast<float>(kSpecial[(n / 7) % 5]);
    }
    return std::bit_cast<float>(0x3E000000u + static_cast<std::uint32_t>(n) * 0x00010203u);
}

struct PoseLayout {
    const char* name;
    std::vector<std::string> components;
    bool onePiece;  // whether the plan decodes the pose as one piece
};

std::vector<PoseLayout> Layouts() {
    const std::vector<std::string> pose = {"x", "y", "z", "e0", "e1", "e2", "e3"};
    // Takes the lists by value, so the first one can grow around the pose and be returned.
    const auto with = [&pose](std::vector<std::string> before, std::vector<std::string> after) {
        before.insert(before.end(), pose.begin(), pose.end());
        before.insert(before.end(), after.begin(), after.end());
        return before;
    };
    // Where a name comes twice, its last place counts. With an x before the pose, the pose's own x
    // is the last and all seven stay consecutive; with an x after it, x comes from component 7
    // while y and z stay at 1 and 2, so the fields must be read one by one.
    return {
        {"PoseOnly", pose, true},
        {"PoseThenVelocities", with({}, {"vx", "vy", "vz", "wx", "wy", "wz"}), true},
        {"PoseAfterOthersAmongModes", with({"vx", "q/1"}, {"q/2", "q/3", "a", "q/5"}), true},
        {"PoseThenNineModes", with({}, {"q/1", "q/2", "q/3", "q/4", "q/5", "q/6", "q/7", "q/8", "q/9"}), true},
        {"EarlierXOverwritten", with({"x"}, {}), true},
        {"LaterXOverwrites", with({}, {"x"}), false},
        {"TwoFieldsSwapped", {"y", "x", "z", "e0", "e1", "e2", "e3"}, false},
        {"EulerFirst", {"e0", "e1", "e2", "e3", "x", "y", "z"}, false},
        {"NoE3", {"x", "y", "z", "e0", "e1", "e2", "q/1", "q/2"}, false},
        {"GapInside", {"x", "y", "z", "vx", "e0", "e1", "e2", "e3"}, false},
    };
}

// Writes one block per layout in the order of Layouts(), so one index serves for both. Every block
// is a decoded one, and the same index therefore holds for the blocks of a frame too.
FileContent LayoutsFile(Endian endian, std::size_t members, std::size_t steps) {
    FileContent content;
    content.endian = endian;
    // Runs on across the blocks, so no two members of the file share an id or a name.
    std::int32_t id = 1;
    for (const PoseLayout& layout : Layouts()) {
        BlockContent block{-20000, layout.name, layout.components, {}};
        for (std::size_t j = 0; j < members; ++j) {
            block.members.push_back({"M" + std::to_string(id), id});
            ++id;
        }
        content.blocks.push_back(std::move(block));
    }
    for (std::size_t k = 0; k < steps; ++k) {
        kvdwriter::StepContent step{static_cast<float>(k), {}};
        // The layouts have 95 components together, so with five members in each block a step has
        // 475 values.
        for (std::size_t i = 0; i < kvdwriter::ValueCount(content.blocks); ++i) {
            step.values.push_back(StepValue(k, i));
        }
        content.steps.push_back(std::move(step));
    }
    return content;
}

// Puts the seven pose fields first and the modal values after them, so comparing two vectors
// checks the values and their number at once, and NaNs compare by their pattern. Modal indices are
// not part of the result.
std::vector<std::uint32_t> Bits(const kvd::MemberValues& member) {
    std::vector<std::uint32_t> bits;
    for (const float value : {member.x, member.y, member.z, member.e0, member.e1, member.e2, member.e3}) {
        bits.push_back(std::bit_cast<std::uint32_t>(value));
    }
    for (const float value : member.modalValues) {
        bits.push_back(std::bit_cast<std::uint32_t>(value));
    }
    return bits;
}

// Every decoded block's members at a step by the field-by-field rule, from the step's bytes as the
// file holds them.
std::vector<std::vector<kvd::MemberValues>> ByField(kvd::KvdFile& kvd, std::size_t step) {
    std::vector<unsigned char> bytes(kvd.FrameBytes());
    EXPECT_EQ(kvd.stream.ReadAt(kvd.timeSteps[step].position, bytes.data(), bytes.size()), bytes.size());
    std::vector<std::vector<kvd::MemberValues>> blocks;
    const unsigned char* values = bytes.data();
    for (kvd::BlockPlan plan : kvd.Plan().blocks) {
        plan.poseRun = kvd::kNoComponent;
        kvd::MemberValues member;
        member.modalIndices = plan.modalIndices;
        member.modalValues.resize(plan.modalIndices.size());
        std::vector<kvd::MemberValues> members(plan.entity->members.size(), member);
        // One word at a time, the simplest way there is.
        if (kvd.stream.swapBytes) {
            kvd::DecodeMembers<kvd::FileWords<true, kvd::PlainReverse>>(values, members.size(), plan, members.data());
        } else {
            kvd::DecodeMembers<kvd::NativeWords>(values, members.size(), plan, members.data());
        }
        values += plan.memberBytes * members.size();
        blocks.push_back(std::move(members));
    }
    return blocks;
}

class PoseDecodeTest : public ::testing::TestWithParam<Endian> {};

TEST_P(PoseDecodeTest, EveryReaderDecodesEveryLayoutAsTheFieldByFieldRule) {
    constexpr std::size_t kMembers = 5;
    constexpr std::size_t kSteps = 3;
    OpenedFile opened(LayoutsFile(GetParam(), kMembers, kSteps));
    kvd::KvdFile& kvd = opened.kvd;
    ASSERT_TRUE(kvd.valid);
    ASSERT_EQ(kvd.timeSteps.size(), kSteps);
    const std::vector<PoseLayout> layouts = Layouts();
    for (std::size_t b = 0; b < layouts.size(); ++b) {
        EXPECT_EQ(kvd.Plan().blocks[b].poseRun != kvd::kNoComponent, layouts[b].onePiece) << layouts[b].name;
    }
    std::vector<std::vector<std::vector<kvd::MemberValues>>> expected;
    for (std::size_t k = 0; k < kSteps; ++k) {
        expected.push_back(ByField(kvd, k));
    }
    const auto expectStep = [&](const char* reader, std::size_t k, std::size_t b, std::size_t j,
                                const kvd::MemberValues& got) {
        EXPECT_EQ(Bits(got), Bits(expected[k][b][j]))
            << reader << ", " << layouts[b].name << ", step " << k << ", member " << j;
    };

    for (std::size_t k = 0; k < kSteps; ++k) {
        const kvd::FrameRecord* frame = kvd.FrameAtIndex(k);
        ASSERT_NE(frame, nullptr);
        for (std::size_t b = 0; b < layouts.size(); ++b) {
            for (std::size_t j = 0; j < kMembers; ++j) {
                expectStep("frame reader", k, b, j, frame->blocks[b].members[j]);
            }
        }
    }
    kvd::FrameRecord walked;
    kvd.ReadFrames(0, kSteps, 4096, walked, [&](std::size_t k, const kvd::FrameRecord& frame) {
        for (std::size_t b = 0; b < layouts.size(); ++b) {
            for (std::size_t j = 0; j < kMembers; ++j) {
                expectStep("sequential walk", k, b, j, frame.blocks[b].members[j]);
            }
        }
    });
    const std::vector<std::size_t> entries = {0, 1, 2};
    kvd::BodyReads reads(kvd);
    std::vector<kvd::MemberValues> history;
    for (std::size_t b = 0; b < layouts.size(); ++b) {
        for (std::size_t j = 0; j < kMembers; ++j) {
            const kvd::HostBody body{false, kvd.entities[b].members[j].id, b, j};
            reads.Read({&body, 1}, entries, history);
            ASSERT_EQ(history.size(), entries.size());
            for (const std::size_t k : entries) {
                expectStep("member reader", k, b, j, history[k]);
            }
        }
    }
}

// Run where the way of reversing words is known (frame_tests.sse2), the tests above took it.
TEST(SwappedWordsTest, TheWayExpectedOfTheMachine) {
    const char* expected = std::getenv("KVD_EXPECT_SWAPPED_WORDS");
    if (expected == nullptr) {
        GTEST_SKIP() << "no way expected; this machine takes " << kvd::SwappedWordsName();
    }
    EXPECT_STREQ(kvd::SwappedWordsName(), expected);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, PoseDecodeTest, ::testing::Values(Endian::Little, Endian::Big),
                         framefiles::EndianName);

// The words at bytes by LoadWords, written one byte past the start of a buffer marked elsewhere.
template <bool Swap, class Reverse>
std::vector<unsigned char> Loaded(const std::vector<unsigned char>& bytes, std::size_t count) {
    // The extra byte in front shifts the words off the start of the buffer, so the load must cope
    // with an unaligned target. The 0xEE bytes before and behind the words show a write outside
    // them.
    std::vector<unsigned char> out(bytes.size() + 1, 0xEE);
    kvd::LoadWords<Swap, Reverse>(bytes.data(), count, out.data() + 1);
    return out;
}

// Runs shorter than one wide step, of whole wide steps and with a tail the last step overlaps, with
// every way of reversing the build has (those that need the machine's support only where it has it).
TEST(LoadWordsTest, EveryCountAsOneWordAtATime) {
    // With wide steps of four words, thirteen words make three whole steps and a tail of one.
    std::vector<unsigned char> bytes(4 * 13);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Gives 52 different bytes: 0x00, 0x11 and so on up to 0xEE for the first fifteen, then
        // 0x01, 0x12 and onwards. A byte taken from the wrong place therefore changes the word.
        bytes[i] = static_cast<unsigned char>(0x11 * (i % 15) + i / 15);
    }
    using Load = std::vector<unsigned char> (*)(const std::vector<unsigned char>&, std::size_t);
    struct Way {
        const char* name;
        bool swap;
        Load load;
    };
    // LoadWord gets the same swap flag below, so the first way must keep the byte order and the
    // others must reverse it.
    std::vector<Way> ways = {{"copied", false, Loaded<false, kvd::WideReverse>},
                             {"one at a time", true, Loaded<true, kvd::PlainReverse>},
                             {"wide", true, Loaded<true, kvd::WideReverse>}};
#if defined(KVD_SSSE3_AT_RUN_TIME)
    // That the build contains the shuffle does not mean the processor has it, and running it
    // without support would end the test program.
    if (kvd::MachineHasSsse3()) {
        ways.push_back({"byte shuffle", true, Loaded<true, kvd::Ssse3Reverse>});
    }
#endif
    for (const Way& way : ways) {
        // Zero is among the counts: the load must then write nothing at all.
        for (std::size_t count = 0; count <= 13; ++count) {
            const std::vector<unsigned char> out = way.load(bytes, count);
            for (std::size_t i = 0; i < count; ++i) {
                std::uint32_t word = 0;
                // Copied out because the word starts at an odd offset, where reading it through a
                // pointer to uint32_t would not be allowed.
                std::memcpy(&word, out.data() + 1 + 4 * i, sizeof word);
                EXPECT_EQ(word, kvd::LoadWord(bytes.data() + 4 * i, way.swap))
                    << way.name << ", count " << count << ", word " << i;
            }
            EXPECT_EQ(out[0], 0xEE) << way.name;
            // Starts at the first byte after the words: with two words that is 1 + 4 * 2 = 9.
            for (std::size_t i = 1 + 4 * count; i < out.size(); ++i) {
                EXPECT_EQ(out[i], 0xEE) << way.name << ", count " << count << ": byte " << i << " written past the words";
            }
        }
    }
}

}  // namespace
