// kvd animate end to end: fixture files walked through the loaded plug-in, checked against the motion.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "tests/fixture/NonRegularFiles.h"
#include "tests/fixture/ReferenceRotation.h"
#include "tests/tools_animate/KvdProcess.h"
#include "tools/writer/KvdWriter.h"

namespace {

using kvdtest::AnimateJson;
using kvdtest::JsonNumber;
using kvdtest::KvdOutcome;
using kvdtest::RunKvd;
using kvdwriter::BlockContent;
using kvdwriter::Endian;
using kvdwriter::FileContent;
using kvdwriter::StepContent;
using kvdwriter::TempFile;
using Json = nlohmann::ordered_json;

// The component names of a full pose: position, then the four Euler parameters. Append writes its
// values in this same order, so the two must be changed together.
const std::vector<std::string> kPose = {"x", "y", "z", "e0", "e1", "e2", "e3"};

// The default Euler parameters 1, 0, 0, 0 mean no turn, so a pose given as three numbers is a part
// that has only a position.
struct Pose {
    float x, y, z;
    float e0 = 1.0f;
    float e1 = 0.0f;
    float e2 = 0.0f;
    float e3 = 0.0f;
};

// A step is one flat run of floats without names, so each pose must add exactly seven values in
// the order of kPose. One value too few would shift everything that follows it in the step.
void Append(std::vector<float>& values, const Pose& pose) {
    values.insert(values.end(), {pose.x, pose.y, pose.z, pose.e0, pose.e1, pose.e2, pose.e3});
}

// Takes one pose for each member, in the order the blocks list them. Two members give 14 values.
// It suits files whose blocks have just the seven pose components; other layouts build their
// values by hand.
StepContent StepOf(float time, const std::vector<Pose>& poses) {
    StepContent step;
    step.time = time;
    for (const Pose& pose : poses) {
        Append(step.values, pose);
    }
    return step;
}

// The type code -10000 is the one read as rigid parts. The members given here decide how many
// poses each step needs.
BlockContent RigidBlock(std::vector<kvdwriter::MemberContent> members) {
    return BlockContent{-10000, "Parts", kPose, std::move(members)};
}

// Returns a copy, so it can be called on the temporary document that AnimateJson returns. A
// missing key or element makes at() throw, which fails the test.
Json Simulations(const Json& document) { return document.at("subcases").at(0).at("simulations"); }

// A failed size check leaves only this helper and the calling test goes on, so the elements are
// not read when the array has the wrong length.
void ExpectVector(const Json& actual, float x, float y, float z, float tolerance, const std::string& what) {
    ASSERT_EQ(actual.size(), 3u) << what;
    // Zero asks for exact equality, for results that come from a single float subtraction. Any
    // other tolerance allows for the rounding of sines, cosines and products.
    if (tolerance == 0.0f) {
        EXPECT_EQ(JsonNumber(actual[0]), x) << what;
        EXPECT_EQ(JsonNumber(actual[1]), y) << what;
        EXPECT_EQ(JsonNumber(actual[2]), z) << what;
    } else {
        EXPECT_NEAR(JsonNumber(actual[0]), x, tolerance) << what;
        EXPECT_NEAR(JsonNumber(actual[1]), y, tolerance) << what;
        EXPECT_NEAR(JsonNumber(actual[2]), z, tolerance) << what;
    }
}

class IdentityEulerParameters : public testing::TestWithParam<Endian> {};

// Unturned parts move by exactly the difference of their positions, in either byte order.
TEST_P(IdentityEulerParameters, GiveTranslationNowMinusReferenceAndZeroAngles) {
    // The outer index is the step and the inner one the member, with poses[0] as the reference.
    // Values such as 1.1 and 3.3 have no exact float form, so the exact comparison also shows that
    // the difference is taken in single precision.
    const std::vector<std::vector<Pose>> poses = {
        {{1.0f, 2.0f, 3.0f}, {-0.5f, 0.25f, 4.0f}},
        {{1.1f, 2.2f, 3.3f}, {-0.75f, 0.5f, 4.125f}},
        {{0.3f, -1.7f, 2.9f}, {7.0f, -3.0f, 0.1f}},
    };
    FileContent content;
    content.endian = GetParam();
    content.blocks = {RigidBlock({{"P1", 7}, {"P2", 9}})};
    content.steps = {StepOf(0.0f, poses[0]), StepOf(0.01f, poses[1]), StepOf(0.02f, poses[2])};
    const TempFile file(content);

    const Json document = AnimateJson(file.Path());
    EXPECT_TRUE(document.at("probe").get<bool>());
    EXPECT_TRUE(document.at("opened").get<bool>());
    const Json simulations = Simulations(document);
    // The first of the three steps is the reference and gets no simulation of its own.
    ASSERT_EQ(simulations.size(), 2u);
    const char* labels[] = {"Time = 0.010000", "Time = 0.020000"};
    for (std::size_t s = 0; s < simulations.size(); ++s) {
        const Json& simulation = simulations[s];
        EXPECT_EQ(simulation.at("index").get<int>(), static_cast<int>(s));
        // Simulation s shows step s + 1, because step 0 is the reference: simulation 0 carries the
        // time 0.01.
        EXPECT_EQ(JsonNumber(simulation.at("syncValue")), content.steps[s + 1].time);
        EXPECT_EQ(simulation.at("label").get<std::string>(), labels[s]);
        const Json& rigid = simulation.at("rigidParts");
        EXPECT_TRUE(rigid.at("read").get<bool>());
        const Json& records = rigid.at("records");
        ASSERT_EQ(records.size(), 2u);
        const int ids[] = {7, 9};
        for (std::size_t p = 0; p < 2; ++p) {
            const Pose& now = poses[s + 1][p];
            const Pose& reference = poses[0][p];
            EXPECT_EQ(records[p].at("id").get<int>(), ids[p]);
            // For P2 in the first simulation this is (-0.75 + 0.5, 0.5 - 0.25, 4.125 - 4), which
            // is (-0.25, 0.25, 0.125).
            ExpectVector(records[p].at("translation"), now.x - reference.x, now.y - reference.y, now.z - reference.z,
                         0.0f, "translation");
            ExpectVector(records[p].at("angles"), 0.0f, 0.0f, 0.0f, 0.0f, "angles");
        }
        // The file has decoded blocks but no flexible body: read, nothing handed over.
        EXPECT_TRUE(simulation.at("flexibleParts").at("read").get<bool>());
        EXPECT_TRUE(simulation.at("flexibleParts").at("records").empty());
        EXPECT_TRUE(simulation.at("modal").empty());
        // The file has no block named "Marker Force", so neither forces nor moments are read.
        EXPECT_FALSE(simulation.at("forces").at("read").get<bool>());
        EXPECT_FALSE(simulation.at("moments").at("read").get<bool>());
    }
}

// The generator puts the byte order into the test name, so a failure shows which one broke.
INSTANTIATE_TEST_SUITE_P(ByteOrders, IdentityEulerParameters, testing::Values(Endian::Little, Endian::Big),
                         [](const auto& info) { return info.param == Endian::Little ? "Little" : "Big"; });

// The parameter is the angle of the turn in radians.
class TurnAboutZ : public testing::TestWithParam<float> {};

// A part that turns by alpha about the global z axis: angles (0, 0, alpha) and the translation that
// carries its turned reference position to where it is now.
TEST_P(TurnAboutZ, GivesThirdAngleAndTranslationOfTheTurnedReference) {
    const float alpha = GetParam();
    const Pose reference{1.0f, 2.0f, 0.5f};
    // Euler parameters hold half the angle: cos(alpha / 2) first, and sin(alpha / 2) on the z
    // component because the axis is z.
    const Pose now{-0.4f, 1.5f, 0.75f, std::cos(alpha / 2.0f), 0.0f, 0.0f, std::sin(alpha / 2.0f)};
    FileContent content;
    content.blocks = {RigidBlock({{"Arm", 3}})};
    content.steps = {StepOf(0.0f, {reference}), StepOf(0.5f, {now})};
    const TempFile file(content);

    const Json simulations = Simulations(AnimateJson(file.Path()));
    ASSERT_EQ(simulations.size(), 1u);
    const Json& record = simulations[0].at("rigidParts").at("records").at(0);
    // The expected values use the full angle in double precision, so the tolerance below has to
    // cover only the rounding of the floats in the file and in the reader.
    const double c = std::cos(static_cast<double>(alpha));
    const double s = std::sin(static_cast<double>(alpha));
    // For alpha = 0.3 the reference (1, 2) turns to about (0.3643, 2.2062). With the part now at
    // (-0.4, 1.5) the translation is about (-0.7643, -0.7062), and z gives 0.75 - 0.5 = 0.25.
    const double turnedX = c * reference.x - s * reference.y;
    const double turnedY = s * reference.x + c * reference.y;
    ExpectVector(record.at("translation"), static_cast<float>(now.x - turnedX), static_cast<float>(now.y - turnedY),
                 now.z - reference.z, 1e-5f, "translation");
    // With a zero second angle, the first and third are turns about the same axis and only their
    // sum is determined. The test pins the split: the third angle takes the whole turn and the
    // first stays 0.
    ExpectVector(record.at("angles"), 0.0f, 0.0f, alpha, 1e-5f, "angles");
}

// The values stay between -pi and pi, so each can come back as it was given. They cover both
// signs, angles past a quarter turn and one close to a half turn.
INSTANTIATE_TEST_SUITE_P(Angles, TurnAboutZ, testing::Values(0.3f, 1.2f, -2.0f, 3.0f));

using Matrix3 = kvdfixture::Rotation;
using kvdfixture::Rx;
using kvdfixture::Rz;
using kvdfixture::Transposed;

// The vectors here are columns, so the right factor acts first: a·b turns by b and then by a.
Matrix3 Product(const Matrix3& a, const Matrix3& b) { return kvdfixture::Multiply(a, b); }

// Body-fixed to global, from unit Euler parameters.
Matrix3 RotationOf(const Pose& p) { return kvdfixture::RotationOfEulerParameters(p.e0, p.e1, p.e2, p.e3); }

// A pose turned by angle about an axis, as unit Euler parameters in single precision.
Pose Turned(float x, float y, float z, std::array<double, 3> axis, double angle) {
    // Dividing by the length lets the axis be given unnormalised, but it must not be zero. For the
    // axis (1, 2, 3) and the angle 0.8 the length is about 3.742 and s about 0.1041, giving the
    // parameters 0.9211, 0.1041, 0.2082, 0.3122, whose squares add up to 1.
    const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    const double s = std::sin(angle / 2.0) / length;
    return Pose{x,
                y,
                z,
                static_cast<float>(std::cos(angle / 2.0)),
                static_cast<float>(axis[0] * s),
                static_cast<float>(axis[1] * s),
                static_cast<float>(axis[2] * s)};
}

// The two poses of one part: the first goes into the file's reference step, the second into the
// step that is shown.
struct GeneralMotionCase {
    Pose reference;
    Pose now;
};

class GeneralMotion : public testing::TestWithParam<GeneralMotionCase> {};

// Any two poses: the angles rebuild R = A·Bᵀ as Rz(a1)·Rx(a2)·Rz(a3), and the translation carries
// the reference position to the current one, p(now) = R·p(reference) + translation.
TEST_P(GeneralMotion, AnglesAndTranslationRebuildTheRelativeMotion) {
    const GeneralMotionCase& c = GetParam();
    FileContent content;
    content.blocks = {RigidBlock({{"Link", 5}})};
    content.steps = {StepOf(0.0f, {c.reference}), StepOf(0.125f, {c.now})};
    const TempFile file(content);

    const Json record = Simulations(AnimateJson(file.Path())).at(0).at("rigidParts").at("records").at(0);
    // The transpose of a rotation is its inverse, so this undoes the reference turn and then
    // applies the current one. It is worked out from the poses alone, independently of the angles
    // in the output.
    const Matrix3 expected = Product(RotationOf(c.now), Transposed(RotationOf(c.reference)));
    const Json& angles = record.at("angles");
    const double a1 = JsonNumber(angles[0]);
    const double a2 = JsonNumber(angles[1]);
    const double a3 = JsonNumber(angles[2]);
    // Holding the middle angle between 0 and pi settles which triple is reported, because (a1 +
    // pi, -a2, a3 - pi) describes the same rotation.
    EXPECT_GE(a2, 0.0);
    EXPECT_LE(a2, std::numbers::pi);
    // The matrices are compared rather than the angles, so the test needs no angle formula of its
    // own, and a jump of a full turn in one angle does no harm.
    const Matrix3 rebuilt = Product(Product(Rz(a1), Rx(a2)), Rz(a3));
    for (int r = 0; r < 3; ++r) {
        for (int col = 0; col < 3; ++col) {
            EXPECT_NEAR(rebuilt[r][col], expected[r][col], 2e-6) << "element " << r << ", " << col;
        }
    }
    const double reference[3] = {c.reference.x, c.reference.y, c.reference.z};
    const double now[3] = {c.now.x, c.now.y, c.now.z};
    for (int r = 0; r < 3; ++r) {
        // Row r of R times the reference position. What is left after taking this from the current
        // position is the part of the motion that the turn does not explain.
        double turned = 0.0;
        for (int k = 0; k < 3; ++k) {
            turned += expected[r][k] * reference[k];
        }
        EXPECT_NEAR(JsonNumber(record.at("translation")[static_cast<std::size_t>(r)]), now[r] - turned, 1e-5)
            << "translation " << r;
    }
}

// The first case starts from an unturned reference, so R is just the current rotation. The other
// two have both poses turned about different axes, which would expose a wrong order of the product
// or a missing transpose. The last one also turns by a negative angle.
INSTANTIATE_TEST_SUITE_P(Poses, GeneralMotion,
                         testing::Values(GeneralMotionCase{{1.0f, 2.0f, 3.0f},
                                                           Turned(0.5f, -1.0f, 2.0f, {1.0, 2.0, 3.0}, 0.8)},
                                         GeneralMotionCase{Turned(-2.0f, 0.5f, 1.0f, {1.0, 0.0, 0.0}, 0.5),
                                                           Turned(0.25f, 0.75f, -1.5f, {0.0, 1.0, 1.0}, 2.0)},
                                         GeneralMotionCase{Turned(3.0f, -1.0f, 0.5f, {1.0, -1.0, 0.5}, 1.1),
                                                           Turned(2.5f, 1.0f, 0.0f, {-0.3, 0.2, 1.0}, -2.5)}));

// When hasBlock is false, the type code and the name are not used.
struct MarkerForceCase {
    const char* description;
    bool hasBlock;
    std::int32_t typeCode;
    const char* name;
    bool read;
};

class MarkerForceBlock : public testing::TestWithParam<MarkerForceCase> {};

// Forces and moments are read exactly when a block of no decoded kind is named "Marker Force".
TEST_P(MarkerForceBlock, DecidesWhetherForcesAndMomentsAreRead) {
    const MarkerForceCase& c = GetParam();
    FileContent content;
    content.blocks = {RigidBlock({{"P", 1}})};
    if (c.hasBlock) {
        // The extra block follows the rigid parts and brings six components for one member.
        content.blocks.push_back(BlockContent{c.typeCode, c.name, {"fx", "fy", "fz", "tx", "ty", "tz"}, {{"J1", 50}}});
    }
    // The value lists stay empty, because only the read flags are checked.
    content.steps = {{0.0f, {}}, {0.1f, {}}, {0.2f, {}}};
    const TempFile file(content);

    const Json simulations = Simulations(AnimateJson(file.Path()));
    ASSERT_EQ(simulations.size(), 2u);
    for (const Json& simulation : simulations) {
        // The whole object is compared, so it must hold the read flag and nothing else.
        EXPECT_EQ(simulation.at("forces"), Json({{"read", c.read}}));
        EXPECT_EQ(simulation.at("moments"), Json({{"read", c.read}}));
        // The rigid parts must be read in every case, whatever the other block is called.
        EXPECT_TRUE(simulation.at("rigidParts").at("read").get<bool>());
    }
}

// The name must match in case as well, as the capitals row shows. In the last row the name is
// right, but -20000 is the code of a decoded kind, so the block does not count.
INSTANTIATE_TEST_SUITE_P(Blocks, MarkerForceBlock,
                         testing::Values(MarkerForceCase{"Missing", false, 0, "", false},
                                         MarkerForceCase{"NamedExactly", true, 4, "Marker Force", true},
                                         MarkerForceCase{"NameInCapitals", true, 4, "MARKER FORCE", false},
                                         MarkerForceCase{"DecodedBlockOfThatName", true, -20000, "Marker Force",
                                                         false}),
                         [](const auto& info) { return std::string(info.param.description); });

// Flexible bodies are handed over in catalogue order by their first member's id, with their modal
// lists; blocks just outside the code range are not flexible bodies, and a block of no decoded kind
// before them only has its values passed over.
TEST(AnimateFlexibleBodies, ReportEveryBodyAndItsModalCoordinates) {
    // Three modal components follow the seven pose components. The number after the slash is what
    // comes back as the index, which is why 7 follows 2: a plain running count would give 3.
    std::vector<std::string> modalBody = kPose;
    modalBody.insert(modalBody.end(), {"q/1", "q/2", "q/7"});
    FileContent content;
    // The order of the blocks fixes the layout of each step: 7 values for P, 2 x 2 for Other, 2 x
    // 10 for the Beam, then 7 each for Below, Plate and Above, 52 in all. The codes -9000 and
    // -8000 are the ends of the flexible range and belong to it, while -9001 and -7999 lie just
    // outside.
    content.blocks = {
        RigidBlock({{"P", 1}}),
        BlockContent{3, "Other", {"a", "b"}, {{"O1", 90}, {"O2", 91}}},
        BlockContent{-9000, "Beam", modalBody, {{"Beam", 12}, {"Beam tip", 13}}},
        BlockContent{-9001, "Below", kPose, {{"Below", 40}}},
        BlockContent{-8000, "Plate", kPose, {{"Plate", 30}}},
        BlockContent{-7999, "Above", kPose, {{"Above", 50}}},
    };
    // Both steps are filled by hand in the order of the blocks above, so a change to a block needs
    // the same change in both lists.
    std::vector<float> reference;
    Append(reference, {0.0f, 0.0f, 0.0f});
    // The four values of Other. If they were not passed over, the Beam's position would be read
    // from these large numbers.
    reference.insert(reference.end(), {99.0f, 98.0f, 97.0f, 96.0f});
    Append(reference, {1.0f, 1.0f, 1.0f});
    reference.insert(reference.end(), {0.0f, 0.0f, 0.0f});
    // The second member of the Beam moves by (4, 4, 4), which must not show up in the output: a
    // body is reported through its first member.
    Append(reference, {5.0f, 5.0f, 5.0f});
    reference.insert(reference.end(), {0.0f, 0.0f, 0.0f});
    Append(reference, {0.0f, 0.0f, 0.0f});
    Append(reference, {2.0f, 0.0f, -1.0f});
    Append(reference, {0.0f, 0.0f, 0.0f});
    std::vector<float> now;
    Append(now, {0.0f, 0.0f, 0.0f});
    now.insert(now.end(), {-1.0f, -2.0f, -3.0f, -4.0f});
    Append(now, {1.5f, 0.75f, 1.0f});
    // Fractions that are powers of two are exact as floats and as JSON numbers, so the modal lists
    // can be compared for equality below.
    now.insert(now.end(), {0.125f, -0.0625f, 0.03125f});
    Append(now, {9.0f, 9.0f, 9.0f});
    now.insert(now.end(), {1.0f, 1.0f, 1.0f});
    Append(now, {3.0f, 3.0f, 3.0f});
    Append(now, {2.25f, 0.5f, -1.5f});
    Append(now, {4.0f, 4.0f, 4.0f});
    content.steps = {{0.0f, reference}, {0.25f, now}};
    const TempFile file(content);

    const Json simulations = Simulations(AnimateJson(file.Path()));
    ASSERT_EQ(simulations.size(), 1u);
    const Json& flexible = simulations[0].at("flexibleParts");
    EXPECT_TRUE(flexible.at("read").get<bool>());
    const Json& records = flexible.at("records");
    // Six blocks give two records. Below and Above also move, by 3 and by 4 along each axis, so
    // either one would be noticed if it were taken for a flexible body.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].at("id").get<int>(), 12);
    ExpectVector(records[0].at("translation"), 0.5f, -0.25f, 0.0f, 0.0f, "beam");
    ExpectVector(records[0].at("angles"), 0.0f, 0.0f, 0.0f, 0.0f, "beam");
    EXPECT_EQ(records[1].at("id").get<int>(), 30);
    // The plate goes from (2, 0, -1) to (2.25, 0.5, -1.5).
    ExpectVector(records[1].at("translation"), 0.25f, 0.5f, -0.5f, 0.0f, "plate");

    // A body without modal components still gets an entry: it is found, with both lists empty.
    const Json expectedModal = Json::parse(R"([
        {"id": 12, "found": true, "values": [0.125, -0.0625, 0.03125], "indices": [1, 2, 7]},
        {"id": 30, "found": true, "values": [], "indices": []}])");
    EXPECT_EQ(simulations[0].at("modal"), expectedModal);
}

