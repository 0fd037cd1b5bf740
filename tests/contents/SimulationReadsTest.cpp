// What the library reads per simulation, against the frame reader at the step each simulation shows, in both
// byte orders, on a file whose times repeat and hold a NaN: the file's own poses, the marker forces, and the
// host's modal values of a flexible body whose id an earlier one has.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include "contents/AbsolutePoses.h"
#include "contents/BodyList.h"
#include "contents/HostValues.h"
#include "contents/MarkerForces.h"
#include "contents/MotionArrays.h"
#include "file/KvdFile.h"
#include "records/HostHistory.h"
#include "records/SimulationEntry.h"
#include "tests/fixture/ReferenceRotation.h"
#include "tools/writer/KvdWriter.h"

namespace {

namespace writer = kvdwriter;
using writer::Endian;

// Writes one small file, reads it through each of the per-simulation readers and compares the
// results, mostly bit by bit, with FrameAtIndex, which gives the frame of one entry. Simulation i
// has the time of entry i + 1, as entry 0 is the reference step, and shows the lowest entry from 1
// on with that time. Shown finds that entry by a plain scan, independent of the lookup under test.
// Content makes the values, the fixture writes and opens them, and FrameValues picks one body out
// of a frame. The last test writes a longer file to spread reading over threads.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
const std::vector<std::string> kPose = {"x", "y", "z", "e0", "e1", "e2", "e3"};

// The modes follow the seven pose fields, so e0 to e3 stay at places 3 to 6, where Content writes
// its rotations.
std::vector<std::string> Modal(std::vector<std::string> modes) {
    std::vector<std::string> components = kPose;
    components.insert(components.end(), modes.begin(), modes.end());
    return components;
}

// Times met twice (0.1, and -0 against the reference step's 0) and a NaN, which no lookup finds.
const std::vector<float> kTimes = {0.0f, 0.1f, 0.2f, 0.1f, kNan, 0.5f, -0.0f, 0.7f, 0.2f, 0.9f};

writer::FileContent Content(Endian endian, const std::vector<float>& times = kTimes) {
    writer::FileContent content;
    content.endian = endian;
    content.blocks = {
        {-10000, "Rigid Parts", kPose, {{"A", 1}, {"B", 1}, {"C", 2}}},
        {0, "Marker Force", {"fx", "fy", "fz", "tx", "ty", "tz"}, {{"J1", 100}, {"J2", 101}}},
        // The second body of id 7 has modes of its own, which the modal queries never answer.
        {-9000, "Flex A", Modal({"q/1", "q/2"}), {{"F", 7}, {"node", 8}}},
        {-9000, "Flex B", Modal({"q/3"}), {{"G", 7}}},
        // A block whose pose fields are out of order and partly missing: e0 defaults to 0.
        {-8000, "Odd", {"q/4", "e3", "z", "y", "x", "e1", "e2"}, {{"H", 9}}},
    };
    // One step holds 21 + 12 + 18 + 8 + 7 = 66 values over the five blocks.
    const std::size_t values = writer::ValueCount(content.blocks);
    for (std::size_t k = 0; k < times.size(); ++k) {
        writer::StepContent step{times[k], {}};
        for (std::size_t i = 0; i < values; ++i) {
            // The second term reaches at most 65 * 0.125 = 8.125, less than the 10 between steps,
            // so each filler value occurs once in the file and a read from a wrong step or place
            // shows. Eighths are exact in a float at this size.
            step.values.push_back(static_cast<float>(k) * 10.0f + static_cast<float>(i) * 0.125f);
        }
        content.steps.push_back(std::move(step));
    }
    // Unit Euler parameters for the members whose e0..e3 follow x y z, turning from step to step.
    for (std::size_t k = 0; k < times.size(); ++k) {
        std::vector<float>& v = content.steps[k].values;
        // Index of the current member's first value within the step. The loop header moves it on,
        // so the continue below still passes over the skipped member's values.
        std::size_t at = 0;
        for (const writer::BlockContent& block : content.blocks) {
            for (std::size_t m = 0; m < block.members.size(); ++m, at += block.components.size()) {
                // Leaves out the marker forces, which begin with fx, and the block that begins
                // with q/4; both keep their filler values.
                if (block.components[0] != "x") {
                    continue;
                }
                // The place in the step enters the angle, so members differ from each other: the
                // second rigid part has m = 1 and at = 7, which at step 2 gives 0.5 * (0.8 + 2.4)
                // = 1.6.
                const double half = 0.5 * (0.4 * static_cast<double>(k) + static_cast<double>(m + at) * 0.3);
                // A unit axis: 0.2304 + 0.36 + 0.4096 = 1, so cosine and scaled sines together
                // have length 1 up to rounding.
                const double axis[3] = {0.48, -0.6, 0.64};
                v[at + 3] = static_cast<float>(std::cos(half));
                for (int c = 0; c < 3; ++c) {
                    v[at + 4 + c] = static_cast<float>(std::sin(half) * axis[c]);
                }
            }
        }
    }
    return content;
}

// The lowest entry after the reference step with the time, by a scan.
std::size_t Shown(const kvd::KvdFile& file, std::size_t simulation) {
    const float time = file.timeSteps[simulation + 1].time;
    // Starts at 1 so that the reference step is never the answer: -0 equals its time 0, yet must
    // find entry 6.
    for (std::size_t e = 1; e < file.timeSteps.size(); ++e) {
        if (file.timeSteps[e].time == time) {
            return e;
        }
    }
    // One past the last entry means none. A NaN ends here, since it does not equal even itself.
    return file.timeSteps.size();
}

// Unlike ==, this tells -0 from 0 and accepts a NaN that was passed on unchanged.
bool SameBits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

class SimulationReads : public ::testing::TestWithParam<Endian> {
protected:
    SimulationReads() : written(writer::Build(Content(GetParam()))), file(written.Path(), false) {}

