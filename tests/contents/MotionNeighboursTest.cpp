// One body's motion after another: whatever the order of the calls, each answer is bit for bit the body's
// own read, in both byte orders, on a file whose times repeat and hold a NaN, with ids met twice and a
// flexible body whose modes come from an earlier body of its id; a walk reads each group once, and calls in
// no order cost what reading each body alone does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "contents/BodyList.h"
#include "contents/HostValues.h"
#include "contents/MotionArrays.h"
#include "contents/MotionNeighbours.h"
#include "file/KvdFile.h"
#include "tools/writer/KvdWriter.h"

namespace {

namespace writer = kvdwriter;
using writer::Endian;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
const std::vector<std::string> kPose = {"x", "y", "z", "e0", "e1", "e2", "e3"};

// 300 rigid parts of 28 bytes each lie in three spans of a step; their ids repeat every 120. The flexible
// blocks follow them, a body each: two of id 7 (the second answered with the first one's modes) and one of id 8.
writer::FileContent Content(Endian endian) {
    writer::FileContent content;
    content.endian = endian;
    writer::BlockContent rigid{-10000, "Rigid Parts", kPose, {}};
    for (int m = 0; m < 300; ++m) {
        rigid.members.push_back({"P" + std::to_string(m), 1 + m % 120});
    }
    std::vector<std::string> modal = kPose;
    modal.insert(modal.end(), {"q/1", "q/2", "q/3"});
    std::vector<std::string> other = kPose;
    other.push_back("q/4");
    content.blocks = {rigid,
                      {-9000, "Flex A", modal, {{"F", 7}, {"node", 9}}},
                      {-9000, "Flex B", other, {{"G", 7}}},
                      {-8000, "Flex C", modal, {{"H", 8}}}};
    const std::vector<float> times = {0.0f, 0.1f, 0.2f, 0.1f, kNan, 0.5f, -0.0f, 0.7f, 0.2f, 0.9f, 1.0f, 1.1f};
    for (std::size_t k = 0; k < times.size(); ++k) {
        writer::StepContent step{times[k], {}};
        for (const writer::BlockContent& block : content.blocks) {
            for (std::size_t m = 0; m < block.members.size(); ++m) {
                const double half = 0.5 * (0.4 * static_cast<double>(k) + static_cast<double>(m) * 0.3);
                const double s = std::sin(half);
                const double pose[7] = {0.1 * static_cast<double>(m),
                                        static_cast<double>(k),
                                        -0.5 * static_cast<double>(k),
                                        std::cos(half),
                                        s * 0.48,
                                        s * -0.6,
                                        s * 0.64};
                for (std::size_t c = 0; c < block.components.size(); ++c) {
                    step.values.push_back(c < 7 ? static_cast<float>(pose[c])
                                                : static_cast<float>(k) * 0.25f + static_cast<float>(m + c));
                }
            }
        }
        content.steps.push_back(std::move(step));
    }
    return content;
}

// Arrays of one body's answer, shaped as the Python module shapes them.
struct Answer {
    Answer(const kvd::KvdFile& file, const kvd::HostBody& body, bool absolute) {
        const std::size_t rows = kvdtool::SimulationCount(file);
        modeCount =
            (absolute ? kvdtool::OwnModeNumbers(file.Plan(), body) : kvdtool::HostModeNumbers(file.Plan(), body))
                .size();
        translation.assign(3 * rows, 1.0f);
        rotation.assign(3 * rows, 1.0f);
        parameters.assign(absolute ? 4 * rows : 0, 1.0f);
        modes.assign(body.flexible ? rows * modeCount : 0, 1.0f);
        flexible = body.flexible;
    }
    kvdtool::MotionArrays Arrays() {
        return {translation.data(), rotation.data(), parameters.empty() ? nullptr : parameters.data(),
                flexible ? modes.data() : nullptr, modeCount};
    }
    bool operator==(const Answer& other) const {
        const auto same = [](const std::vector<float>& a, const std::vector<float>& b) {
            return a.size() == b.size() &&
                   (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
        };
        return same(translation, other.translation) && same(rotation, other.rotation) &&
               same(parameters, other.parameters) && same(modes, other.modes);
    }
    std::vector<float> translation, rotation, parameters, modes;
    std::size_t modeCount = 0;
    bool flexible = false;
};

class MotionNeighboursTest : public ::testing::TestWithParam<Endian> {
protected:
    MotionNeighboursTest()
        : written(writer::Build(Content(GetParam()))), file(written.Path(), false), bodies(file.Plan()) {}

    // The body's own read, on a file of its own, so that nothing of the calls under test is shared.
    Answer Fresh(std::size_t body, bool absolute) {
        kvd::KvdFile own(written.Path(), false);
        const kvdtool::BodyList list(own.Plan());
        Answer answer(own, list.At(body), absolute);
        if (absolute) {
            kvdtool::ReadAbsoluteMotion(own, list.At(body), answer.Arrays());
        } else {
            kvdtool::ReadHostMotion(own, list.At(body), answer.Arrays());
        }
        return answer;
    }

