// BlockSeries: every block's values over time, held against what the file stores and what the frame
// reader decodes, in both byte orders.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "contents/BlockSeries.h"
#include "contents/ReadFailure.h"
#include "file/KvdFile.h"
#include "tools/writer/KvdWriter.h"

namespace blockseriestest {
namespace {

using kvdtool::BlockSeries;
using kvdtool::ComponentUse;
using kvdwriter::Endian;
using kvdwriter::FileContent;
using kvdwriter::TempFile;

// Never equal to itself under ==, so the checks compare bit patterns or call std::isnan.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// Compares what is stored rather than what it equals: a NaN matches the same NaN, and -0 differs
// from 0. Comparing the floats themselves would fail the first and pass the second.
std::uint32_t Bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// Every kind of block: rigid parts with a repeated "x" and a component the reader ignores, a passed-over
// block, a "Marker Force" block with a component beside the forces, a flexible body, a block without members
// and one without components.
FileContent Blocks(Endian endian, std::size_t steps) {
    // A step holds 43 values in block order: 18 of Parts (2 members of 9 components), 2 of Slider
    // Kinematics, 14 of Marker Force, 9 of Rod and none of Empty or Bare. The tests name blocks by
    // their place in this list, 0 to 5, so moving one means changing those numbers too.
    FileContent content;
    content.endian = endian;
    content.blocks = {
        {-10000, "Parts", {"x", "y", "z", "e0", "e1", "e2", "e3", "vx", "x"}, {{"P", 1}, {"Q", 2}}},
        {3, "Slider Kinematics", {"position", "speed"}, {{"Slider", 4}}},
        {4, "Marker Force", {"fx", "fy", "fz", "tx", "ty", "tz", "work"}, {{"J1", 101}, {"J2", 102}}},
        {-9000, "Rod", {"x", "y", "z", "e0", "e1", "e2", "e3", "q/1", "q/2"}, {{"R", 12}}},
        {5, "Empty", {"a"}, {}},
        {6, "Bare", {}, {{"N", 7}}},
    };
    const std::size_t count = kvdwriter::ValueCount(content.blocks);
    for (std::size_t k = 0; k < steps; ++k) {
        kvdwriter::StepContent step;
        // Quarters are exact in a float, so no two steps share a time and simulation i shows step
        // i + 1. ASimulationReadsTheEntryItShows sets times of its own to break that.
        step.time = 0.25f * static_cast<float>(k);
        for (std::size_t v = 0; v < count; ++v) {
            // Distinct per step and value, with a NaN, an infinity and -0 among them.
            const float value = static_cast<float>(v) + 0.001f * static_cast<float>(k * 37 + v);
            // Both special values land in Parts, in e0: value 3 is component 3 of P, and value 12
            // is 12 - 9 = 3, the same component of Q. The NaN is in step 2 and the -0 in step 1,
            // so a test needs at least three steps to see both.
            step.values.push_back(v == 3 && k == 2 ? kNan : v == 12 && k == 1 ? -0.0f : value);
        }
        content.steps.push_back(step);
    }
    return content;
}

// The value the description stores for component c of member j of block b at step k.
float Stored(const FileContent& content, std::size_t k, std::size_t b, std::size_t j, std::size_t c) {
    // Skips the blocks before b, then whole members, then components. For b = 2, j = 1, c = 4 that
    // is 18 + 2 = 20 values skipped, plus 7 for J1, plus 4: value 31, the ty of J2.
    std::size_t at = 0;
    for (std::size_t n = 0; n < b; ++n) {
        at += content.blocks[n].components.size() * content.blocks[n].members.size();
    }
    return content.steps[k].values[at + j * content.blocks[b].components.size() + c];
}

// One Read takes all the entries of a block. Every value is then held against the written
// description, and for Parts, Marker Force and Rod also against the fields of the decoded frame,
// so an error shared by the writer and one reader still shows.
TEST(BlockSeries, GivesEveryComponentAsStoredAndAsTheFrameReaderDecodesIt) {
    for (const Endian endian : {Endian::Little, Endian::Big}) {
        SCOPED_TRACE(endian == Endian::Big ? "big-endian" : "little-endian");
        const FileContent content = Blocks(endian, 5);
        const TempFile path(content);
        kvd::KvdFile file(path.Path(), false);
        ASSERT_TRUE(file.valid);
        // Out of order and repeated, the reference step included.
        const std::vector<std::size_t> entries = {3, 0, 1, 2, 2, 4};
        for (std::size_t b = 0; b < content.blocks.size(); ++b) {
            SCOPED_TRACE(content.blocks[b].name);
            BlockSeries series(file, b);
            std::vector<float> values;
            // The values are addressed by place in the entries, not by step number: e = 0 is step
            // 3, and e = 3 and e = 4 both hold step 2, each with a full copy of its values.
            series.Read(entries, values);
            ASSERT_EQ(series.Members(), content.blocks[b].members.size());
            ASSERT_EQ(series.Components(), content.blocks[b].components.size());
            ASSERT_EQ(values.size(), entries.size() * series.Members() * series.Components());
            for (std::size_t e = 0; e < entries.size(); ++e) {
                const kvd::FrameRecord& frame = *file.FrameAtIndex(entries[e]);
                for (std::size_t j = 0; j < series.Members(); ++j) {
                    for (std::size_t c = 0; c < series.Components(); ++c) {
                        EXPECT_EQ(Bits(values[series.At(e, j, c)]), Bits(Stored(content, entries[e], b, j, c)))
                            << "entry " << entries[e] << " member " << j << " component " << c;
                    }
                }
                // The fields the reader decodes are the very values of its frame.
                if (b == 0 || b == 3) {
                    // The frame's blocks are numbered without the ones it passes over: Parts is
                    // its block 0, and Rod, the file's block 3, is its block 1.
                    const kvd::FrameBlock& block = frame.blocks[b == 0 ? 0 : 1];
                    for (std::size_t j = 0; j < series.Members(); ++j) {
                        float pose[kvd::kPoseFields];
                        // For Parts the pose's x has to come from component 8, the second "x".
                        // Taking the first would give component 0, whose value differs, and the
                        // comparison with m.x would fail.
                        series.PoseOf(series.Row(values, e, j), pose);
                        const kvd::MemberValues& m = block.members[j];
                        const float decoded[] = {m.x, m.y, m.z, m.e0, m.e1, m.e2, m.e3};
                        for (std::size_t f = 0; f < kvd::kPoseFields; ++f) {
                            EXPECT_EQ(Bits(pose[f]), Bits(decoded[f])) << "field " << f;
                        }
                        // Rod's modes follow its seven pose components, so q/1 is component 7 and
                        // q/2 component 8.
                        for (std::size_t q = 0; q < m.modalValues.size(); ++q) {
                            EXPECT_EQ(Bits(values[series.At(e, j, 7 + q)]), Bits(m.modalValues[q]));
                        }
                    }
                }
                // Only the first six components have a counterpart in the frame's forces and
                // moments. The seventh, "work", was checked above against the description alone.
                if (b == 2) {
                    for (std::size_t j = 0; j < series.Members(); ++j) {
                        const kvd::Float3& f = frame.forces[j];
                        const kvd::Float3& t = frame.moments[j];
                        const float decoded[] = {f.x, f.y, f.z, t.x, t.y, t.z};
                        for (std::size_t c = 0; c < 6; ++c) {
                            EXPECT_EQ(Bits(values[series.At(e, j, c)]), Bits(decoded[c]));
                        }
                    }
                }
            }
        }
    }
}

TEST(BlockSeries, SaysWhatTheReaderMakesOfEachComponent) {
    const TempFile path(Blocks(Endian::Little, 2));
    kvd::KvdFile file(path.Path(), false);
    ASSERT_TRUE(file.valid);
    const BlockSeries parts(file, 0);
    // The first "x" is overwritten by the second, so the reader has no field for it.
    const std::vector<ComponentUse> partUses = {ComponentUse::Stored, ComponentUse::Pose, ComponentUse::Pose,
                                                ComponentUse::Pose,   ComponentUse::Pose, ComponentUse::Pose,
                                                ComponentUse::Pose,   ComponentUse::Stored, ComponentUse::Pose};
    for (std::size_t c = 0; c < partUses.size(); ++c) {
        EXPECT_EQ(parts.Use(c), partUses[c]) << c;
    }
    // The field belongs to the last "x", component 8, while component 0 is merely Stored.
    // Component 6 keeps its own field, since e3 occurs once.
    EXPECT_EQ(parts.FieldOf(8), kvd::kSlotX);
    EXPECT_EQ(parts.FieldOf(6), kvd::kSlotE3);
    const BlockSeries forces(file, 2);
    EXPECT_EQ(forces.Use(1), ComponentUse::Force);
    // The field is counted within the force or the moment: fy, component 1, is axis 1, and tz,
    // component 5, is axis 5 - 3 = 2.
    EXPECT_EQ(forces.FieldOf(1), 1);
    EXPECT_EQ(forces.Use(5), ComponentUse::Moment);
    EXPECT_EQ(forces.FieldOf(5), 2);
    EXPECT_EQ(forces.Use(6), ComponentUse::Stored);
    const BlockSeries rod(file, 3);
    EXPECT_EQ(rod.Use(7), ComponentUse::Modal);
    EXPECT_EQ(rod.Use(8), ComponentUse::Modal);
    const BlockSeries kinematics(file, 1);
    // Both stay Stored although the series can read them: the use tells what the frame reader
    // decodes, not what is available.
    EXPECT_EQ(kinematics.Use(0), ComponentUse::Stored);
    EXPECT_EQ(kinematics.Use(1), ComponentUse::Stored);
}

TEST(BlockSeries, AWindowOfSimulationsIsItsEntriesReadInFewCalls) {
    const FileContent content = Blocks(Endian::Big, 60);
    const TempFile path(content);
    kvd::KvdFile file(path.Path(), false);
    ASSERT_TRUE(file.valid);
    BlockSeries series(file, 1);
    std::vector<float> window;
    // The calls are counted as a difference, because opening the file may already have read from
    // the same stream.
    const std::uint64_t before = file.stream.ReadCalls();
    series.ReadSimulations(10, 40, window);
    EXPECT_EQ(file.stream.ReadCalls() - before, 1u) << "consecutive steps of a small file are one read";
    std::vector<std::size_t> entries;
    // Entry 0 is the reference step, so simulations 10 to 49 are entries 11 to 50.
    for (std::size_t k = 11; k <= 50; ++k) {
        entries.push_back(k);
    }
    std::vector<float> listed;
    series.Read(entries, listed);
    ASSERT_EQ(window.size(), listed.size());
    for (std::size_t v = 0; v < window.size(); ++v) {
        EXPECT_EQ(Bits(window[v]), Bits(listed[v]));
    }
    // The comparison with the listed read could pass with both shifted alike; this ties the first
    // row to step 11 as written.
    EXPECT_EQ(Bits(window[series.At(0, 0, 1)]), Bits(Stored(content, 11, 1, 0, 1)));

    // Steps taken backwards are read one call each, nothing joined out of order.
    const std::vector<std::size_t> backwards = {5, 4, 3};
    const std::uint64_t start = file.stream.ReadCalls();
    // Row 2 must hold step 3, the third entry asked for: the result keeps the order of the list
    // even when the file is read backwards.
    series.Read(backwards, listed);
    EXPECT_EQ(file.stream.ReadCalls() - start, 3u);
    EXPECT_EQ(Bits(listed[series.At(2, 0, 0)]), Bits(Stored(content, 3, 1, 0, 0)));

    // Blocks of no values read nothing.
    BlockSeries empty(file, 4);
    BlockSeries bare(file, 5);
    // Empty has a component but no members, Bare a member but no components, so either factor
    // being zero must do. The forty entries stay valid, and the values left in listed by the read
    // before have to be gone.
    const std::uint64_t none = file.stream.ReadCalls();
    empty.Read(entries, listed);
    EXPECT_TRUE(listed.empty());
    bare.Read(entries, listed);
    EXPECT_TRUE(listed.empty());
    EXPECT_EQ(file.stream.ReadCalls(), none);
}

// A simulation's values are those of the entry it shows, the lowest with its time, as the host's are.
TEST(BlockSeries, ASimulationReadsTheEntryItShows) {
    FileContent content = Blocks(Endian::Little, 5);
    // Simulation 2 stands for entry 3, whose time 0.1 was already used by entry 1, and simulation
    // 3 has the NaN time of entry 4.
    const float times[] = {0.0f, 0.1f, 0.2f, 0.1f, kNan};
    for (std::size_t k = 0; k < content.steps.size(); ++k) {
        content.steps[k].time = times[k];
    }
    const TempFile path(content);
    kvd::KvdFile file(path.Path(), false);
    ASSERT_TRUE(file.valid);
    BlockSeries series(file, 2);
    std::vector<float> values;
    series.ReadSimulations(0, 4, values);
    ASSERT_EQ(values.size(), 4 * series.Members() * series.Components());
    // The entry expected for simulations 0 to 2. The last is 1 and not 3; the two steps store
    // different values, so reading entry 3 would fail the comparison.
    const std::size_t shown[] = {1, 2, 1};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < series.Members(); ++j) {
            for (std::size_t c = 0; c < series.Components(); ++c) {
                EXPECT_EQ(Bits(values[series.At(i, j, c)]), Bits(Stored(content, shown[i], 2, j, c))) << i;
            }
        }
    }
    // The simulation still has its row, all 14 values of it NaN, so the rows of other simulations
    // keep their places and the size stays 4 rows.
    for (std::size_t v = series.At(3, 0, 0); v < values.size(); ++v) {
        EXPECT_TRUE(std::isnan(values[v])) << "a NaN time shows no entry";
    }
}