    // The frame reader's values of body at entry.
    kvd::MemberValues FrameValues(std::size_t entry, const kvd::HostBody& body) {
        const kvd::FrameRecord* frame = file.FrameAtIndex(entry);
        // The frame's blocks are indexed by the plan's decoded number, not by the plan's own block
        // index. The result is a copy and does not depend on the frame staying as it is.
        return frame->blocks[file.Plan().blocks[body.block].decoded].members[body.member];
    }

    // Declared before the file because members are built in this order, and opening needs the path
    // of the written file.
    writer::TempFile written;
    kvd::KvdFile file;
};

TEST_P(SimulationReads, EachSimulationShowsTheLowestEntryWithItsTime) {
    ASSERT_TRUE(file.valid);
    const std::size_t none = file.timeSteps.size();
    // Simulation 2 has the second 0.1 and goes back to entry 1, simulation 7 the second 0.2 and
    // goes back to entry 2. Simulation 3 is the NaN.
    const std::vector<std::size_t> expected = {1, 2, 1, none, 5, 6, 7, 2, 9};
    ASSERT_EQ(file.timeSteps.size() - 1, expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(kvd::SimulationEntry(file, i), expected[i]) << i;
        EXPECT_EQ(kvd::SimulationEntry(file, i), Shown(file, i)) << i;
    }
}

TEST_P(SimulationReads, AbsolutePosesAreTheDecodedValuesOfTheStepShown) {
    ASSERT_TRUE(file.valid);
    const kvdtool::BodyList list(file.Plan());
    const std::size_t count = file.timeSteps.size() - 1;
    kvdtool::AbsolutePoses poses(file);
    // Handed to each Read again, so a call has to replace what the one before left, including the
    // poses at a simulation that is not found.
    std::vector<kvdtool::SimulationPoses> read;
    // All simulations at once, and pieces of three from an odd start, as export's workers read them.
    for (const std::size_t piece : {count, std::size_t{3}}) {
        // With nine simulations, pieces of three from 1 cover 1 to 3, 4 to 6 and 7 to 8, so the
        // last one is short.
        for (std::size_t first = piece == 3 ? 1 : 0; first < count; first += piece) {
            const std::size_t n = std::min(piece, count - first);
            poses.Read(list.All(), first, n, read);
            ASSERT_EQ(read.size(), n);
            for (std::size_t i = 0; i < n; ++i) {
                const kvdtool::SimulationPoses& simulation = read[i];
                const std::size_t entry = Shown(file, first + i);
                EXPECT_EQ(simulation.index, first + i);
                // The time is the simulation's own, checked even where no entry is found, as for
                // the NaN.
                EXPECT_TRUE(SameBits(simulation.time, file.timeSteps[first + i + 1].time));
                ASSERT_EQ(simulation.found, entry < file.timeSteps.size()) << first + i;
                if (!simulation.found) {
                    EXPECT_TRUE(simulation.poses.empty() && simulation.values.empty());
                    continue;
                }
                ASSERT_EQ(simulation.poses.size(), list.Size());
                for (std::size_t b = 0; b < list.Size(); ++b) {
                    const kvd::MemberValues expected = FrameValues(entry, list.At(b));
                    const kvdtool::AbsolutePose& pose = simulation.poses[b];
                    const float fields[] = {expected.x,  expected.y,  expected.z, expected.e0,
                                            expected.e1, expected.e2, expected.e3};
                    const float got[] = {pose.position[0],   pose.position[1],   pose.position[2],  pose.parameters[0],
                                         pose.parameters[1], pose.parameters[2], pose.parameters[3]};
                    for (int f = 0; f < 7; ++f) {
                        EXPECT_TRUE(SameBits(got[f], fields[f])) << "simulation " << first + i << " body " << b;
                    }
                    EXPECT_EQ(simulation.values[b].modalIndices, expected.modalIndices);
                    // Stops the test on a wrong size, as the loop below indexes both lists by the
                    // expected one.
                    ASSERT_EQ(simulation.values[b].modalValues.size(), expected.modalValues.size());
                    for (std::size_t q = 0; q < expected.modalValues.size(); ++q) {
                        EXPECT_TRUE(SameBits(simulation.values[b].modalValues[q], expected.modalValues[q]));
                    }
                }
            }
        }
    }
}

TEST_P(SimulationReads, AbsoluteAnglesAreTheOrientationOfTheEulerParameters) {
    ASSERT_TRUE(file.valid);
    const kvdtool::BodyList list(file.Plan());
    kvdtool::AbsolutePoses poses(file);
    std::vector<kvdtool::SimulationPoses> read;
    poses.Read(list.All(), 0, file.timeSteps.size() - 1, read);
    int compared = 0;
    for (const kvdtool::SimulationPoses& simulation : read) {
        for (std::size_t b = 0; b < simulation.poses.size(); ++b) {
            const kvdtool::AbsolutePose& pose = simulation.poses[b];
            if (list.At(b).block == 4) {
                continue;  // no unit rotation there
            }
            // Compares matrices and not angles, because different angles can give one orientation:
            // at a middle angle of 0 only the sum of the other two counts.
            const kvdfixture::Rotation fromAngles = kvdfixture::RotationOfAngles(pose.angles);
            const kvdfixture::Rotation fromParameters = kvdfixture::RotationOfEulerParameters(
                pose.parameters[0], pose.parameters[1], pose.parameters[2], pose.parameters[3]);
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) {
                    EXPECT_NEAR(fromAngles[r][c], fromParameters[r][c], 2e-6) << simulation.index << " " << b;
                }
            }
            // The matrices alone would not notice a middle angle outside 0 to pi, as another
            // choice of angles can give the same rotation.
            EXPECT_GE(pose.angles[1], 0.0f);
            EXPECT_LE(pose.angles[1], std::numbers::pi_v<float>);
            ++compared;
        }
    }
    // Guards against passing with nothing compared. Eight of the nine simulations are found, so
    // the three rigid parts alone make 24.
    EXPECT_GT(compared, 20);
}

