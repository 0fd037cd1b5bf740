// kvd diff over everything a result holds: the sample mechanism against a copy with one quantity changed or
// one part of its catalogue missing, in both byte orders; and the pairing of only the times both files have.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/kvdrun/KvdRun.h"
#include "tools/sample/SampleMechanism.h"
#include "tools/writer/KvdWriter.h"

namespace diffquantitiestest {

using namespace kvdrun;
namespace {

using kvdwriter::Endian;
using kvdwriter::FileContent;
using kvdwriter::TempFile;

// The sample's blocks: rigid parts, the slider's kinematics (passed over by the reader), the marker forces,
// the connecting rod (a flexible body) and the joint markers (decoded, of no body).
constexpr std::size_t kKinematics = 1;
constexpr std::size_t kForces = 2;
constexpr std::size_t kRod = 3;
constexpr std::size_t kMarkers = 4;

FileContent Sample(int steps, Endian endian = Endian::Little) { return kvdtool::SampleContent(steps, endian); }

std::size_t FirstValue(const FileContent& content, std::size_t block) {
    std::size_t at = 0;
    for (std::size_t b = 0; b < block; ++b) {
        at += content.blocks[b].components.size() * content.blocks[b].members.size();
    }
    return at;
}

// Component c of member j of block b, in every step.
void Change(FileContent& content, std::size_t b, std::size_t j, std::size_t c, float (*change)(float)) {
    const std::size_t at = FirstValue(content, b) + j * content.blocks[b].components.size() + c;
    for (kvdwriter::StepContent& step : content.steps) {
        step.values[at] = change(step.values[at]);
    }
}

// A block, or one of its members, taken out of the catalogue and of every step.
void Remove(FileContent& content, std::size_t b, std::optional<std::size_t> member = std::nullopt) {
    const std::size_t components = content.blocks[b].components.size();
    const std::size_t first = FirstValue(content, b) + (member ? *member * components : 0);
    const std::size_t count = member ? components : components * content.blocks[b].members.size();
    for (kvdwriter::StepContent& step : content.steps) {
        step.values.erase(step.values.begin() + static_cast<std::ptrdiff_t>(first),
                          step.values.begin() + static_cast<std::ptrdiff_t>(first + count));
    }
    if (member) {
        content.blocks[b].members.erase(content.blocks[b].members.begin() + static_cast<std::ptrdiff_t>(*member));
    } else {
        content.blocks.erase(content.blocks.begin() + static_cast<std::ptrdiff_t>(b));
    }
}

struct Case {
    const char* what;
    void (*change)(FileContent&);
    std::vector<std::string> lines;  // what the text must hold, naming what differs
    std::vector<std::string> wide;   // tolerances under which a value case passes; none for a structural one
};

const Case kCases[] = {
    {"a doubled force",
     [](FileContent& c) { Change(c, kForces, 0, 0, [](float v) { return 2.0f * v; }); },
     {"block [2] \"Marker Force\" member 101 \"Crank Pivot\" fx: max difference 500 at step 0 (the reference "
      "step, time 0)"},
     {"--force-tolerance", "1000"}},
    {"a changed moment",
     [](FileContent& c) { Change(c, kForces, 0, 5, [](float v) { return 1.5f * v; }); },
     {"block [2] \"Marker Force\" member 101 \"Crank Pivot\" tz: max difference "},
     {"--moment-tolerance", "100"}},
    {"a changed component of a block the reader passes over",
     [](FileContent& c) { Change(c, kKinematics, 0, 1, [](float v) { return 1.5f * v; }); },
     {"block [1] \"Slider Kinematics\" member 4 \"Slider\" speed: max difference "},
     {"--value-tolerance", "1"}},
    {"a changed modal coordinate",
     [](FileContent& c) { Change(c, kRod, 0, 8, [](float v) { return 1.5f * v; }); },
     {"flexible 12: max translation 0", "block [3] \"Connecting Rod\" member 12 \"Rod\" q/2: max difference "},
     {"--modal-tolerance", "1"}},
    {"a moved marker of no body",
     [](FileContent& c) { Change(c, kMarkers, 0, 0, [](float v) { return v + 0.001f; }); },
     {"block [4] \"Joint Markers\" member 201 \"Crank Pin\" position (x y z): max difference 0.001"},
     {"--tolerance", "0.01"}},
    {"a block missing", [](FileContent& c) { Remove(c, kKinematics); },
     {"layout: block [1] \"Slider Kinematics\": only in A\n"}, {}},
    {"a member missing", [](FileContent& c) { Remove(c, kForces, 3); },
     {"layout: block [2] \"Marker Force\" member 104 \"Slider Guide\": only in A\n"}, {}},
    {"a component renamed", [](FileContent& c) { c.blocks[kForces].components[4] = "my"; },
     {"layout: block [2] \"Marker Force\" component \"ty\": only in A\n",
      "layout: block [2] \"Marker Force\" component \"my\": only in B\n"},
     {}},
};

TEST(DiffQuantities, EachQuantityAndEachPartOfTheCatalogueDiffersAndIsNamed) {
    for (const Case& c : kCases) {
        for (const Endian endian : {Endian::Little, Endian::Big}) {
            SCOPED_TRACE(std::string(c.what) + (endian == Endian::Big ? ", B big-endian" : ", B little-endian"));
            FileContent changed = Sample(13, endian);
            c.change(changed);
            const TempFile a(Sample(13, endian == Endian::Big ? Endian::Little : Endian::Big));
            const TempFile b(changed);
            const KvdRun run = RunKvd({"diff", a.Path(), b.Path()});
            EXPECT_EQ(run.status, 1) << run.out;
            for (const std::string& line : c.lines) {
                EXPECT_NE(run.out.find(line), std::string::npos) << line << " in\n" << run.out;
            }
            const nlohmann::json json = Json(RunKvd({"diff", a.Path(), b.Path(), "--json"}));
            EXPECT_EQ(json["within"], false);
            EXPECT_EQ(RunKvd({"diff", "-q", a.Path(), b.Path()}).status, 1);
            // Tolerances wide enough, or a relative one, pass a changed value, never a structural difference.
            const int passing = c.wide.empty() ? 1 : 0;
            if (!c.wide.empty()) {
                std::vector<std::string> arguments = {"diff", a.Path(), b.Path()};
                arguments.insert(arguments.end(), c.wide.begin(), c.wide.end());
                const KvdRun wide = RunKvd(arguments);
                EXPECT_EQ(wide.status, 0) << wide.out;
            }
            for (const std::vector<std::string>& loose :
                 {std::vector<std::string>{"--relative", "0.6"},
                  std::vector<std::string>{"--tolerance", "inf", "--angle-tolerance", "inf", "--modal-tolerance", "inf",
                                           "--force-tolerance", "inf", "--moment-tolerance", "inf",
                                           "--value-tolerance", "inf"}}) {
                std::vector<std::string> arguments = {"diff", a.Path(), b.Path()};
                arguments.insert(arguments.end(), loose.begin(), loose.end());
                const KvdRun loosely = RunKvd(arguments);
                EXPECT_EQ(loosely.status, passing) << loose[0] << "\n" << loosely.out;
                arguments.emplace_back("-q");
                EXPECT_EQ(RunKvd(arguments).status, passing) << loose[0];
            }
        }
    }
}

// -v names each step's difference by the file's component names and both values.
TEST(DiffQuantities, VerboseGivesEachStepOfADifferingComponentWithBothValues) {
    FileContent changed = Sample(5, Endian::Big);
    Change(changed, kForces, 0, 0, [](float v) { return 2.0f * v; });
    const TempFile a(Sample(5));
    const TempFile b(changed);
    const KvdRun run = RunKvd({"diff", a.Path(), b.Path(), "-v"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.find("step 0 (the reference step, time 0): block \"Marker Force\" member 101 fx A 500 B 1000 "
                           "difference 500\n"
                           "step 1 (simulation 0, time 0.25): block \"Marker Force\" member 101 fx A 500 B 1000 "
                           "difference 500\n"),
              0u)
        << run.out;
    const nlohmann::json json = Json(RunKvd({"diff", a.Path(), b.Path(), "-v", "--json"}));
    ASSERT_EQ(json["differences"].size(), 5u) << "every step, the reference step included";
    EXPECT_EQ(json["differences"][0],
              nlohmann::json::parse(R"({"stepA": 0, "simulationA": null, "timeA": 0, "stepB": 0, "simulationB": null,
                  "timeB": 0, "kind": "block", "block": "Marker Force", "id": 101, "quantity": "force",
                  "component": "fx", "mode": null, "valuesA": [500], "valuesB": [1000], "difference": 500})"));
}

// Where a time repeats, a simulation shows the lowest entry with its time, for the file's own values as for
// the host's: the later entry of that time is never shown, and a line names the entry a simulation shows.
TEST(DiffQuantities, ASimulationIsComparedAtTheEntryItShows) {
    FileContent a = Sample(5);
    a.steps[3].time = a.steps[1].time;
    FileContent hidden = a;
    hidden.steps[3].values[FirstValue(hidden, kForces)] += 1.0f;  // entry 3, which no simulation shows
    FileContent shown = a;
    shown.steps[1].values[FirstValue(shown, kForces)] += 1.0f;  // entry 1, which simulations 0 and 2 show
    const TempFile fileA(a);
    const TempFile fileHidden(hidden);
    const TempFile fileShown(shown);
    EXPECT_EQ(RunKvd({"diff", fileA.Path(), fileHidden.Path()}).status, 0);
    const KvdRun run = RunKvd({"diff", fileA.Path(), fileShown.Path(), "-v"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("step 1 (simulation 0, time 0.25): block \"Marker Force\" member 101 fx A 500 B 501 "),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("step 1 (simulation 2, time 0.25): block \"Marker Force\" member 101 fx A 500 B 501 "),
              std::string::npos)
        << run.out;
}

// Each step but the reference step at the time the function gives, the values those of the sample's step.
FileContent Shifted(int steps, float offset) {
    FileContent content = Sample(steps);
    for (std::size_t k = 1; k < content.steps.size(); ++k) {
        content.steps[k].time += offset;
    }
    return content;
}

TEST(DiffQuantities, CommonTimesComparesOnlyWhatBothFilesHave) {
    const TempFile run(Sample(41));
    const TempFile longer(Sample(81));  // every time of the first, and one between each two of them
    const TempFile within(Shifted(41, 5e-7f));
    const TempFile beyond(Shifted(41, 1e-4f));
    const struct {
        const char* what;
        const TempFile& b;
        std::vector<std::string> arguments;
        int statusWithout;  // without --common-times
        int status;
        std::size_t matched;
        std::size_t leftOutA;
        std::size_t leftOutB;
    } cases[] = {
        {"the same run with more steps", longer, {}, 1, 0, 40, 0, 40},
        {"times shifted within the time tolerance", within, {"--time-tolerance", "1e-6"}, 0, 0, 40, 0, 0},
        {"times shifted beyond it: nothing in common", beyond, {"--time-tolerance", "1e-6"}, 1, 1, 0, 40, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments = {"diff", run.Path(), c.b.Path()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(RunKvd(arguments).status, c.statusWithout) << "without --common-times what one file has alone differs";
        arguments.emplace_back("--common-times");
        const KvdRun text = RunKvd(arguments);
        EXPECT_EQ(text.status, c.status) << text.out;
        EXPECT_NE(text.out.find("common times: left out " + std::to_string(c.leftOutA) +
                                (c.leftOutA == 1 ? " simulation" : " simulations") + " of A and " +
                                std::to_string(c.leftOutB) + " of B"),
                  std::string::npos)
            << text.out;
        EXPECT_EQ(text.out.find("only in "), std::string::npos) << text.out;
        arguments.emplace_back("--json");
        const nlohmann::json json = Json(RunKvd(arguments));
        EXPECT_EQ(json["matched"]["simulations"], c.matched);
        EXPECT_EQ(json["matched"]["commonTimes"], true);
        EXPECT_EQ(json["matched"]["leftOutA"], c.leftOutA);
        EXPECT_EQ(json["matched"]["leftOutB"], c.leftOutB);
        EXPECT_EQ(json["within"], c.status == 0);
    }
    // The common part is still compared: a changed force in it differs.
    FileContent changed = Sample(81);
    Change(changed, kForces, 1, 1, [](float v) { return v + 1.0f; });
    const TempFile other(changed);
    EXPECT_EQ(RunKvd({"diff", run.Path(), other.Path(), "--common-times"}).status, 1);
}

}  // namespace
}  // namespace diffquantitiestest
