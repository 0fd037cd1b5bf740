// Result files for the inspection tests: a catalogue with every block kind, values made from the
// component names, and the byte offsets of the file's parts worked out from the description.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tools/writer/KvdWriter.h"

namespace examinetest {

// A value for each component of a member at step k: a pose turning about a skew axis by an angle
// growing with k and the member, modal coordinates and forces that differ per step.
inline float ComponentValue(const std::string& name, std::size_t member, std::size_t k) {
    const float angle = 0.35f * static_cast<float>(k) * static_cast<float>(member + 1);
    const float axis[3] = {0.26726124f, 0.53452248f, 0.80178373f};  // (1, 2, 3) / sqrt(14)
    const float s = std::sin(angle / 2.0f);
    const float step = static_cast<float>(k);
    const float base = static_cast<float>(member) + 0.25f;
    const std::pair<const char*, float> pose[] = {{"x", base + 0.1f * step},  {"y", 2.0f * base - 0.05f * step * step},
                                                  {"z", 0.5f + 0.01f * step}, {"e0", std::cos(angle / 2.0f)},
                                                  {"e1", s * axis[0]},        {"e2", s * axis[1]},
                                                  {"e3", s * axis[2]}};
    for (const auto& [component, value] : pose) {
        if (name == component) {
            return value;
        }
    }
    if (name.rfind("q/", 0) == 0) {
        return 0.001f * static_cast<float>(std::atoi(name.c_str() + 2)) * (step + 1.0f);
    }
    return 10.0f * step + static_cast<float>(name.size()) + base;
}

inline kvdwriter::StepContent MadeStep(const std::vector<kvdwriter::BlockContent>& blocks, float time, std::size_t k) {
    kvdwriter::StepContent step;
    step.time = time;
    for (const kvdwriter::BlockContent& block : blocks) {
        for (std::size_t j = 0; j < block.members.size(); ++j) {
            for (const std::string& component : block.components) {
                std::string lower = component;
                for (char& c : lower) {
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                }
                step.values.push_back(ComponentValue(lower, j, k));
            }
        }
    }
    return step;
}

inline std::vector<std::string> Pose() { return {"x", "y", "z", "e0", "e1", "e2", "e3"}; }

// Rigid parts, a passed block, marker forces, a flexible body and a decoded block without consumer.
inline std::vector<kvdwriter::BlockContent> MixedBlocks() {
    std::vector<std::string> flexible = Pose();
    flexible.insert(flexible.end(), {"q/1", "Q/12", "q/3"});
    return {
        {-10000, "Parts", Pose(), {{"Crank", 7}, {"Slider", 8}}},
        {3, "Sensors", {"a", "B"}, {{"S1", 40}}},
        {4, "Marker Force", {"fx", "fy", "fz", "tx", "ty", "tz"}, {{"J1", 21}, {"J2", 22}}},
        {-8500, "Beam", flexible, {{"BeamRef", 12}, {"BeamTip", 13}}},
        {-20000, "Markers", {"x", "y", "z"}, {{"M1", 30}}},
    };
}

inline kvdwriter::FileContent MixedFile(kvdwriter::Endian endian = kvdwriter::Endian::Little, std::size_t steps = 5) {
    kvdwriter::FileContent content;
    content.endian = endian;
    content.blocks = MixedBlocks();
    for (std::size_t k = 0; k < steps; ++k) {
        content.steps.push_back(MadeStep(content.blocks, 0.125f * static_cast<float>(k), k));
    }
    return content;
}

// Where things stand in a file the description writes, as the writer wrote it.
inline std::uint64_t CatalogueEnd(const kvdwriter::FileContent& content) {
    return kvdwriter::LayoutOf(content).catalogueEnd;
}

inline std::uint64_t FrameBytes(const kvdwriter::FileContent& content) { return kvdwriter::LayoutOf(content).frameBytes; }

// The time of record k; its data block follows 4 bytes later, its step number after that.
inline std::uint64_t RecordOffset(const kvdwriter::FileContent& content, std::size_t k) {
    return kvdwriter::LayoutOf(content).RecordOffset(k);
}

// The value of component c of member j of block b in record k.
inline std::uint64_t ValueOffset(const kvdwriter::FileContent& content, std::size_t k, std::size_t b, std::size_t j,
                                 std::size_t c) {
    const kvdwriter::Layout layout = kvdwriter::LayoutOf(content);
    return layout.DataOffset(k) + layout.blockValues[b] + 4 * (j * content.blocks[b].components.size() + c);
}

// The offset of block b's type code in the counts section; its member count follows its lengths.
inline std::uint64_t BlockOffset(const kvdwriter::FileContent& content, std::size_t b) {
    return kvdwriter::LayoutOf(content).blockCounts[b];
}

inline std::uint64_t MemberCountOffset(const kvdwriter::FileContent& content, std::size_t b) {
    return BlockOffset(content, b) + 12 + 4 * content.blocks[b].components.size();
}

// A file of one rigid part and steps records, written as it goes so a long one costs no memory.
inline void WriteLongFile(const std::string& path, std::int32_t steps) {
    kvdwriter::FileContent content;
    content.stepCount = steps;
    content.blocks = {{-10000, "Parts", Pose(), {{"P", 1}}}};
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    kvdwriter::KvdWriter writer(kvdwriter::Endian::Little);
    writer.Header(content);
    writer.Catalogue(content.blocks);
    for (std::int32_t k = 0; k < steps; ++k) {
        writer.Step(MadeStep(content.blocks, static_cast<float>(k), static_cast<std::size_t>(k % 50)), k, 7);
        if (writer.Data().size() > (1u << 20)) {
            EXPECT_TRUE(writer.FlushTo(out));
        }
    }
    EXPECT_TRUE(writer.FlushTo(out));
    EXPECT_EQ(std::fclose(out), 0);
}

}  // namespace examinetest
