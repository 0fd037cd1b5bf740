// The shipped plug-in's data sets, factory and modal queries, driven through dlopen as the host does.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "FlxInterfaceSimulation.h"
#include "ReaderFunctionTable.h"
#include "rxDataType.h"
#include "rxOrientationDataSet.h"
#include "rxResult.h"
#include "rxSimulation.h"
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
using kvdwriter::BlockContent;
using kvdwriter::Endian;
using kvdwriter::FileContent;
using kvdwriter::TempFile;

// The six component names a marker force block carries in these tests: three forces, then three
// moments. The cases that expect a match and those that expect none share this list, so the
// block's type code and name decide the outcome, not its components.
const std::vector<std::string> kMarkerForceComponents = {"fx", "fy", "fz", "tx", "ty", "tz"};

// What one data-set request left with the framework, copied before the data set is released.
struct Request {
    // True once the factory returned a data set. While it is false the other members keep their
    // defaults, because nothing was read.
    bool made = false;
    // What BaseDataRead returned. It is kept apart from the records because a read can succeed and
    // still hand over nothing, for example for a block without members.
    bool read = false;
    bool orientations = false;
    bool vectors = false;
    // How often the data set asked the framework for an entity id. The tests compare it with the
    // number of records, so an id asked for but not used would show up.
    int entityIdCalls = 0;
    std::vector<rxOrientationDataSet::Record> records;
    // A count is enough for vector sets, since the tests expect it to be zero. For such a set
    // `records` stays empty, and so does the list from Ids().
    std::size_t vectorRecords = 0;

    // Lists the ids in the order the records were handed over, without sorting, so that a
    // comparison with a literal list checks the order as well.
    std::vector<int> Ids() const {
        std::vector<int> ids;
        for (const auto& record : records) {
            ids.push_back(record.id);
        }
        return ids;
    }
};

// The library loaded once per test suite, its table filled by the exported function.
class Plugin {
public:
    // Runs once before the tests of a suite, for both byte orders together. The fatal assertions
    // return from the function at once, which is why it must return void.
    static void Load() {
        // RTLD_NOW resolves the library's undefined functions here, so a missing symbol fails this
        // load and not some later call. RTLD_LOCAL keeps the plug-in's symbols out of the lookup
        // for libraries loaded afterwards.
        library = dlopen(KVD_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto supply =
            reinterpret_cast<SupplyReaderFunctionTableFunction>(dlsym(library, kSupplyReaderFunctionTableName));
        ASSERT_NE(supply, nullptr);
        // The table is static and outlives a suite, so it still holds the pointers of the previous
        // load. Clearing it first means that the null checks below see what this call supplied.
        table = ReaderFunctionTable{};
        ASSERT_TRUE(supply(&table));
        ASSERT_NE(table.probe, nullptr);
        ASSERT_NE(table.open, nullptr);
    }
    // Runs after the last test of a suite. The handle is null if loading failed, and it is reset
    // after closing so that it cannot be closed twice.
    static void Unload() {
        if (library != nullptr) {
            EXPECT_EQ(dlclose(library), 0);
            library = nullptr;
        }
    }
    static const ReaderFunctionTable& Table() { return table; }

private:
    static inline void* library = nullptr;
    // The pointers in the table lead into the loaded library, so they may be called between Load
    // and Unload. Data sets, simulations and sessions must be gone before Unload for the same
    // reason.
    static inline ReaderFunctionTable table{};
};

// A file opened through the table's pointers, as the host opens it, after the probe accepted it.
class HostSession {
public:
    // Builds the file from the content and opens it through the plug-in's own probe and open
    // functions. A test must check Ready() before it uses the session.
    explicit HostSession(const FileContent& content) : opened(content, Open(), Plugin::Table().probe) {}

    // Tests assert this first, because the methods below dereference the subcase without looking.
    bool Ready() const { return subcase != nullptr; }
    // Sets the flag on the allocator that the opened result works with. It takes effect for
    // allocations made from then on; objects already handed out stay usable.
    void RefuseAllocations(bool refuse) { opened.Allocator().refuse = refuse; }
    int Simulations() { return subcase->GetNumSimulations(); }
    rxSimulation* Simulation(int index) { return subcase->GetSimulation(index); }
    // Takes the first data type the subcase lists, or null if the list is empty. Using the
    // subcase's own object, and not one made in the test, follows the path of a host that picks
    // from the announced types.
    rxDataType* Displacement() {
        const std::vector<rxDataType*>& types = subcase->GetDataTypes();
        return types.empty() ? nullptr : types.front();
    }

    Request Ask(int simulation, rxDataType* type, const char* pool) { return Read(Simulation(simulation), type, pool); }
    Request Rigid(int simulation) { return Ask(simulation, Displacement(), "Rigid Parts"); }
    Request Flexible(int simulation) { return Ask(simulation, Displacement(), "Flexible Parts"); }

