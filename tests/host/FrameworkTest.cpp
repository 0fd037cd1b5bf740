// The framework stand-in behaves as the host does: hooks asked once per index, objects freed through their allocator.
#include <gtest/gtest.h>

#include "rxResult.h"
#include "rxSimulation.h"
#include "rxSubcase.h"
#include "tests/fixture/CountingAllocator.h"

namespace {

using kvdfixture::CountingAllocator;

// Counts the calls each hook receives. The test itself calls only the getters, so a count above
// one means that a getter asked again instead of keeping the answer.
class CountingSubcase : public rxSubcase {
public:
    using rxSubcase::rxSubcase;
    int ReadNumSimulations() override {
        ++countAsked;
        return 3;
    }
    rxSimulation* ReadSimulation(int index) override {
        ++simulationsAsked;
        // This hook stores the new object in its slot itself and returns what the slot holds,
        // whereas ReadSubcase below simply returns its new object.
        SetSimulationSlot(index, new rxSimulation(this, static_cast<float>(index), "s"));
        return SimulationSlot(index);
    }
    int ReadDataTypes() override {
        ++dataTypesAsked;
        CreateDataType("Displacement", rxDataType::BindingEntity, -1);
        return DataTypeCount();
    }
    int countAsked = 0;
    int simulationsAsked = 0;
    int dataTypesAsked = 0;
};

class CountingResult : public rxResult {
public:
    using rxResult::rxResult;
    int ReadNumSubcases() override { return 1; }
    rxSubcase* ReadSubcase(int index) override {
        ++subcasesAsked;
        return index == 0 ? new CountingSubcase(this, 1, "sub") : nullptr;
    }
    int subcasesAsked = 0;
};

TEST(Framework, HooksAreAskedOnceAndEverythingIsFreedThroughItsAllocator) {
    CountingAllocator first;
    CountingAllocator second;
    rxObject::Allocator(&first);
    auto* result = new CountingResult("file");
    // Subcases and simulations are created on request, so the result comes from the first
    // allocator and the objects below it from the second.
    rxObject::Allocator(&second);
    auto* subcase = static_cast<CountingSubcase*>(result->GetSubcase(0));
    ASSERT_NE(subcase, nullptr);
    EXPECT_EQ(result->GetSubcase(0), subcase);
    EXPECT_EQ(result->subcasesAsked, 1);
    EXPECT_EQ(result->GetSubcase(1), nullptr);

    EXPECT_EQ(subcase->GetNumSimulations(), 3);
    EXPECT_EQ(subcase->GetNumSimulations(), 3);
    rxSimulation* simulation = subcase->GetSimulation(2);
    EXPECT_EQ(subcase->GetSimulation(2), simulation);
    // Three simulations have the indices 0 to 2. Both 3 and -1 must be turned away before the
    // hook, as simulationsAsked stays at 1.
    EXPECT_EQ(subcase->GetSimulation(3), nullptr);
    EXPECT_EQ(subcase->GetSimulation(-1), nullptr);
    EXPECT_EQ(subcase->countAsked, 1);
    EXPECT_EQ(subcase->simulationsAsked, 1);
    EXPECT_EQ(simulation->GetResult(), result);

    EXPECT_EQ(subcase->GetDataTypes().size(), 1u);
    EXPECT_EQ(subcase->GetDataTypes().size(), 1u);
    EXPECT_EQ(subcase->dataTypesAsked, 1);

    EXPECT_EQ(first.live, 1);
    // The two are the subcase and simulation 2, the only simulation asked for.
    EXPECT_EQ(second.live, 2);
    // Frees the whole tree, so subcase and simulation must not be used afterwards. The second
    // allocator is still the current one, yet the result must go back to the first.
    result->Release();
    EXPECT_EQ(first.live, 0);
    EXPECT_EQ(second.live, 0);
    // Both allocators are local, so the framework must not keep a pointer to either after the
    // test.
    rxObject::Allocator(nullptr);
}

}  // namespace
