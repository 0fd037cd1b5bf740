// Data sets with the reader's code linked in: times that match no step, the factory's classes, and
// an animated mechanism's file reads and allocations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "datasets/KvdTransientFlexDisplacementDataset.h"
#include "datasets/KvdTransientForceMomentDataset.h"
#include "datasets/KvdTransientRigidDisplacementDataset.h"
#include "entry/ReaderEntry.h"
#include "model/KvdResult.h"
#include "model/KvdTransientSimulation.h"
#include "rxDataType.h"
#include "rxOrientationDataSet.h"
#include "rxSubcase.h"
#include "rxVector3DataSet.h"
#include "tests/datasets/DataSetFixtures.h"
#include "tools/writer/KvdWriter.h"

namespace {

using datasetfixture::At;
using datasetfixture::BodyPose;
using datasetfixture::CountingAllocator;
using datasetfixture::PoseAndModes;
using datasetfixture::PoseComponents;
using datasetfixture::Turned;
using datasetfixture::Values;
using kvdwriter::Endian;
using kvdwriter::FileContent;
using kvdwriter::TempFile;

// Builds small result files in memory, opens each through the reader's entry in both byte orders,
// and checks which data sets, records and modal coordinates come back and how many stream reads
// they cost. A test takes a simulation from the subcase, asks it for a data set and triggers the
// read with BaseDataRead; WithDataSet releases the set afterwards. Decoded steps are kept in slots
// on the open file, shared by its simulations, so read counts depend on what was requested earlier
// from the same opened result.
const std::vector<std::string> kMarkerForceComponents = {"fx", "fy", "fz", "tx", "ty", "tz"};

// A result opened through the reader's entry.
class OpenedResult : public datasetfixture::OpenedResult {
public:
    explicit OpenedResult(const FileContent& content) : datasetfixture::OpenedResult(content, kvd::OpenResultFile) {}

