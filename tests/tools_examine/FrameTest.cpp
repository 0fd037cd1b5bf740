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

void ExpectMember(const nlohmann::json& json, const kvd::EntityMember& member, const kvd::MemberValues& values) {
    EXPECT_EQ(json["name"], member.name);
    EXPECT_EQ(json["id"], member.id);
    const float fields[] = {values.x, values.y, values.z, values.e0, values.e1, values.e2, values.e3};
    const char* names[] = {"x", "y", "z", "e0", "e1", "e2", "e3"};
    for (std::size_t f = 0; f < 7; ++f) {
        EXPECT_TRUE(SameFloat(JsonFloat(json[names[f]]), fields[f])) << names[f] << " of " << member.name;
    }
    ASSERT_EQ(json["modalValues"].size(), values.modalValues.size());
    for (std::size_t k = 0; k < values.modalValues.size(); ++k) {
        EXPECT_TRUE(SameFloat(JsonFloat(json["modalValues"][k]), values.modalValues[k]));
    }
    EXPECT_EQ(json["modalIndices"].get<std::vector<std::int64_t>>(), values.modalIndices);
}

void ExpectTriplet(const nlohmann::json& json, const kvd::EntityMember& member, const kvd::Float3& value) {
    EXPECT_EQ(json["id"], member.id);
    EXPECT_TRUE(SameFloat(JsonFloat(json["x"]), value.x));
    EXPECT_TRUE(SameFloat(JsonFloat(json["y"]), value.y));
    EXPECT_TRUE(SameFloat(JsonFloat(json["z"]), value.z));
}

void ExpectAgreesWithFrameReader(const std::string& path, std::uint64_t step) {
    const KvdRun run = RunKvd({"frame", path, "--step", std::to_string(step), "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json json = Json(run);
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
        EXPECT_EQ(entity["index"], block.entity - file.entities.data());
        EXPECT_EQ(entity["typeCode"], block.entity->typeCode);
        EXPECT_EQ(entity["name"], block.entity->name);
        ASSERT_EQ(json["blocks"][b]["members"].size(), block.members.size());
        for (std::size_t j = 0; j < block.members.size(); ++j) {
            ExpectMember(json["blocks"][b]["members"][j], block.entity->members[j], block.members[j]);
        }
    }
    if (frame->markerForceBlock == nullptr) {
        EXPECT_TRUE(json["markerForceBlock"].is_null());
    } else {
        EXPECT_EQ(json["markerForceBlock"]["index"], frame->markerForceBlock - file.entities.data());
    }
    ASSERT_EQ(json["forces"].size(), frame->forces.size());
    ASSERT_EQ(json["moments"].size(), frame->moments.size());
    for (std::size_t j = 0; j < frame->forces.size(); ++j) {
        ExpectTriplet(json["forces"][j], frame->markerForceBlock->members[j], frame->forces[j]);
        ExpectTriplet(json["moments"][j], frame->markerForceBlock->members[j], frame->moments[j]);
    }
}

class FrameByteOrder : public ::testing::TestWithParam<Endian> {};

TEST_P(FrameByteOrder, EveryIndexEntryAsTheFrameReaderDecodesIt) {
    const FileContent content = MixedFile(GetParam());
    const TempFile file(content);
    for (std::uint64_t step = 0; step < content.steps.size(); ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        ExpectAgreesWithFrameReader(file.Path(), step);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, FrameByteOrder, ::testing::Values(Endian::Little, Endian::Big));

TEST(Frame, ValuesLandInTheirFieldsPastAPassedBlock) {
    const FileContent content = MixedFile(Endian::Big);
    const TempFile file(content);
    const KvdRun run = RunKvd({"frame", file.Path(), "--step", "3", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json json = Json(run);
    // Rigid parts, the flexible body and the decoded block; the sensors block is passed over.
    ASSERT_EQ(json["blocks"].size(), 3u);
    const nlohmann::json& tip = json["blocks"][1]["members"][1];
    EXPECT_EQ(tip["name"], "BeamTip");
    EXPECT_EQ(JsonFloat(tip["x"]), ComponentValue("x", 1, 3));
    EXPECT_EQ(JsonFloat(tip["e3"]), ComponentValue("e3", 1, 3));
    EXPECT_EQ(tip["modalIndices"], nlohmann::json::array({1, 12, 3}));
    EXPECT_EQ(JsonFloat(tip["modalValues"][1]), ComponentValue("q/12", 1, 3));
    EXPECT_EQ(json["markerForceBlock"]["name"], "Marker Force");
    EXPECT_EQ(JsonFloat(json["moments"][1]["z"]), ComponentValue("tz", 1, 3));
}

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
    EXPECT_NE(run.out.find("step number 3"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("id 13 BeamTip"), std::string::npos);
    EXPECT_NE(run.out.find("q/12 "), std::string::npos);
    EXPECT_NE(run.out.find("id 22 J2"), std::string::npos);
}

TEST(Frame, AnEntryPastTheIndexIsAUsageErrorAndAnUnreadableFileExitsThree) {
    const TempFile file(MixedFile());
    const KvdRun past = RunKvd({"frame", file.Path(), "--step", "5"});
    EXPECT_EQ(past.status, 2);
    EXPECT_NE(past.err.find("5 entries"), std::string::npos) << past.err;
    EXPECT_EQ(RunKvd({"frame", file.Path()}).status, 2);
    EXPECT_EQ(RunKvd({"frame", file.Path(), "--step", "-1"}).status, 2);

    FileContent lying = MixedFile();
    lying.blocks[0].componentCount = -3;
    const TempFile refused(lying);
    EXPECT_EQ(RunKvd({"frame", refused.Path(), "--step", "0"}).status, 3);
    EXPECT_EQ(RunKvd({"frame", kvdwriter::MissingPath(), "--step", "0"}).status, 3);
}

}  // namespace
}  // namespace examinetest
