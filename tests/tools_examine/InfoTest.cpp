// kvd info: what it reports agrees with the header as written and with what the plug-in's KvdFile holds.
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

// The catalogue and index of the JSON document against a full-mode KvdFile of the same file.
void ExpectAgreesWithKvdFile(const nlohmann::json& info, const std::string& path) {
    // Also used on files the open refuses: the catalogue and steps are then compared as far as the
    // KvdFile holds them.
    kvd::KvdFile file(path, false);
    EXPECT_EQ(info["valid"], file.valid);
    // Ends the comparison on a mismatch, before the loop can index JSON blocks that do not exist.
    ASSERT_EQ(info["blocks"].size(), file.entities.size());
    for (std::size_t i = 0; i < file.entities.size(); ++i) {
        const nlohmann::json& block = info["blocks"][i];
        const kvd::EntityRecord& entity = file.entities[i];
        EXPECT_EQ(block["typeCode"], entity.typeCode);
        EXPECT_EQ(block["name"], entity.name);
        EXPECT_EQ(block["components"].get<std::vector<std::string>>(), entity.componentNames);
        ASSERT_EQ(block["members"].size(), entity.members.size());
        for (std::size_t j = 0; j < entity.members.size(); ++j) {
            EXPECT_EQ(block["members"][j]["name"], entity.members[j].name);
            EXPECT_EQ(block["members"][j]["id"], entity.members[j].id);
        }
    }
    ASSERT_EQ(info["steps"].size(), file.timeSteps.size());
    for (std::size_t k = 0; k < file.timeSteps.size(); ++k) {
        const nlohmann::json& step = info["steps"][k];
        // One of the files passed in below has a NaN time, which EXPECT_EQ would report as
        // different from itself.
        EXPECT_TRUE(SameFloat(JsonFloat(step["time"]), file.timeSteps[k].time)) << "step " << k;
        EXPECT_EQ(step["stepNumber"], file.timeSteps[k].stepNumber);
        EXPECT_EQ(step["position"], file.timeSteps[k].position);
    }
    EXPECT_EQ(info["timesAscending"], file.timesAscending);
    // The size of a frame is only asked of a file that opened; for a refused one the JSON must say
    // null rather than 0.
    if (file.valid) {
        EXPECT_EQ(info["frameBytes"], file.FrameBytes());
    } else {
        EXPECT_TRUE(info["frameBytes"].is_null());
    }
}

// Returns the parsed document even for a refused file, since info prints its JSON with status 3
// too. The status check is an EXPECT because ASSERT macros work only in functions that return
// void.
nlohmann::json InfoJson(const std::string& path, int expectedStatus = 0) {
    const KvdRun run = RunKvd({"info", path, "--json"});
    EXPECT_EQ(run.status, expectedStatus) << run.err;
    return Json(run);
}

// The parameter is a pair: byte order first, format version second.
class InfoByteOrder : public ::testing::TestWithParam<std::tuple<Endian, int>> {};