    // Needs a non-null subcase with at least one data type, so tests assert on Subcase() before
    // they call this.
    rxDataType* Displacement() const { return Subcase()->GetDataTypes().front(); }
    // The cast is unchecked and holds because the constructor opens the result with
    // kvd::OpenResultFile.
    kvd::KvdFile& File() const { return static_cast<kvd::KvdResult*>(Result())->File(); }
    // The counter is cumulative and includes the reads made while opening, so tests take a value
    // beforehand and compare differences.
    std::uint64_t ReadCalls() const { return File().stream.ReadCalls(); }
};

// Asks the simulation for a data set as the host does and hands it to check before releasing it.
template <typename Check>
void WithDataSet(rxSimulation& simulation, rxDataType* type, const char* pool, Check check) {
    rxDataSet* set = simulation.GetDataSet(type, pool);
    // A null set is passed on too, so each check has to test for it. A failed ASSERT inside the
    // callback returns from the callback only, and the release below still runs.
    check(set);
    if (set != nullptr) {
        // Zero means this was the last reference: neither the simulation nor the check has kept
        // one.
        EXPECT_EQ(set->Release(), 0);
    }
}

std::string EndianName(const ::testing::TestParamInfo<Endian>& info) {
    return info.param == Endian::Little ? "Little" : "Big";
}

class InProcessTest : public ::testing::TestWithParam<Endian> {};

// ---- A simulation whose time matches no step

TEST_P(InProcessTest, SimulationWhoseTimeMatchesNoStepReadsNothing) {
    FileContent content;
    content.endian = GetParam();
    content.blocks = {{-10000, "Parts", PoseComponents(), {{"P", 1}}},
                      {-9000, "Modal", PoseAndModes({"q/1"}), {{"F", 10}}},
                      {7, "Marker Force", kMarkerForceComponents, {{"M", 3}}}};
    // The steps carry no explicit values because the test looks only at whether reads succeed and
    // whether records appear.
    content.steps = {{0.0f, {}}, {0.5f, {}}, {1.0f, {}}};
    OpenedResult opened(content);
    rxSubcase* subcase = opened.Subcase();
    ASSERT_NE(subcase, nullptr);
    rxDataType forces("Forces", rxDataType::BindingEntity, -1);
    rxDataType moments("Moments", rxDataType::BindingEntity, -1);
    struct Request {
        rxDataType* type;
        const char* pool;
    };
    const Request requests[] = {{opened.Displacement(), "Rigid Parts"},
                                {opened.Displacement(), "Flexible Parts"},
                                {&forces, ""},
                                {&moments, ""}};

    // A simulation of the file's own reads every request, so a false below is the time's doing.
    for (const Request& request : requests) {
        // Simulation 0 shows entry 1, at time 0.5. These reads also leave the reference step
        // decoded in the file's slots, so the later case at time 0.0 must fail even though that
        // step is already in memory.
        WithDataSet(*subcase->GetSimulation(0), request.type, request.pool, [](rxDataSet* set) {
            ASSERT_NE(set, nullptr);
            EXPECT_TRUE(set->BaseDataRead());
        });
    }

    struct Case {
        const char* what;
        float time;
    };
    // Entry 0 is the reference step: its time is never a simulation's.
    const Case cases[] = {
        {"between two steps", 0.25f},
        {"the reference step's time", 0.0f},
        {"after the last step", 5.0f},
        {"NaN", std::numeric_limits<float>::quiet_NaN()},
    };
    // With entries at 0, 0.5 and 1, the time 0.25 lies exactly midway and 5.0 lies past the end,
    // so picking the nearest entry would wrongly succeed. NaN compares false with every time,
    // including itself.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built directly, since the subcase offers simulations only for the file's own times. The
        // test owns this reference and gives it up at the end of the loop body.
        auto* simulation = new kvd::KvdTransientSimulation(subcase, c.time, "odd");
        ASSERT_NE(simulation, nullptr);
        for (const Request& request : requests) {
            SCOPED_TRACE(request.type->GetName() + " / " + request.pool);
            WithDataSet(*simulation, request.type, request.pool, [](rxDataSet* set) {
                ASSERT_NE(set, nullptr);
                // An unmatched time does not stop the factory from making the set; the failure
                // shows only when the base data is read.
                EXPECT_FALSE(set->BaseDataRead());
                EXPECT_EQ(set->GetEntityIDCalls(), 0);
                // The same check serves both kinds of set: displacements match this cast, forces
                // and moments the one below, and a cast that does not match skips its block.
                if (const auto* orientations = dynamic_cast<rxOrientationDataSet*>(set)) {
                    EXPECT_TRUE(orientations->GetRecords().empty());
                }
                if (const auto* vectors = dynamic_cast<rxVector3DataSet*>(set)) {
                    EXPECT_TRUE(vectors->GetRecords().empty());
                }
            });
        }
        // Sentinels show that a failed call leaves the caller's vectors alone, neither cleared nor
        // partly filled. Body 10 exists in the file, so only the time can make these calls fail.
        std::vector<float> values = {42.0f};
        std::vector<std::int64_t> indices = {-42};
        EXPECT_FALSE(simulation->GetModalValues(10, values));
        EXPECT_FALSE(simulation->GetModalIndices(10, indices));
        EXPECT_EQ(values, std::vector<float>{42.0f});
        EXPECT_EQ(indices, std::vector<std::int64_t>{-42});
        EXPECT_EQ(simulation->Release(), 0);
    }
}

// ---- The factory's classes

