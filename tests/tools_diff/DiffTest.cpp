// kvd diff end to end: the built executable on pairs of fixture files, its report, its JSON document
// read by a strict parser, and its exit statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>

#include "tests/kvdrun/KvdRun.h"
#include "file/KvdFile.h"
#include "tests/tools_examine/ExamineFiles.h"
#include "contents/DiffReport.h"
#include "contents/NumberFormat.h"
#include "contents/ReadFailure.h"
#include "tools/writer/KvdWriter.h"

namespace difftest {

using namespace kvdrun;
namespace {

using kvdwriter::Endian;
using kvdwriter::FileContent;
using kvdwriter::TempFile;

// Besides being written into fixtures as a bad value, this is what Time gives for a JSON null. NaN
// compares false with every number, so an expectation on a missing time fails instead of passing
// by chance.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
// Marks the row of the verbose test's table whose difference must appear as the JSON string "inf";
// EXPECT_NEAR can't be used on such a row.
constexpr double kInfinite = std::numeric_limits<double>::infinity();

// The blocks of examinetest::MixedFile that the host receives records for.
constexpr std::size_t kRigidBlock = 0;
constexpr std::size_t kFlexibleBlock = 3;
constexpr std::size_t kX = 0;
// The four orientation components lie side by side from here, e0 to e3 at places 3 to 6, so a
// pointer to this one reaches the whole quaternion.
constexpr std::size_t kE0 = 3;
constexpr std::size_t kQ1 = 7;
// The modes follow the seven pose components in the file's order 1, 12, 3, not by number: q/1 is
// at 7, q/12 at 8 and q/3 at 9.
constexpr std::size_t kQ3 = 9;

// The file of the tests: rigid parts 7 and 8, flexible body 12 with modes 1, 12 and 3, and blocks
// of the other kinds; step k at time 0.125 k, so simulation i is at 0.125 (i + 1).
FileContent Mixed(Endian endian = Endian::Little) { return examinetest::MixedFile(endian, 9); }

// Gives a reference into the step's flat list of values, where blocks follow one another, then
// members, then components. Rigid 8 is member 1 of block 0, so its x is at 0 + 1 * 7 + 0 = 7. The
// place is worked out from the catalogue as it stands now, so after a change to the blocks Remake
// must run first. Nothing is range checked, and the reference dies when the step's values are
// replaced.
float& Value(FileContent& content, std::size_t step, std::size_t block, std::size_t member, std::size_t component) {
    std::size_t index = 0;
    for (std::size_t b = 0; b < block; ++b) {
        index += content.blocks[b].components.size() * content.blocks[b].members.size();
    }
    return content.steps[step].values[index + member * content.blocks[block].components.size() + component];
}

// Makes each step's values afresh for the present catalogue, keeping its time. A test that adds,
// renames or reorders parts of the catalogue calls this, or the values would still lie by the old
// layout. It undoes earlier edits made through Value. The values depend on the step's place k, so
// it must run before steps are erased or moved, or a time would get another step's values.
void Remake(FileContent& content) {
    for (std::size_t k = 0; k < content.steps.size(); ++k) {
        content.steps[k] = examinetest::MadeStep(content.blocks, content.steps[k].time, k);
    }
}

using Quaternion = std::array<double, 4>;  // w, x, y, z

// The Hamilton product with w first. Order matters: a turn multiplied on the right, as in
// Product(pose, About(1, angle)), is taken about the part's own axis. The result isn't normalised,
// so unit factors give a unit quaternion up to rounding.
Quaternion Product(const Quaternion& p, const Quaternion& q) {
    return {
        p[0] * q[0] - p[1] * q[1] - p[2] * q[2] - p[3] * q[3], p[0] * q[1] + p[1] * q[0] + p[2] * q[3] - p[3] * q[2],
        p[0] * q[2] - p[1] * q[3] + p[2] * q[0] + p[3] * q[1], p[0] * q[3] + p[1] * q[2] - p[2] * q[1] + p[3] * q[0]};
}

// Axis 0, 1 or 2 stands for x, y or z and goes to place axis + 1, since w comes first. The half
// angle is what a quaternion holds: 0.01 degrees is 1.745e-4 radians, so About(1, Radians(0.01))
// is about {1, 0, 8.73e-5, 0}.
Quaternion About(int axis, double radians) {
    Quaternion q{std::cos(radians / 2.0), 0.0, 0.0, 0.0};
    q[static_cast<std::size_t>(axis) + 1] = std::sin(radians / 2.0);
    return q;
}

double Radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// Takes radians. With a2 near 0 both outer turns are about nearly the same axis, so the rotation
// fixes little more than a1 + a3; near a half turn it fixes little more than a1 - a3. The test of
// gimbal lock rests on this.
Quaternion ZXZ(double a1, double a2, double a3) { return Product(Product(About(2, a1), About(0, a2)), About(2, a3)); }

// One rigid part, id 3, at the origin: the identity at the reference step, then these orientations.
FileContent TurningPart(const std::vector<Quaternion>& orientations, Endian endian = Endian::Little) {
    FileContent content;
    content.endian = endian;
    content.blocks = {{-10000, "Parts", examinetest::Pose(), {{"P", 3}}}};
    // Position first, then w x y z: the values 1, 0, 0, 0 after the three zeros are the identity
    // orientation.
    content.steps.push_back({0.0f, {0, 0, 0, 1, 0, 0, 0}});
    for (std::size_t k = 0; k < orientations.size(); ++k) {
        const Quaternion& q = orientations[k];
        // Orientation k becomes step k + 1 at time 0.5 (k + 1), and so simulation k: the first is
        // at 0.5, the second at 1. Two files made from lists of the same length therefore pair at
        // every time.
        content.steps.push_back({0.5f * static_cast<float>(k + 1),
                                 {0.0f, 0.0f, 0.0f, static_cast<float>(q[0]), static_cast<float>(q[1]),
                                  static_cast<float>(q[2]), static_cast<float>(q[3])}});
    }
    return content;
}

// JSON has no literal for NaN or the infinities, so the tool writes them as these three strings.
// Any other string is refused, which catches a number written as text.
bool IsFloat(const nlohmann::json& value) {
    return value.is_number() || (value.is_string() && (value == "nan" || value == "inf" || value == "-inf"));
}

// The document's keys, in order, and the type of every value.
void ExpectDocumentShape(const nlohmann::json& document) {
    std::vector<std::string> keys;
    for (auto item = document.begin(); item != document.end(); ++item) {
        keys.push_back(item.key());
    }
    // nlohmann::json keeps keys sorted; the order written is checked on the text. -v adds the
    // differences, and a comparison that paired no time a hint.
    std::vector<std::string> expected = {"a",     "b",       "blocks",  "bodies",     "layout", "matched",
                                         "modes", "onlyInA", "onlyInB", "tolerances", "within"};
    for (const char* optional : {"differences", "hint"}) {
        if (document.contains(optional)) {
            expected.emplace_back(optional);
        }
    }
    // The optional keys were appended at the end while the document's keys come out sorted, so the
    // expected list has to be sorted again before the two are compared.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);
    // Comparing the two truth values checks both directions: a hint beside matched simulations
    // fails, and so does a missing hint when nothing paired. If one side has no unpaired time, no
    // hint is expected.
    EXPECT_EQ(document.contains("hint"), document["matched"]["simulations"] == 0 &&
                                             (document["onlyInA"]["simulations"].size() > 0 &&
                                              document["onlyInB"]["simulations"].size() > 0))
        << "the hint exactly when nothing paired although both sides have times (not NaN in these fixtures)";
    // Step 0 is the reference step, which no simulation shows, so its simulation is null; step k
    // otherwise belongs to simulation k - 1. That simple rule holds because no time repeats within
    // a fixture here. Where a time repeats, a simulation shows the lowest step with that time, and
    // the two numbers can be further apart.
    const auto isStep = [](const nlohmann::json& object, const char* side) {
        const std::string s(side);
        return object["step" + s].is_number_unsigned() &&
               (object["step" + s] == 0 ? object["simulation" + s].is_null()
                                        : object["simulation" + s] == object["step" + s].get<int>() - 1) &&
               IsFloat(object["time" + s]);
    };
    // Without -v the key is absent, so the empty default makes the loop run zero times rather than
    // fail.
    for (const nlohmann::json& difference : document.value("differences", nlohmann::json::array())) {
        // Every difference carries the same fifteen keys, whatever its kind. A key that doesn't
        // apply, such as the mode of a block difference, is null and not left out, so a consumer
        // needs no test for presence.
        EXPECT_EQ(difference.size(), 15u) << difference;
        EXPECT_TRUE(isStep(difference, "A") && isStep(difference, "B")) << difference;
        EXPECT_TRUE(difference["id"].is_number_integer()) << difference;
        const std::string kind = difference["kind"];
        const std::string quantity = difference["quantity"];
        if (kind == "block") {
            EXPECT_TRUE(difference["block"].is_string()) << difference;
            // A position or an orientation is compared as a whole, with 3 or 4 values and no
            // single component to name. Every other block quantity is compared one component at a
            // time, so it names that component and has one value a side.
            const bool pose = quantity == "position" || quantity == "orientation";
            EXPECT_TRUE(pose || quantity == "modal" || quantity == "force" || quantity == "moment" ||
                        quantity == "value")
                << difference;
            EXPECT_EQ(difference["component"].is_null(), pose) << difference;
            EXPECT_TRUE(difference["mode"].is_null());
            for (const char* key : {"valuesA", "valuesB"}) {
                EXPECT_EQ(difference[key].size(), quantity == "position" ? 3u : quantity == "orientation" ? 4u : 1u)
                    << difference;
            }
        } else {
            EXPECT_TRUE(kind == "rigid" || kind == "flexible") << difference;
            EXPECT_TRUE(difference["block"].is_null() && difference["component"].is_null()) << difference;
            // A body's translation and rotation come as three numbers, the rotation as the host's
            // angle triple and not as a quaternion. A mode comes as one number, and it is the one
            // case where the mode's number is filled in.
            const bool mode = quantity == "mode";
            EXPECT_TRUE(mode || quantity == "translation" || quantity == "rotation") << difference;
            EXPECT_EQ(mode ? difference["mode"].is_number_integer() : difference["mode"].is_null(), true)
                << difference;
            for (const char* key : {"valuesA", "valuesB"}) {
                EXPECT_EQ(difference[key].size(), mode ? 1u : 3u) << difference;
            }
        }
        for (const char* key : {"valuesA", "valuesB"}) {
            for (const nlohmann::json& value : difference[key]) {
                EXPECT_TRUE(IsFloat(value)) << difference;
            }
        }
        EXPECT_TRUE(IsFloat(difference["difference"])) << difference;
    }
    EXPECT_TRUE(document["a"].is_string());
    EXPECT_TRUE(document["b"].is_string());
    // An infinite tolerance is accepted on the command line and comes back as the string "inf", so
    // a plain number can't be demanded here.
    for (const char* key : {"translation", "angleDegrees", "modal", "force", "moment", "value", "relative"}) {
        EXPECT_TRUE(document["tolerances"][key].is_number() || document["tolerances"][key] == "inf") << key;
    }
    EXPECT_TRUE(document["matched"]["simulations"].is_number_unsigned());
    EXPECT_TRUE(document["matched"]["bodies"].is_number_unsigned());
    // Matched blocks are listed whether or not anything in them differs, so the count and the list
    // must agree. The same is asked of the bodies below.
    EXPECT_EQ(document["matched"]["blocks"], document["blocks"].size());
    for (const char* side : {"onlyInA", "onlyInB"}) {
        EXPECT_EQ(document[side].size(), 2u);
        for (const nlohmann::json& time : document[side]["simulations"]) {
            EXPECT_TRUE(IsFloat(time)) << time;
        }
        for (const nlohmann::json& id : document[side]["bodies"]) {
            EXPECT_TRUE(id.is_number_integer()) << id;
        }
    }
    for (const nlohmann::json& difference : document["layout"]) {
        EXPECT_EQ(difference.size(), 7u) << difference;
        EXPECT_TRUE(difference["block"].is_string() && difference["difference"].is_string()) << difference;
        // A block found on one side has no index on the other, so one of the two may be null, but
        // not both.
        EXPECT_TRUE(difference["indexA"].is_number_unsigned() || difference["indexB"].is_number_unsigned())
            << difference;
    }
    EXPECT_TRUE(document["modes"].is_array());
    EXPECT_EQ(document["bodies"].size(), document["matched"]["bodies"].get<std::size_t>());
    for (const nlohmann::json& body : document["bodies"]) {
        EXPECT_EQ(body.size(), 9u) << body;
        EXPECT_TRUE(body["kind"] == "rigid" || body["kind"] == "flexible") << body;
        EXPECT_TRUE(body["id"].is_number_integer()) << body;
        for (const char* measure : {"maxTranslation", "maxAngleDegrees", "maxModal"}) {
            EXPECT_TRUE(IsFloat(body[measure])) << body;
            // The key for the time of a maximum is the measure's name with "At" added, except that
            // maxAngleDegrees goes with maxAngleAt, without the unit. The time may be null: a
            // rigid body has no modes, so its maxModal has no time.
            EXPECT_TRUE(
                IsFloat(body[std::string(measure) == "maxAngleDegrees" ? "maxAngleAt" : std::string(measure) + "At"]) ||
                body[std::string(measure) == "maxAngleDegrees" ? "maxAngleAt" : std::string(measure) + "At"].is_null())
                << body;
        }
        EXPECT_TRUE(IsFloat(body["firstBeyond"]) || body["firstBeyond"].is_null()) << body;
    }
    for (const nlohmann::json& block : document["blocks"]) {
        EXPECT_TRUE(block["name"].is_string() && block["indexA"].is_number_unsigned()) << block;
        for (const nlohmann::json& member : block["members"]) {
            EXPECT_TRUE(member["id"].is_number_integer() && member["name"].is_string()) << member;
            for (const nlohmann::json& measure : member["measures"]) {
                EXPECT_EQ(measure.size(), 5u) << measure;
                EXPECT_TRUE(IsFloat(measure["maxDifference"])) << measure;
                EXPECT_FALSE(measure["components"].empty()) << measure;
                // For a block these are whole step objects that name the step, simulation and time
                // on both sides, where a body gives a bare time. That's why isStep is used here
                // and IsFloat above.
                for (const char* at : {"maxAt", "firstBeyond"}) {
                    EXPECT_TRUE(measure[at].is_null() || (isStep(measure[at], "A") && isStep(measure[at], "B")))
                        << measure;
                }
            }
        }
    }
    EXPECT_TRUE(document["within"].is_boolean());
}

struct Outcome {
    // Starts at a value that is none of the statuses 0 to 3 the tests expect, so an Outcome that
    // was never filled can't pass for a run.
    int status = -1;
    std::string text;
    nlohmann::json json;
};

// kvd diff on the two files, in text and as JSON; both forms must agree on the exit status.
Outcome Diff(const FileContent& a, const FileContent& b, const std::vector<std::string>& extra = {}) {
    const TempFile fileA(a);
    const TempFile fileB(b);
    std::vector<std::string> arguments{"diff", fileA.Path(), fileB.Path()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const KvdRun text = RunKvd(arguments);
    // Added after the first run, so both runs get the same files and options and differ in the
    // form of the report alone.
    arguments.emplace_back("--json");
    const KvdRun json = RunKvd(arguments);
    // Nothing may be written to standard error, so this helper suits pairs the tool can compare,
    // with status 0 or 1. Tests of bad arguments or unreadable files call RunKvd themselves.
    EXPECT_EQ(text.err, "");
    EXPECT_EQ(json.err, "");
    EXPECT_EQ(text.status, json.status);
    Outcome outcome{json.status, text.out, Json(json)};
    // The text's order: bodies, blocks, what one file has alone, the layout, the pairing and the verdict.
    std::vector<std::string> order = {"\"a\"",       "\"b\"",      "\"tolerances\"", "\"bodies\"",  "\"blocks\"",
                                      "\"onlyInA\"", "\"onlyInB\"", "\"layout\"",     "\"modes\"",   "\"matched\"",
                                      "\"within\""};
    // The -v list stands between the tolerances and the bodies, so its key goes in at place 3,
    // after a, b and tolerances.
    if (json.out.find("\"differences\"") != std::string::npos) {
        order.insert(order.begin() + 3, "\"differences\"");
    }
    if (json.out.find("\"hint\"") != std::string::npos) {
        order.insert(std::find(order.begin(), order.end(), "\"within\""), "\"hint\"");
    }
    // Each key is searched for from the place where the one before it was found, so a key written
    // too early isn't found and fails. On a miss the place stays where it was, so one missing key
    // doesn't make all the later ones fail too.
    std::size_t at = 0;
    for (const std::string& key : order) {
        const std::size_t found = json.out.find(key, at);
        EXPECT_NE(found, std::string::npos) << key << " out of order in\n" << json.out;
        at = found == std::string::npos ? at : found;
    }
    ExpectDocumentShape(outcome.json);
    EXPECT_EQ(outcome.json["a"], fileA.Path());
    EXPECT_EQ(outcome.json["b"], fileB.Path());
    // The document's verdict and the exit status must say the same: true goes with 0 and false
    // with anything else.
    EXPECT_EQ(outcome.json["within"], outcome.status == 0);
    return outcome;
}

// Looks a body up by kind and id together. The result refers into the document, so the Outcome it
// came from must be kept while it is used. On a miss the failure is recorded and a static null is
// returned, because a reference needs something that outlives the call.
const nlohmann::json& Body(const nlohmann::json& document, const std::string& kind, int id) {
    for (const nlohmann::json& body : document["bodies"]) {
        if (body["kind"] == kind && body["id"] == id) {
            return body;
        }
    }
    ADD_FAILURE() << "no " << kind << " " << id << " in " << document.dump();
    static const nlohmann::json none;
    return none;
}

// A null turns into NaN, which fails EXPECT_EQ and EXPECT_GE alike.
float Time(const nlohmann::json& value) { return value.is_null() ? kNan : JsonFloat(value); }

// Asks for exactly 0, not merely a value within tolerance: equal input has to give no difference
// at all, even in a report that differs elsewhere.
void ExpectUnchanged(const nlohmann::json& body) {
    EXPECT_EQ(JsonFloat(body["maxTranslation"]), 0.0f) << body;
    EXPECT_EQ(JsonFloat(body["maxAngleDegrees"]), 0.0f) << body;
    EXPECT_EQ(JsonFloat(body["maxModal"]), 0.0f) << body;
    EXPECT_TRUE(body["firstBeyond"].is_null()) << body;
}

// The default tolerances as the summary prints them, with the closing line break, so that tests
// can append it and compare the whole text. A change to a default or to its format shows up in
// each of those tests.
const char* kTolerances =
    " (tolerances: translation 1e-06, rotation 1e-04 deg, modal 1e-06, force 1e-06, moment 1e-06, value 1e-06)\n";

// Runs all four pairs of byte orders. The nine steps give 8 simulations, since the reference step
// isn't counted. All 5 blocks are matched, although the 3 bodies come from just two of them.
TEST(Diff, IdenticalMotionIsWithinWhateverTheByteOrders) {
    for (const Endian a : {Endian::Little, Endian::Big}) {
        for (const Endian b : {Endian::Little, Endian::Big}) {
            const Outcome outcome = Diff(Mixed(a), Mixed(b));
            EXPECT_EQ(outcome.status, 0);
            EXPECT_EQ(outcome.text,
                      "summary: 8 simulations, 3 bodies and 5 blocks matched; within tolerance" +
                          std::string(kTolerances));
            const nlohmann::json& document = outcome.json;
            EXPECT_EQ(document["matched"], nlohmann::json::parse(R"({"simulations": 8, "bodies": 3, "blocks": 5})"));
            EXPECT_EQ(document["tolerances"],
                      nlohmann::json::parse(R"({"translation": 1e-6, "angleDegrees": 1e-4, "modal": 1e-6,
                                                "force": 1e-6, "moment": 1e-6, "value": 1e-6, "relative": 0})"));
            for (const char* side : {"onlyInA", "onlyInB"}) {
                EXPECT_EQ(document[side], nlohmann::json::parse(R"({"simulations": [], "bodies": []})"));
            }
            EXPECT_TRUE(document["layout"].empty());
            EXPECT_TRUE(document["modes"].empty());
            for (const auto& [kind, id] : {std::pair{"rigid", 7}, {"rigid", 8}, {"flexible", 12}}) {
                const nlohmann::json& body = Body(document, kind, id);
                ExpectUnchanged(body);
                // A maximum of 0 still has a time. The first simulation sets it and later ones
                // that merely equal it don't move it, so it stays at 0.125.
                EXPECT_EQ(Time(body["maxTranslationAt"]), 0.125f) << "the first simulation reaches 0";
                EXPECT_EQ(Time(body["maxAngleAt"]), 0.125f);
                // The kind is made a std::string because == on two const char* would compare
                // addresses and not text.
                EXPECT_EQ(body["maxModalAt"].is_null(), std::string(kind) == "rigid") << body;
            }
        }
    }
}

TEST(Diff, ChangedBodiesAreReportedWithTheFirstTimeBeyondTolerance) {
    const FileContent a = Mixed();
    FileContent b = Mixed(Endian::Big);
    // Step k is at 0.125 k, so the three changes start at 0.5, 0.25 and 0.75. Each touches another
    // body and another measure, which lets the checks below tell that no change is put down to the
    // wrong body or the wrong time.
    for (std::size_t k = 4; k < b.steps.size(); ++k) {
        Value(b, k, kRigidBlock, 1, kX) += 0.01f;  // rigid 8 moves by 0.01 from 0.5 on
    }
    for (std::size_t k = 6; k < b.steps.size(); ++k) {
        Value(b, k, kFlexibleBlock, 0, kQ3) += 0.5f;  // flexible 12's mode 3 from 0.75 on
    }
    for (std::size_t k = 2; k < b.steps.size(); ++k) {
        // rigid 7 turned on by a further 0.01 degrees from 0.25 on
        float* e = &Value(b, k, kRigidBlock, 0, kE0);
        // The product is complete before the loop below overwrites e. The turn is on the right, so
        // it is about the part's own y axis and adds 0.01 degrees whatever orientation the step
        // already has.
        const Quaternion turned = Product({e[0], e[1], e[2], e[3]}, About(1, Radians(0.01)));
        for (std::size_t c = 0; c < 4; ++c) {
            e[c] = static_cast<float>(turned[c]);
        }
    }
    const Outcome outcome = Diff(a, b);
    EXPECT_EQ(outcome.status, 1);

    const nlohmann::json& moved = Body(outcome.json, "rigid", 8);
    // Adding 0.01f to floats of different size rounds differently at each step, so the maximum is
    // close to 0.01 but not equal to it, and which step holds it isn't fixed. For that reason the
    // time of the maximum is just bounded from below, while the first time beyond tolerance is
    // exact.
    EXPECT_NEAR(JsonFloat(moved["maxTranslation"]), 0.01, 1e-6);
    EXPECT_GE(Time(moved["maxTranslationAt"]), 0.5f);
    EXPECT_EQ(Time(moved["firstBeyond"]), 0.5f);
    // A part that is moved without being turned must show no rotation at all.
    EXPECT_EQ(JsonFloat(moved["maxAngleDegrees"]), 0.0f);

    const nlohmann::json& turned = Body(outcome.json, "rigid", 7);
    EXPECT_NEAR(JsonFloat(turned["maxAngleDegrees"]), 0.01, 2e-5);
    EXPECT_GE(Time(turned["maxAngleAt"]), 0.25f);
    EXPECT_EQ(Time(turned["firstBeyond"]), 0.25f);

    const nlohmann::json& flexible = Body(outcome.json, "flexible", 12);
    EXPECT_NEAR(JsonFloat(flexible["maxModal"]), 0.5, 1e-6);
    EXPECT_GE(Time(flexible["maxModalAt"]), 0.75f);
    EXPECT_EQ(Time(flexible["firstBeyond"]), 0.75f);
    EXPECT_EQ(JsonFloat(flexible["maxTranslation"]), 0.0f);

    EXPECT_NE(outcome.text.find("rigid 8: max translation 0.0"), std::string::npos) << outcome.text;
    EXPECT_NE(outcome.text.find("; beyond tolerance first at 0.5\n"), std::string::npos) << outcome.text;
    EXPECT_NE(outcome.text.find("; beyond tolerance first at 0.25\n"), std::string::npos) << outcome.text;
    EXPECT_NE(outcome.text.find("max modal 0.5"), std::string::npos) << outcome.text;
    // The file's own values differ too: rigid 8's position, rigid 7's orientation, the beam's first member's q/3.
    EXPECT_NE(outcome.text.find("block [0] \"Parts\" member 8 \"Slider\" position (x y z): max difference 0.0"),
              std::string::npos)
        << outcome.text;
    EXPECT_NE(outcome.text.find("block [0] \"Parts\" member 7 \"Crank\" orientation (e0 e1 e2 e3): max difference "
                                "0.0"),
              std::string::npos)
        << outcome.text;
    // Remembers where the beam's line starts, so that the next check looks at this line and not at
    // another one with the same ending.
    const std::size_t beam = outcome.text.find("block [3] \"Beam\" member 12 \"BeamRef\" q/3: max difference 0.5");
    EXPECT_NE(beam, std::string::npos) << outcome.text;
    // Checks that the text about the first step ends this very line: the place where it is found
    // must equal the line's end less the text's length. Without that, a match in a later line
    // would pass too.
    EXPECT_EQ(outcome.text.find("; beyond tolerance first at step 6 (simulation 5, time 0.75)\n", beam),
              outcome.text.find('\n', beam) - std::string("; beyond tolerance first at step 6 (simulation 5, time 0.75)").size())
        << outcome.text;
    // A position or an orientation counts as one block component, so the three are rigid 8's
    // position, rigid 7's orientation and the beam's q/3.
    EXPECT_NE(outcome.text.find("summary: 8 simulations, 3 bodies and 5 blocks matched; different: 3 bodies differ, "
                                "3 block components differ (tol"),
              std::string::npos)
        << outcome.text;

    // The maxima as printed, given back as the tolerances, pass: they are the very doubles the verdict
    // compared, not a rounding of them.
    const auto printed = [&](const std::string& line, const std::string& marker) {
        // Finds the line, then the marker after it, and takes the text up to the next space: from
        // "rigid 8: max translation N at T" it returns N. The text is handed on as printed, with
        // no conversion that could lose digits.
        const std::size_t at = outcome.text.find(marker, outcome.text.find(line));
        EXPECT_NE(at, std::string::npos) << line << marker << " in\n" << outcome.text;
        const std::size_t start = at == std::string::npos ? 0 : at + marker.size();
        return outcome.text.substr(start, outcome.text.find(' ', start) - start);
    };
    // Compares as numbers but returns the text, so the tool gets back the exact digits it printed.
    const auto larger = [](const std::string& x, const std::string& y) { return std::stod(x) < std::stod(y) ? y : x; };
    // One tolerance governs both the host's measure of a body and the file's own values, and the
    // two maxima can differ by rounding, so the larger is needed. Rigid 7's turn moves its
    // relative translation as well; the greater value from rigid 8 covers that.
    const std::vector<std::string> maxima = {
        "--tolerance",
        larger(printed("rigid 8:", "max translation "), printed("member 8 \"Slider\" position", "max difference ")),
        "--angle-tolerance",
        larger(printed("rigid 7:", "max rotation "), printed("member 7 \"Crank\" orientation", "max difference ")),
        "--modal-tolerance",
        larger(printed("flexible 12:", "max modal "), printed("\"BeamRef\" q/3", "max difference "))};
    // A pass here also shows that the limit is inclusive: a difference equal to its tolerance
    // counts as within.
    EXPECT_EQ(Diff(a, b, maxima).status, 0) << outcome.text;

    // Tolerances wide enough for every change pass them all.
    const Outcome wide = Diff(a, b, {"--tolerance", "0.02", "--angle-tolerance", "0.011", "--modal-tolerance", "0.6"});
    // The changes are 0.01 in length, 0.01 degrees and 0.5 in a mode, each below its limit of
    // 0.02, 0.011 and 0.6.
    EXPECT_EQ(wide.status, 0) << wide.text;
    EXPECT_EQ(wide.json["tolerances"],
              nlohmann::json::parse(R"({"translation": 0.02, "angleDegrees": 0.011, "modal": 0.6, "force": 1e-6,
                                        "moment": 1e-6, "value": 1e-6, "relative": 0})"));
    EXPECT_EQ(Diff(a, b, {"--tolerance", "0.02", "--angle-tolerance", "inf", "--modal-tolerance", "0.6"})
                  .json["tolerances"]["angleDegrees"],
              "inf");
    // Each tolerance applies to its own measure.
    EXPECT_EQ(Diff(a, b, {"--tolerance", "0.02", "--angle-tolerance", "0.011"}).status, 1);
}

// Each case: the same motion in two files, whose angle triples the host receives differ by far
// more than the tolerance while the rotations agree within it.
TEST(Diff, TheSameRotationWrittenAcrossTheSeamOrNearGimbalLockIsNoDifference) {
    // Small as it is, the tilt moves the outer angles a lot, by about tilt * cos(a3) / a2. For a2
    // = 6e-4 and a3 = 20 degrees that is some 1.25e-3 radians or 0.07 degrees; for 1e-3 and 10
    // degrees it is about 0.045. The rotation itself stays below the default tolerance of 1e-4
    // degrees.
    const double tilt = 8e-7;  // radians about the body's y axis: 4.6e-5 degrees
    // In the first case a1 is 2e-5 degrees to either side of the half turn. The triples are then
    // nearly 360 degrees apart while the rotations differ by 4e-5 degrees, which is within the
    // default tolerance.
    const struct {
        const char* what;
        std::vector<Quaternion> a;
        std::vector<Quaternion> b;
    } cases[] = {
        {"a1 just short of and just past the half turn",
         {ZXZ(Radians(180 - 2e-5), Radians(40), Radians(25)), ZXZ(Radians(180 - 2e-5), Radians(60), Radians(-70))},
         {ZXZ(Radians(-180 + 2e-5), Radians(40), Radians(25)), ZXZ(Radians(-180 + 2e-5), Radians(60), Radians(-70))}},
        {"a2 near 0: the outer angles trade places",
         {ZXZ(Radians(30), 6e-4, Radians(20)), ZXZ(Radians(-80), 1e-3, Radians(10))},
         {Product(ZXZ(Radians(30), 6e-4, Radians(20)), About(1, tilt)),
          Product(ZXZ(Radians(-80), 1e-3, Radians(10)), About(1, -tilt))}},
        {"a2 near 180",
         {ZXZ(Radians(30), std::numbers::pi - 6e-4, Radians(20))},
         {Product(ZXZ(Radians(30), std::numbers::pi - 6e-4, Radians(20)), About(1, tilt))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const FileContent a = TurningPart(c.a);
        const FileContent b = TurningPart(c.b, Endian::Big);
        {
            const TempFile fileA(a);
            const TempFile fileB(b);
            // The exports serve to prove the premise: they give the angle triples the host would
            // receive, and these must differ before the comparison below means anything.
            const nlohmann::json exportA = Json(RunKvd({"export", fileA.Path(), "--format", "json"}));
            const nlohmann::json exportB = Json(RunKvd({"export", fileB.Path(), "--format", "json"}));
            for (std::size_t i = 0; i < c.a.size(); ++i) {
                // The largest gap among the three angles. The export gives radians, hence the
                // factor to degrees.
                double apart = 0.0;
                for (std::size_t n = 0; n < 3; ++n) {
                    const double angleA = JsonFloat(exportA["simulations"][i]["bodies"][0]["angles"][n]);
                    const double angleB = JsonFloat(exportB["simulations"][i]["bodies"][0]["angles"][n]);
                    apart = std::max(apart, std::fabs(angleA - angleB) * 180.0 / std::numbers::pi);
                }
                // The bound of 0.01 degrees is a hundred times the default rotation tolerance, so
                // comparing the triples number by number would have failed every case.
                EXPECT_GT(apart, 0.01) << "simulation " << i << ": the triples are too alike to show anything";
            }
        }
        const Outcome outcome = Diff(a, b);
        EXPECT_EQ(outcome.status, 0) << outcome.text;
        // The reported angle is that of the rotation between the two orientations, so it stays
        // tiny although the triples lie far apart.
        EXPECT_LT(JsonFloat(Body(outcome.json, "rigid", 3)["maxAngleDegrees"]), 1e-4);
    }
}

TEST(Diff, ListsBodiesAndSimulationsFoundOnOneSideOnly) {
    const FileContent fewer = Mixed();
    FileContent more = Mixed(Endian::Big);
    more.blocks[kRigidBlock].members.push_back({"Extra", 9});
    // Has to come between the new member and the erase. Each step now needs seven more values, and
    // values depend on a step's place: after the erase the step at 0.5 would be made as number 3
    // instead of 4, and the matched bodies would differ.
    Remake(more);
    more.steps.erase(more.steps.begin() + 3);  // time 0.375
    // Number 12 goes with time 1.5 in steps of 0.125. The file again has 9 steps, of which the one
    // at 0.375 is gone and this one is new, so 7 simulations pair and each side has one left over.
    more.steps.push_back(examinetest::MadeStep(more.blocks, 1.5f, 12));
    const nlohmann::json layout = nlohmann::json::parse(
        R"([{"block": "Parts", "indexA": 0, "indexB": 0, "member": 9, "memberName": "Extra", "component": null,
             "difference": "only in B"}])");
    {
        const Outcome outcome = Diff(fewer, more);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.json["matched"], nlohmann::json::parse(R"({"simulations": 7, "bodies": 3, "blocks": 5})"));
        EXPECT_EQ(outcome.json["onlyInA"], nlohmann::json::parse(R"({"simulations": [0.375], "bodies": []})"));
        EXPECT_EQ(outcome.json["onlyInB"], nlohmann::json::parse(R"({"simulations": [1.5], "bodies": [9]})"));
        EXPECT_EQ(outcome.json["layout"], layout);
        // The part that one file has alone isn't among these bodies. It is listed under onlyInB,
        // and the three matched bodies still show no difference.
        for (const nlohmann::json& body : outcome.json["bodies"]) {
            ExpectUnchanged(body);
        }
        // The whole text is compared, so this also shows that matched bodies and blocks without a
        // difference get no line.
        EXPECT_EQ(outcome.text,
                  "only in A: 1 simulation at 0.375\n"
                  "only in B: 1 simulation at 1.5; 1 body: rigid 9\n"
                  "layout: block [0] \"Parts\" member 9 \"Extra\": only in B\n"
                  "summary: 7 simulations, 3 bodies and 5 blocks matched; different: 1 simulation only in A, "
                  "1 simulation only in B, 1 body only in B, 1 layout difference" +
                      std::string(kTolerances));
    }
    {
        const Outcome outcome = Diff(more, fewer);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.json["onlyInA"], nlohmann::json::parse(R"({"simulations": [1.5], "bodies": [9]})"));
        EXPECT_EQ(outcome.json["onlyInB"], nlohmann::json::parse(R"({"simulations": [0.375], "bodies": []})"));
        // With the files exchanged, just the side named changes: both indexes are 0, since the
        // block itself is found in both files.
        nlohmann::json swapped = layout;
        swapped[0]["difference"] = "only in A";
        EXPECT_EQ(outcome.json["layout"], swapped);
    }
}

TEST(Diff, NanEqualsNanAndDiffersFromEveryNumber) {
    const struct {
        const char* what;
        void (*changeA)(FileContent&);
        void (*changeB)(FileContent&);
        int status;
    } cases[] = {
        {"a translation NaN on both sides", [](FileContent& c) { Value(c, 3, kRigidBlock, 0, kX) = kNan; },
         [](FileContent& c) { Value(c, 3, kRigidBlock, 0, kX) = kNan; }, 0},
        {"a translation NaN on one side", [](FileContent&) {},
         [](FileContent& c) { Value(c, 3, kRigidBlock, 0, kX) = kNan; }, 1},
        {"a modal coordinate NaN on one side", [](FileContent& c) { Value(c, 5, kFlexibleBlock, 0, kQ1) = kNan; },
         [](FileContent&) {}, 1},
        {"a time NaN on one side", [](FileContent&) {}, [](FileContent& c) { c.steps[2].time = kNan; }, 1},
    };
    // Kept in the order of the cases, because the checks after the loop pick outcomes by number. A
    // case put in before the last one would shift them.
    std::vector<Outcome> outcomes;
    for (const auto& c : cases) {
        FileContent a = Mixed();
        FileContent b = Mixed();
        c.changeA(a);
        c.changeB(b);
        outcomes.push_back(Diff(a, b));
        EXPECT_EQ(outcomes.back().status, c.status) << c.what << "\n" << outcomes.back().text;
    }
    // NaN against NaN counts as a difference of exactly 0, not as something left out of the
    // maximum.
    ExpectUnchanged(Body(outcomes[0].json, "rigid", 7));

    const nlohmann::json& translated = Body(outcomes[1].json, "rigid", 7);
    // NaN against a number counts as infinite. Step 3 is the one changed, so both the maximum and
    // the first time beyond tolerance are at 0.375.
    EXPECT_EQ(translated["maxTranslation"], "inf");
    EXPECT_EQ(Time(translated["maxTranslationAt"]), 0.375f);
    EXPECT_EQ(Time(translated["firstBeyond"]), 0.375f);
    EXPECT_NE(outcomes[1].text.find("rigid 7: max translation inf at 0.375"), std::string::npos) << outcomes[1].text;
    ExpectUnchanged(Body(outcomes[1].json, "rigid", 8));

    const nlohmann::json& modal = Body(outcomes[2].json, "flexible", 12);
    EXPECT_EQ(modal["maxModal"], "inf");
    // Step 5 was changed, at 5 * 0.125. Here the NaN is in A; the case above has it in B, so both
    // directions give infinity.
    EXPECT_EQ(Time(modal["maxModalAt"]), 0.625f);
    EXPECT_EQ(Time(modal["firstBeyond"]), 0.625f);

    // The host never finds a simulation by a NaN time: it is listed, and its partner by index too.
    const nlohmann::json& document = outcomes[3].json;
    // B's step 2 lost its time, so A's simulation at 0.25 finds no partner, and 7 of the 8
    // simulations are left to match.
    EXPECT_EQ(document["onlyInA"]["simulations"], nlohmann::json::array({0.25}));
    EXPECT_EQ(document["onlyInB"]["simulations"], nlohmann::json::array({"nan"}));
    EXPECT_EQ(document["matched"]["simulations"], 7);
    EXPECT_NE(outcomes[3].text.find("only in B: 1 simulation at nan\n"), std::string::npos) << outcomes[3].text;
}

TEST(Diff, MatchesSimulationsByTimeNotByPlace) {
    const FileContent a = Mixed();
    FileContent b = Mixed(Endian::Big);
    // Every step keeps its own time and values and only changes place, so A's first simulation, at
    // 0.125, has its partner last in B. Pairing by place would set it against the one at 1.
    std::reverse(b.steps.begin() + 1, b.steps.end());  // the reference step stays first
    const Outcome outcome = Diff(a, b);
    EXPECT_EQ(outcome.status, 0) << outcome.text;
    EXPECT_EQ(outcome.json["matched"]["simulations"], 8);
}

TEST(Diff, ListsLayoutAndModeNumberDifferences) {
    const FileContent a = Mixed();
    {
        // The same values with the pose's components, and the blocks, in another order: components are
        // matched by name wherever they lie, so nothing differs.
        FileContent b = Mixed();
        b.blocks[kRigidBlock].components = {"e0", "e1", "e2", "e3", "x", "y", "z"};
        std::swap(b.blocks[1], b.blocks[2]);
        // Needed after both changes, since every value's place follows from the order of blocks
        // and components. The made values go with the component's name and not its place, so the
        // two files hold the same quantities.
        Remake(b);
        const Outcome outcome = Diff(a, b);
        EXPECT_EQ(outcome.status, 0) << outcome.text;
        EXPECT_TRUE(outcome.json["layout"].empty());
    }
    {
        FileContent b = Mixed();
        // The mode's number is read from the component's name, so this one edit turns modes 1, 12,
        // 3 into 1, 12, 4.
        b.blocks[kFlexibleBlock].components[kQ3] = "q/4";
        Remake(b);
        const Outcome outcome = Diff(a, b);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.json["modes"],
                  nlohmann::json::parse(R"([{"kind": "flexible", "id": 12, "onlyInA": [3], "onlyInB": [4]}])"));
        // A rename isn't recognised as such: it counts as one component missing on each side.
        EXPECT_EQ(outcome.json["layout"].size(), 2u) << "the component q/3 in A, q/4 in B";
        EXPECT_NE(outcome.text.find("layout: block [3] \"Beam\" component \"q/3\": only in A\n"
                                    "layout: block [3] \"Beam\" component \"q/4\": only in B\n"),
                  std::string::npos)
            << outcome.text;
        // Only the modes both files have, 1 and 12, enter the maximum, so the body's measures stay
        // at 0. The files still differ, by their layout and by the mode lists.
        ExpectUnchanged(Body(outcome.json, "flexible", 12));
        // The body gets a line although all its maxima are 0, because its mode numbers differ.
        EXPECT_NE(outcome.text.find("flexible 12: max translation 0 at 0.125, max rotation 0 deg at 0.125, max modal 0 "
                                    "at 0.125; modes only in A: 3; modes only in B: 4\n"),
                  std::string::npos)
            << outcome.text;
    }
}