// Files that give a result without simulations: the walk still completes and shows the subcase.
TEST(AnimateFilesWithoutSimulations, OpenToTheSubcaseAlone) {
    // The step count is set to 0 although one step is in the list, so the file announces no step
    // at all.
    FileContent noSteps;
    noSteps.blocks = {RigidBlock({{"P", 1}})};
    noSteps.stepCount = 0;
    noSteps.steps = {{0.0f, {}}};
    // One step is a complete file, but that step is the reference and leaves nothing to show.
    FileContent referenceOnly;
    referenceOnly.blocks = {RigidBlock({{"P", 1}})};
    referenceOnly.steps = {{0.0f, {}}};
    // The table below keeps only paths, so the TempFile objects are named and live until the loop
    // is done.
    const TempFile empty(std::vector<unsigned char>{});
    const std::string text = "Not a result file, just some words.";
    const TempFile words(std::vector<unsigned char>(text.begin(), text.end()));
    const TempFile announcesNoStep(noSteps);
    const TempFile oneStep(referenceOnly);
    const std::string missing = kvdwriter::MissingPath();

    // Probing and opening answer different questions. Only the last file passes the probe, yet
    // each of them must open and show the same subcase.
    const struct {
        const char* description;
        std::string path;
        bool probe;
    } cases[] = {
        {"missing file", missing, false},
        {"empty file", empty.Path(), false},
        {"text file", words.Path(), false},
        {"step count 0", announcesNoStep.Path(), false},
        {"reference step only", oneStep.Path(), true},
    };
    // Compared as a whole, so the data type and both of its attributes are offered even when there
    // is nothing to animate.
    const Json subcase = Json::parse(R"({"label": "Time History Animation",
        "dataTypes": [{"name": "Displacement", "attributes": ["Rigid Parts", "Flexible Parts"]}],
        "simulations": []})");
    for (const auto& c : cases) {
        const Json document = AnimateJson(c.path);
        EXPECT_EQ(document.at("file").get<std::string>(), c.path) << c.description;
        EXPECT_EQ(document.at("probe").get<bool>(), c.probe) << c.description;
        EXPECT_TRUE(document.at("opened").get<bool>()) << c.description;
        EXPECT_EQ(document.at("subcases"), Json::array({subcase})) << c.description;
    }
}