TEST_P(InProcessTest, FactoryMakesTheDataSetOfEachName) {
    enum Made { Rigid, Flexible, ForceMoment };
    struct Case {
        const char* type;
        const char* pool;
        Made made;
        // Compared only for ForceMoment cases, where forces expect 0 and moments 1; the zeros in
        // the displacement rows are not checked.
        std::int32_t vectorKind;
    };
    // Type and pool names are matched without regard to case. The pool chooses between the two
    // displacement classes but has no say for forces and moments: "FORCES" with "Rigid Parts"
    // still gives the force class.
    const Case cases[] = {
        {"dIsPlAcEmEnt", "rigid PARTS", Rigid, 0},
        {"Displacement", "Flexible Parts", Flexible, 0},
        {"Forces", "", ForceMoment, 0},
        {"FORCES", "Rigid Parts", ForceMoment, 0},
        {"Moments", "", ForceMoment, 1},
        {"mOmEnTs", "Markers", ForceMoment, 1},
    };
    FileContent content;
    content.endian = GetParam();
    // The file has no flexible body and no marker force, yet each of those sets must be made, so
    // the class follows from the names alone and not from the blocks present.
    content.blocks = {{-10000, "Parts", PoseComponents(), {{"P", 1}}}};
    content.steps = {{0.0f, {}}, {1.0f, {}}};
    OpenedResult opened(content);
    ASSERT_NE(opened.Subcase(), nullptr);
    rxSimulation* simulation = opened.Subcase()->GetSimulation(0);
    ASSERT_NE(simulation, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " / " + c.pool);
        rxDataType type(c.type, rxDataType::BindingEntity, -1);
        WithDataSet(*simulation, &type, c.pool, [&](rxDataSet* set) {
            ASSERT_NE(set, nullptr);
            // The set holds the caller's own pointer, so the type must outlive it; here
            // WithDataSet releases the set before `type` leaves scope. The pool name comes back in
            // the caller's spelling, such as "rigid PARTS".
            EXPECT_EQ(set->GetDataType(), &type);
            EXPECT_EQ(set->GetPoolName(), c.pool);
            switch (c.made) {
                case Rigid:
                    EXPECT_NE(dynamic_cast<kvd::KvdTransientRigidDisplacementDataset*>(set), nullptr);
                    break;
                case Flexible:
                    EXPECT_NE(dynamic_cast<kvd::KvdTransientFlexDisplacementDataset*>(set), nullptr);
                    break;
                case ForceMoment: {
                    const auto* vectors = dynamic_cast<kvd::KvdTransientForceMomentDataset*>(set);
                    ASSERT_NE(vectors, nullptr);
                    EXPECT_EQ(vectors->vectorKind, c.vectorKind);
                    break;
                }
            }
        });
    }
    // Without a type there is nothing to choose a class by, so the answer is null.
    EXPECT_EQ(simulation->ReadDataSet(nullptr, "Rigid Parts"), nullptr);
}

// ---- What each request reads

TEST_P(InProcessTest, EachRequestReadsOnlyTheStepsItNeeds) {
    enum Kind { Rigid, Flexible, Forces, Moments, ModalValues, ModalIndices };
    struct Case {
        const char* what;
        Kind kind;
        bool readsReference;
    };
    // Displacements read the current step, then the reference step; forces, moments and modal
    // coordinates need the current step only.
    const Case cases[] = {
        {"rigid parts", Rigid, true}, {"flexible parts", Flexible, true},   {"forces", Forces, false},
        {"moments", Moments, false},  {"modal values", ModalValues, false}, {"modal indices", ModalIndices, false},
    };
    FileContent content;
    content.endian = GetParam();
    content.blocks = {{-10000, "Parts", PoseComponents(), {{"P", 1}}},
                      {-9000, "Modal", PoseAndModes({"q/1"}), {{"F", 10}}},
                      {7, "Marker Force", kMarkerForceComponents, {{"M", 3}}}};
    content.steps = {{0.0f, {}}, {0.5f, {}}, {1.0f, {}}};
    rxDataType forces("Forces", rxDataType::BindingEntity, -1);
    rxDataType moments("Moments", rxDataType::BindingEntity, -1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case opens the file afresh so that its slots start empty. With a shared result, the
        // flexible case would find both steps already decoded by the rigid case and read nothing.
        OpenedResult opened(content);
        ASSERT_NE(opened.Subcase(), nullptr);
        auto* simulation = dynamic_cast<FlxInterfaceSimulation*>(opened.Subcase()->GetSimulation(1));
        ASSERT_NE(simulation, nullptr);
        // Taken after the simulation is fetched, so the reads of opening the file stay out of the
        // difference.
        const std::uint64_t before = opened.ReadCalls();
        std::vector<float> values;
        std::vector<std::int64_t> indices;
        const auto answered = [](rxDataSet* set) {
            ASSERT_NE(set, nullptr);
            EXPECT_TRUE(set->BaseDataRead());
        };
        switch (c.kind) {
            case Rigid:
                WithDataSet(*simulation, opened.Displacement(), "Rigid Parts", answered);
                break;
            case Flexible:
                WithDataSet(*simulation, opened.Displacement(), "Flexible Parts", answered);
                break;
            case Forces:
                WithDataSet(*simulation, &forces, "", answered);
                break;
            case Moments:
                WithDataSet(*simulation, &moments, "", answered);
                break;
            case ModalValues:
                EXPECT_TRUE(simulation->GetModalValues(10, values));
                break;
            case ModalIndices:
                EXPECT_TRUE(simulation->GetModalIndices(10, indices));
                break;
        }
        EXPECT_EQ(opened.ReadCalls() - before, c.readsReference ? 2u : 1u);
        const kvd::KvdFile& file = opened.File();
        // Simulation 1 shows entry 2, whose step number is 3; the reference step's is 1.
        EXPECT_EQ(file.frameSlots[0].stepNumber, 3);
        // A stamp of zero marks a slot that was never filled, and a larger stamp a later fill. The
        // current step goes into slot 0 first and the reference into slot 1 after it, hence the
        // greater stamp checked below.
        EXPECT_NE(file.slotStamps[0], 0u);
        if (c.readsReference) {
            EXPECT_EQ(file.frameSlots[1].stepNumber, 1);
            EXPECT_GT(file.slotStamps[1], file.slotStamps[0]);
        } else {
            EXPECT_EQ(file.slotStamps[1], 0u);
        }
    }
}