// Pins the four statuses: 0 within tolerance, 1 different, 2 bad arguments, 3 a file that can't be
// read. The good file is compared with itself, so a status other than 0 comes from the arguments
// or from the other file and not from a difference.
TEST(Diff, ExitStatusSaysWhatHappened) {
    const TempFile file(Mixed());
    const TempFile notKvd(std::vector<unsigned char>(64, 0x41));
    const std::string missing = kvdwriter::MissingPath();
    // The limits aren't the same for all options: --relative takes inf, while --time-tolerance
    // must be finite. A negative number or NaN is refused wherever it is tried here.
    const struct {
        std::vector<std::string> arguments;
        int status;
    } cases[] = {
        {{"diff", file.Path(), file.Path()}, 0},
        {{"diff", file.Path()}, 2},
        {{"diff", file.Path(), file.Path(), "--tolerance", "-1"}, 2},
        {{"diff", file.Path(), file.Path(), "--angle-tolerance", "nan"}, 2},
        {{"diff", file.Path(), file.Path(), "--modal-tolerance", "small"}, 2},
        {{"diff", file.Path(), file.Path(), "--time-tolerance", "-1"}, 2},
        {{"diff", file.Path(), file.Path(), "--time-tolerance", "inf"}, 2},
        {{"diff", file.Path(), file.Path(), "--time-tolerance", "nan"}, 2},
        {{"diff", file.Path(), file.Path(), "--force-tolerance", "-0.1"}, 2},
        {{"diff", file.Path(), file.Path(), "--relative", "nan"}, 2},
        {{"diff", file.Path(), file.Path(), "--relative", "inf"}, 0},
        {{"diff", file.Path(), file.Path(), "--common-times", "--time-tolerance", "0.5"}, 0},
        {{"diff", file.Path(), file.Path(), "--unknown"}, 2},
        {{"diff", notKvd.Path(), file.Path()}, 3},
        {{"diff", file.Path(), missing}, 3},
        {{"diff", missing, notKvd.Path(), "--json"}, 3},
    };
    for (const auto& c : cases) {
        const KvdRun run = RunKvd(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments.back() << "\n" << run.err;
        // On failure the report stays empty and the message goes to standard error, so a program
        // reading the JSON gets either a full document or nothing.
        if (c.status > 1) {
            EXPECT_EQ(run.out, "");
            EXPECT_NE(run.err, "");
        }
        if (c.status == 3) {
            // With two unreadable files the message must name the first one, as the last case
            // shows with a missing A and a B of the wrong kind.
            const std::string& named = c.arguments[1] == file.Path() ? c.arguments[2] : c.arguments[1];
            EXPECT_NE(run.err.find(named), std::string::npos) << run.err;
        }
    }
    const KvdRun help = RunKvd({"diff", "--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* word :
         {"A", "B", "--tolerance", "--angle-tolerance", "--modal-tolerance", "--force-tolerance", "--moment-tolerance",
          "--value-tolerance", "--relative", "--time-tolerance", "--common-times", "--json", "-q,--quiet", "-v,--verbose",
          "Exit status"}) {
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    }
}

// Each step but the reference step at the time the function gives for its number.
FileContent WithTimes(float (*time)(std::size_t), std::size_t steps = 41) {
    FileContent content = examinetest::MixedFile(Endian::Little, steps);
    // Starts at 1 so that the reference step keeps its time of 0. With 41 steps there are 40
    // simulations.
    for (std::size_t k = 1; k < content.steps.size(); ++k) {
        content.steps[k].time = time(k);
    }
    return content;
}

// Times of 0.025 k as two programs make them, rounded from double or computed in floats (7 of 40
// differ by a float step), and all of them one float step later.
float Rounded(std::size_t k) { return static_cast<float>(0.025 * static_cast<double>(k)); }
// 0.025f is itself already rounded, and the product is rounded once more, which is how it can end
// up a float step away from the value rounded once from double.
float InFloats(std::size_t k) { return 0.025f * static_cast<float>(k); }
// The second argument gives the direction. The times go no higher than 1, so moving towards 2
// always means later. The shift is largest at k = 40, where the time is 1 and the next float is
// 2^-23, about 1.19e-7, further on.
float StepOn(std::size_t k) { return std::nextafter(InFloats(k), 2.0f); }

TEST(Diff, ATimeTolerancePairsTimesThatDifferByUpToIt) {
    const FileContent a = WithTimes(InFloats);
    const std::string noneEqual =
        "no simulation time of A equals one of B; --time-tolerance T pairs times that differ by up to T";
    const std::string noneWithin =
        "no simulation time of A is within 1e-09 of one of B; a larger --time-tolerance pairs times further apart";
    // 33 is the 40 simulations less the 7 whose times differ by a float step. The greatest gap is
    // 2^-23 for StepOn, at time 1, and 2^-24 for Rounded, whose differing times lie below 1; so
    // 1e-7 is enough for the second but not for the first.
    const struct {
        const char* what;
        float (*timeB)(std::size_t);
        std::vector<std::string> arguments;
        std::size_t matched;
        std::size_t differentTimes;
        double maxTimeDifference;
        std::string hint;
    } cases[] = {
        {"a float step later, without a tolerance", StepOn, {}, 0, 0, 0.0, noneEqual},
        {"a float step later, with less than a step", StepOn, {"--time-tolerance", "1e-9"}, 0, 0, 0.0, noneWithin},
        {"a float step later, within 1e-6", StepOn, {"--time-tolerance", "1e-6"}, 40, 40, 0x1p-23, ""},
        {"rounded from double, without a tolerance", Rounded, {}, 33, 0, 0.0, ""},
        {"rounded from double, with a tolerance of 0", Rounded, {"--time-tolerance", "0"}, 33, 0, 0.0, ""},
        {"rounded from double, within 1e-7", Rounded, {"--time-tolerance", "1e-7"}, 40, 7, 0x1p-24, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = Diff(a, WithTimes(c.timeB), c.arguments);
        const nlohmann::json& document = outcome.json;
        // The values are the same in both files, so the verdict depends on the times alone: within
        // tolerance exactly when all 40 pair.
        EXPECT_EQ(outcome.status, c.matched == 40 ? 0 : 1) << outcome.text;
        EXPECT_EQ(document["matched"]["simulations"], c.matched);
        EXPECT_EQ(document["onlyInA"]["simulations"].size(), 40 - c.matched);
        EXPECT_EQ(document["onlyInB"]["simulations"].size(), 40 - c.matched);
        // A tolerance of 0 behaves as if none were given, in the pairing and in the document, so
        // it doesn't count as tolerant. The size is tested first because arguments may be empty.
        const bool tolerant = c.arguments.size() == 2 && c.arguments[1] != "0";
        EXPECT_EQ(document["tolerances"].contains("time"), tolerant) << "without one, the document of before";
        EXPECT_EQ(document["matched"].contains("differentTimes"), tolerant);
        if (tolerant) {
            EXPECT_EQ(document["tolerances"]["time"].get<double>(), std::stod(c.arguments[1]));
            EXPECT_EQ(document["matched"]["differentTimes"], c.differentTimes);
            EXPECT_DOUBLE_EQ(document["matched"]["maxTimeDifference"].get<double>(), c.maxTimeDifference);
        }
        EXPECT_EQ(document.value("hint", ""), c.hint);
        // The hint stands on a line of its own just before the summary. For a case without one the
        // text searched for becomes an empty line before the summary, which must be absent.
        EXPECT_EQ(outcome.text.find("\n" + c.hint + "\nsummary: ") != std::string::npos, !c.hint.empty())
            << outcome.text;
        EXPECT_EQ(outcome.text.find(", value 1e-06, time ") != std::string::npos, tolerant) << outcome.text;
        // When paired times differ, the note about them opens the text, since all simulations are
        // matched in those cases and nothing is printed before it.
        EXPECT_EQ(outcome.text.find("times: "), c.differentTimes > 0 ? 0 : std::string::npos) << outcome.text;
    }
    const Outcome shifted = Diff(a, WithTimes(StepOn), {"--time-tolerance", "1e-6"});
    EXPECT_EQ(shifted.text,
              "times: 40 matched simulations have different times in A and B, at most 1.1920928955078125e-07 "
              "apart; the bodies' times above are A's\n"
              "summary: 40 simulations, 3 bodies and 5 blocks matched; within tolerance (tolerances: translation "
              "1e-06, rotation 1e-04 deg, modal 1e-06, force 1e-06, moment 1e-06, value 1e-06, time 1e-06)\n");
    // Each maximum is 0 and so belongs to the first simulation, at 0.025 in A; B's time for it is
    // one float step later.
    for (const nlohmann::json& body : shifted.json["bodies"]) {
        EXPECT_EQ(Time(body["maxTranslationAt"]), 0.025f) << "A's time";
    }
}

// The host's values of each simulation and body, as kvd export hands them over.
nlohmann::json Exported(const FileContent& content) {
    const TempFile file(content);
    // The document is parsed in full while the file is still there; what is returned no longer
    // depends on it.
    return Json(RunKvd({"export", file.Path(), "--format", "json"}));
}

const nlohmann::json& ExportedBody(const nlohmann::json& exported, std::size_t simulation, const std::string& kind,
                                   int id) {
    // Simulations are taken by number and bodies by kind and id, so the order in which the export
    // lists bodies doesn't matter. The result refers into the exported document, which must be
    // kept.
    for (const nlohmann::json& body : exported["simulations"][simulation]["bodies"]) {
        if (body["kind"] == kind && body["id"] == id) {
            return body;
        }
    }
    ADD_FAILURE() << "no " << kind << " " << id << " in simulation " << simulation;
    static const nlohmann::json none;
    return none;
}

std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& start) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        // rfind with a start of 0 can match at the very beginning and nowhere else, so this is a
        // test for a prefix.
        if (line.rfind(start, 0) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

std::string ValuesText(const nlohmann::json& values) {
    std::string text;
    for (const nlohmann::json& value : values) {
        // Every value has its own space in front, so the result can be put straight after " A" or
        // " B". FloatText gives the text that the report is expected to print.
        text += " " + kvdtool::FloatText(JsonFloat(value));
    }
    return text;
}

TEST(Diff, VerboseWritesEachMeasureBeyondItsToleranceWithBothValues) {
    const FileContent a = Mixed();
    FileContent b = Mixed(Endian::Big);
    // Step 2 is simulation 1. Being a single step, it gives one row in each table below, while the
    // other changes run to the end.
    Value(b, 2, kRigidBlock, 0, kX) = kNan;  // rigid 7 at simulation 1
    for (std::size_t k = 4; k < b.steps.size(); ++k) {
        Value(b, k, kRigidBlock, 1, kX) += 0.01f;  // rigid 8 from simulation 3 on
    }
    for (std::size_t k = 6; k < b.steps.size(); ++k) {
        Value(b, k, kFlexibleBlock, 0, kQ3) += 0.5f;  // flexible 12's mode 3 from simulation 5 on
    }
    for (std::size_t k = 7; k < b.steps.size(); ++k) {
        // rigid 7 turned by 0.01 degrees from simulation 6 on, which moves its relative translation too
        float* e = &Value(b, k, kRigidBlock, 0, kE0);
        const Quaternion turned = Product({e[0], e[1], e[2], e[3]}, About(1, Radians(0.01)));
        for (std::size_t c = 0; c < 4; ++c) {
            e[c] = static_cast<float>(turned[c]);
        }
    }
    const Outcome outcome = Diff(a, b, {"-v"});
    EXPECT_EQ(outcome.status, 1);
    // The long and the short form of the option must give the same report.
    EXPECT_EQ(Diff(a, b, {"--verbose"}).text, outcome.text);

    // In walk order: simulation, then body, then translation, rotation and modes.
    const struct {
        std::size_t simulation;
        const char* kind;
        int id;
        const char* quantity;
        // The NaN row is infinite. The 0.01 stands once for a length and once for degrees, and
        // 9.76e-5 is what rigid 7's turn does to its translation relative to the reference step.
        double difference;  // about
    } expected[] = {
        {1, "rigid", 7, "translation", kInfinite}, {3, "rigid", 8, "translation", 0.01},
        {4, "rigid", 8, "translation", 0.01},      {5, "rigid", 8, "translation", 0.01},
        {5, "flexible", 12, "mode", 0.5},          {6, "rigid", 7, "translation", 9.76e-5},
        {6, "rigid", 7, "rotation", 0.01},         {6, "rigid", 8, "translation", 0.01},
        {6, "flexible", 12, "mode", 0.5},          {7, "rigid", 7, "translation", 9.76e-5},
        {7, "rigid", 7, "rotation", 0.01},         {7, "rigid", 8, "translation", 0.01},
        {7, "flexible", 12, "mode", 0.5},
    };
    // The file's own values, after the host's at each step: rigid 7's position (NaN), rigid 8's position,
    // then from simulation 5 the beam's first member's q/3 and from 6 rigid 7's orientation.
    const struct {
        // 11 rows against the 13 above. Turning rigid 7 moves its relative translation in the
        // host's view but leaves the position stored in the file alone, so its two translation
        // rows at simulations 6 and 7 have no counterpart here.
        std::size_t simulation;
        int member;
        const char* quantity;
        const char* component;
    } blockExpected[] = {
        {1, 7, "position", nullptr}, {3, 8, "position", nullptr}, {4, 8, "position", nullptr},
        {5, 8, "position", nullptr}, {5, 12, "modal", "q/3"},      {6, 7, "orientation", nullptr},
        {6, 8, "position", nullptr}, {6, 12, "modal", "q/3"},      {7, 7, "orientation", nullptr},
        {7, 8, "position", nullptr}, {7, 12, "modal", "q/3"},
    };
    nlohmann::json differences = nlohmann::json::array();
    nlohmann::json blockDifferences = nlohmann::json::array();
    std::size_t lastSimulation = 0;
    bool blockSeen = false;
    for (const nlohmann::json& d : outcome.json["differences"]) {
        // Reading this as a number would fail for the reference step, whose simulation is null. No
        // change in this test touches that step.
        const std::size_t simulation = d["simulationA"];
        // A new simulation starts with the host's measures again, so the mark that a block was
        // seen is cleared. Simulation by simulation, no body may follow a block.
        if (simulation != lastSimulation) {
            blockSeen = false;
            lastSimulation = simulation;
        }
        const bool block = d["kind"] == "block";
        EXPECT_FALSE(blockSeen && !block) << "at a step the host's measures come first: " << d.dump();
        blockSeen = blockSeen || block;
        (block ? blockDifferences : differences).push_back(d);
    }
    // An ASSERT, so that the loop can't index past the end when rows are missing.
    ASSERT_EQ(blockDifferences.size(), std::size(blockExpected)) << blockDifferences.dump();
    for (std::size_t n = 0; n < std::size(blockExpected); ++n) {
        const auto& e = blockExpected[n];
        const nlohmann::json& d = blockDifferences[n];
        EXPECT_EQ(d["simulationA"], e.simulation) << d;
        EXPECT_EQ(d["id"], e.member) << d;
        EXPECT_EQ(d["block"], e.member == 12 ? "Beam" : "Parts") << d;
        EXPECT_EQ(d["quantity"], e.quantity) << d;
        // A default json is null, which is what a position or an orientation carries, as it is
        // compared whole.
        EXPECT_EQ(d["component"], e.component == nullptr ? nlohmann::json() : nlohmann::json(e.component)) << d;
    }
    EXPECT_EQ(blockDifferences[0]["difference"], "inf");
    // Row 5 is rigid 7's orientation at simulation 6. Its values are four quaternion components,
    // but the difference is the angle between the two.
    EXPECT_NEAR(blockDifferences[5]["difference"].get<double>(), 0.01, 2e-5) << "degrees";
    std::vector<std::string> lines;
    for (const std::string& line : LinesStartingWith(outcome.text, "step ")) {
        // Body and block lines begin alike, so the lines of blocks are told apart by this text
        // after the step. The count below then shows that there is no third sort of line: 13 + 11
        // = 24.
        if (line.find(": block \"") == std::string::npos) {
            lines.push_back(line);
        }
    }
    EXPECT_EQ(LinesStartingWith(outcome.text, "step ").size(), lines.size() + std::size(blockExpected));
    EXPECT_NE(outcome.text.find("step 6 (simulation 5, time 0.75): block \"Beam\" member 12 q/3 A "),
              std::string::npos)
        << outcome.text;
    EXPECT_NE(outcome.text.find("step 7 (simulation 6, time 0.875): block \"Parts\" member 7 orientation A "),
              std::string::npos)
        << outcome.text;
    ASSERT_EQ(differences.size(), std::size(expected)) << differences.dump();
    ASSERT_EQ(lines.size(), std::size(expected)) << outcome.text;
    EXPECT_EQ(outcome.text.find("step "), 0u) << "the lines come first, the summary after them";
    // The export is a separate route to the same host values, so the comparison's values are
    // checked against what another command gives and not against its own arithmetic.
    const nlohmann::json exportA = Exported(a);
    const nlohmann::json exportB = Exported(b);
    for (std::size_t n = 0; n < std::size(expected); ++n) {
        const auto& e = expected[n];
        const nlohmann::json& d = differences[n];
        SCOPED_TRACE(d.dump());
        EXPECT_EQ(d["simulationA"], e.simulation);
        EXPECT_EQ(d["simulationB"], e.simulation);
        // Multiples of 0.125 are exact in a float, so plain equality is right here.
        EXPECT_EQ(JsonFloat(d["timeA"]), 0.125f * static_cast<float>(e.simulation + 1));
        EXPECT_EQ(JsonFloat(d["timeB"]), JsonFloat(d["timeA"]));
        EXPECT_EQ(d["kind"], e.kind);
        EXPECT_EQ(d["id"], e.id);
        EXPECT_EQ(d["quantity"], e.quantity);
        const bool mode = std::string(e.quantity) == "mode";
        if (mode) {
            EXPECT_EQ(d["mode"], 3);
        }
        // The values are the host's, as kvd export gives them.
        const auto host = [&](const nlohmann::json& exported) {
            // The names differ between the two documents: a rotation is under "angles" in the
            // export, and the file's component q/3 is under the key q3. A NaN arrives as the
            // string "nan" on both sides, so it compares equal, which a NaN number would not.
            const nlohmann::json& body = ExportedBody(exported, e.simulation, e.kind, e.id);
            if (!mode) {
                return body[std::string(e.quantity) == "translation" ? "translation" : "angles"];
            }
            return nlohmann::json::array({body["modal"]["q3"]});
        };
        EXPECT_EQ(d["valuesA"], host(exportA));
        EXPECT_EQ(d["valuesB"], host(exportB));
        if (e.difference == kInfinite) {
            EXPECT_EQ(d["difference"], "inf");
        } else {
            EXPECT_NEAR(d["difference"].get<double>(), e.difference, 2e-5);
        }
        // The same in text, the difference as the shortest text of the very double.
        const std::string start = "step " + std::to_string(e.simulation + 1) + " (simulation " +
                                  std::to_string(e.simulation) + ", time " +
                                  kvdtool::FloatText(JsonFloat(d["timeA"])) + "): " + e.kind + " " +
                                  std::to_string(e.id) + (mode ? " mode 3" : " " + std::string(e.quantity)) + " A" +
                                  ValuesText(d["valuesA"]) + " B" + ValuesText(d["valuesB"]) + " difference ";
        // An ASSERT, because what follows the prefix is read as a number; with another prefix the
        // rest would be meaningless.
        ASSERT_EQ(lines[n].substr(0, start.size()), start);
        std::string number = lines[n].substr(start.size());
        if (std::string(e.quantity) == "rotation") {
            // The rotation's unit is taken off before the number is parsed. The other measures
            // print no unit.
            ASSERT_GE(number.size(), 4u);
            EXPECT_EQ(number.substr(number.size() - 4), " deg");
            number.resize(number.size() - 4);
        }
        if (d["difference"].is_string()) {
            EXPECT_EQ(number, d["difference"].get<std::string>());
        } else {
            // Equal without any margin: the printed digits must read back as the very double in
            // the JSON document.
            EXPECT_EQ(std::stod(number), d["difference"].get<double>());
        }
    }
    EXPECT_NE(lines[0].find(" B nan "), std::string::npos) << lines[0];

    // Paired across a time tolerance, a line names B's simulation and time too; the rest of the
    // report keeps A's times.
    FileContent later = Mixed();
    for (std::size_t k = 1; k < later.steps.size(); ++k) {
        // The times go up to 1, so each moves later by at most 2^-23, well within the tolerance of
        // 1e-6, and every simulation finds its partner.
        later.steps[k].time = std::nextafter(later.steps[k].time, 2.0f);
    }
    Value(later, 4, kRigidBlock, 1, kX) += 0.01f;
    const Outcome tolerant = Diff(a, later, {"-v", "--time-tolerance", "1e-6"});
    EXPECT_EQ(tolerant.status, 1);
    const std::vector<std::string> tolerantLines = LinesStartingWith(tolerant.text, "step ");
    // One changed value gives two lines, the host's translation first and then the file's own
    // position.
    ASSERT_EQ(tolerantLines.size(), 2u) << tolerant.text;
    EXPECT_NE(tolerantLines[1].find(") in B: block \"Parts\" member 8 position A "), std::string::npos)
        << tolerantLines[1];
    EXPECT_EQ(tolerantLines[0].rfind("step 4 (simulation 3, time 0.5) in A, step 4 (simulation 3, time " +
                                         kvdtool::FloatText(std::nextafter(0.5f, 2.0f)) +
                                         ") in B: rigid 8 translation A ",
                                     0),
              0u)
        << tolerantLines[0];
    EXPECT_EQ(JsonFloat(tolerant.json["differences"][0]["timeB"]), std::nextafter(0.5f, 2.0f));
    EXPECT_EQ(Time(Body(tolerant.json, "rigid", 8)["firstBeyond"]), 0.5f);
    // With -v and nothing to report, the list is present and empty rather than left out.
    EXPECT_EQ(Diff(a, a, {"-v"}).json["differences"], nlohmann::json::array());
}

TEST(Diff, QuietWritesNothingAndOnlyGivesTheExitStatus) {
    FileContent moved = Mixed();
    // The walk has to reach the last step before it meets this, so stopping too early would give
    // status 0 and fail.
    Value(moved, 8, kRigidBlock, 1, kX) += 0.01f;  // at the last simulation only
    const TempFile same(Mixed());
    const TempFile other(moved);
    const TempFile later(WithTimes(StepOn));
    const TempFile earlier(WithTimes(InFloats));
    const TempFile notKvd(std::vector<unsigned char>(64, 0x41));
    // Quiet can't be combined with --json or -v, both of which ask for output, so those two are
    // refused as bad arguments even though the files are equal.
    const struct {
        std::vector<std::string> arguments;
        int status;
    } cases[] = {
        {{"diff", "-q", same.Path(), same.Path()}, 0},
        {{"diff", same.Path(), other.Path(), "-q"}, 1},
        {{"diff", same.Path(), other.Path(), "--quiet"}, 1},
        {{"diff", "-q", earlier.Path(), later.Path()}, 1},
        {{"diff", "-q", earlier.Path(), later.Path(), "--time-tolerance", "1e-6"}, 0},
        {{"diff", "-q", same.Path(), notKvd.Path()}, 3},
        {{"diff", "-q", same.Path(), same.Path(), "--json"}, 2},
        {{"diff", "-q", same.Path(), same.Path(), "-v"}, 2},
    };
    for (const auto& c : cases) {
        const KvdRun run = RunKvd(c.arguments);
        SCOPED_TRACE(c.arguments.back());
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.out, "");
        // A message on standard error goes with statuses 2 and 3. A mere difference, status 1,
        // stays silent there too.
        EXPECT_EQ(run.err.empty(), c.status < 2) << run.err;
        if (c.status == 3) {
            EXPECT_NE(run.err.find(notKvd.Path()), std::string::npos) << run.err;
        }
    }
}

// -q ends the walk at the first difference; its report is good for the verdict only.
TEST(Diff, TheWalkCanEndAtTheFirstDifference) {
    FileContent changed = Mixed();
    Value(changed, 2, kRigidBlock, 1, kX) += 0.01f;  // simulation 1
    FileContent extra = Mixed();
    extra.blocks[kRigidBlock].members.push_back({"Extra", 9});
    Remake(extra);
    const TempFile fileA(Mixed());
    const TempFile fileB(changed);
    const TempFile fileC(extra);
    kvd::KvdFile a(fileA.Path(), false);
    kvd::KvdFile b(fileB.Path(), false);
    kvd::KvdFile c(fileC.Path(), false);
    // The comparison below takes open, readable files, so the test ends here if one of them isn't.
    ASSERT_TRUE(a.valid && b.valid && c.valid);
    kvdtool::CompareOptions first;
    first.stopAtFirstDifference = true;
    const kvdtool::DiffSettings tolerances;
    const kvdtool::DiffReport whole = kvdtool::Compare(a, b, tolerances);
    const kvdtool::DiffReport stopped = kvdtool::Compare(a, b, tolerances, first);
    EXPECT_EQ(whole.matchedSimulations, 8u);
    // Simulations 0 and 1 are counted, the differing one included; the other six aren't visited.
    // The count in a stopped report thus says how far the walk came, not how many pair.
    EXPECT_EQ(stopped.matchedSimulations, 2u);
    EXPECT_FALSE(stopped.Within());
    const kvdtool::DiffReport structure = kvdtool::Compare(a, c, tolerances, first);
    EXPECT_EQ(structure.matchedSimulations, 0u) << "a body on one side only ends it before the walk";
    EXPECT_FALSE(structure.Within());
    // With nothing to stop at, the option changes nothing in the verdict.
    EXPECT_TRUE(kvdtool::Compare(a, a, tolerances, first).Within());
}

// A file that shrank after it was opened reads as zeros to the reader; the comparison stops instead of
// reporting those zeros as differences.
TEST(Diff, AFileThatShrankWhileComparedThrows) {
    const FileContent content = Mixed();
    const TempFile fileA(content);
    const TempFile fileB(content);
    kvd::KvdFile a(fileA.Path(), false);
    kvd::KvdFile b(fileB.Path(), false);
    ASSERT_TRUE(a.valid && b.valid);
    const std::vector<unsigned char> whole = kvdwriter::Build(content);
    // The order matters: both files were opened at full length above, so the loss comes to light
    // only when the steps are read. The contents are equal, so without the exception any
    // difference reported would come from the bytes cut off the end.
    fileB.Rewrite(std::vector<unsigned char>(whole.begin(), whole.end() - 100));
    // Only the comparison is inside the expectation; opening and rewriting must already have gone
    // well.
    EXPECT_THROW(kvdtool::Compare(a, b, kvdtool::DiffSettings{}), kvdtool::ReadFailure);
}

// Both files walked together: many times more steps cost no more than the two indexes of 16 bytes
// per step and the lists of times found on one side only; -v writes its lines as it goes.
TEST(Diff, MemoryStaysFlatWhateverTheFileLength) {
    // offsetOddTimes: odd steps half a second later; moved: every step but the reference step's
    // first part moved, so that each simulation has a difference.
    const auto write = [](const TempFile& file, std::int32_t steps, bool offsetOddTimes, bool moved) {
        FileContent content;
        // The step count is set before the header is written, since the steps come later one at a
        // time and aren't counted from a list.
        content.stepCount = steps;
        content.blocks = {{-10000, "Parts", examinetest::Pose(), {{"P", 1}, {"Q", 2}}}};
        std::FILE* out = std::fopen(file.Path().c_str(), "wb");
        kvdwriter::KvdWriter writer(Endian::Little);
        writer.Header(content);
        writer.Catalogue(content.blocks);
        for (std::int32_t k = 0; k < steps; ++k) {
            // Step 1 is at 1.5 in the shifted file instead of 1, step 2 stays at 2. Halves are
            // exact in a float up to 2^23, so even step 99999 keeps its 0.5.
            const float time = static_cast<float>(k) + (offsetOddTimes && k % 2 == 1 ? 0.5f : 0.0f);
            kvdwriter::StepContent step = examinetest::MadeStep(content.blocks, time, static_cast<std::size_t>(k % 50));
            // The first value is the first part's x. The reference step is left alone because
            // motion is measured from it: were it moved by the same amount, the relative motion
            // wouldn't change.
            step.values[0] += moved && k > 0 ? 1.0f : 0.0f;
            writer.Step(step, k, 14);
            // Written out about every megabyte, so that the test doesn't itself hold a file of
            // 100000 steps in memory. What is left over goes out after the loop.
            if (writer.Data().size() > (1u << 20)) {
                EXPECT_TRUE(writer.FlushTo(out));
            }
        }
        EXPECT_TRUE(writer.FlushTo(out));
        // Closing can be where buffered data fails to reach the disk, so its result is checked
        // too.
        EXPECT_EQ(std::fclose(out), 0);
    };
    const auto peak = [&write](std::int32_t steps, bool verbose) {
        const TempFile a(std::vector<unsigned char>{});
        const TempFile b(std::vector<unsigned char>{});
        write(a, steps, false, false);
        // In the plain run the odd times find no partner, which alone gives status 1. In the
        // verbose run the tolerance of 0.5 pairs them, as 1 and 1.5 are exactly that far apart,
        // and the moved part makes every simulation differ.
        write(b, steps, true, verbose);
        std::vector<std::string> arguments{"diff", a.Path(), b.Path(), "--json"};
        if (verbose) {
            arguments.insert(arguments.end(), {"-v", "--time-tolerance", "0.5"});
        }
        const KvdRun run = RunKvdMeasured(arguments);
        EXPECT_EQ(run.status, 1) << run.err;
        if (verbose) {
            // For 1000 steps that is 2 * 999 = 1998: two differences for each simulation and none
            // for the reference step.
            EXPECT_EQ(Json(run)["differences"].size(), 2 * static_cast<std::size_t>(steps - 1))
                << "the host's translation and the block's position, a simulation";
        }
        return run.peakKilobytes;
    };
    const long small = peak(1000, false);
    const long large = peak(100000, false);
    // The difference of two peaks leaves out what the program needs anyway. 99000 more steps in
    // two files add about 3.2 MB of index at 16 bytes each, which fits. Holding their values as
    // well, 14 floats or 56 bytes a step, would add another 11 MB and fail.
    EXPECT_LT(large - small, 8 * 1024) << "peak " << small << " kB for 1000 steps, " << large << " kB for 100000";
    // 50000 lines of some 300 bytes: 15 MB, were they held.
    const long smallVerbose = peak(1000, true);
    const long largeVerbose = peak(50000, true);
    // 49000 more steps add about 1.6 MB of index for the two files, which leaves room below the
    // limit but far too little to hold the lines.
    EXPECT_LT(largeVerbose - smallVerbose, 4 * 1024)
        << "-v: peak " << smallVerbose << " kB for 1000 steps, " << largeVerbose << " kB for 50000";
}

}  // namespace
}  // namespace difftest