// Without a rigid-part block the rigid parts are not read; without any decoded block neither are
// the flexible bodies.
TEST(AnimateMissingBlocks, ReadFalseWithNoRecords) {
    // The code -8500 lies inside the flexible range, so the flexible parts are read although there
    // are no rigid ones. The code 3 is no decoded kind, so in the second file neither is read.
    const struct {
        const char* description;
        std::vector<BlockContent> blocks;
        bool flexibleRead;
    } cases[] = {
        {"flexible body only", {BlockContent{-8500, "Beam", kPose, {{"Beam", 12}}}}, true},
        {"no decoded block", {BlockContent{3, "Other", {"a"}, {{"O", 90}}}}, false},
    };
    for (const auto& c : cases) {
        FileContent content;
        content.blocks = c.blocks;
        content.steps = {{0.0f, {}}, {1.0f, {}}};
        const TempFile file(content);
        const Json simulation = Simulations(AnimateJson(file.Path())).at(0);
        EXPECT_EQ(simulation.at("rigidParts"), Json::parse(R"({"read": false, "records": []})")) << c.description;
        EXPECT_EQ(simulation.at("flexibleParts").at("read").get<bool>(), c.flexibleRead) << c.description;
        // The modal list has one entry for each flexible body, even for this beam, which has pose
        // components only.
        EXPECT_EQ(simulation.at("modal").size(), c.flexibleRead ? 1u : 0u) << c.description;
    }
}