// ---- An animated mechanism

// A crank turning about z and a slider, both rigid; a coupler and a spring, both flexible.
struct Mechanism {
    static constexpr int kSteps = 6;
    static constexpr float kTurnRate = 2.0f;

    static float Time(int step) { return 0.1f * static_cast<float>(step); }
    // The last step is at 0.5, so the crank turns at most 1 radian. That stays below half a turn,
    // and the angle read back can be compared directly without wrapping.
    static BodyPose Crank(int step) { return Turned(1, 0, 0, kTurnRate * Time(step), 0, 0, 1); }
    // Quarter steps are exact in binary floating point: step 3 gives 2.75, a displacement of
    // exactly 0.75, which allows the test to compare without a tolerance.
    static BodyPose Slider(int step) { return At(2.0f + 0.25f * static_cast<float>(step), 0.5f, 0); }
    static BodyPose Coupler(int step) {
        // The axis (0.6, 0, 0.8) has unit length, as Turned requires, and lies along no coordinate
        // axis, so the rotation mixes components.
        return Turned(1.5f + 0.1f * static_cast<float>(step), 0.2f, 0, -0.3f * Time(step), 0.6f, 0, 0.8f);
    }
    static BodyPose Spring(int step) {
        return Turned(3, 0.5f * static_cast<float>(step), 1, 0.05f * static_cast<float>(step), 1, 0, 0);
    }
    static std::vector<float> CouplerModes(int step) {
        return {0.01f * static_cast<float>(step), -0.5f * static_cast<float>(step)};
    }
    static float SpringMode(int step) { return 3.0f + static_cast<float>(step); }

    static FileContent File(Endian endian) {
        FileContent content;
        content.endian = endian;
        // Joints and Marker Force stand between the two flexible bodies, so finding the spring
        // means skipping blocks of other widths: 14 + 18 + 2 + 6 = 40 values come before it in
        // each step.
        content.blocks = {{-10000, "Parts", PoseComponents(), {{"Crank", 1}, {"Slider", 2}}},
                          {-9000, "Coupler", PoseAndModes({"q/1", "q/2"}), {{"CouplerRoot", 10}, {"CouplerEnd", 11}}},
                          {12, "Joints", {"f"}, {{"J1", 70}, {"J2", 71}}},
                          {7, "Marker Force", kMarkerForceComponents, {{"M", 80}}},
                          {-8000, "Spring", PoseAndModes({"q/4"}), {{"SpringRoot", 20}}}};
        for (int step = 0; step < kSteps; ++step) {
            const std::vector<float> modes = CouplerModes(step);
            Values values;
            values.Pose(Crank(step)).Pose(Slider(step));
            // The pieces must follow the order of the blocks and their members. CouplerEnd is
            // filled with nines: a body is represented by its first member, so a nine in a result
            // would reveal that the wrong member was read.
            values.Pose(Coupler(step)).Add({modes[0], modes[1]}).Pose(At(9, 9, 9)).Add({9, 9});
            values.Add({1, 2}).Add({1, 2, 3, 4, 5, 6});
            values.Pose(Spring(step)).Add({SpringMode(step)});
            content.steps.push_back({Time(step), values});
        }
        return content;
    }
};