    writer::TempFile written;
    kvd::KvdFile file;
    kvdtool::BodyList bodies;
};

TEST_P(MotionNeighboursTest, EveryOrderAnswersEachBodyAsItsOwnRead) {
    ASSERT_TRUE(file.valid);
    const std::size_t count = bodies.Size();
    ASSERT_EQ(count, 303u);
    std::vector<std::size_t> forward(count);
    std::iota(forward.begin(), forward.end(), 0);
    std::vector<std::size_t> reverse(forward.rbegin(), forward.rend());
    std::vector<std::size_t> stride;
    for (std::size_t k = 0; k < 5; ++k) {
        for (std::size_t b = k; b < count; b += 5) {
            stride.push_back(b);
        }
    }
    std::vector<std::size_t> shuffled = forward;
    for (std::size_t i = 0; i < shuffled.size(); ++i) {
        std::swap(shuffled[i], shuffled[(i * 7919 + 13) % shuffled.size()]);
    }
    // The same body twice, walks that turn back, and the flexible bodies in and out of order.
    const std::vector<std::size_t> turns = {5, 5, 6, 7, 6, 5, 300, 302, 301, 300, 302, 150, 151, 149, 1, 299, 298, 0};
    std::size_t largest = 0;
    const kvdtool::MotionNeighbours groups(file, bodies);
    for (std::size_t b = 0; b < count; ++b) {
        largest = std::max(largest, groups.Group(b).size());
    }
    std::vector<Answer> expected[2];
    for (const bool absolute : {false, true}) {
        for (std::size_t b = 0; b < count; ++b) {
            expected[absolute].push_back(Fresh(b, absolute));
        }
    }
    for (const auto& order : {forward, reverse, stride, shuffled, turns}) {
        for (const bool absolute : {false, true}) {
            kvdtool::MotionNeighbours motions(file, bodies);
            for (const std::size_t b : order) {
                Answer got(file, bodies.At(b), absolute);
                motions.Read(b, absolute, got.Arrays());
                ASSERT_TRUE(got == expected[absolute][b]) << "body " << b << (absolute ? " absolute" : "");
                // At most one group is held, without the body asked for.
                ASSERT_LT(motions.HeldBodies(), largest);
                ASSERT_LE(motions.HeldBytes(), kvdtool::kNeighbourHeldBytes);
            }
        }
        // Both kinds in turn: neither is handed out the other's values.
        kvdtool::MotionNeighbours motions(file, bodies);
        for (std::size_t i = 0; i < order.size(); ++i) {
            const bool absolute = (i / 3) % 2 == 1;
            Answer got(file, bodies.At(order[i]), absolute);
            motions.Read(order[i], absolute, got.Arrays());
            ASSERT_TRUE(got == expected[absolute][order[i]]) << "body " << order[i] << " in turn";
        }
    }
}

TEST_P(MotionNeighboursTest, GroupsAreTheBodiesOfASpanOfTheStep) {
    const kvd::FramePlan& plan = file.Plan();
    const kvdtool::MotionNeighbours motions(file, bodies);
    std::size_t members = 0;
    for (std::size_t b = 0; b < bodies.Size(); ++b) {
        const std::span<const std::size_t> group = motions.Group(b);
        ASSERT_NE(std::find(group.begin(), group.end(), b), group.end());
        const auto offset = [&](std::size_t place) {
            return kvd::MemberOffset(plan.blocks[bodies.At(place).block], bodies.At(place).member);
        };
        for (const std::size_t other : group) {
            EXPECT_EQ(offset(other) / kvdtool::kNeighbourSpanBytes, offset(b) / kvdtool::kNeighbourSpanBytes);
        }
        members = std::max(members, group.size());
    }
    // 4096 bytes hold 146 rigid parts of 28 bytes.
    EXPECT_GE(members, 140u);
}

TEST_P(MotionNeighboursTest, AWalkReadsEachGroupOnceAndCallsInNoOrderReadEachBodyAlone) {
    kvdtool::MotionNeighbours motions(file, bodies);
    const std::span<const std::size_t> group = motions.Group(10);
    ASSERT_GT(group.size(), 100u);
    std::uint64_t single = 0;
    {
        const std::uint64_t before = file.stream.ReadCalls();
        Answer got(file, bodies.At(group[0]), false);
        kvdtool::ReadHostMotion(file, bodies.At(group[0]), got.Arrays());
        single = file.stream.ReadCalls() - before;
    }
    // The first call reads its body alone, the second the rest of the group; each later one is handed out
    // what is held, after a check of a few words.
    std::uint64_t before = file.stream.ReadCalls();
    for (const std::size_t b : group) {
        Answer got(file, bodies.At(b), false);
        motions.Read(b, false, got.Arrays());
    }
    EXPECT_LE(file.stream.ReadCalls() - before, 2 * single + 8 * group.size());
    EXPECT_EQ(motions.HeldBodies(), 0u);
    // Calls that jump between groups read each body alone, as many calls as a single read each.
    ASSERT_NE(motions.Group(296).data(), motions.Group(150).data());
    const std::vector<std::size_t> jumps = {296, 150, 297, 151, 298, 152, 299, 153};
    before = file.stream.ReadCalls();
    for (const std::size_t b : jumps) {
        Answer got(file, bodies.At(b), false);
        motions.Read(b, false, got.Arrays());
    }
    EXPECT_EQ(file.stream.ReadCalls() - before, jumps.size() * single);
    EXPECT_EQ(motions.HeldBodies(), 0u);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, MotionNeighboursTest, ::testing::Values(Endian::Little, Endian::Big),
                         [](const ::testing::TestParamInfo<Endian>& info) {
                             return info.param == Endian::Little ? std::string("Little") : std::string("Big");
                         });

}  // namespace
