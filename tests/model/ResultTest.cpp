// The result and its one subcase, as the host sees them after opening a file.
#include <gtest/gtest.h>

#include "entry/ReaderEntry.h"
#include "model/KvdResult.h"
#include "rxDataType.h"
#include "rxFileCacheClearer.h"
#include "rxSimulation.h"
#include "rxSubcase.h"
#include "tests/fixture/CountingAllocator.h"
#include "tools/writer/KvdWriter.h"

namespace {

using kvdwriter::TempFile;

using kvdfixture::CountingAllocator;

// Three steps at 0, 0.01 and 0.02 whose value lists are left empty, since these tests look at the
// step count and the subcase, not at motion. The first step serves as the reference, so the file
// gives two simulations.
kvdwriter::FileContent ThreeSteps() {
    kvdwriter::FileContent content;
    content.blocks = {{-10000, "Body", {"x", "y", "z"}, {{"P1", 7}}}};
    content.steps = {{0.0f, {}}, {0.01f, {}}, {0.02f, {}}};
    return content;
}

// The list of announced file names sits in a singleton and outlives a test, so it is emptied
// before each one. Afterwards rxObject is given a null allocator, because the counting one is a
// member and dies with the fixture.
class ResultTest : public ::testing::Test {
protected:
    void SetUp() override { rxFileCacheClearer::GetInstance()->ClearFileNames(); }
    void TearDown() override { rxObject::Allocator(nullptr); }
    CountingAllocator allocator;
};

// No file was opened here, so the release has no name to announce and the list stays empty. The
// live count must still return to 0.
TEST_F(ResultTest, MissingFileStillGivesAResultWithOneEmptySubcase) {
    rxResult* result = kvd::OpenResultFile(kvdwriter::MissingPath().c_str(), &allocator);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->ReadNumSubcases(), 1);
    ASSERT_EQ(result->GetNumSubcases(), 1);
    rxSubcase* subcase = result->GetSubcase(0);
    ASSERT_NE(subcase, nullptr);
    EXPECT_EQ(subcase->GetNumSimulations(), 0);
    result->Release();
    EXPECT_EQ(allocator.live, 0);
    EXPECT_TRUE(rxFileCacheClearer::GetInstance()->FileNames().empty());
}

TEST_F(ResultTest, SubcaseOffersDisplacementForRigidAndFlexibleParts) {
    const TempFile file(ThreeSteps());
    rxResult* result = kvd::OpenResultFile(file.Path().c_str(), &allocator);
    ASSERT_NE(result, nullptr);
    // Subcase indices start at 0 and there is one subcase, so 1 is the first index past the end.
    EXPECT_EQ(result->ReadSubcase(1), nullptr);
    EXPECT_EQ(result->ReadSubcase(-1), nullptr);
    rxSubcase* subcase = result->GetSubcase(0);
    ASSERT_NE(subcase, nullptr);
    EXPECT_EQ(subcase->GetLabel(), "Time History Animation");
    EXPECT_EQ(subcase->GetId(), 1);
    EXPECT_EQ(subcase->GetResult(), result);
    EXPECT_EQ(subcase->IntegerQuery1(), 2);
    EXPECT_EQ(subcase->IntegerQuery2(), 1);
    EXPECT_TRUE(subcase->BooleanQuery());

    const std::vector<rxDataType*>& types = subcase->GetDataTypes();
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(types[0]->GetName(), "Displacement");
    EXPECT_EQ(types[0]->GetBinding(), static_cast<rxDataType::Binding>(6));
    EXPECT_EQ(types[0]->GetLayer(), -1);
    const auto& attributes = types[0]->GetAttributes();
    ASSERT_EQ(attributes.size(), 2u);
    EXPECT_EQ(attributes[0].name, "Rigid Parts");
    EXPECT_EQ(attributes[1].name, "Flexible Parts");
    for (const auto& attribute : attributes) {
        EXPECT_EQ(attribute.format, static_cast<rxDataSet::Format>(4));
        EXPECT_EQ(attribute.components, 0);
        EXPECT_FALSE(attribute.complex);
    }
    EXPECT_EQ(subcase->GetNumSimulations(), 2);
    result->Release();
    EXPECT_EQ(allocator.live, 0);
}

// The order of the checks matters: the handle is open and no name is listed while the result
// lives, and the name appears only once it is released.
TEST_F(ResultTest, ReleasingTheResultClosesAndAnnouncesTheFile) {
    const TempFile file(ThreeSteps());
    rxResult* result = kvd::OpenResultFile(file.Path().c_str(), &allocator);
    ASSERT_NE(result, nullptr);
    std::FILE* handle = static_cast<kvd::KvdResult*>(result)->File().stream.handle;
    ASSERT_NE(handle, nullptr);
    // Index 1 is the last of the two simulations. It is fetched so that the release also has a
    // subcase and a simulation to give back before the live count can be 0.
    result->GetSubcase(0)->GetSimulation(1);
    EXPECT_TRUE(rxFileCacheClearer::GetInstance()->FileNames().empty());
    result->Release();
    EXPECT_EQ(rxFileCacheClearer::GetInstance()->FileNames(), std::vector<std::string>{file.Path()});
    EXPECT_EQ(allocator.live, 0);
}

// Refusal is switched on before the open, so there is no object to release and no name to
// announce.
TEST_F(ResultTest, RefusedAllocationGivesNoResult) {
    const TempFile file(ThreeSteps());
    allocator.refuse = true;
    EXPECT_EQ(kvd::OpenResultFile(file.Path().c_str(), &allocator), nullptr);
    EXPECT_TRUE(rxFileCacheClearer::GetInstance()->FileNames().empty());
}

TEST_F(ResultTest, RefusedAllocationGivesNoSubcase) {
    const TempFile file(ThreeSteps());
    rxResult* result = kvd::OpenResultFile(file.Path().c_str(), &allocator);
    ASSERT_NE(result, nullptr);
    // The result already exists at this point, so the refusal hits the creation of the subcase
    // alone.
    allocator.refuse = true;
    EXPECT_EQ(result->GetSubcase(0), nullptr);
    allocator.refuse = false;
    result->Release();
    EXPECT_EQ(allocator.live, 0);
}

}  // namespace