    // The host's request: the framework makes the data set and reads it; the caller releases it.
    static Request Read(rxSimulation* simulation, rxDataType* type, const char* pool) {
        // This function is static and takes the simulation itself, so a test can fetch the
        // simulation first and change the allocator's behaviour before asking for data sets.
        Request request;
        // A missing simulation is a fault of the test's setup, so it is recorded as a failure.
        // Returning the default request alone would look like a factory that declined.
        if (simulation == nullptr) {
            ADD_FAILURE() << "no simulation";
            return request;
        }
        // The factory decides by the type and the pool name. Null is a valid answer, meaning that
        // there is no data set for the pair, so it is reported through `made` and not as a
        // failure.
        rxDataSet* set = simulation->GetDataSet(type, pool);
        if (set == nullptr) {
            return request;
        }
        request.made = true;
        request.read = set->BaseDataRead();
        request.entityIdCalls = set->GetEntityIDCalls();
        EXPECT_EQ(set->GetSimulation(), simulation);
        // The two casts tell which kind of data set was made. Records are copied here because the
        // set may not be touched after Release below.
        if (const auto* orientations = dynamic_cast<rxOrientationDataSet*>(set)) {
            request.orientations = true;
            request.records = orientations->GetRecords();
        }
        if (const auto* vectors = dynamic_cast<rxVector3DataSet*>(set)) {
            request.vectors = true;
            request.vectorRecords = vectors->GetRecords().size();
        }
        // A result of zero shows that the caller held the last reference. Anything else would mean
        // that the plug-in or the framework kept one and the data set leaked.
        EXPECT_EQ(set->Release(), 0);
        return request;
    }

    // The modal queries belong to a second interface that the simulation object also implements,
    // so it is reached by a dynamic_cast from rxSimulation. The cast gives null for a null
    // simulation too, and the expectation then reports it.
    FlxInterfaceSimulation* Flexibles(int simulation) {
        auto* flexible = dynamic_cast<FlxInterfaceSimulation*>(Simulation(simulation));
        EXPECT_NE(flexible, nullptr);
        return flexible;
    }

private:
    // Without a loaded table nothing is opened.
    static OpenResultFileFunction Open() {
        // If the table was not filled, the failure is recorded and a stand-by function is returned
        // that opens nothing. It has no captures, so it converts to the plain function pointer the
        // caller expects, and no null pointer gets called.
        if (Plugin::Table().probe == nullptr || Plugin::Table().open == nullptr) {
            ADD_FAILURE() << "plug-in not loaded";
            return [](const char*, rxAllocator*) -> rxResult* { return nullptr; };
        }
        return Plugin::Table().open;
    }

    // Must stay declared before `subcase`: members are initialised in the order of declaration,
    // and the initialiser of `subcase` calls into `opened`.
    datasetfixture::OpenedResult opened;
    rxSubcase* subcase = opened.Subcase();
};

// The fixture behind all suites here. Each suite is an alias of it, so each gets its own name and
// its own load and unload of the library, while the parameter sets the byte order of the written
// file.
class PluginTest : public ::testing::TestWithParam<Endian> {
protected:
    static void SetUpTestSuite() { Plugin::Load(); }
    static void TearDownTestSuite() { Plugin::Unload(); }