TEST_P(InfoByteOrder, HeaderAsWrittenAndCatalogueAndIndexAsTheKvdFileHoldsThem) {
    FileContent content = MixedFile(std::get<0>(GetParam()));
    content.version = std::get<1>(GetParam());
    // Both numbers are exact in binary, so they can be compared with EXPECT_EQ, and they differ,
    // so swapped fields would show.
    content.headerReal1 = 1.5f;
    content.headerReal2 = 0.25f;
    const TempFile file(content);
    const nlohmann::json info = InfoJson(file.Path());

    EXPECT_EQ(info["file"], file.Path());
    EXPECT_EQ(info["size"], kvdwriter::Build(content).size());
    // The two sizes are equal only because this file holds exactly the steps it announces;
    // StepsFoundAgainstAnnounced has a file where they part.
    EXPECT_EQ(info["impliedSize"], info["size"]);
    EXPECT_EQ(info["probe"], true);
    EXPECT_EQ(info["byteOrder"], std::get<0>(GetParam()) == Endian::Little ? "little" : "big");
    EXPECT_EQ(info["formatVersion"], content.version);
    EXPECT_EQ(JsonFloat(info["header"]["headerReal1"]), 1.5f);
    EXPECT_EQ(JsonFloat(info["header"]["headerReal2"]), 0.25f);
    EXPECT_EQ(info["header"]["stepCount"], 5);
    EXPECT_EQ(info["header"]["blockCount"], 5);
    EXPECT_EQ(info["frameBytes"], FrameBytes(content));
    ASSERT_EQ(info["steps"].size(), 5u);
    // The position is not the start of the record but lies 4 bytes into it.
    EXPECT_EQ(info["steps"][2]["position"], RecordOffset(content, 2) + 4);
    EXPECT_EQ(info["blocks"][1]["components"], nlohmann::json::array({"a", "b"}));
    // Seven fixed components, x to e3, fill places 0 to 6. The modes follow, with q/12 second
    // among them at place 8.
    EXPECT_EQ(info["blocks"][3]["components"][8], "q/12");
    ExpectAgreesWithKvdFile(info, file.Path());
}

// Two byte orders times two versions make four runs.
INSTANTIATE_TEST_SUITE_P(Files, InfoByteOrder,
                         ::testing::Combine(::testing::Values(Endian::Little, Endian::Big), ::testing::Values(2, 3)));

// Probes the edges of the rule. Codes -9000 to -8000, both included, are flexible, while -9001 and
// -7999 are other. The marker force name must match in case, and it counts only where the code has
// not already decided: -10000 stays rigid under that name.
TEST(Info, BlockKindsFollowTypeCodeAndTheMarkerForceName) {
    FileContent content;
    content.blocks = {{-10000, "R", {"x"}, {{"a", 1}}},           {-9001, "F-1", {"x"}, {{"b", 2}}},
                      {-9000, "F0", {"x"}, {{"c", 3}}},           {-8000, "F1", {"x"}, {{"d", 4}}},
                      {-7999, "F+1", {"x"}, {{"e", 5}}},          {-20000, "D", {"x"}, {{"f", 6}}},
                      {5, "Marker Force", {"fx"}, {{"g", 7}}},    {5, "MARKER FORCE", {"fx"}, {{"h", 8}}},
                      {-10000, "Marker Force", {"x"}, {{"i", 9}}}};
    // A single step is enough, as kinds come from the catalogue alone.
    content.steps = {MadeStep(content.blocks, 0.0f, 0)};
    const TempFile file(content);
    const nlohmann::json info = InfoJson(file.Path());
    std::vector<std::string> kinds;
    for (const nlohmann::json& block : info["blocks"]) {
        kinds.push_back(block["kind"]);
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"rigid", "other", "flexible", "flexible", "other", "decoded",
                                               "markerForce", "other", "rigid"}));
}

// A file small enough to work out by hand, so the expected offsets are plain numbers and do not
// come from the writer's helpers.
TEST(Info, TheCatalogueWorkedExampleEndsAtOffset65) {
    FileContent content;
    content.stepCount = 1;
    content.blocks = {{-10000, "Body", {"x", "y", "z"}, {{"P1", 7}}}};
    content.steps = {{0.0f, {1.0f, 2.0f, 3.0f}}};
    const TempFile file(content);
    const nlohmann::json info = InfoJson(file.Path());
    EXPECT_EQ(info["size"], 85);
    // One member with three components of 4 bytes each gives 12. The record takes 85 - 65 = 20
    // bytes, the other 8 being the time and the step number, and its position is 65 + 4 = 69.
    EXPECT_EQ(info["frameBytes"], 12);
    EXPECT_EQ(info["steps"][0]["position"], 69);
    EXPECT_EQ(info["blocks"][0]["members"], nlohmann::json::parse(R"([{"name":"P1","id":7}])"));
}