TEST(AbsolutePoseOf, TakesTheWorldFrameAsItsReference) {
    kvd::MemberValues values;
    values.x = -0.0f;
    values.y = kNan;
    values.z = 3.0f;
    values.e0 = 1.0f;
    const kvdtool::AbsolutePose rest = kvdtool::AbsolutePoseOf(values);
    // The position passes through untouched, so the sign of zero and the NaN must survive.
    EXPECT_TRUE(SameBits(rest.position[0], -0.0f));
    EXPECT_TRUE(std::isnan(rest.position[1]));
    EXPECT_EQ(rest.position[2], 3.0f);
    // With a middle angle of 0 the first and third turn about the same axis, so only their sum is
    // fixed.
    EXPECT_EQ(rest.angles[0] + rest.angles[2], 0.0f);
    EXPECT_EQ(rest.angles[1], 0.0f);
    // A quarter turn about x: the middle angle alone.
    values.e0 = std::sqrt(0.5f);
    // Euler parameters hold the half angle: the cosine and sine of 45 degrees are both the root of
    // 0.5, which makes a turn of 90.
    values.e1 = std::sqrt(0.5f);
    const kvdtool::AbsolutePose turned = kvdtool::AbsolutePoseOf(values);
    EXPECT_NEAR(turned.angles[1], std::numbers::pi / 2, 1e-6);
    EXPECT_NEAR(turned.angles[0], 0.0, 1e-6);
    EXPECT_NEAR(turned.angles[2], 0.0, 1e-6);
    // Parameters far from a rotation: the host's rule refuses them and gives 0.
    values.e0 = 3.0f;
    // e1 is still the root of 0.5, so the squares add up to 9.5 where a rotation has 1.
    const kvdtool::AbsolutePose refused = kvdtool::AbsolutePoseOf(values);
    EXPECT_EQ(refused.angles[0], 0.0f);
    EXPECT_EQ(refused.angles[1], 0.0f);
    EXPECT_EQ(refused.angles[2], 0.0f);
    // Only the angles are set to 0; the parameters are still handed out as given.
    EXPECT_EQ(refused.parameters[0], 3.0f);
}