    // Turns blocks and steps into file content in the byte order under test. The values of a step
    // form one flat run: block after block, within a block member after member, within a member
    // component after component. Tests must add values in exactly that order.
    FileContent Content(std::vector<BlockContent> blocks, std::vector<kvdwriter::StepContent> steps) const {
        FileContent content;
        content.endian = GetParam();
        content.blocks = std::move(blocks);
        content.steps = std::move(steps);
        return content;
    }
};

// Supplies the ending of the test names, so that a failure reads Little or Big and not a bare
// index. Names must be unique within the instantiation and hold no spaces or punctuation.
std::string EndianName(const ::testing::TestParamInfo<Endian>& info) {
    return info.param == Endian::Little ? "Little" : "Big";
}

// Leaves `made` and `read` to the caller, since both results of a read can go with an empty
// hand-over. The count of id calls is checked too, so an id fetched and then dropped also fails.
void ExpectNothingHandedOver(const Request& request) {
    EXPECT_TRUE(request.records.empty());
    EXPECT_EQ(request.vectorRecords, 0u);
    EXPECT_EQ(request.entityIdCalls, 0);
}

// ---- Rigid parts

using RigidPartsTest = PluginTest;

// Covers the order of the records and the pairing of ids with poses when a block has several
// members.
TEST_P(RigidPartsTest, TwoPartsAlternateIdAndRecordMemberZeroFirst) {
    // A second rigid-part block is never read: only the first block of the code counts.
    const BodyPose a0 = At(1, 2, 3), a1 = At(1.5f, 2, 3);
    const BodyPose b0 = At(-4, 0, 0), b1 = At(-4, 0.25f, 8);
    HostSession host(Content(
        {{-10000, "Parts", PoseComponents(), {{"A", 11}, {"B", 22}}}, {-10000, "Spare", PoseComponents(), {{"S", 99}}}},
        {{0.0f, Values().Pose(a0).Pose(b0).Pose(At(5, 5, 5))}, {1.0f, Values().Pose(a1).Pose(b1).Pose(At(6, 6, 6))}}));
    // Two steps give one simulation: the first step is the reference from which motion is
    // measured, and simulation 0 shows the second.
    ASSERT_TRUE(host.Ready());
    ASSERT_EQ(host.Simulations(), 1);
    const Request rigid = host.Rigid(0);
    ASSERT_TRUE(rigid.made);
    EXPECT_TRUE(rigid.orientations);
    EXPECT_TRUE(rigid.read);
    // One call per part of the first block. Part S of the second block, with id 99, must cause
    // neither a call nor a record.
    EXPECT_EQ(rigid.entityIdCalls, 2);
    ASSERT_EQ(rigid.Ids(), (std::vector<int>{11, 22}));
    // Differences from the reference step: 1.5 - 1 = 0.5 for A in x, and for B 0.25 - 0 in y and 8
    // - 0 in z. These numbers are exact in binary, so plain equality is right.
    EXPECT_EQ(rigid.records[0].value.translation[0], 0.5f);
    EXPECT_EQ(rigid.records[0].value.translation[1], 0.0f);
    EXPECT_EQ(rigid.records[1].value.translation[1], 0.25f);
    EXPECT_EQ(rigid.records[1].value.translation[2], 8.0f);
}

TEST_P(RigidPartsTest, NoRigidBlockGivesFalseAndABlockWithoutMembersGivesTrue) {
    struct Case {
        const char* what;
        std::vector<BlockContent> blocks;
        bool read;
    };
    // The -20000 block is decoded like a rigid block but must not be taken for one.
    const Case cases[] = {
        {"decoded and flexible blocks only",
         {{-20000, "Decoded", PoseComponents(), {{"D", 5}}}, {-9000, "Flex", PoseComponents(), {{"F", 6}}}},
         false},
        {"rigid-part block without members",
         {{-10000, "Parts", PoseComponents(), {}}, {-9000, "Flex", PoseComponents(), {{"F", 6}}}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The steps carry no values, because the cases turn on which blocks exist and not on any
        // pose.
        HostSession host(Content(c.blocks, {{0.0f, {}}, {0.5f, {}}}));
        ASSERT_TRUE(host.Ready());
        const Request rigid = host.Rigid(0);
        ASSERT_TRUE(rigid.made);
        // Nothing is handed over in either case, so the return value is all that tells a missing
        // block (false) from an empty one (true).
        EXPECT_EQ(rigid.read, c.read);
        ExpectNothingHandedOver(rigid);
    }
}

TEST_P(RigidPartsTest, MotionFromTheReferenceStepPerPart) {
    // One part per row, so one read checks every row, each against its own member's poses.
    enum Expect { ExactDifference, TurnAboutZ, General };
    // ExactDifference demands equality with the float subtraction and zero angles, TurnAboutZ
    // demands zero angles about x and y and `alpha` about z, and General relies on the motion
    // check that is run for all rows.
    struct Row {
        const char* what;
        BodyPose reference;
        BodyPose current;
        Expect expect;
        // The expected angle about z in radians. It is looked at for TurnAboutZ rows; in the
        // others the 0 is a filler and says nothing about their angles.
        float alpha;
    };
    const float quarter = std::numbers::pi_v<float> / 2;
    // Angles are relative to the reference: 0.4 turned on to 1.1 must give 0.7. In the row of
    // large positions, floats near 12345 lie 1/1024 apart and the two x values are neighbours, so
    // the expected difference is that one step, and any rounding on the way would spoil it. The
    // axes of the turned rows have length 1, such as 1/3, 2/3, 2/3.
    const Row rows[] = {
        {"identity parameters at both steps", At(1.25f, -3.5f, 0.1f), At(4.0f, 2.75f, -0.3f), ExactDifference, 0},
        {"large nearly equal positions", At(12345.678f, -0.001f, 7), At(12345.679f, 0.002f, 7), ExactDifference, 0},
        {"quarter turn about z", At(1, 0, 0.5f), Turned(0.5f, 1.5f, 0.5f, quarter, 0, 0, 1), TurnAboutZ, quarter},
        {"turn about z from a turned reference", Turned(2, -1, 3, 0.4f, 0, 0, 1), Turned(2.5f, 0, 3, 1.1f, 0, 0, 1),
         TurnAboutZ, 0.7f},
        {"turn back about z", At(0, 2, 0), Turned(0, 2, 0, -0.5f, 0, 0, 1), TurnAboutZ, -0.5f},
        {"same turned pose at both steps", Turned(2, 3, 4, 0.9f, 0.6f, 0, 0.8f), Turned(2, 3, 4, 0.9f, 0.6f, 0, 0.8f),
         General, 0},
        {"turns about other axes", Turned(1, 2, 3, 0.3f, 1.0f / 3, 2.0f / 3, 2.0f / 3),
         Turned(-1, 0.5f, 2, 1.0f, 0, 1, 0), General, 0},
        {"turn about x", At(0, 1, 0), Turned(0, 0, 1, quarter, 1, 0, 0), General, 0},
    };
    std::vector<kvdwriter::MemberContent> members;
    Values reference;
    Values current;
    // Members and poses are added in the same loop so that part i owns the i-th pose of both
    // steps. Its id is 100 + i, which lets a shifted or swapped record be noticed by id as well as
    // by motion.
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        members.push_back({"P" + std::to_string(i), static_cast<std::int32_t>(100 + i)});
        reference.Pose(rows[i].reference);
        current.Pose(rows[i].current);
    }
    HostSession host(Content({{-10000, "Parts", PoseComponents(), members}}, {{0.0f, reference}, {0.01f, current}}));
    ASSERT_TRUE(host.Ready());
    const Request rigid = host.Rigid(0);
    ASSERT_TRUE(rigid.read);
    ASSERT_EQ(rigid.records.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.what);
        const rxOrientation& got = rigid.records[i].value;
        EXPECT_EQ(rigid.records[i].id, static_cast<int>(100 + i));
        // Applies to all rows; the branches below add stricter demands where the answer is known
        // in closed form.
        datasetfixture::ExpectMotion(got, row.reference, row.current);
        if (row.expect == ExactDifference) {
            // Equality without tolerance is intended: with identity parameters the rotation must
            // add no rounding to the translation.
            EXPECT_EQ(got.translation[0], row.current.x - row.reference.x);
            EXPECT_EQ(got.translation[1], row.current.y - row.reference.y);
            EXPECT_EQ(got.translation[2], row.current.z - row.reference.z);
            for (const float angle : got.angles) {
                EXPECT_EQ(angle, 0.0f);
            }
        } else if (row.expect == TurnAboutZ) {
            EXPECT_EQ(got.angles[0], 0.0f);
            EXPECT_EQ(got.angles[1], 0.0f);
            // The angle comes back through a rotation matrix, so it is compared with a small
            // tolerance, while the angles about x and y must be exactly zero.
            EXPECT_NEAR(got.angles[2], row.alpha, 1e-5);
        }
    }
}

TEST_P(RigidPartsTest, SkewedRotationsAreHandedOverAllTheSame) {
    // Parameters of length 2 make a matrix far from orthonormal; the angles cannot be taken from
    // it, yet every body still gets its record, in order.
    const BodyPose skewed{1, 1, 1, 2, 0, 0, 0};
    // A is skewed and stands before the sound part B, so B's record shows that trouble with one
    // body does not end the read or shift the next. The flexible body F is skewed as well, to put
    // its data set through the same case.
    HostSession host(Content(
        {{-10000, "Parts", PoseComponents(), {{"A", 1}, {"B", 2}}}, {-9000, "Flex", PoseComponents(), {{"F", 3}}}},
        {{0.0f, Values().Pose(At(0, 0, 0)).Pose(At(0, 0, 0)).Pose(At(0, 0, 0))},
         {1.0f, Values().Pose(skewed).Pose(At(1, 2, 3)).Pose(skewed)}}));
    ASSERT_TRUE(host.Ready());
    const Request rigid = host.Rigid(0);
    EXPECT_TRUE(rigid.read);
    ASSERT_EQ(rigid.Ids(), (std::vector<int>{1, 2}));
    // B moved from 0 to 3 in z, which must come out unharmed by A. The motion values of the skewed
    // bodies themselves are not checked, just that their records arrive.
    EXPECT_EQ(rigid.records[1].value.translation[2], 3.0f);
    const Request flexible = host.Flexible(0);
    EXPECT_TRUE(flexible.read);
    EXPECT_EQ(flexible.Ids(), std::vector<int>{3});
}

TEST_P(RigidPartsTest, BlockWithoutEulerComponentsGivesTheExactDifference) {
    // Missing parameters read as four zeros at both steps; their matrices cancel to the identity.
    HostSession host(Content({{-10000, "Parts", {"x", "y", "z"}, {{"A", 1}, {"B", 2}}}},
                             {{0.0f, {1.5f, -2, 0.3f, 0, 0, 0}}, {2.0f, {-7, 4.25f, 0.1f, 100, 200, 300}}}));
    ASSERT_TRUE(host.Ready());
    const Request rigid = host.Rigid(0);
    ASSERT_TRUE(rigid.read);
    ASSERT_EQ(rigid.Ids(), (std::vector<int>{1, 2}));
    // With three components per member, A takes the first three values of a step and B the next
    // three. The expectations are written as float subtractions, such as -7 - 1.5 = -8.5, so they
    // round just as a direct difference of the stored floats does and can be compared exactly.
    const float expected[2][3] = {{-7 - 1.5f, 4.25f + 2, 0.1f - 0.3f}, {100, 200, 300}};
    for (int i = 0; i < 2; ++i) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(rigid.records[i].value.translation[c], expected[i][c]) << i << "," << c;
            EXPECT_EQ(rigid.records[i].value.angles[c], 0.0f) << i << "," << c;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothByteOrders, RigidPartsTest, ::testing::Values(Endian::Little, Endian::Big), EndianName);

// ---- Flexible parts

using FlexiblePartsTest = PluginTest;

TEST_P(FlexiblePartsTest, TypeCodesOfFlexibleBodies) {
    struct Case {
        std::int32_t code;
        bool flexible;
    };
    // Both ends of the range -9000 to -8000 belong to it, as does a code in the middle. The codes
    // one step outside, -9001 and -7999, must not be taken for flexible bodies.
    const Case cases[] = {{-9000, true}, {-8000, true}, {-8500, true}, {-9001, false}, {-7999, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("type code " + std::to_string(c.code));
        // The body's parameters are the identity at both steps: the translation is the exact
        // difference whatever its modal values.
        HostSession host(
            Content({{-10000, "Ground", PoseComponents(), {{"G", 1}}},
                     {c.code, "Body", PoseAndModes({"q/1"}), {{"F1", 500}, {"F2", 501}}}},
                    {{0.0f, Values().Pose(At(0, 0, 0)).Pose(At(0.5f, 1, 2)).Add({0.7f}).Pose(At(9, 9, 9))},
                     {0.5f, Values().Pose(At(0, 0, 0)).Pose(At(1.75f, -1, 2)).Add({-3}).Pose(At(8, 8, 8))}}));
        ASSERT_TRUE(host.Ready());
        const Request flexible = host.Flexible(0);
        ASSERT_TRUE(flexible.made);
        EXPECT_TRUE(flexible.orientations);
        // True even for the codes outside the range: the file has a decoded block, Ground, so the
        // read counts as done although there is no flexible body to report.
        EXPECT_TRUE(flexible.read);
        if (c.flexible) {
            // A flexible body is one block and gives one record under the id of its first member.
            // F2 with id 501 gives no record and causes no id call.
            ASSERT_EQ(flexible.Ids(), std::vector<int>{500});
            EXPECT_EQ(flexible.entityIdCalls, 1);
            const rxOrientation& got = flexible.records[0].value;
            // Taken from the poses of F1: 1.75 - 0.5 = 1.25, -1 - 1 = -2 and 2 - 2 = 0. F2's poses
            // would give -1 in each direction.
            EXPECT_EQ(got.translation[0], 1.25f);
            EXPECT_EQ(got.translation[1], -2.0f);
            EXPECT_EQ(got.translation[2], 0.0f);
            for (const float angle : got.angles) {
                EXPECT_EQ(angle, 0.0f);
            }
        } else {
            ExpectNothingHandedOver(flexible);
        }
        std::vector<float> values;
        // The modal query must judge the type code just as the data set does, so both are held to
        // the same flag.
        EXPECT_EQ(host.Flexibles(0)->GetModalValues(500, values), c.flexible);
        // The rigid part must be reported in each case, whatever the code of the block next to it.
        EXPECT_EQ(host.Rigid(0).Ids(), std::vector<int>{1});
    }
}

TEST_P(FlexiblePartsTest, OneRecordPerBodyInCatalogueOrderWithItsFirstMembersId) {
    // A rigid block, a block of another kind and a body without members stand between the two
    // bodies; blocks are paired by position, so each body must get its own poses.
    const BodyPose armRoot0 = At(0, 0, 0), armRoot1 = Turned(1, 0, 0, 0.3f, 0, 0, 1);
    const BodyPose linkRoot0 = Turned(0, 1, 0, 0.2f, 1, 0, 0), linkRoot1 = Turned(0, 3, 0, 0.6f, 0, 1, 0);
    // A step holds 34 values: 9 for each of Arm's two members, 7 for P, 2 for M, none for Empty
    // and 7 for LinkRoot. Skipping M's two values, or counting some for Empty, would move the
    // start of Link and give it a wrong pose.
    HostSession host(Content({{-9000, "Arm", PoseAndModes({"q/1", "q/2"}), {{"ArmRoot", 30}, {"ArmTip", 31}}},
                              {-10000, "Parts", PoseComponents(), {{"P", 1}}},
                              {5, "Misc", {"a", "b"}, {{"M", 7}}},
                              {-8500, "Empty", PoseComponents(), {}},
                              {-8000, "Link", PoseComponents(), {{"LinkRoot", 40}}}},
                             {{0.0f, Values()
                                         .Pose(armRoot0)
                                         .Add({1, 2})
                                         .Pose(At(9, 9, 9))
                                         .Add({3, 4})
                                         .Pose(At(0, 0, 0))
                                         .Add({55, 66})
                                         .Pose(linkRoot0)},
                              {0.25f, Values()
                                          .Pose(armRoot1)
                                          .Add({5, 6})
                                          .Pose(At(-9, -9, -9))
                                          .Add({7, 8})
                                          .Pose(At(1, 1, 1))
                                          .Add({77, 88})
                                          .Pose(linkRoot1)}}));
    ASSERT_TRUE(host.Ready());
    const Request flexible = host.Flexible(0);
    ASSERT_TRUE(flexible.read);
    // One call each for Arm and Link. Empty has no first member to name it, and ArmTip does not
    // stand for a body.
    EXPECT_EQ(flexible.entityIdCalls, 2);
    ASSERT_EQ(flexible.Ids(), (std::vector<int>{30, 40}));
    {
        SCOPED_TRACE("Arm");
        datasetfixture::ExpectMotion(flexible.records[0].value, armRoot0, armRoot1);
    }
    {
        SCOPED_TRACE("Link");
        datasetfixture::ExpectMotion(flexible.records[1].value, linkRoot0, linkRoot1);
    }
}

TEST_P(FlexiblePartsTest, FileWithoutDecodedBlocksGivesFalse) {
    HostSession host(Content({{5, "Misc", {"a"}, {{"M", 7}}}, {7, "Marker Force", kMarkerForceComponents, {{"MF", 3}}}},
                             {{0.0f, {}}, {1.0f, {}}}));
    ASSERT_TRUE(host.Ready());
    const Request flexible = host.Flexible(0);
    ASSERT_TRUE(flexible.made);
    // Neither type code in this file is decoded, so there is nothing to read from and the answer
    // is false. A file with a rigid block but no flexible one answers true instead.
    EXPECT_FALSE(flexible.read);
    ExpectNothingHandedOver(flexible);
    const Request rigid = host.Rigid(0);
    EXPECT_FALSE(rigid.read);
    ExpectNothingHandedOver(rigid);
}

INSTANTIATE_TEST_SUITE_P(BothByteOrders, FlexiblePartsTest, ::testing::Values(Endian::Little, Endian::Big), EndianName);

// ---- Marker forces and moments

using MarkerForceTest = PluginTest;

TEST_P(MarkerForceTest, ReadsTrueOnlyWithAMarkerForceBlockAndHandsNothingOver) {
    struct Case {
        const char* what;
        BlockContent block;
        bool read;
    };
    // The block counts when its name matches exactly, including case, and it counts without
    // members too. A decoded block that bears the name does not count, since its type code settles
    // what it is.
    const Case cases[] = {
        {"marker force block", {7, "Marker Force", kMarkerForceComponents, {{"M1", 3}, {"M2", 4}}}, true},
        {"marker force block without members", {7, "Marker Force", kMarkerForceComponents, {}}, true},
        {"block name in other case", {7, "MARKER FORCE", kMarkerForceComponents, {{"M1", 3}}}, false},
        {"decoded block of that name", {-20000, "Marker Force", PoseComponents(), {{"M1", 3}}}, false},
        {"no such block", {-9000, "Flex", PoseComponents(), {{"F", 6}}}, false},
    };
    // The test makes these types itself, which works because the factory goes by the type's name
    // and not by the identity of the object.
    rxDataType forces("Forces", rxDataType::BindingEntity, -1);
    rxDataType moments("Moments", rxDataType::BindingEntity, -1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostSession host(Content({{-10000, "Parts", PoseComponents(), {{"P", 1}}}, c.block},
                                 {{0.0f, {}}, {0.1f, Values().Pose(At(1, 2, 3))}, {0.2f, {}}}));
        ASSERT_TRUE(host.Ready());
        // Three steps, the first being the reference, leave two simulations. Both are asked,
        // because the answer depends on the file's blocks and not on the step shown.
        ASSERT_EQ(host.Simulations(), 2);
        for (int simulation = 0; simulation < 2; ++simulation) {
            for (rxDataType* type : {&forces, &moments}) {
                SCOPED_TRACE(type->GetName() + " at simulation " + std::to_string(simulation));
                // Forces are asked with an empty pool name and moments with "Markers", to show
                // that the pool plays no part for these types.
                const Request request = host.Ask(simulation, type, type == &forces ? "" : "Markers");
                ASSERT_TRUE(request.made);
                EXPECT_TRUE(request.vectors);
                EXPECT_FALSE(request.orientations);
                EXPECT_EQ(request.read, c.read);
                // Even a read that returned true hands over no record and asks for no id.
                ExpectNothingHandedOver(request);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothByteOrders, MarkerForceTest, ::testing::Values(Endian::Little, Endian::Big), EndianName);

// ---- Data set factory

using FactoryTest = PluginTest;

TEST_P(FactoryTest, DataSetForEachDataTypeAndPoolName) {
    enum Made { None, RigidParts, FlexibleParts, Vectors };
    // One request to the factory and the kind of data set it must make; None means that it must
    // return null.
    struct Case {
        const char* type;
        const char* pool;
        Made made;
    };
    // Names are compared whole and without regard to case. A trailing space, an underscore for the
    // space, or a missing or added final s makes a different name. Displacement needs one of two
    // pool names, while Forces and Moments take any pool, even an empty one.
    const Case cases[] = {
        {"Displacement", "Rigid Parts", RigidParts},
        {"dIsPlAcEmEnt", "rigid PARTS", RigidParts},
        {"DISPLACEMENT", "RIGID PARTS", RigidParts},
        {"displacement", "rigid parts", RigidParts},
        {"DISPLACEMENT", "FLEXIBLE PARTS", FlexibleParts},
        {"displacement", "flexible parts", FlexibleParts},
        {"Displacement", "fLeXiBlE pArTs", FlexibleParts},
        {"Displacement", "Markers", None},
        {"Displacement", "Flex/%d Part Pool", None},
        {"Displacement", "", None},
        {"Displacement", "Rigid Parts ", None},
        {"Displacement", "Rigid_Parts", None},
        {"Displacements", "Rigid Parts", None},
        {"Velocity", "Rigid Parts", None},
        {"", "Rigid Parts", None},
        {"Forces", "", Vectors},
        {"forces", "Rigid Parts", Vectors},
        {"FORCES", "Flexible Parts", Vectors},
        {"moments", "", Vectors},
        {"MOMENTS", "Anything", Vectors},
        {"Force", "", None},
        {"Moment", "", None},
    };
    // One block of each kind, so that each data set the factory makes also finds something to read
    // and returns true.
    HostSession host(Content({{-10000, "Parts", PoseComponents(), {{"P", 1}}},
                              {-9000, "Flex", PoseComponents(), {{"F", 2}}},
                              {7, "Marker Force", kMarkerForceComponents, {{"M", 3}}}},
                             {{0.0f, {}}, {1.0f, {}}}));
    ASSERT_TRUE(host.Ready());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " / " + c.pool);
        rxDataType type(c.type, rxDataType::BindingEntity, -1);
        const Request request = host.Ask(0, &type, c.pool);
        EXPECT_EQ(request.made, c.made != None);
        if (c.made == RigidParts || c.made == FlexibleParts) {
            EXPECT_TRUE(request.orientations);
            EXPECT_TRUE(request.read);
            // Rigid and flexible sets have the same class, so the class cannot tell them apart.
            // The ids do: part P has 1 and body F has 2.
            EXPECT_EQ(request.Ids(), std::vector<int>{c.made == RigidParts ? 1 : 2});
        }
        if (c.made == Vectors) {
            EXPECT_TRUE(request.vectors);
            EXPECT_TRUE(request.read);
        }
    }
    // The subcase's own data type serves both pools the subcase announces.
    rxDataType* displacement = host.Displacement();
    ASSERT_NE(displacement, nullptr);
    // The names of the attributes are passed back as pool names, so a pool that was announced but
    // not known to the factory would fail here.
    for (const auto& attribute : displacement->GetAttributes()) {
        SCOPED_TRACE(attribute.name);
        const Request request = host.Ask(0, displacement, attribute.name.c_str());
        EXPECT_TRUE(request.made);
        EXPECT_TRUE(request.read);
    }
}

TEST_P(FactoryTest, RefusedAllocationGivesNoDataSet) {
    HostSession host(Content({{-10000, "Parts", PoseComponents(), {{"P", 1}}}}, {{0.0f, {}}, {1.0f, {}}}));
    ASSERT_TRUE(host.Ready());
    // Fetched before allocations are refused, so that the refusal below bears on the making of
    // data sets and not on getting the simulation.
    rxSimulation* simulation = host.Simulation(0);
    ASSERT_NE(simulation, nullptr);
    rxDataType forces("Forces", rxDataType::BindingEntity, -1);
    rxDataType moments("Moments", rxDataType::BindingEntity, -1);
    host.RefuseAllocations(true);
    EXPECT_FALSE(HostSession::Read(simulation, host.Displacement(), "Rigid Parts").made);
    EXPECT_FALSE(HostSession::Read(simulation, host.Displacement(), "Flexible Parts").made);
    EXPECT_FALSE(HostSession::Read(simulation, &forces, "").made);
    EXPECT_FALSE(HostSession::Read(simulation, &moments, "").made);
    host.RefuseAllocations(false);
    // The same simulation must serve again once memory is available: a refused request leaves no
    // lasting mark on it.
    EXPECT_TRUE(HostSession::Read(simulation, host.Displacement(), "Rigid Parts").read);
}

INSTANTIATE_TEST_SUITE_P(BothByteOrders, FactoryTest, ::testing::Values(Endian::Little, Endian::Big), EndianName);

// ---- Modal queries

using ModalQueryTest = PluginTest;

TEST_P(ModalQueryTest, BodiesAreFoundByTheirFirstMembersId) {
    struct Case {
        const char* what;
        int bodyId;
        bool found;
        std::vector<float> values;
        std::vector<std::int64_t> indices;
    };
    // Simulation 1 shows the step at time 1.0, whose modal values are 7, 8, 9.
    const Case cases[] = {
        {"body with modal components", 10, true, {7, 8, 9}, {1, 2, 7}},
        {"body without modal components", 20, true, {}, {}},
        {"rigid part", 1, false, {}, {}},
        {"second member of a body", 99, false, {}, {}},
        {"no such id", 0, false, {}, {}},
    };
    // Both members of Modal carry modal values, and MTip's are the negatives of MRoot's. An answer
    // taken from the wrong member would thus show as -7, -8, -9. The indices 1, 2, 7 follow the
    // numbers in the component names, not the positions 1, 2, 3.
    HostSession host(Content(
        {{-10000, "Parts", PoseComponents(), {{"P", 1}}},
         {-9000, "Modal", PoseAndModes({"q/1", "q/2", "q/7"}), {{"MRoot", 10}, {"MTip", 99}}},
         {-8500, "Empty", PoseComponents(), {}},
         {-8000, "Stiff", PoseComponents(), {{"SRoot", 20}}}},
        {{0.0f, Values().Pose(At(0, 0, 0)).Pose(At(0, 0, 0)).Add({1, 2, 3}).Pose(At(0, 0, 0)).Add({-1, -2, -3})},
         {0.5f, Values().Pose(At(0, 0, 0)).Pose(At(0, 0, 0)).Add({4, 5, 6}).Pose(At(0, 0, 0)).Add({-4, -5, -6})},
         {1.0f, Values().Pose(At(0, 0, 0)).Pose(At(0, 0, 0)).Add({7, 8, 9}).Pose(At(0, 0, 0)).Add({-7, -8, -9})}}));
    ASSERT_TRUE(host.Ready());
    ASSERT_EQ(host.Simulations(), 2);
    FlxInterfaceSimulation* simulation = host.Flexibles(1);
    ASSERT_NE(simulation, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // What the lists held before: replaced on true, left as it was on false.
        const std::vector<float> valuesBefore = {42.0f, 43.0f};
        const std::vector<std::int64_t> indicesBefore = {-42};
        std::vector<float> values = valuesBefore;
        std::vector<std::int64_t> indices = indicesBefore;
        // A body without modal components is still found: the query returns true and empties the
        // list. An unknown id returns false, so the two cases can be told apart.
        EXPECT_EQ(simulation->GetModalValues(c.bodyId, values), c.found);
        EXPECT_EQ(simulation->GetModalIndices(c.bodyId, indices), c.found);
        EXPECT_EQ(values, c.found ? c.values : valuesBefore);
        EXPECT_EQ(indices, c.found ? c.indices : indicesBefore);
    }
    std::vector<float> values;
    // Simulation 0 shows the step at 0.5, the first after the reference, hence 4, 5, 6 and not the
    // reference's 1, 2, 3.
    ASSERT_TRUE(host.Flexibles(0)->GetModalValues(10, values));
    EXPECT_EQ(values, (std::vector<float>{4, 5, 6}));
}

// Bodies are found through a table of ids made once per file; where first-member ids repeat, the
// first block in the catalogue answers, as a search through the blocks in order would.
TEST_P(ModalQueryTest, RepeatedIdsAnswerTheFirstBlockWithThatId) {
    // The lowest int is a legal id. A table that reserved this value as a mark for no body, or
    // that negated ids, would go wrong on it.
    constexpr int kLowest = std::numeric_limits<int>::min();
    // A and B share id 10, and C and E share -7. Each block has its own values and index, so the
    // answer shows which block gave it: 15 would betray B and 14 would betray E. D1 has an id of
    // its own but its block is not flexible, and Empty has no id to enter.
    HostSession host(Content({{-9000, "A", PoseAndModes({"q/1", "q/2"}), {{"A1", 10}}},
                              {-20000, "Decoded", PoseComponents(), {{"D1", 30}}},
                              {-8800, "B", PoseAndModes({"q/5"}), {{"B1", 10}}},
                              {-8000, "C", PoseAndModes({"q/3"}), {{"C1", -7}}},
                              {-8500, "Empty", PoseAndModes({"q/8"}), {}},
                              {-9000, "E", PoseAndModes({"q/4"}), {{"E1", -7}}},
                              {-9000, "F", PoseAndModes({"q/9"}), {{"F1", kLowest}}}},
                             {{0.0f, Values()
                                         .Pose(At(0, 0, 0))
                                         .Add({1, 2})
                                         .Pose(At(0, 0, 0))
                                         .Pose(At(0, 0, 0))
                                         .Add({5})
                                         .Pose(At(0, 0, 0))
                                         .Add({3})
                                         .Pose(At(0, 0, 0))
                                         .Add({4})
                                         .Pose(At(0, 0, 0))
                                         .Add({9})},
                              {1.0f, Values()
                                         .Pose(At(0, 0, 0))
                                         .Add({11, 12})
                                         .Pose(At(0, 0, 0))
                                         .Pose(At(0, 0, 0))
                                         .Add({15})
                                         .Pose(At(0, 0, 0))
                                         .Add({13})
                                         .Pose(At(0, 0, 0))
                                         .Add({14})
                                         .Pose(At(0, 0, 0))
                                         .Add({19})}}));
    ASSERT_TRUE(host.Ready());
    struct Case {
        int bodyId;
        bool found;
        std::vector<float> values;
        std::vector<std::int64_t> indices;
    };
    // The expected values come from the step at time 1.0. The ids 0 and the highest int lie inside
    // and above the range of ids present, so misses are tried on both kinds of place.
    const Case cases[] = {
        {10, true, {11, 12}, {1, 2}},           {-7, true, {13}, {3}}, {kLowest, true, {19}, {9}},
        {30, false, {}, {}} /* not flexible */, {0, false, {}, {}},    {std::numeric_limits<int>::max(), false, {}, {}},
    };
    FlxInterfaceSimulation* simulation = host.Flexibles(0);
    ASSERT_NE(simulation, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bodyId);
        // Fresh lists for each case: a miss must leave them empty, which is what the cases without
        // a body expect.
        std::vector<float> values;
        std::vector<std::int64_t> indices;
        EXPECT_EQ(simulation->GetModalValues(c.bodyId, values), c.found);
        EXPECT_EQ(simulation->GetModalIndices(c.bodyId, indices), c.found);
        EXPECT_EQ(values, c.values);
        EXPECT_EQ(indices, c.indices);
    }
    // The displacement data set still hands over every body, repeats included, in catalogue order.
    EXPECT_EQ(host.Flexible(0).Ids(), (std::vector<int>{10, 10, -7, -7, kLowest}));
}

TEST_P(ModalQueryTest, StepsSharingATimeShowTheEarlierStep) {
    const std::vector<BlockContent> blocks = {{-10000, "Parts", PoseComponents(), {{"P", 1}}},
                                              {-9000, "Modal", PoseAndModes({"q/3"}), {{"MRoot", 10}}}};
    // Both cases have the same poses and modal values in the same places and differ in the time of
    // the first step, so they must give the same answers.
    struct Case {
        const char* what;
        std::vector<kvdwriter::StepContent> steps;
    };
    // With ascending times the lookup searches by halves, otherwise it scans; both find the first.
    const Case cases[] = {
        {"ascending times",
         {{0.0f, Values().Pose(At(0, 0, 0)).Pose(At(0, 0, 0)).Add({0})},
          {0.5f, Values().Pose(At(1, 0, 0)).Pose(At(0, 0, 0)).Add({11})},
          {0.5f, Values().Pose(At(2, 0, 0)).Pose(At(0, 0, 0)).Add({22})},
          {1.0f, Values().Pose(At(3, 0, 0)).Pose(At(0, 0, 0)).Add({33})}}},
        {"times not ascending",
         {{2.0f, Values().Pose(At(0, 0, 0)).Pose(At(0, 0, 0)).Add({0})},
          {0.5f, Values().Pose(At(1, 0, 0)).Pose(At(0, 0, 0)).Add({11})},
          {0.5f, Values().Pose(At(2, 0, 0)).Pose(At(0, 0, 0)).Add({22})},
          {1.0f, Values().Pose(At(3, 0, 0)).Pose(At(0, 0, 0)).Add({33})}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostSession host(Content(blocks, c.steps));
        ASSERT_TRUE(host.Ready());
        // The reference step is not counted, but the second of the two steps at 0.5 is, so four
        // steps make three simulations.
        ASSERT_EQ(host.Simulations(), 3);
        // Simulation 1 belongs to the second step at 0.5, yet its time leads to the earlier one.
        // It therefore shows 11 and not 22, and an x motion of 1 - 0 = 1 and not 2. Simulation 2
        // at time 1.0 is unaffected and shows 33 and 3.
        const float expectedValue[] = {11, 11, 33};
        const float expectedX[] = {1, 1, 3};
        for (int simulation = 0; simulation < 3; ++simulation) {
            SCOPED_TRACE("simulation " + std::to_string(simulation));
            std::vector<float> values;
            ASSERT_TRUE(host.Flexibles(simulation)->GetModalValues(10, values));
            EXPECT_EQ(values, std::vector<float>{expectedValue[simulation]});
            // The modal query and the data set must show the same step, or the host would combine
            // the pose of one step with the modal values of another.
            const Request rigid = host.Rigid(simulation);
            ASSERT_EQ(rigid.records.size(), 1u);
            EXPECT_EQ(rigid.records[0].value.translation[0], expectedX[simulation]);
        }
    }
}

// Tests written with TEST_P run only for the parameters given in such a line, so each suite needs
// its own.
INSTANTIATE_TEST_SUITE_P(BothByteOrders, ModalQueryTest, ::testing::Values(Endian::Little, Endian::Big), EndianName);

}  // namespace