// Files the plug-in reads in its own way: short, padded, oddly counted or lying.
TEST(Info, AgreesWithTheKvdFileOnFilesItReadsItsOwnWay) {
    // Every entry starts from a fresh MixedFile, so each file is odd in its own way and a failure
    // points to one cause.
    std::vector<FileContent> contents;
    {
        FileContent content = MixedFile();
        content.stepCount = 0;  // the probe refuses it; opened in full it has no steps
        contents.push_back(content);
    }
    {
        FileContent content = MixedFile();
        // Record 3 should carry 4, so the index stops before it and holds three steps.
        content.steps[3].stepNumber = 9;
        contents.push_back(content);
    }
    {
        FileContent content = MixedFile();
        // A NaN and a negative time put timesAscending to the test as well as the times
        // themselves.
        content.steps[1].time = std::numeric_limits<float>::quiet_NaN();
        content.steps[2].time = -0.5f;
        contents.push_back(content);
    }
    {
        FileContent content = MixedFile();
        // The explicit length keeps the four NUL bytes in the name; built from the literal alone,
        // the string would end after Body.
        content.blocks[0].name = std::string("Body\0\0\0\0", 8);
        content.blocks[3].members.clear();
        contents.push_back(content);
    }
    {
        FileContent content = MixedFile();
        content.blocks[2].memberCount = 1 << 28;  // more members than the file could hold
        contents.push_back(content);
    }
    {
        FileContent content = MixedFile();
        // The cut lies 7 bytes into the last record, which leaves four whole ones.
        content.truncateAt = static_cast<std::size_t>(RecordOffset(content, 4) + 7);
        contents.push_back(content);
    }
    for (std::size_t i = 0; i < contents.size(); ++i) {
        SCOPED_TRACE("file " + std::to_string(i));
        const TempFile file(contents[i]);
        // A file the probe accepts and the open refuses is not readable: exit status 3, and the reason.
        const bool valid = kvd::KvdFile(file.Path(), false).valid;
        const nlohmann::json info = InfoJson(file.Path(), valid ? 0 : 3);
        ExpectAgreesWithKvdFile(info, file.Path());
        // Opened a second time with true, which only probes. Probe and open can disagree in both
        // directions, so each is compared with its own field.
        EXPECT_EQ(info["probe"], kvd::KvdFile(file.Path(), true).valid);
        // A reason is given exactly when the open fails.
        EXPECT_EQ(info["refusal"].is_null(), valid);
    }
}

// A catalogue that announces more members than the file holds: the probe accepts the file, the open
// refuses it, and info says why and where, in text and JSON, with exit status 3.
TEST(Info, AFileTheOpenRefusesIsNotReadableAndTheReasonIsGiven) {
    FileContent content = MixedFile();
    content.blocks[2].memberCount = 1 << 28;
    const TempFile file(content);
    const nlohmann::json info = InfoJson(file.Path(), 3);
    EXPECT_EQ(info["probe"], true);
    EXPECT_EQ(info["refusal"]["code"], "CATALOGUE_OVERRUN");
    // The offset points at the member count itself, the value that cannot be true, not at the
    // start of its block.
    EXPECT_EQ(info["refusal"]["offset"], MemberCountOffset(content, 2));
    // Taken from the JSON and searched for in the text output below, so both forms must give the
    // same reason in the same words.
    const std::string message = info["refusal"]["message"];
    EXPECT_NE(message.find("refuses to open"), std::string::npos) << message;
    const KvdRun text = RunKvd({"info", file.Path()});
    EXPECT_EQ(text.status, 3);
    EXPECT_NE(text.out.find("open         refused: the plug-in shows no time steps (" + message), std::string::npos)
        << text.out;
    // rfind with start 0 can match only at the very beginning, so this asks that standard error
    // starts with the prefix.
    EXPECT_EQ(text.err.rfind("kvd info: " + file.Path() + ": " + message + " (CATALOGUE_OVERRUN at 0x", 0), 0u)
        << text.err;
}

