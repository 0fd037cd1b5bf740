// Files of many block layouts for holding the member reader and the sequential walk to the frame
// reader: distinct values per step and component, compared by their bits.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "file/FrameRecord.h"
#include "tests/frames/FrameFiles.h"

namespace readerlayouts {

namespace writer = kvdwriter;
using writer::BlockContent;
using writer::FileContent;

// Distinct values, with a negative zero, a NaN and a denormal among them.
inline float StepValue(std::size_t step, std::size_t i) {
    switch ((step * 31 + i) % 17) {
        case 3:
            return -0.0f;
        case 7:
            return std::numeric_limits<float>::quiet_NaN();
        case 11:
            return std::numeric_limits<float>::denorm_min() * static_cast<float>(i + 1);
        default:
            return static_cast<float>(step) * 100.0f + static_cast<float>(i) * 0.25f - 7.5f;
    }
}

inline FileContent Layout(writer::Endian endian, std::vector<BlockContent> blocks, std::size_t steps) {
    FileContent content;
    content.endian = endian;
    content.blocks = std::move(blocks);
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

inline std::vector<writer::MemberContent> Members(std::size_t count, std::int32_t firstId) {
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
// pose names, modal components in several runs, and every kind of decoded block. Layouts()[1] is
// PassedBlocksFirst, whose rod (catalogue block 4, decoded block 2) starts with a modal value.
inline std::vector<LayoutCase> Layouts() {
    const std::vector<std::string> pose = {"x", "y", "z", "e0", "e1", "e2", "e3"};
    std::vector<std::string> withVelocities = pose;
    withVelocities.insert(withVelocities.end(), {"vx", "vy", "vz", "wx", "wy", "wz"});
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

inline void ExpectSame(const kvd::MemberValues& got, const kvd::MemberValues& expected) {
    const float a[7] = {got.x, got.y, got.z, got.e0, got.e1, got.e2, got.e3};
    const float b[7] = {expected.x, expected.y, expected.z, expected.e0, expected.e1, expected.e2, expected.e3};
    for (std::size_t k = 0; k < 7; ++k) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(a[k]), std::bit_cast<std::uint32_t>(b[k])) << "pose field " << k;
    }
    ASSERT_EQ(got.modalValues.size(), expected.modalValues.size());
    for (std::size_t k = 0; k < got.modalValues.size(); ++k) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(got.modalValues[k]),
                  std::bit_cast<std::uint32_t>(expected.modalValues[k]))
            << "modal value " << k;
    }
    EXPECT_EQ(got.modalIndices, expected.modalIndices);
}

}  // namespace readerlayouts