// Three steps are entries 0 to 2 and simulations 0 to 1. Each refused request goes just past one
// of these limits, or names the block after the last.
TEST(BlockSeries, RefusesWhatTheFileDoesNotHave) {
    const FileContent content = Blocks(Endian::Little, 3);
    const TempFile path(content);
    kvd::KvdFile file(path.Path(), false);
    ASSERT_TRUE(file.valid);
    EXPECT_THROW(BlockSeries(file, content.blocks.size()), std::out_of_range);
    BlockSeries series(file, 0);
    std::vector<float> values;
    // One valid entry does not save the list: the 3 alone makes the whole read throw.
    const std::vector<std::size_t> past = {1, 3};
    EXPECT_THROW(series.Read(past, values), std::out_of_range);
    // The start is valid and the count is not too large by itself; only their sum, 1 + 2 = 3,
    // passes the two simulations there are.
    EXPECT_THROW(series.ReadSimulations(1, 2, values), std::out_of_range);
    // The largest window that fits, read with the same series, so a refusal leaves it usable: 2
    // simulations of 2 members of 9 components.
    series.ReadSimulations(0, 2, values);
    EXPECT_EQ(values.size(), 2 * 2 * 9u);
}

TEST(BlockSeries, AFileThatShrankWhileReadThrowsInsteadOfGivingZeros) {
    FileContent content = Blocks(Endian::Little, 4);
    const TempFile path(content);
    kvd::KvdFile file(path.Path(), false);
    ASSERT_TRUE(file.valid);
    BlockSeries series(file, 2);
    std::vector<float> values;
    // The read succeeds on the whole file first, so the later exception can only come from the
    // cut.
    series.ReadSimulations(0, 3, values);
    const std::vector<unsigned char> whole = kvdwriter::Build(content);
    // The file is replaced under the open KvdFile, which still expects the four steps it found on
    // opening. Opening it again would test something else.
    path.Rewrite(std::vector<unsigned char>(whole.begin(), whole.end() - 40));
    EXPECT_THROW(series.ReadSimulations(0, 3, values), kvdtool::ReadFailure);
}

}  // namespace
}  // namespace blockseriestest