TEST(Info, StepsFoundAgainstAnnouncedAndTheSizeTheCatalogueImplies) {
    FileContent content = MixedFile();
    // Only the announced number changes; the file still holds five records.
    content.stepCount = 8;
    const TempFile file(content);
    const nlohmann::json info = InfoJson(file.Path());
    EXPECT_EQ(info["header"]["stepCount"], 8);
    EXPECT_EQ(info["steps"].size(), 5u);
    // Records count from 0, so the offset of record 8 is the end of eight records, the size a
    // complete file would have.
    EXPECT_EQ(info["impliedSize"], RecordOffset(content, 8));

    const KvdRun text = RunKvd({"info", file.Path()});
    // Missing steps do not make a file unreadable, so the status stays 0.
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("5 found of 8 announced"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("imply " + std::to_string(RecordOffset(content, 8))), std::string::npos) << text.out;
}

TEST(Info, TextListsEveryBlockAndMember) {
    const TempFile file(MixedFile(Endian::Big));
    const KvdRun run = RunKvd({"info", file.Path(), "--steps"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Walks the catalogue the file was written from, so a block or member added to it is covered
    // without a change here.
    for (const kvdwriter::BlockContent& block : MixedBlocks()) {
        EXPECT_NE(run.out.find("\"" + block.name + "\""), std::string::npos) << block.name;
        for (const kvdwriter::MemberContent& member : block.members) {
            EXPECT_NE(run.out.find("id " + std::to_string(member.id) + "  " + member.name), std::string::npos);
        }
    }
    EXPECT_NE(run.out.find("big-endian"), std::string::npos);
    // Three counts for one entry: index 4, simulation 4 - 1 = 3, and stored step number 4 + 1 = 5.
    EXPECT_NE(run.out.find("step 4 (simulation 3, time 0.5): stored step number 5"), std::string::npos) << run.out;
}

// Non-finite times do not end the index: both entries stay in their places, written as strings
// because JSON has no such numbers.
TEST(Info, NanTimesAreWrittenAsStrings) {
    FileContent content = MixedFile();
    content.steps[1].time = std::numeric_limits<float>::quiet_NaN();
    content.steps[2].time = std::numeric_limits<float>::infinity();
    const TempFile file(content);
    const nlohmann::json info = InfoJson(file.Path());
    EXPECT_EQ(info["steps"][1]["time"], "nan");
    EXPECT_EQ(info["steps"][2]["time"], "inf");
}

TEST(Info, NotAKvdFileIsDescribedAndExitsThree) {
    FileContent content = MixedFile();
    // The versions read elsewhere in these tests are 2 and 3; with 4 the probe already refuses the
    // file.
    content.version = 4;
    const TempFile file(content);
    const nlohmann::json info = InfoJson(file.Path(), 3);
    EXPECT_EQ(info["probe"], false);
    EXPECT_EQ(info["valid"], false);
    // Nothing read from such a file is passed off as known: single values are null, and lists are
    // present but empty.
    EXPECT_TRUE(info["byteOrder"].is_null());
    EXPECT_TRUE(info["formatVersion"].is_null());
    EXPECT_TRUE(info["header"].is_null());
    EXPECT_EQ(info["blocks"].size(), 0u);
    EXPECT_EQ(info["steps"].size(), 0u);

    // Two bytes are too few for a header, and must lead to the same status as a wrong version.
    const TempFile tiny(std::vector<unsigned char>{2, 0});
    EXPECT_EQ(RunKvd({"info", tiny.Path()}).status, 3);
}

TEST(Info, AMissingFileExitsThreeWithAMessage) {
    const KvdRun run = RunKvd({"info", kvdwriter::MissingPath()});
    EXPECT_EQ(run.status, 3);
    // Nothing goes to standard output, so a caller that reads it gets no half-made report; the
    // message is on standard error.
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err, "");
}

}  // namespace
}  // namespace examinetest