// Two steps with the same time: both simulations see the earlier one.
TEST(AnimateRepeatedTime, BothSimulationsShowTheEarlierStep) {
    FileContent content;
    content.blocks = {RigidBlock({{"P", 1}})};
    // The x position is 0, 1 and 2 in turn, so the translation tells which step was used. A 2 in
    // the second simulation would mean that the step was taken by its position in the file and not
    // by its time.
    content.steps = {StepOf(0.0f, {{0.0f, 0.0f, 0.0f}}), StepOf(0.5f, {{1.0f, 0.0f, 0.0f}}),
                     StepOf(0.5f, {{2.0f, 0.0f, 0.0f}})};
    const TempFile file(content);
    const Json simulations = Simulations(AnimateJson(file.Path()));
    ASSERT_EQ(simulations.size(), 2u);
    for (const Json& simulation : simulations) {
        ExpectVector(simulation.at("rigidParts").at("records").at(0).at("translation"), 1.0f, 0.0f, 0.0f, 0.0f,
                     "translation");
    }
}

// JSON has no number for them, so they travel as strings.
TEST(AnimateNonFiniteValues, AreWrittenAsStrings) {
    const float inf = std::numeric_limits<float>::infinity();
    FileContent content;
    content.blocks = {RigidBlock({{"P", 1}})};
    // The reference is all zeros and unturned, so each special value passes through the
    // subtraction unchanged: inf - 0 is still inf.
    content.steps = {StepOf(0.0f, {{0.0f, 0.0f, 0.0f}}),
                     StepOf(1.0f, {{inf, -inf, std::numeric_limits<float>::quiet_NaN()}})};
    const TempFile file(content);
    const Json record = Simulations(AnimateJson(file.Path())).at(0).at("rigidParts").at("records").at(0);
    // The raw JSON is compared, because a NaN read back as a number would not be equal to itself.
    EXPECT_EQ(record.at("translation"), Json::parse(R"(["inf", "-inf", "nan"])"));
}