TEST_P(SimulationReads, MarkerForcesAreTheFramesOfTheStepShown) {
    ASSERT_TRUE(file.valid);
    const std::size_t count = file.timeSteps.size() - 1;
    kvdtool::MarkerForces forces(file);
    // One walk of nine, nine walks of one, and walks of four, four and one.
    for (const std::size_t piece : {count, std::size_t{1}, std::size_t{4}}) {
        std::vector<std::size_t> visited;
        for (std::size_t first = 0; first < count; first += piece) {
            forces.Walk(first, std::min(piece, count - first),
                        [&](std::size_t simulation, float time, const kvd::FrameRecord* frame) {
                            visited.push_back(simulation);
                            EXPECT_TRUE(SameBits(time, file.timeSteps[simulation + 1].time));
                            const std::size_t entry = Shown(file, simulation);
                            // A failed ASSERT leaves only this callback, not the test, and so
                            // keeps the null frame from being used below.
                            ASSERT_EQ(frame != nullptr, entry < file.timeSteps.size()) << simulation;
                            if (frame == nullptr) {
                                return;
                            }
                            // Step numbers count from 1 and entries from 0.
                            EXPECT_EQ(frame->stepNumber, static_cast<std::int32_t>(entry + 1)) << simulation;
                            // Copied before FrameAtIndex is called on the same file, so the
                            // comparison does not depend on this frame staying unchanged through
                            // that call.
                            const std::vector<kvd::Float3> copied = frame->forces;
                            const std::vector<kvd::Float3> moments = frame->moments;
                            const kvd::FrameRecord* expected = file.FrameAtIndex(entry);
                            ASSERT_EQ(copied.size(), 2u);
                            for (std::size_t m = 0; m < copied.size(); ++m) {
                                EXPECT_TRUE(SameBits(copied[m].x, expected->forces[m].x));
                                EXPECT_TRUE(SameBits(copied[m].z, expected->forces[m].z));
                                EXPECT_TRUE(SameBits(moments[m].y, expected->moments[m].y));
                            }
                        });
        }
        std::vector<std::size_t> all(count);
        for (std::size_t i = 0; i < count; ++i) {
            all[i] = i;
        }
        // Simulations come once each and in rising order across the pieces, the one without a
        // frame included.
        EXPECT_EQ(visited, all);
    }
}

TEST_P(SimulationReads, ABodyWhoseIdAnEarlierOneHasGetsTheEarliersModes) {
    ASSERT_TRUE(file.valid);
    const kvdtool::BodyList list(file.Plan());
    const std::size_t first = *list.Find(true, 7);
    // The last argument skips one match and so finds the second flexible body of id 7. Both
    // results are used unchecked, which relies on Content having two.
    const std::size_t second = *list.Find(true, 7, 1);
    const kvd::HostBody asked[] = {list.At(second)};
    EXPECT_EQ(kvd::ModesSource(file.Plan(), list.At(second)).block, list.At(first).block);
    // A body with no earlier one of its id is its own source.
    EXPECT_EQ(kvd::ModesSource(file.Plan(), list.At(first)).block, list.At(first).block);
    kvd::HostHistory history(file);
    std::vector<kvd::SimulationRecords> read;
    history.Read(asked, 0, file.timeSteps.size() - 1, read);
    for (const kvd::SimulationRecords& simulation : read) {
        if (!simulation.found) {
            continue;
        }
        // Index 0 because one body was asked for.
        const kvd::MemberValues* modes = simulation.modes[0];
        ASSERT_NE(modes, nullptr);
        const kvd::MemberValues expected = FrameValues(Shown(file, simulation.index), list.At(first));
        EXPECT_EQ(modes->modalIndices, expected.modalIndices);
        // The size already tells the bodies apart: the earlier one has q/1 and q/2, the later one
        // only q/3.
        ASSERT_EQ(modes->modalValues.size(), 2u);
        EXPECT_TRUE(SameBits(modes->modalValues[1], expected.modalValues[1]));
    }
}

