// Every subcommand's output on a set of fixture files, held against the files in expected/: text
// byte for byte, JSON as the same tokens in the same order, whatever the spacing. KVD_GOLDEN_UPDATE=1 rewrites them
// (`KVD_GOLDEN_UPDATE=1 ctest --preset gcc -R Golden`); review their diff before it is committed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/kvdrun/KvdRun.h"
#include "tools/sample/SampleMechanism.h"
#include "tools/writer/KvdWriter.h"

namespace goldentest {
namespace {

using kvdwriter::BlockContent;
using kvdwriter::Endian;
using kvdwriter::FileContent;

// NaN is unequal to itself under ==, so a value compared with its own copy still differs unless
// NaN is tested for first.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The value columns of one body, in the order the numbers stand in a step. A rigid member takes
// these seven, and a flexible block appends its "q/N" columns after them, so the first mode lies 7
// values after its body's start.
const std::vector<std::string> kPose = {"x", "y", "z", "e0", "e1", "e2", "e3"};
// The byte e9 is é in Latin-1 and, followed by a dot, is not valid UTF-8, so the path itself runs
// through kvd's handling of names. The dot also ends the hex escape; a digit or a letter from a to
// f there would be read as part of it.
const std::string kLatinPath = "nom-\xe9.Kvd";

FileContent Sample(int steps, Endian endian = Endian::Little) { return kvdtool::SampleContent(steps, endian); }

// The sample computed again after a change: the slider a little off from step 6, the rod's first
// mode from step 4, a joint marker more, and the last two steps missing.
FileContent Rerun() {
    FileContent content = Sample(13);
    // Steps 0 to 10 remain, so the loop below changes five steps at the slider (6 to 10) and seven
    // at the rod (4 to 10).
    content.steps.resize(11);
    // Two bodies of seven values come first, so the third body's x has index 14.
    const std::size_t sliderX = 14;
    // The sum is 21 + 2 + 24 + 7 = 54: the rod's pose begins at 47 and its first mode follows the
    // seven pose values. A change to the sample's blocks moves both indices, and the edits would
    // then land silently on other values.
    const std::size_t rodQ1 = 7 * 3 + 2 + 6 * 4 + 7;
    for (std::size_t k = 0; k < content.steps.size(); ++k) {
        std::vector<float>& values = content.steps[k].values;
        if (k >= 6) {
            values[sliderX] += 0.002f;
        }
        if (k >= 4) {
            values[rodQ1] += 1e-5f;
        }
        // The three values of the marker added to block 4 below. They go at the end of each step,
        // which leaves the two indices above valid but requires block 4 to be the last block.
        // Values and members must grow together, or the steps no longer fit the catalogue.
        values.insert(values.end(), {0.25f, 0.5f, 0.0f});
    }
    content.blocks[4].members.push_back({"Guide Pin", 203});
    return content;
}

// The rerun with every time after the reference step's one float step later, as another program
// may have computed them.
FileContent RerunLater() {
    FileContent content = Rerun();
    // Step 0 keeps its time, as it is the reference.
    for (std::size_t k = 1; k < content.steps.size(); ++k) {
        // The target 2.0f only gives the direction: a time below 2 moves up by one representable
        // float, for example 0.5 to about 0.50000006. A time above 2 would move down instead.
        // Below 2 the shift stays under 1.2e-7, well within the 1e-6 of the --time-tolerance
        // cases.
        content.steps[k].time = std::nextafter(content.steps[k].time, 2.0f);
    }
    return content;
}

// Block and member names of Latin-1 bytes, and one that is UTF-8.
FileContent LatinNames() {
    FileContent content;
    std::vector<std::string> flexible = kPose;
    flexible.insert(flexible.end(), {"q/1", "q/2"});
    // Each step needs 23 values for this catalogue: two rigid members of 7 and one flexible member
    // of 7 + 2. The bytes e2 86 92 are the UTF-8 form of an arrow, while the lone e4, e9 and df
    // are letters in Latin-1 only.
    content.blocks = {{-10000, "Geh\xe4use", kPose, {{"Kurbel\xe9", 7}, {"Stange \xe2\x86\x92", 8}}},
                      {-8500, "Tr\xe4ger", flexible, {{"Fu\xdf", 12}}}};
    for (int k = 0; k < 3; ++k) {
        const float t = 0.5f * static_cast<float>(k);
        // The times are 0, 0.5 and 1. At t = 0 the terms -t and -0.002f * t give -0, so the first
        // step carries negative zeros too.
        content.steps.push_back({t, {1.0f + t, 2.0f,     3.0f, 1,    0, 0, 0, -t, 0.25f,      0.5f,       0.6f, 0.8f, 0,
                                     0,        0.1f * t, 0.0f, 0.0f, 1, 0, 0, 0,  0.001f * t, -0.002f * t}});
    }
    return content;
}

// The same names with the flexible body's second mode changed, for a comparison of such files.
FileContent LatinNamesChanged() {
    FileContent content = LatinNames();
    content.blocks[0].name = "Geh\xe4use 2";
    // The last value of a step is q/2 of member 12; at step 2, where t = 1, it goes from -0.002 to
    // 0.5.
    content.steps[2].values.back() = 0.5f;
    return content;
}

// Times of -0, NaN and an infinity; values of NaN, infinities and -0.
FileContent OddValues() {
    FileContent content;
    std::vector<std::string> flexible = kPose;
    flexible.insert(flexible.end(), {"q/1", "q/2"});
    content.blocks = {{-10000, "Parts", kPose, {{"A", 1}, {"B", 2}}}, {-9000, "Body", flexible, {{"F", 5}}}};
    // The times are neither ascending nor all finite. A step is therefore picked by its index k
    // here, never by its time.
    const float times[] = {0.0f, -0.0f, kNan, 0.25f, kInf, 0.5f};
    for (std::size_t k = 0; k < std::size(times); ++k) {
        const float s = static_cast<float>(k);
        // The rows ending in an empty comment close a body's seven pose values; the last two
        // values are the modes, 23 in all. The odd values are spread over the steps: NaN in the
        // modes at step 1, in the first body at 2 and in the flexible body's e0 at 4, both
        // infinities in the second body at 3, and a first mode of -0 at 5.
        content.steps.push_back({times[k],
                                 {0.1f * s,
                                  -0.0f,
                                  k == 2 ? kNan : 1.0f,
                                  1,
                                  0,
                                  0,
                                  0,  //
                                  k == 3 ? kInf : 0.5f,
                                  k == 3 ? -kInf : -0.0f,
                                  0.0f,
                                  0.6f,
                                  0,
                                  0.8f,
                                  0,  //
                                  0.0f,
                                  0.0f,
                                  0.0f,
                                  k == 4 ? kNan : 0.70710677f,
                                  0.70710677f,
                                  0,
                                  0,  //
                                  k == 5 ? -0.0f : 0.001f * s,
                                  k == 1 ? kNan : 6.11942005f}});
    }
    return content;
}

// Flexible bodies with different mode numbers, one of them listed twice, beside a rigid part, and times that
// are not exactly representable: the export's modal columns and its time range.
FileContent Modes() {
    FileContent content;
    std::vector<std::string> first = kPose;
    first.insert(first.end(), {"q/4", "q/1"});
    std::vector<std::string> second = kPose;
    second.insert(second.end(), {"q/2", "q/1", "q/1"});
    // 7 + 9 + 10 = 26 values a step. Arm lists mode 4 before mode 1 and Link lists mode 1 twice,
    // so columns can follow neither the file order nor the mode number without a choice the
    // expected files pin down.
    content.blocks = {{-10000, "Parts", kPose, {{"P", 3}}},
                      {-9000, "Arm", first, {{"A", 5}}},
                      {-8500, "Link", second, {{"B", 6}}}};
    // Two steps share the time 0.3, so a time does not identify a step.
    const float times[] = {0.0f, 0.1f, 0.2f, 0.3f, 0.3f, 0.4f};
    for (std::size_t k = 0; k < std::size(times); ++k) {
        // s follows the step index and not the time: the last step has s = 0.5 at time 0.4. The
        // two steps at 0.3 thus hold different values and can be told apart in the output.
        const float s = 0.1f * static_cast<float>(k);
        // Link's two q/1 columns hold 0.01 and -0.01, so the output shows which of them a value
        // came from.
        content.steps.push_back({times[k],
                                 {s, 0, 0, 1, 0, 0, 0,                       //
                                  0, s, 0, 1, 0, 0, 0, 0.01f * s, 0.04f * s,  //
                                  0, 0, s, 1, 0, 0, 0, 0.02f * s, 0.01f, -0.01f}});
    }
    return content;
}

// The sample cut inside the record of step 7.
FileContent Truncated() {
    FileContent content = Sample(13);
    // Built without a cut first, because the cut is derived from the full size.
    const std::vector<unsigned char> whole = kvdwriter::Build(content);
    // Takes off six twenty-sixths of the file, catalogue included: 26000 bytes would leave 20000.
    // The cut is a share of the size and not a computed record boundary, so a change to the
    // sample's size can move it into another step.
    content.truncateAt = whole.size() - 6 * (whole.size() / 13 / 2);
    return content;
}

// One run of kvd and what it must give. The name and json together pick the expected file and the
// test's name, so a pair may occur once only, while a text and a JSON case may share a name.
struct Case {
    std::string name;  // the expected file: expected/NAME.txt or expected/NAME.json
    std::vector<std::string> arguments;
    // The exit status kvd must return; 1 stands for findings or differences and is no failure of
    // the run.
    int status;
    bool json;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const std::vector<Case>& Cases() {
    // Built on the first call and kept, so the returned reference stays valid.
    static const std::vector<Case> cases = [] {
        std::vector<Case> all;
        // Every reading command on every single file.
        const std::pair<const char*, std::string> files[] = {
            {"sample", "sample.Kvd"},   {"big", "big.Kvd"}, {"latin", kLatinPath},
            {"oddvalues", "oddvalues.Kvd"}, {"cut", "cut.Kvd"},
        };
        // Five files with eleven runs each give 55 cases.
        for (const auto& [label, file] : files) {
            // A string copy, because == on label would compare addresses instead of text, and
            // because a lambda cannot capture a structured binding before C++20.
            const std::string l = label;
            const auto add = [&](const std::string& what, std::vector<std::string> arguments, int status, bool json) {
                all.push_back({l + "-" + what, std::move(arguments), status, json});
            };
            add("info", {"info", file}, 0, false);
            add("info-steps", {"info", file, "--steps"}, 0, false);
            add("info", {"info", file, "--json"}, 0, true);
            add("frame", {"frame", file, "--step", "2"}, 0, false);
            add("frame", {"frame", file, "--step", "2", "--json"}, 0, true);
            // Only the two complete samples, in either byte order, are expected to pass the check;
            // the other three files must give 1.
            add("check", {"check", file}, l == "big" || l == "sample" ? 0 : 1, false);
            add("check", {"check", file, "--json"}, l == "big" || l == "sample" ? 0 : 1, true);
            add("export", {"export", file}, 0, false);
            add("export", {"export", file, "--format", "json"}, 0, true);
            add("animate", {"animate", file}, 0, false);
            add("animate", {"animate", file, "--json"}, 0, true);
        }
        const auto add = [&](std::string name, std::vector<std::string> arguments, int status, bool json) {
            all.push_back({std::move(name), std::move(arguments), status, json});
        };
        add("sample-export-body", {"export", "sample.Kvd", "--body", "12"}, 0, false);
        add("sample-export-body", {"export", "sample.Kvd", "--body", "4", "--format", "json"}, 0, true);
        // Step 1 has the time -0 and a y of -0, and the JSON comparison goes by the text of a
        // number, so a lost sign fails here.
        add("oddvalues-frame-negative-zero", {"frame", "oddvalues.Kvd", "--step", "1", "--json"}, 0, true);
        add("oddvalues-export-body", {"export", "oddvalues.Kvd", "--body", "5"}, 0, false);
        add("latin-export-body", {"export", kLatinPath, "--body", "12", "--format", "json"}, 0, true);
        add("sample-export-degrees", {"export", "sample.Kvd", "--degrees", "--body", "2", "--body", "12"}, 0, false);
        add("sample-export-forces", {"export", "sample.Kvd", "--forces", "--from", "0.25", "--to", "0.5"}, 0, false);
        add("sample-export-forces", {"export", "sample.Kvd", "--forces", "--to", "0.1", "--json"}, 0, true);
        add("modes-export", {"export", "modes.Kvd"}, 0, false);
        add("modes-export", {"export", "modes.Kvd", "--json"}, 0, true);
        // 0.3 stored as a float is about 0.300000012, above the double 0.3. How the bound is
        // compared therefore decides whether the two steps at 0.3 are in the range.
        add("modes-export-range", {"export", "modes.Kvd", "--from", "0.2", "--to", "0.3"}, 0, false);
        add("modes-export-modes", {"export", "modes.Kvd", "--modes"}, 0, false);
        add("modes-export-modes", {"export", "modes.Kvd", "--modes", "--json"}, 0, true);
        add("modes-export-modes-body", {"export", "modes.Kvd", "--modes", "--body", "6", "--to", "0.2"}, 0, false);
        add("modes-export-flexible", {"export", "modes.Kvd", "--kind", "flexible"}, 0, false);
        add("sample-export-absolute", {"export", "sample.Kvd", "--absolute", "--to", "0.25"}, 0, false);
        add("sample-export-absolute", {"export", "sample.Kvd", "--absolute", "--angles", "--degrees", "--to", "0.25",
                                       "--json"}, 0, true);
        add("sample-export-block", {"export", "sample.Kvd", "--block", "Slider Kinematics", "--from", "0.5"}, 0, false);
        add("sample-export-block", {"export", "sample.Kvd", "--block", "2", "--to", "0.25", "--json"}, 0, true);
        add("latin-export-block", {"export", kLatinPath, "--block", "Tr\xe4ger"}, 0, false);
        // -0 equals 0 and so meets the lower bound, while NaN satisfies no ordered comparison with
        // either bound.
        add("oddvalues-export-range", {"export", "oddvalues.Kvd", "--from", "0", "--to", "0.25", "--json"}, 0, true);
        add("sample-plot", {"plot", "sample.Kvd", "--body", "12", "--length-unit", "m"}, 0, false);
        add("oddvalues-plot", {"plot", "oddvalues.Kvd", "--body", "1"}, 0, false);
        add("sample-plot-bodies", {"plot", "sample.Kvd", "rerun.Kvd", "--body", "4", "--body", "12"}, 0, false);
        add("diff-rerun", {"diff", "sample.Kvd", "rerun.Kvd"}, 1, false);
        add("diff-rerun", {"diff", "sample.Kvd", "rerun.Kvd", "--json"}, 1, true);
        // The slider's 0.002 lies within the tolerance of 0.01, and the modes may differ by any
        // amount. The status is still 1, as the rerun also lacks two steps and has a marker more.
        add("diff-rerun-tolerant",
            {"diff", "sample.Kvd", "rerun.Kvd", "--tolerance", "0.01", "--modal-tolerance", "inf"}, 1, false);
        // The same content in the other byte order must count as equal.
        add("diff-byte-order", {"diff", "sample.Kvd", "big.Kvd"}, 0, false);
        // The file against itself, yet with status 1: equal paths must not be taken as a short cut
        // to "no differences" when the file holds NaN.
        add("diff-oddvalues", {"diff", "oddvalues.Kvd", "oddvalues.Kvd"}, 1, false);
        add("diff-oddvalues", {"diff", "oddvalues.Kvd", "oddvalues.Kvd", "--json"}, 1, true);
        add("diff-latin", {"diff", kLatinPath, "latin-changed.Kvd"}, 1, false);
        add("diff-latin", {"diff", kLatinPath, "latin-changed.Kvd", "--json"}, 1, true);
        add("diff-rerun-verbose", {"diff", "sample.Kvd", "rerun.Kvd", "-v"}, 1, false);
        add("diff-rerun-verbose", {"diff", "sample.Kvd", "rerun.Kvd", "-v", "--json"}, 1, true);
        add("diff-later", {"diff", "sample.Kvd", "rerun-later.Kvd"}, 1, false);
        add("diff-later-time-tolerance", {"diff", "sample.Kvd", "rerun-later.Kvd", "--time-tolerance", "1e-6", "-v"}, 1,
            false);
        add("diff-later-time-tolerance",
            {"diff", "sample.Kvd", "rerun-later.Kvd", "--time-tolerance", "1e-6", "-v", "--json"}, 1, true);
        return all;
    }();
    return cases;
}

// The fixture files, written once into a folder of their own that kvd runs in, so the output names
// them as given.
class Golden : public ::testing::TestWithParam<Case> {
public:
    static void SetUpTestSuite() {
        // mkdtemp overwrites the six X in place, so it needs a writable buffer. Each process gets
        // a folder of its own, which lets cases run in parallel.
        std::string pattern = (std::filesystem::temp_directory_path() / "kvd-golden-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        const std::pair<std::string, FileContent> files[] = {
            {"sample.Kvd", Sample(13)}, {"big.Kvd", Sample(13, Endian::Big)},       {"rerun.Kvd", Rerun()},
            {kLatinPath, LatinNames()}, {"latin-changed.Kvd", LatinNamesChanged()}, {"oddvalues.Kvd", OddValues()},
            {"cut.Kvd", Truncated()},   {"modes.Kvd", Modes()},                     {"rerun-later.Kvd", RerunLater()},
        };
        for (const auto& [name, content] : files) {
            // The names must match those used in the case list, as kvd resolves them against this
            // folder.
            ASSERT_TRUE(kvdwriter::WriteFile(folder + "/" + name, kvdwriter::Build(content))) << name;
        }
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(folder); }