// The document's fields, in the order the host's walk produces them.
TEST(AnimateDocument, HasItsFieldsInOrder) {
    FileContent content;
    // The beam has an x and one modal component, which is enough for both a flexible record and a
    // modal entry, so the fields of each can be checked.
    content.blocks = {RigidBlock({{"P", 1}}), BlockContent{-9000, "Beam", {"x", "q/1"}, {{"Beam", 12}}}};
    content.steps = {{0.0f, {}}, {1.0f, {}}};
    const TempFile file(content);
    const Json document = AnimateJson(file.Path());
    // The document is an ordered_json, which keeps the order in which the fields were written. A
    // plain json object would return its keys sorted and hide a wrong order.
    const auto keys = [](const Json& object) {
        std::vector<std::string> names;
        for (const auto& item : object.items()) {
            names.push_back(item.key());
        }
        return names;
    };
    using Names = std::vector<std::string>;
    // The extra parentheses keep the commas inside the braces from being taken as separate
    // arguments of the macro.
    EXPECT_EQ(keys(document), (Names{"reader", "file", "probe", "opened", "subcases"}));
    EXPECT_EQ(document.at("reader"),
              Json::parse(R"({"name": "Orvane Kvd File", "filter": "Orvane Kvd File (*.Kvd)|*.Kvd|"})"));
    const Json& subcase = document.at("subcases").at(0);
    EXPECT_EQ(keys(subcase), (Names{"label", "dataTypes", "simulations"}));
    const Json& simulation = subcase.at("simulations").at(0);
    EXPECT_EQ(keys(simulation),
              (Names{"index", "syncValue", "label", "rigidParts", "flexibleParts", "forces", "moments", "modal"}));
    EXPECT_EQ(keys(simulation.at("rigidParts")), (Names{"read", "records"}));
    EXPECT_EQ(keys(simulation.at("flexibleParts").at("records").at(0)), (Names{"id", "translation", "angles"}));
    EXPECT_EQ(keys(simulation.at("modal").at(0)), (Names{"id", "found", "values", "indices"}));
}