// Windows of bodies over runs of simulations, read in pieces on several threads, hold what the data sets hand
// the host one simulation at a time; a run long enough for many pieces, its times repeating and NaN.
TEST_P(SimulationReads, WindowsOnThreadsAreWhatTheDataSetsHandOver) {
    std::vector<float> times;
    for (std::size_t k = 0; k < 400; ++k) {
        // Steps 5, 102, 199, 296 and 393 are NaN. Steps 7, 57, 107 and so on repeat the time of
        // step 1, so their simulations show entry 1, far from their own place in the file.
        times.push_back(k % 97 == 5 ? kNan : k % 50 == 7 ? 0.01f : 0.01f * static_cast<float>(k));
    }
    const writer::TempFile longer(writer::Build(Content(GetParam(), times)));
    kvd::KvdFile kvd(longer.Path(), false);
    ASSERT_TRUE(kvd.valid);
    const kvdtool::BodyList list(kvd.Plan());
    const std::vector<std::size_t> sources = kvdtool::ModeSources(list);
    const std::size_t width = list.Size();
    std::vector<std::size_t> every(width);
    for (std::size_t b = 0; b < width; ++b) {
        every[b] = b;
    }
    // Out of order and with gaps, so the columns have to follow the request and not the list.
    const std::vector<std::size_t> some = {width - 1, 0, 2};
    for (const unsigned workers : {1u, 4u}) {
        // 400 steps leave 399 simulations after the reference step. The second window covers 37 to
        // 336, so its row 0 is not simulation 0.
        for (const auto& [bodies, first, count] : {std::tuple{every, std::size_t{0}, std::size_t{399}},
                                                   std::tuple{some, std::size_t{37}, std::size_t{300}}}) {
            std::vector<float> translation(count * bodies.size() * 3);
            std::vector<float> rotation(translation.size());
            std::vector<std::vector<float>> modes;
            std::vector<float*> modeRows;
            for (const std::size_t source : sources) {
                // One array for each source, with a row of its modes for each simulation,
                // whichever bodies the window asks for.
                modes.emplace_back(count * kvdtool::HostModeNumbers(kvd.Plan(), list.At(source)).size());
            }
            for (std::vector<float>& rows : modes) {
                modeRows.push_back(rows.data());
            }
            kvdtool::ReadHostWindow(kvd, list, {bodies, first, count}, translation.data(), rotation.data(), sources,
                                    modeRows, workers);
            kvdtool::SimulationValues values;
            for (std::size_t i = 0; i < count; ++i) {
                kvdtool::ReadSimulation(kvd, first + i, values);
                // A simulation without an entry comes back with no bodies, so the count tells
                // whether it was found. The values object is reused, so nothing of the simulation
                // before may remain in it.
                const bool found = values.bodies.size() == width;
                for (std::size_t b = 0; b < bodies.size(); ++b) {
                    for (int c = 0; c < 3; ++c) {
                        // Rows are simulations, then bodies, then three components: with three
                        // bodies, row 2 and body 1 start at 3 * (2 * 3 + 1) = 21.
                        const float t = translation[3 * (i * bodies.size() + b) + c];
                        const float r = rotation[3 * (i * bodies.size() + b) + c];
                        if (!found) {
                            EXPECT_TRUE(std::isnan(t) && std::isnan(r)) << first + i;
                            continue;
                        }
                        // b is the column in the window and bodies[b] the place in the list: in
                        // the second window column 0 is the last body.
                        EXPECT_TRUE(SameBits(t, values.bodies[bodies[b]].translation[c])) << first + i << " " << b;
                        EXPECT_TRUE(SameBits(r, values.bodies[bodies[b]].angles[c])) << first + i << " " << b;
                    }
                }
                for (std::size_t k = 0; k < sources.size(); ++k) {
                    // Gets the modes in a row back from the array's size, which was the row count
                    // times that number.
                    const std::size_t m = modes[k].size() / count;
                    for (std::size_t j = 0; j < m; ++j) {
                        const float got = modes[k][i * m + j];
                        // A simulation no step has the time of has no bodies to compare with: its row is NaN.
                        EXPECT_TRUE(found ? SameBits(got, values.bodies[sources[k]].modalValues[j]) : std::isnan(got))
                            << first + i;
                    }
                }
            }
        }
    }
}

// Runs the TEST_P tests once for each byte order. The function names the runs, which would
// otherwise carry the numbers 0 and 1.
INSTANTIATE_TEST_SUITE_P(BothByteOrders, SimulationReads, ::testing::Values(Endian::Little, Endian::Big),
                         [](const ::testing::TestParamInfo<Endian>& info) {
                             return info.param == Endian::Little ? "Little" : "Big";
                         });

}  // namespace
