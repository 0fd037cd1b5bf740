// kvd sample end to end: the file it writes, and that file animated, against the mechanism's closed form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixture/NonRegularFiles.h"
#include "tests/tools_animate/KvdProcess.h"
#include "tools/writer/KvdWriter.h"
#include "tools/sample/SampleMechanism.h"

namespace {

using kvdwriter::Endian;
using kvdtest::AnimateJson;
using kvdtest::JsonNumber;
using kvdtest::KvdOutcome;
using kvdtest::RunKvd;
using Json = nlohmann::ordered_json;

// A file that kvd sample wrote, removed when the test ends.
class SampleFile {
public:
    // The member place is constructed before this body runs, so its path is ready for the command
    // line. The checks are EXPECT because gtest's ASSERT macros return from the function and
    // cannot be used in a constructor; after a failed run the test goes on and its later checks
    // fail too.
    explicit SampleFile(const std::vector<std::string>& options) {
        std::vector<std::string> arguments{"sample", place.Path()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const KvdOutcome outcome = RunKvd(arguments);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.out, "");
    }
    const std::string& Path() const { return place.Path(); }
    // Binary mode and istreambuf_iterator keep each byte as it is, with no newline translation and
    // no skipped white space. A file that cannot be opened gives an empty vector, which is why
    // callers check the size before they slice it.
    std::vector<unsigned char> Bytes() const {
        std::ifstream in(place.Path(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    kvdwriter::TempFile place{std::vector<unsigned char>{}};
};

// Rounds a closed-form value to float, so that it can be compared with EXPECT_EQ against a float
// read from the document.
float F(double value) { return static_cast<float>(value); }

// The rigid motion of a body frame that turned about z from the reference to now.
void ExpectPlanarMotion(const Json& record, const kvdtool::SamplePose& reference, const kvdtool::SamplePose& now,
                        double turn, const std::string& what) {
    // A point p of the body moves to R p + t, so t is the present position minus the turned
    // reference position. With the reference at (1, 0), a turn of 90 degrees and the present
    // position (0, 1), the turned reference is (0, 1) and t is (0, 0), as for a crank that turns
    // about the origin.
    const double c = std::cos(turn);
    const double s = std::sin(turn);
    const Json& t = record.at("translation");
    EXPECT_NEAR(JsonNumber(t[0]), now.x - (c * reference.x - s * reference.y), 2e-6) << what;
    EXPECT_NEAR(JsonNumber(t[1]), now.y - (s * reference.x + c * reference.y), 2e-6) << what;
    EXPECT_EQ(JsonNumber(t[2]), 0.0f) << what;
    // The angles are in radians here, and the turn about z is all in the third one when the first
    // two are 0.
    const Json& a = record.at("angles");
    EXPECT_NEAR(JsonNumber(a[0]), 0.0f, 1e-6) << what;
    EXPECT_NEAR(JsonNumber(a[1]), 0.0f, 1e-6) << what;
    // The angle comes back in (-pi, pi]; compare it modulo a full turn.
    EXPECT_NEAR(std::remainder(static_cast<double>(JsonNumber(a[2])) - turn, 2.0 * std::numbers::pi), 0.0, 1e-5)
        << what;
}

TEST(SampleAnimation, MatchesTheClosedFormMotionAtEveryStep) {
    // Thirteen steps make twelve intervals, so the crank moves on by 30 degrees from one to the
    // next.
    constexpr int kSteps = 13;
    const SampleFile file({"--steps", std::to_string(kSteps)});
    const Json document = AnimateJson(file.Path());
    EXPECT_TRUE(document.at("probe").get<bool>());
    const Json& simulations = document.at("subcases").at(0).at("simulations");
    // The first step serves as the reference and has no simulation of its own. This is an ASSERT
    // since the loop below relies on the count.
    ASSERT_EQ(simulations.size(), static_cast<std::size_t>(kSteps - 1));
    const kvdtool::CrankSliderState reference = kvdtool::CrankSliderAt(0.0);

    for (std::size_t s = 0; s < simulations.size(); ++s) {
        const Json& simulation = simulations[s];
        // Simulation s belongs to step s + 1 of the file, because step 0 is the reference; s = 0
        // is therefore at 1/12 of the duration.
        const double time = kvdtool::SampleStepTime(static_cast<int>(s) + 1, kSteps);
        const kvdtool::CrankSliderState now = kvdtool::CrankSliderAt(time);
        const std::string at = "at t = " + std::to_string(time);
        EXPECT_EQ(JsonNumber(simulation.at("syncValue")), F(time)) << at;
        char label[64];
        // The label is formed from the time after rounding to float, so the expected text goes
        // through F as well before it is widened for printf.
        std::snprintf(label, sizeof label, "Time = %.6f", static_cast<double>(F(time)));
        EXPECT_EQ(simulation.at("label").get<std::string>(), label);

        const Json& rigid = simulation.at("rigidParts");
        EXPECT_TRUE(rigid.at("read").get<bool>()) << at;
        const Json& records = rigid.at("records");
        // Ground, crank and slider are the rigid records, in this order; the rod is reported under
        // the flexible parts. The count is asserted before the records are indexed.
        ASSERT_EQ(records.size(), 3u) << at;
        EXPECT_EQ(records[0], Json::parse(R"({"id": 1, "translation": [0, 0, 0], "angles": [0, 0, 0]})")) << at;
        EXPECT_EQ(records[1].at("id").get<int>(), kvdtool::kCrankId);
        // The crank turns about the pivot at the origin, so its frame only turns.
        ExpectPlanarMotion(records[1], reference.crank, now.crank, now.crankAngle, "crank " + at);
        EXPECT_EQ(records[2].at("id").get<int>(), kvdtool::kSliderId);
        // The slider never turns: its translation is the exact difference of its stored positions.
        EXPECT_EQ(JsonNumber(records[2].at("translation")[0]), F(now.slider.x) - F(reference.slider.x)) << at;
        // Json compares numbers by value across integer and floating types, so the integer 0 also
        // equals a 0.0 in the document.
        EXPECT_EQ(records[2].at("translation")[1], 0) << at;
        EXPECT_EQ(records[2].at("translation")[2], 0) << at;
        EXPECT_EQ(records[2].at("angles"), Json::array({0, 0, 0})) << at;

        const Json& flexible = simulation.at("flexibleParts");
        EXPECT_TRUE(flexible.at("read").get<bool>()) << at;
        ASSERT_EQ(flexible.at("records").size(), 1u) << at;
        EXPECT_EQ(flexible.at("records")[0].at("id").get<int>(), kvdtool::kRodId);
        // The turn is measured from the rod's angle in the reference step, as the motion is
        // relative to that step.
        ExpectPlanarMotion(flexible.at("records")[0], reference.rod, now.rod, now.rodAngle - reference.rodAngle,
                           "rod " + at);

        const Json& modal = simulation.at("modal");
        ASSERT_EQ(modal.size(), 1u) << at;
        EXPECT_EQ(modal[0].at("id").get<int>(), kvdtool::kRodId);
        EXPECT_TRUE(modal[0].at("found").get<bool>()) << at;
        // Mode numbers start at 1 while the values are indexed from 0, so values[k] belongs to
        // mode k + 1.
        EXPECT_EQ(modal[0].at("indices"), Json::array({1, 2, 3})) << at;
        ASSERT_EQ(modal[0].at("values").size(), 3u) << at;
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(JsonNumber(modal[0].at("values")[k]), F(now.modal[k])) << "q/" << k + 1 << ' ' << at;
        }
        // Just the read flags are checked for the loads, not their records.
        EXPECT_TRUE(simulation.at("forces").at("read").get<bool>()) << at;
        EXPECT_TRUE(simulation.at("moments").at("read").get<bool>()) << at;
    }
}

// The sample in big-endian order is the same result: only the byte order of its numbers differs.
TEST(SampleByteOrders, AnimateAlike) {
    const SampleFile little({"--steps", "7"});
    const SampleFile big({"--steps", "7", "--big-endian"});
    const std::vector<unsigned char> littleBytes = little.Bytes();
    const std::vector<unsigned char> bigBytes = big.Bytes();
    // The size is checked first because the ranges below reach four bytes into both vectors.
    ASSERT_GE(littleBytes.size(), 4u);
    ASSERT_EQ(bigBytes.size(), littleBytes.size());
    // Both files start with the number 3, low byte first here and high byte first in the other.
    // This shows that the option changed the file, which two equal documents alone could not show.
    EXPECT_EQ(std::vector<unsigned char>(littleBytes.begin(), littleBytes.begin() + 4),
              (std::vector<unsigned char>{3, 0, 0, 0}));
    EXPECT_EQ(std::vector<unsigned char>(bigBytes.begin(), bigBytes.begin() + 4),
              (std::vector<unsigned char>{0, 0, 0, 3}));
    Json littleDocument = AnimateJson(little.Path());
    Json bigDocument = AnimateJson(big.Path());
    // The two samples lie at different paths, so the entry that names the file is taken out before
    // the documents are compared.
    littleDocument.erase("file");
    bigDocument.erase("file");
    EXPECT_EQ(littleDocument, bigDocument);
}

// What kvd sample streams is, byte for byte, what the fixture writer builds of the same description.
TEST(SampleFileBytes, AreTheFixtureWritersBuildOfTheMechanism) {
    for (const Endian endian : {Endian::Little, Endian::Big}) {
        // This count has to agree with the "5" in the options below, or the two files would hold
        // different numbers of steps.
        constexpr int kSteps = 5;
        const SampleFile file(endian == Endian::Big ? std::vector<std::string>{"--steps", "5", "--big-endian"}
                                                    : std::vector<std::string>{"--steps", "5"});
        kvdwriter::FileContent content;
        content.endian = endian;
        content.version = 3;
        content.blocks = kvdtool::SampleCatalogue();
        // Step 0, the reference, is written like the others, so the loop covers all kSteps steps.
        for (int k = 0; k < kSteps; ++k) {
            content.steps.push_back(kvdtool::SampleStep(k, kSteps));
        }
        EXPECT_EQ(file.Bytes(), kvdwriter::Build(content)) << (endian == Endian::Big ? "big" : "little");
    }
}

// The step count decides the simulations; the last step is at the end of the crank's turn.
TEST(SampleStepCount, GivesOneSimulationPerStepAfterTheReference) {
    // Without options the default count applies. One step is a valid file that holds just the
    // reference, so the run succeeds with an empty list of simulations.
    const struct {
        std::vector<std::string> options;
        std::size_t simulations;
    } cases[] = {
        {{}, static_cast<std::size_t>(kvdtool::kSampleDefaultSteps - 1)},
        {{"--steps", "1"}, 0},
        {{"--steps", "2"}, 1},
    };
    for (const auto& c : cases) {
        const SampleFile file(c.options);
        const Json document = AnimateJson(file.Path());
        const Json& simulations = document.at("subcases").at(0).at("simulations");
        ASSERT_EQ(simulations.size(), c.simulations);
        // back() on an empty list is not allowed, and the one-step case has no last simulation to
        // look at.
        if (!simulations.empty()) {
            EXPECT_EQ(JsonNumber(simulations.back().at("syncValue")), F(kvdtool::kSampleDuration));
        }
    }
}

// Splits at runs of white space, so the padding and width of the table's columns do not affect the
// comparison.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// The human table: one row per body, angles in degrees; the crank stands at 90 degrees a quarter turn in.
TEST(SampleHumanOutput, ShowsEachSimulationAsATable) {
    // Five steps put the simulations at 0.25, 0.5, 0.75 and 1, so one of them falls exactly on the
    // quarter turn.
    const SampleFile file({"--steps", "5"});
    const KvdOutcome outcome = RunKvd({"animate", file.Path()});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    std::istringstream lines(outcome.out);
    std::string line;
    std::vector<std::vector<std::string>> rows;
    bool quarterTurn = false;
    int simulations = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("Time = ", 0) == 0) {
            ++simulations;
            // Each heading sets the flag anew, so rows collects the lines from the 0.250000
            // heading up to the next heading. rfind with position 0 tests for a prefix without
            // searching the rest of the line.
            quarterTurn = line.rfind("Time = 0.250000", 0) == 0;
        }
        if (quarterTurn) {
            rows.push_back(Words(line));
        }
    }
    EXPECT_EQ(simulations, 4);
    EXPECT_NE(outcome.out.find("Orvane Kvd File"), std::string::npos);
    EXPECT_NE(outcome.out.find("Time History Animation"), std::string::npos);
    const std::vector<std::string> crank = {"rigid",    "2",     "0.000000", "0.000000",
                                            "0.000000", "0.000", "0.000",    "90.000"};
    EXPECT_NE(std::find(rows.begin(), rows.end(), crank), rows.end()) << outcome.out;
    ASSERT_FALSE(rows.empty());
    // The row is found by its kind and id, with its numbers left open, because the line that
    // follows it is what matters here.
    const auto flexible = std::find_if(rows.begin(), rows.end(), [](const auto& row) {
        return row.size() == 8 && row[0] == "flexible" && row[1] == "12";
    });
    ASSERT_NE(flexible, rows.end()) << outcome.out;
    // The modes are printed on the line right after their body, so that line has to exist before
    // it is read.
    ASSERT_NE(std::next(flexible), rows.end());
    const std::vector<std::string>& modes = *std::next(flexible);
    ASSERT_EQ(modes.size(), 4u);
    EXPECT_EQ(modes[0], "modes");
    // At a quarter turn the harmonics are sin 90, sin 180 and sin 270 degrees: mode 1 stands at
    // its full amplitude and mode 3 at minus its own. Mode 2 is 0 but for rounding, so just its
    // name is checked.
    EXPECT_EQ(modes[1], "q/1=0.002");
    EXPECT_EQ(modes[2].rfind("q/2=", 0), 0u);
    EXPECT_EQ(modes[3], "q/3=-0.00012");
}

// A write that fails part way (here at a file size limit, as on a full disk) leaves no shorter file
// that would open as a valid result: no file at all, or the one there before, and no temporary file.
TEST(SampleFailedWrite, LeavesNoFileOrTheOldOneAndNoTemporaryFile) {
    const kvdfixture::NonRegularFiles folder("sample");
    const std::string path = folder.Path("sample.Kvd");
    // Both rounds share the folder. The new-file round comes first because it expects an empty
    // folder, and the other round leaves its old file behind.
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "an existing file" : "a new file");
        if (existing) {
            ASSERT_TRUE(kvdwriter::WriteFile(path, {'o', 'l', 'd'}));
        }
        // The 2000 steps make the output too large for the limit, so the write fails after it has
        // begun.
        const KvdOutcome outcome = kvdrun::RunKvdWithFileLimit({"sample", path, "--steps", "2000"}, 16);
        EXPECT_EQ(outcome.status, 2) << outcome.err;
        EXPECT_EQ(outcome.err, "kvd sample: " + path + ": cannot be written: File too large\n");
        // The whole folder listing is compared, so a leftover temporary file shows up whatever its
        // name is.
        EXPECT_EQ(folder.Names(), existing ? std::vector<std::string>{"sample.Kvd"} : std::vector<std::string>{});
        if (existing) {
            // The right name is not enough: the old content must still be there, neither cut short
            // nor partly overwritten.
            EXPECT_EQ(kvdrun::ReadFileText(path), "old");
        }
    }
}

}  // namespace