// The plug-in is found next to kvd, not in the working folder, and the file is handed over as given.
TEST(AnimatePlugin, IsFoundNextToTheExecutableWhateverTheWorkingFolder) {
    FileContent content;
    content.blocks = {RigidBlock({{"P", 1}})};
    content.steps = {{0.0f, {}}, {1.0f, {}}};
    const TempFile file(content);
    const std::filesystem::path path(file.Path());
    // The second argument is the working folder. The bare file name can be found only from there,
    // and that folder is not where the plug-in is.
    const KvdOutcome fromFileFolder =
        RunKvd({"animate", path.filename().string(), "--json"}, path.parent_path().string());
    ASSERT_EQ(fromFileFolder.status, 0) << fromFileFolder.err;
    const Json document = Json::parse(fromFileFolder.out);
    EXPECT_EQ(document.at("file").get<std::string>(), path.filename().string());
    EXPECT_TRUE(document.at("probe").get<bool>());
    EXPECT_EQ(Simulations(document).size(), 1u);

    // Naming the plug-in explicitly must give the same document as letting kvd find it, so the
    // output does not depend on how the plug-in was chosen.
    const Json named = AnimateJson(file.Path(), {"--plugin", KVD_PLUGIN_PATH});
    EXPECT_EQ(named, AnimateJson(file.Path()));
}

