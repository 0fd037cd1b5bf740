// The subcase's simulations as the host reaches them: one per time step after the first, with its time and label.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstdlib>

#include "FlxInterfaceSimulation.h"
#include "entry/ReaderEntry.h"
#include "rxResult.h"
#include "rxSimulation.h"
#include "rxSubcase.h"
#include "tests/fixture/CountingAllocator.h"
#include "tools/writer/KvdWriter.h"

namespace {

using kvdwriter::Endian;
using kvdwriter::FileContent;
using kvdwriter::TempFile;

using kvdfixture::CountingAllocator;

// Opens small result files through the host's entry point and checks the simulations that the
// subcase offers against a list of expected times and labels. Each test gives the times to write
// and what should be shown; one shared helper builds the file, walks from result to subcase to
// simulations, tries indices out of range, and then releases the result. A counting allocator is
// passed to the open, so the same pass also checks that nothing is made needlessly or left alive.
struct Shown {
    float sync;
    std::string label;
};

class SimulationTest : public ::testing::TestWithParam<Endian> {
protected:
    // Runs even when an ASSERT ended the test early, so the shared setting does not keep pointing
    // to an allocator that was local to the helper.
    void TearDown() override { rxObject::Allocator(nullptr); }

    // Opens a file whose index has these times, or stops short of the last one when the last record is
    // numbered wrong, and checks the simulations the subcase offers.
    void ExpectSimulations(const std::vector<float>& times, bool lastMisnumbered, const std::vector<Shown>& shown) {
        FileContent content;
        content.endian = GetParam();
        content.blocks = {{-10000, "Body", {"x", "y", "z"}, {{"P1", 7}}}};
        for (const float time : times) {
            content.steps.push_back({time, {}});
        }
        // The index stops at the first record whose number is not the expected one, so 0 drops the
        // last time; with a single time the index is empty.
        if (lastMisnumbered) {
            content.steps.back().stepNumber = 0;
        }
        const TempFile file(content);
        CountingAllocator allocator;
        rxResult* result = kvd::OpenResultFile(file.Path().c_str(), &allocator);
        ASSERT_NE(result, nullptr);
        rxSubcase* subcase = result->GetSubcase(0);
        ASSERT_NE(subcase, nullptr);
        const int count = static_cast<int>(shown.size());
        EXPECT_EQ(subcase->ReadNumSimulations(), count);
        ASSERT_EQ(subcase->GetNumSimulations(), count);
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(i);
            rxSimulation* simulation = subcase->GetSimulation(i);
            ASSERT_NE(simulation, nullptr);
            EXPECT_EQ(subcase->GetSimulation(i), simulation) << "made once, kept in the table";
            // Compares the bits, so the time must come through unrounded and even the sign of a
            // zero would count.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(simulation->GetSyncValue()),
                      std::bit_cast<std::uint32_t>(shown[static_cast<std::size_t>(i)].sync));
            EXPECT_STREQ(simulation->GetLabel(), shown[static_cast<std::size_t>(i)].label.c_str());
            EXPECT_EQ(simulation->GetSubcase(), subcase);
            EXPECT_EQ(simulation->GetResult(), result);
            EXPECT_NE(dynamic_cast<FlxInterfaceTransientSimulation*>(simulation), nullptr);
            EXPECT_EQ(simulation->ZeroQuery(), 0);
            EXPECT_TRUE(simulation->BooleanQuery());
            EXPECT_EQ(simulation->IntegerQuery(), 1);
        }
        // Taken after the loop, when the valid simulations already exist, so any rise comes from
        // the calls below.
        const int madeBefore = allocator.made;
        // Simulation i stands for time step i + 1, so INT_MAX also catches a bounds check that
        // adds 1 first and overflows. With no simulations, count makes index 0 one of the tries.
        for (const int outside : {-1, count, count + 1, INT_MIN, INT_MAX}) {
            EXPECT_EQ(subcase->ReadSimulation(outside), nullptr) << outside;
            EXPECT_EQ(subcase->GetSimulation(outside), nullptr) << outside;
        }
        EXPECT_EQ(allocator.made, madeBefore) << "an index out of range makes no simulation";
        // The test releases only the result; the subcase and simulations it fetched are borrowed
        // and must go with it.
        result->Release();
        EXPECT_EQ(allocator.live, 0) << "every simulation, the subcase and the result are released";
    }
};

TEST_P(SimulationTest, OnlyTheReferenceStepGivesNoSimulation) { ExpectSimulations({0.0f}, false, {}); }

// An empty index must give 0 simulations, not the -1 that entries minus one would make.
TEST_P(SimulationTest, EmptyIndexGivesNoSimulation) { ExpectSimulations({0.0f}, true, {}); }

TEST_P(SimulationTest, OneSimulationPerStepAfterTheFirst) {
    ExpectSimulations({0.0f, 0.01f, 0.02f}, false, {{0.01f, "Time = 0.010000"}, {0.02f, "Time = 0.020000"}});
    // The misnumbered 9.0 leaves three indexed steps, so the same two simulations appear as above.
    ExpectSimulations({0.0f, 0.01f, 0.02f, 9.0f}, true, {{0.01f, "Time = 0.010000"}, {0.02f, "Time = 0.020000"}});
}

TEST_P(SimulationTest, LabelsShowTheTimeWithSixDecimals) {
    // The times are out of order, and the simulations keep the order of the file. 1e30f prints as
    // the float's exact value, a label of 45 characters, which a short fixed buffer would cut.
    // 1e-7f is shown as zero, yet its sync value must still hold the real time.
    ExpectSimulations({0.0f, 1.5f, -0.25f, 1e30f, 1e-7f}, false,
                      {{1.5f, "Time = 1.500000"},
                       {-0.25f, "Time = -0.250000"},
                       {1e30f, "Time = 1000000015047466219876688855040.000000"},
                       {1e-7f, "Time = 0.000000"}});
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, SimulationTest, ::testing::Values(Endian::Little, Endian::Big),
                         [](const auto& info) { return info.param == Endian::Little ? "Little" : "Big"; });

}  // namespace
