// kvd frame: the decoded record of one index entry, field for field what the frame reader decodes.
#include <gtest/gtest.h>

#include <limits>

#include "file/KvdFile.h"
#include "tests/kvdrun/KvdRun.h"
#include "tests/tools_examine/ExamineFiles.h"
#include "tools/writer/KvdWriter.h"

namespace examinetest {

using namespace kvdrun;
namespace {

using kvdwriter::Endian;
using kvdwriter::FileContent;
using kvdwriter::TempFile;

// Compares one member of the JSON with its catalogue entry, which supplies name and id, and with
// the values the reader decoded for the same position. Both must come from the same block and
// index, since nothing here looks a member up by id.
void ExpectMember(const nlohmann::json& json, const kvd::EntityMember& member, const kvd::MemberValues& values) {
    EXPECT_EQ(json["name"], member.name);
    EXPECT_EQ(json["id"], member.id);
    // The two arrays run in parallel: the value at f is looked up in the JSON under names[f]. A
    // field added to one must be added to the other at the same place, and the loop bound of 7
    // raised with them.
    const float fields[] = {values.x, values.y, values.z, values.e0, values.e1, values.e2, values.e3};
    const char* names[] = {"x", "y", "z", "e0", "e1", "e2", "e3"};
    for (std::size_t f = 0; f < 7; ++f) {
        EXPECT_TRUE(SameFloat(JsonFloat(json[names[f]]), fields[f])) << names[f] << " of " << member.name;
    }
    // Fatal, because the loop below indexes the JSON by the decoded count. A failed ASSERT leaves
    // only this helper; the calling test goes on with the next member.
    ASSERT_EQ(json["modalValues"].size(), values.modalValues.size());
    for (std::size_t k = 0; k < values.modalValues.size(); ++k) {
        EXPECT_TRUE(SameFloat(JsonFloat(json["modalValues"][k]), values.modalValues[k]));
    }
    EXPECT_EQ(json["modalIndices"].get<std::vector<std::int64_t>>(), values.modalIndices);
}

// Serves forces and moments alike: both hold one triplet per member of the marker force block, so
// the same member's id is expected in either list.
void ExpectTriplet(const nlohmann::json& json, const kvd::EntityMember& member, const kvd::Float3& value) {
    EXPECT_EQ(json["id"], member.id);
    EXPECT_TRUE(SameFloat(JsonFloat(json["x"]), value.x));
    EXPECT_TRUE(SameFloat(JsonFloat(json["y"]), value.y));
    EXPECT_TRUE(SameFloat(JsonFloat(json["z"]), value.z));
}

// Runs the command on one index entry, then opens the same file with the library's reader and
// holds the two against each other. The expected values are the reader's own, so a misreading
// common to both passes here; the tests with ComponentValue below check against what was written.
void ExpectAgreesWithFrameReader(const std::string& path, std::uint64_t step) {
    const KvdRun run = RunKvd({"frame", path, "--step", std::to_string(step), "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json json = Json(run);
    // Has to outlive every use of frame below: the blocks point at entities held in this object's
    // catalogue.
    kvd::KvdFile file(path, false);
    const kvd::FrameRecord* frame = file.FrameAtIndex(step);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(json["step"], step);
    EXPECT_TRUE(SameFloat(JsonFloat(json["time"]), frame->time));
    EXPECT_EQ(json["stepNumber"], frame->stepNumber);
    ASSERT_EQ(json["blocks"].size(), frame->blocks.size());
    for (std::size_t b = 0; b < frame->blocks.size(); ++b) {
        const kvd::FrameBlock& block = frame->blocks[b];
        const nlohmann::json& entity = json["blocks"][b]["entity"];
        // The entity's place in the catalogue, by pointer subtraction: an entity three places
        // after the first gives 3. This holds only while block.entity points into file.entities
        // itself and not at a copy.
        EXPECT_EQ(entity["index"], block.entity - file.entities.data());
        EXPECT_EQ(entity["typeCode"], block.entity->typeCode);
        EXPECT_EQ(entity["name"], block.entity->name);
        ASSERT_EQ(json["blocks"][b]["members"].size(), block.members.size());
        for (std::size_t j = 0; j < block.members.size(); ++j) {
            ExpectMember(json["blocks"][b]["members"][j], block.entity->members[j], block.members[j]);
        }
    }
    // A frame without a marker force block must show as JSON null, not as a missing or empty
    // object. The loop below dereferences the pointer for each force, so it relies on forces being
    // empty in that case.
    if (frame->markerForceBlock == nullptr) {
        EXPECT_TRUE(json["markerForceBlock"].is_null());
    } else {
        EXPECT_EQ(json["markerForceBlock"]["index"], frame->markerForceBlock - file.entities.data());
    }
    ASSERT_EQ(json["forces"].size(), frame->forces.size());
    ASSERT_EQ(json["moments"].size(), frame->moments.size());
    // One index serves both lists, which relies on the reader giving as many moments as forces;
    // the assertions above compare each list only with its own JSON counterpart.
    for (std::size_t j = 0; j < frame->forces.size(); ++j) {
        ExpectTriplet(json["forces"][j], frame->markerForceBlock->members[j], frame->forces[j]);
        ExpectTriplet(json["moments"][j], frame->markerForceBlock->members[j], frame->moments[j]);
    }
}

// The parameter is the byte order the test file is written in.
class FrameByteOrder : public ::testing::TestWithParam<Endian> {};

TEST_P(FrameByteOrder, EveryIndexEntryAsTheFrameReaderDecodesIt) {
    const FileContent content = MixedFile(GetParam());
    const TempFile file(content);
    for (std::uint64_t step = 0; step < content.steps.size(); ++step) {
        // The assertions sit in shared helpers, so a failure would report the same helper line for
        // every step; the trace adds which step it was.
        SCOPED_TRACE("step " + std::to_string(step));
        ExpectAgreesWithFrameReader(file.Path(), step);
    }
}

// A TEST_P body runs only for the parameters listed in an instantiation, so a byte order left out
// here goes untested.
INSTANTIATE_TEST_SUITE_P(Files, FrameByteOrder, ::testing::Values(Endian::Little, Endian::Big));

// Takes its expectations from ComponentValue, with member position 1 and step 3, instead of from
// the reader. Values shifted by the skipped sensors block would therefore show up even if command
// and reader agreed on them.
TEST(Frame, ValuesLandInTheirFieldsPastAPassedBlock) {
    const FileContent content = MixedFile(Endian::Big);
    const TempFile file(content);
    const KvdRun run = RunKvd({"frame", file.Path(), "--step", "3", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json json = Json(run);
    // Rigid parts, the flexible body and the decoded block; the sensors block is passed over.
    ASSERT_EQ(json["blocks"].size(), 3u);
    // Position 1 counts decoded blocks, not catalogue entries: the flexible body is entry 3 of the
    // catalogue but the second block shown.
    const nlohmann::json& tip = json["blocks"][1]["members"][1];
    EXPECT_EQ(tip["name"], "BeamTip");
    EXPECT_EQ(JsonFloat(tip["x"]), ComponentValue("x", 1, 3));
    EXPECT_EQ(JsonFloat(tip["e3"]), ComponentValue("e3", 1, 3));
    // The modal indices keep the file's order, 1, 12, 3, and are not sorted. Values pair with them
    // by position, so modalValues[1] on the next line is the one for index 12.
    EXPECT_EQ(tip["modalIndices"], nlohmann::json::array({1, 12, 3}));
    EXPECT_EQ(JsonFloat(tip["modalValues"][1]), ComponentValue("q/12", 1, 3));
    EXPECT_EQ(json["markerForceBlock"]["name"], "Marker Force");
    EXPECT_EQ(JsonFloat(json["moments"][1]["z"]), ComponentValue("tz", 1, 3));
}

// JSON has no literal for NaN or infinity, so the command writes them as strings. A member's
// values start x, y, z, which makes values[1] and values[2] the y and z of the first member in the
// first block.
TEST(Frame, NonFiniteValuesAreStrings) {
    FileContent content = MixedFile();
    content.steps[1].values[1] = std::numeric_limits<float>::quiet_NaN();
    content.steps[1].values[2] = -std::numeric_limits<float>::infinity();
    const TempFile file(content);
    const nlohmann::json json = Json(RunKvd({"frame", file.Path(), "--step", "1", "--json"}));
    EXPECT_EQ(json["blocks"][0]["members"][0]["y"], "nan");
    EXPECT_EQ(json["blocks"][0]["members"][0]["z"], "-inf");
}

TEST(Frame, TextShowsTheMembersValues) {
    const FileContent content = MixedFile();
    const TempFile file(content);
    const KvdRun run = RunKvd({"frame", file.Path(), "--step", "2"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Index entry and step number are different counts: the entry asked for with --step 2 carries
    // step number 3.
    EXPECT_NE(run.out.find("step number 3"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("id 13 BeamTip"), std::string::npos);
    // The trailing space ends the label, so a longer one such as q/120 would not satisfy the
    // search.
    EXPECT_NE(run.out.find("q/12 "), std::string::npos);
    EXPECT_NE(run.out.find("id 22 J2"), std::string::npos);
}

// Times 0 (the reference step), 0.1, 0.3 twice, 0.5 and 1; with a NaN time after them the lookup walks its
// sorted order instead of the index itself.
FileContent TimedFile(bool nanLast) {
    std::vector<float> times = {0.0f, 0.1f, 0.3f, 0.3f, 0.5f, 1.0f};
    if (nanLast) {
        times.push_back(std::numeric_limits<float>::quiet_NaN());
    }
    // The content is made with as many steps as there are times, 6 or 7 with the NaN, because the
    // loop below writes into existing steps and adds none.
    FileContent content = MixedFile(Endian::Little, times.size());
    for (std::size_t k = 0; k < times.size(); ++k) {
        content.steps[k].time = times[k];
    }
    return content;
}

TEST(Frame, ByTimeTheLowestStepOfExactlyThatFloatOrTheNearest) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::uint64_t step;   // when shown
        std::string message;  // on standard error, when refused
    };
    // An exact time must match a stored float: 0.3 is held by steps 2 and 3 and the lower wins,
    // while 0.2 is held by none and is refused with its neighbours named. With --nearest, 0.25
    // lies 0.05 from 0.3 and 0.15 from 0.1, giving step 2; 0.75 lies 0.25 from both 0.5 and 1,
    // giving step 4.
    const std::vector<Case> cases = {
        {{"--time", "0.3"}, 0, 2, ""},
        {{"--time", "0.30000001"}, 0, 2, ""},  // the same float
        {{"--time", "-0"}, 0, 0, ""},          // the reference step, -0 equal to 0
        {{"--time", "0.2"}, 2, 0, "below: step 1 (simulation 0, time 0.1), above: step 2 (simulation 1, time 0.3)"},
        {{"--time", "-1"}, 2, 0, "below: none, above: step 0 (the reference step, time 0)"},
        {{"--time", "0.25", "--nearest"}, 0, 2, ""},
        {{"--time", "0.75", "--nearest"}, 0, 4, ""},  // equally close: the lower time
        {{"--time", "5", "--nearest"}, 0, 5, ""},     // never the NaN time
        {{"--time", "-1", "--nearest"}, 0, 0, ""},
        {{"--time", "nan"}, 2, 0, "not a number in decimal digits: nan"},
        {{"--time", "0.3", "--step", "2"}, 2, 0, "excludes"},
        {{"--step", "1", "--nearest"}, 2, 0, "requires"},
    };
    // The same table must hold for both files: the NaN entry comes last, as step 6, and may change
    // neither an answer nor a neighbour named in a message.
    for (const bool nanLast : {false, true}) {
        const TempFile file(TimedFile(nanLast));
        for (const Case& c : cases) {
            std::vector<std::string> arguments = {"frame", file.Path(), "--json"};
            arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
            const KvdRun run = RunKvd(arguments);
            // Positions 3 and 4 are the first two words of the case, after the command, the path
            // and --json, so each case needs at least two arguments.
            SCOPED_TRACE(arguments[3] + " " + arguments[4] + (nanLast ? " with a NaN time" : ""));
            ASSERT_EQ(run.status, c.status) << run.err;
            if (c.status == 0) {
                const nlohmann::json json = Json(run);
                EXPECT_EQ(json["step"], c.step);
                // Simulations are counted from the step after the reference step, so step 2 is
                // simulation 1. Step 0 belongs to none and shows null, which is what a
                // default-constructed json holds.
                EXPECT_EQ(json["simulation"], c.step == 0 ? nlohmann::json() : nlohmann::json(c.step - 1));
            } else {
                EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
            }
        }
    }
    const TempFile file(TimedFile(false));
    EXPECT_NE(RunKvd({"frame", file.Path(), "--time", "0.3"}).out.find("step 2, simulation 1: time 0.3"),
              std::string::npos);
    EXPECT_NE(RunKvd({"frame", file.Path(), "--time", "0"}).out.find("step 0, the reference step: time 0,"),
              std::string::npos);
}

TEST(Frame, ATruncatedFileIsAskedByTheTimesItsIndexHolds) {
    FileContent content = TimedFile(false);
    // Ten bytes into record 3, so the index keeps entries 0 to 2 with the times 0, 0.1 and 0.3.
    // The steps at 0.5 and 1 are no longer known: 0.5 has no neighbour above, and its nearest is
    // step 2.
    content.truncateAt = RecordOffset(content, 3) + 10;
    const TempFile file(content);
    EXPECT_EQ(Json(RunKvd({"frame", file.Path(), "--time", "0.3", "--json"}))["step"], 2);
    const KvdRun past = RunKvd({"frame", file.Path(), "--time", "0.5"});
    EXPECT_EQ(past.status, 2);
    EXPECT_NE(past.err.find("below: step 2 (simulation 1, time 0.3), above: none"), std::string::npos) << past.err;
    EXPECT_EQ(Json(RunKvd({"frame", file.Path(), "--time", "0.5", "--nearest", "--json"}))["step"], 2);
}

TEST(Frame, BodiesLimitTheOutputAndKindChoosesWhereIdsAreShared) {
    FileContent content = MixedFile();
    content.blocks[0].members[1].id = 12;  // the rigid part Slider shares the flexible body's id
    const TempFile file(content);
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::pair<int, std::vector<std::string>>> blocks;  // catalogue index, member names
    };
    // Id 12 now names a body in two blocks, so without --kind both are shown. A flexible body
    // comes whole: BeamTip appears under 12 although its own id is 13. In the last case the
    // members follow the file's order, Crank before Slider, not the order of the arguments.
    const std::vector<Case> cases = {
        {{"--body", "12"}, {{0, {"Slider"}}, {3, {"BeamRef", "BeamTip"}}}},
        {{"--body", "12", "--kind", "rigid"}, {{0, {"Slider"}}}},
        {{"--body", "12", "--kind", "flexible"}, {{3, {"BeamRef", "BeamTip"}}}},
        {{"--body", "12", "--body", "7", "--kind", "rigid"}, {{0, {"Crank", "Slider"}}}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"frame", file.Path(), "--step", "2", "--json"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const KvdRun run = RunKvd(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        const nlohmann::json json = Json(run);
        SCOPED_TRACE(run.out);
        ASSERT_EQ(json["blocks"].size(), c.blocks.size());
        for (std::size_t b = 0; b < c.blocks.size(); ++b) {
            EXPECT_EQ(json["blocks"][b]["entity"]["index"], c.blocks[b].first);
            std::vector<std::string> names;
            for (const nlohmann::json& member : json["blocks"][b]["members"]) {
                names.push_back(member["name"]);
            }
            EXPECT_EQ(names, c.blocks[b].second);
        }
        // Choosing bodies also drops what belongs to no body: the passed-over blocks, the marker
        // force block and its forces.
        EXPECT_TRUE(json["passedOver"].empty());
        EXPECT_TRUE(json["markerForceBlock"].is_null());
        EXPECT_TRUE(json["forces"].empty());
    }
    const KvdRun text = RunKvd({"frame", file.Path(), "--step", "2", "--body", "12", "--kind", "flexible"});
    EXPECT_EQ(text.out.find("Parts"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("forces"), std::string::npos);
    EXPECT_NE(text.out.find("id 13 BeamTip"), std::string::npos);
    // A member that is no body, a flexible body asked as rigid, and --kind alone are refused.
    for (const std::vector<std::string>& refused : std::vector<std::vector<std::string>>{
             {"--body", "13"}, {"--body", "40"}, {"--body", "13", "--kind", "flexible"}, {"--kind", "rigid"}}) {
        std::vector<std::string> arguments = {"frame", file.Path(), "--step", "2"};
        arguments.insert(arguments.end(), refused.begin(), refused.end());
        EXPECT_EQ(RunKvd(arguments).status, 2) << refused.back();
    }
}

TEST(Frame, ABlockShowsItsOwnComponentsAndPassedOverBlocksTheValuesTheFileStores) {
    for (const kvdwriter::Endian endian : {kvdwriter::Endian::Little, kvdwriter::Endian::Big}) {
        FileContent content = MixedFile(endian);
        // The sensors' components a and B of member S1 in step 1, after the rigid parts' 2 x 7 values.
        content.steps[1].values[14] = 1.5f;
        // Negative zero shows that the stored sign survives. The text check for "b -0" is what
        // pins it, since -0.0 and 0.0 compare equal as JSON numbers.
        content.steps[1].values[15] = -0.0f;
        const TempFile file(content);
        const KvdRun text = RunKvd({"frame", file.Path(), "--step", "1"});
        ASSERT_EQ(text.status, 0) << text.err;
        const std::size_t marker = text.out.find("  id 30 M1\n    x ");
        ASSERT_NE(marker, std::string::npos) << text.out;
        // The inner search finds the end of the id line, the outer one the end of the value line
        // after it, so next + 1 is where the following line starts. That line must not begin with
        // e0: a marker has x, y and z but no orientation components to print.
        const std::size_t next = text.out.find('\n', text.out.find('\n', marker) + 1);
        EXPECT_NE(text.out.compare(next + 1, 7, "    e0 "), 0) << text.out;
        EXPECT_NE(text.out.find("block [1] other 3 \"Sensors\" passed over\n  id 40 S1\n    a 1.5  b -0\nblock [3]"),
                  std::string::npos)
            << text.out;
        const nlohmann::json json = Json(RunKvd({"frame", file.Path(), "--step", "1", "--json"}));
        ASSERT_EQ(json["passedOver"].size(), 1u);
        EXPECT_EQ(json["passedOver"][0]["name"], "Sensors");
        EXPECT_EQ(json["passedOver"][0]["components"], nlohmann::json::parse(R"(["a", "b"])"));
        EXPECT_EQ(json["passedOver"][0]["members"],
                  nlohmann::json::parse(R"([{"name": "S1", "id": 40, "values": [1.5, -0.0]}])"));
        // With --body the output holds the bodies alone.
        const KvdRun body = RunKvd({"frame", file.Path(), "--step", "1", "--body", "7"});
        EXPECT_EQ(body.out.find("Sensors"), std::string::npos) << body.out;
    }
}

TEST(Frame, AnEntryPastTheIndexIsAUsageErrorAndAnUnreadableFileExitsThree) {
    const TempFile file(MixedFile());
    // The file has five entries, 0 to 4, so 5 is the first one past the end.
    const KvdRun past = RunKvd({"frame", file.Path(), "--step", "5"});
    EXPECT_EQ(past.status, 2);
    EXPECT_NE(past.err.find("5 entries"), std::string::npos) << past.err;
    EXPECT_EQ(RunKvd({"frame", file.Path()}).status, 2);
    EXPECT_EQ(RunKvd({"frame", file.Path(), "--step", "-1"}).status, 2);

    FileContent lying = MixedFile();
    // A negative component count makes the catalogue unreadable. That exits with 3, as a missing
    // file does, and so stays distinct from the 2 of a wrong request.
    lying.blocks[0].componentCount = -3;
    const TempFile refused(lying);
    EXPECT_EQ(RunKvd({"frame", refused.Path(), "--step", "0"}).status, 3);
    EXPECT_EQ(RunKvd({"frame", kvdwriter::MissingPath(), "--step", "0"}).status, 3);
}

}  // namespace
}  // namespace examinetest