// The description is more than a message: the loop below also uses its opening words to pick the
// rows whose output is checked.
struct ExitCase {
    const char* description;
    std::vector<std::string> arguments;
    int status;
};

// Usage errors answer 2, an output that cannot be written included; a plug-in that cannot be loaded 3; a
// file the plug-in cannot read is no error.
TEST(KvdExitStatus, TellsUsageErrorsAndUnloadablePlugins) {
    FileContent content;
    content.blocks = {RigidBlock({{"P", 1}})};
    content.steps = {{0.0f, {}}, {1.0f, {}}};
    const TempFile file(content);
    // The name ends like a library but the content is text, so the refusal has to come from trying
    // to load it.
    const TempFile notALibrary(std::vector<unsigned char>{'n', 'o', 't', ' ', 'E', 'L', 'F'}, ".so");
    const std::string missing = kvdwriter::MissingPath();
    // The parent folder does not exist, so the sample file cannot be created.
    const std::string unwritable = missing + "/sample.Kvd";
    // The FIFO and the directory belong to this object, which therefore has to live until the loop
    // has run.
    const kvdfixture::NonRegularFiles folder("exit");
    const std::string fifo = folder.Fifo("plugin.so");
    const std::string directory = folder.Directory("plugins.so");
    // The rows with status 3 name different things that are not a usable plug-in, among them a
    // library that lacks the expected function. The missing result file gives 0, because it still
    // opens to an empty subcase.
    const ExitCase cases[] = {
        {"no subcommand", {}, 2},
        {"animate without a file", {"animate"}, 2},
        {"unknown option", {"animate", file.Path(), "--frobnicate"}, 2},
        {"--plugin without a path", {"animate", file.Path(), "--plugin"}, 2},
        {"missing plug-in", {"animate", file.Path(), "--plugin", missing}, 3},
        {"plug-in that is no library", {"animate", file.Path(), "--plugin", notALibrary.Path()}, 3},
        {"library without the supply function", {"animate", file.Path(), "--plugin", KVD_FRAMEWORK_PATH}, 3},
        {"plug-in that is a FIFO, refused before the loader would wait on it", {"animate", file.Path(), "--plugin", fifo}, 3},
        {"plug-in that is a directory", {"animate", file.Path(), "--plugin", directory}, 3},
        {"missing result file", {"animate", missing, "--json"}, 0},
        {"human output", {"animate", file.Path()}, 0},
        {"sample without a file", {"sample"}, 2},
        {"sample of no steps", {"sample", missing, "--steps", "0"}, 2},
        {"sample of a word of steps", {"sample", missing, "--steps", "many"}, 2},
        {"sample into a missing folder", {"sample", unwritable}, 2},
        {"sample onto a full device", {"sample", "/dev/full"}, 2},
    };
    for (const ExitCase& c : cases) {
        const KvdOutcome outcome = RunKvd(c.arguments);
        EXPECT_EQ(outcome.status, c.status) << c.description << "\n" << outcome.err;
        // rfind with position 0 tests whether the description starts with these words, so
        // rewording those two sample rows would drop their checks without a failure. The selected
        // rows must explain themselves on the error stream and leave standard output empty.
        if (c.status == 3 || std::string(c.description).rfind("sample into", 0) == 0 ||
            std::string(c.description).rfind("sample onto", 0) == 0) {
            EXPECT_NE(outcome.err, "") << c.description;
            EXPECT_EQ(outcome.out, "") << c.description;
        }
    }
    // Several sample rows name this path or a file below it. A refused sample must not leave a
    // file there, nor create the missing folder.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