TEST_P(InProcessTest, AnimatingAMechanismReadsEveryStepOnceAndLeavesNothingBehind) {
    OpenedResult opened(Mechanism::File(GetParam()));
    rxSubcase* subcase = opened.Subcase();
    ASSERT_NE(subcase, nullptr);
    // Entry 0 is the reference and gets no simulation, so six steps make five simulations.
    ASSERT_EQ(subcase->GetNumSimulations(), Mechanism::kSteps - 1);
    rxDataType* displacement = opened.Displacement();
    const std::uint64_t readsAtOpen = opened.ReadCalls();

    for (int index = 0; index < Mechanism::kSteps - 1; ++index) {
        const int step = index + 1;
        SCOPED_TRACE("simulation " + std::to_string(index));
        // Taken before GetSimulation, so any read made while fetching the simulation counts
        // against this step's budget as well.
        const std::uint64_t readsBefore = opened.ReadCalls();
        rxSimulation* simulation = subcase->GetSimulation(index);
        ASSERT_NE(simulation, nullptr);

        WithDataSet(*simulation, displacement, "Rigid Parts", [&](rxDataSet* set) {
            const auto* rigid = dynamic_cast<rxOrientationDataSet*>(set);
            ASSERT_NE(rigid, nullptr);
            ASSERT_TRUE(set->BaseDataRead());
            const auto& records = rigid->GetRecords();
            ASSERT_EQ(records.size(), 2u);
            EXPECT_EQ(records[0].id, 1);
            EXPECT_EQ(records[1].id, 2);
            datasetfixture::ExpectMotion(records[0].value, Mechanism::Crank(0), Mechanism::Crank(step));
            EXPECT_NEAR(records[0].value.angles[2], Mechanism::kTurnRate * Mechanism::Time(step), 1e-5);
            // Exact equality works because the slider does not rotate: its translation is just the
            // difference of two exactly represented positions.
            EXPECT_EQ(records[1].value.translation[0], Mechanism::Slider(step).x - Mechanism::Slider(0).x);
        });
        WithDataSet(*simulation, displacement, "Flexible Parts", [&](rxDataSet* set) {
            const auto* flexible = dynamic_cast<rxOrientationDataSet*>(set);
            ASSERT_NE(flexible, nullptr);
            ASSERT_TRUE(set->BaseDataRead());
            const auto& records = flexible->GetRecords();
            ASSERT_EQ(records.size(), 2u);
            // One record per flexible body, under the ID of its first member: 10 for the coupler,
            // with 11 left out, and 20 for the spring.
            EXPECT_EQ(records[0].id, 10);
            EXPECT_EQ(records[1].id, 20);
            datasetfixture::ExpectMotion(records[0].value, Mechanism::Coupler(0), Mechanism::Coupler(step));
            datasetfixture::ExpectMotion(records[1].value, Mechanism::Spring(0), Mechanism::Spring(step));
        });
        auto* modal = dynamic_cast<FlxInterfaceSimulation*>(simulation);
        ASSERT_NE(modal, nullptr);
        std::vector<float> values;
        std::vector<std::int64_t> indices;
        ASSERT_TRUE(modal->GetModalValues(10, values));
        ASSERT_TRUE(modal->GetModalIndices(10, indices));
        EXPECT_EQ(values, Mechanism::CouplerModes(step));
        EXPECT_EQ(indices, (std::vector<std::int64_t>{1, 2}));
        // The vectors still hold the coupler's two entries, so the single-element comparisons also
        // show that a successful call replaces the contents instead of appending.
        ASSERT_TRUE(modal->GetModalValues(20, values));
        ASSERT_TRUE(modal->GetModalIndices(20, indices));
        EXPECT_EQ(values, std::vector<float>{Mechanism::SpringMode(step)});
        // The index comes from the component name "q/4", not from the mode's position in the
        // block, which would give 1.
        EXPECT_EQ(indices, std::vector<std::int64_t>{4});

        // The first simulation also brings in the reference step, which then stays cached.
        EXPECT_EQ(opened.ReadCalls() - readsBefore, index == 0 ? 2u : 1u);
    }
    // Two reads for the first simulation and one for each of the other four make six, the number
    // of steps in the file: no step is read twice, although each simulation serves six requests.
    EXPECT_EQ(opened.ReadCalls() - readsAtOpen, static_cast<std::uint64_t>(Mechanism::kSteps));
}

INSTANTIATE_TEST_SUITE_P(BothByteOrders, InProcessTest, ::testing::Values(Endian::Little, Endian::Big), EndianName);

}  // namespace