    static inline std::string folder;
};

// A document without the spacing between its tokens: the same values in the same order, each number
// with the same text (so -0 stays apart from 0), give the same text. Empty when it is no JSON.
std::string Compact(const std::string& document) {
    // The loop below relies on this check: in valid JSON each string is closed and a backslash is
    // followed by a character, so the extra step of i stays inside the document.
    if (!nlohmann::json::accept(document)) {
        return {};
    }
    std::string compact;
    bool inString = false;
    for (std::size_t i = 0; i < document.size(); ++i) {
        const char c = document[i];
        // Inside a string all bytes are kept, spaces included: {"a b": 1} becomes {"a b":1}.
        if (inString) {
            compact += c;
            if (c == '\\') {
                compact += document[++i];
            } else if (c == '"') {
                inString = false;
            }
        } else if (c != ' ' && c != '\n' && c != '\t' && c != '\r') {
            compact += c;
            inString = c == '"';
        }
    }
    return compact;
}

TEST_P(Golden, OutputIsTheExpectedOne) {
    const Case& c = GetParam();
    const kvdrun::KvdRun run = kvdrun::RunKvd(c.arguments, folder);
    // Does not end the test, so a wrong status is reported along with any difference in the
    // output.
    EXPECT_EQ(run.status, c.status) << run.err;
    const std::string path = std::string(KVD_GOLDEN_DIR) + "/" + c.name + (c.json ? ".json" : ".txt");
    // Any value switches to rewriting, even an empty one or 0. The output is then written as it
    // is, and nothing is compared with it.
    if (std::getenv("KVD_GOLDEN_UPDATE") != nullptr) {
        // Binary mode keeps the bytes as kvd wrote them, which the byte-for-byte comparison of
        // text needs.
        std::ofstream(path, std::ios::binary) << run.out;
        return;
    }
    const std::string expected = kvdrun::ReadFileText(path);
    // A missing file and an empty one both stop the test here.
    ASSERT_FALSE(expected.empty()) << "no expected output " << path;
    if (c.json) {
        const std::string compact = Compact(run.out);
        // Compact gives an empty text for anything that is not JSON, so without this line two
        // broken documents would compare as equal.
        EXPECT_FALSE(compact.empty()) << "no JSON document: " << run.out;
        EXPECT_EQ(compact, Compact(expected));
    } else {
        EXPECT_EQ(run.out, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, Golden, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // GoogleTest does not accept a hyphen in a parameter name, and names
                             // must be unique. sample-info-steps becomes sample_info_steps_text,
                             // and the suffix keeps a text case apart from the JSON case of the
                             // same name.
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 if (ch == '-') {
                                     ch = '_';
                                 }
                             }
                             return name + (info.param.json ? "_json" : "_text");
                         });

}  // namespace
}  // namespace goldentest
