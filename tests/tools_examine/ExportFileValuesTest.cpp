// kvd export --absolute and --block: the file's own values at the step each simulation shows, bit for bit
// those kvd frame --json shows for that step, in CSV and in JSON, on files whose times repeat, are NaN or go
// back, in either byte order.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "file/KvdFile.h"
#include "records/HostBodies.h"
#include "tests/kvdrun/KvdRun.h"
#include "tests/tools_examine/ExamineFiles.h"
#include "tests/tools_examine/ExportRows.h"
#include "tools/writer/KvdWriter.h"

namespace examinetest {
namespace {

using namespace kvdrun;
using kvdwriter::Endian;
using kvdwriter::FileContent;
using kvdwriter::TempFile;

// Compares kvd export with kvd frame on generated files. Fixtures builds the contents, the tests
// write them to temporary files, and a KvdFile opened on the same path supplies the catalogue, the
// times and EntryAtTime, which tells whose values a simulation shows. Frames gathers the frame
// output once per file; FrameMember and FrameValue pick the expected number from it, and SameBits
// holds it against the CSV cell and the JSON value. A running row or line counter ties the
// export's order to the loops, and its last check catches surplus rows. Further tests cover
// angles, headers, refusals and thread counts.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

bool SameBits(float a, float b) {
    // Two NaNs count as equal whatever their payload, since the text nan does not carry it.
    // Otherwise the bit patterns decide, so 0.0 and -0.0 differ although == would call them equal.
    return (std::isnan(a) && std::isnan(b)) || std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// The order matters: BlockHeaderNamesTheComponents takes the third entry by position for its
// quoted block name, so a new fixture belongs at the end.
std::vector<std::pair<const char*, FileContent>> Fixtures() {
    std::vector<std::pair<const char*, FileContent>> files;
    {
        FileContent content = MixedFile(Endian::Little, 8);
        content.steps[3].time = content.steps[2].time;  // simulation 2 shows step 2 for step 3 too
        content.steps[5].time = kNan;                   // no step is found for it
        content.steps[6].time = 0.0f;                   // the reference step's time, shown by step 6 itself
        files.emplace_back("repeated, NaN and reference times", content);
    }
    {
        FileContent content = MixedFile(Endian::Big, 6);
        // MixedFile spaces the times by 0.125, so they become 0, 0.5, 0.25, 0.375, 0.5, 0.625:
        // they fall after step 1, and step 4 repeats the time of step 1.
        content.steps[1].time = 0.5f;  // not ascending
        content.steps[4].time = 0.5f;
        files.emplace_back("big-endian, times out of order", content);
    }
    {
        FileContent content;
        std::vector<std::string> flexible = Pose();
        flexible.insert(flexible.end(), {"q/4", "q/2"});
        // P, A and C all have id 5, in three blocks, so an id alone does not tell which member a
        // row belongs to; the tests go by block and member position.
        content.blocks = {{-10000, "Parts", Pose(), {{"P", 5}, {"Q", 3}}},
                          {-9000, "Arm", flexible, {{"A", 5}}},
                          {-8400, "Arm again", {"x", "y", "z", "e0", "e1", "e2", "e3", "q/9"}, {{"C", 5}}},
                          {7, "Gauges, \"raw\"", {"strain", "T,1"}, {{"G1", 40}, {"G2", 41}}}};
        // The blocks must be set before this loop, because MadeStep walks them to lay out one
        // value per component of each member: 2 * 7 + 9 + 8 + 2 * 2 = 35 values a step here.
        for (std::size_t k = 0; k < 5; ++k) {
            content.steps.push_back(MadeStep(content.blocks, 0.1f * static_cast<float>(k), k));
        }
        files.emplace_back("shared ids, a passed block with a comma and quotes in its names", content);
    }
    return files;
}

// kvd frame --json of every index entry, by entry.
std::map<std::size_t, nlohmann::json> Frames(const std::string& path, std::size_t entries) {
    std::map<std::size_t, nlohmann::json> frames;
    for (std::size_t e = 0; e < entries; ++e) {
        const KvdRun run = RunKvd({"frame", path, "--step", std::to_string(e), "--json"});
        // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function
        // returning a map cannot do.
        EXPECT_EQ(run.status, 0) << run.err;
        frames[e] = Json(run);
    }
    return frames;
}

// Finds the block by its catalogue index, not by its position in the frame's list, because blocks
// passed over or holding marker forces are shown elsewhere. The reference returned points into the
// frame, so the frame must outlive it.
const nlohmann::json& FrameMember(const nlohmann::json& frame, std::size_t block, std::size_t member) {
    for (const nlohmann::json& shown : frame["blocks"]) {
        if (shown["entity"]["index"] == block) {
            return shown["members"].at(member);
        }
    }
    ADD_FAILURE() << "block " << block << " is not in the frame";
    // Static, so the reference returned after a failure still refers to a living object; it is a
    // JSON null.
    static const nlohmann::json none;
    return none;
}

// What kvd frame shows of component k of member j of block b: its pose field, modal value, force or moment,
// or, for a block the frame reader passes over, the value it lists.
float FrameValue(const nlohmann::json& frame, const kvd::KvdFile& file, std::size_t b, std::size_t j, std::size_t k) {
    const std::string& component = file.entities[b].componentNames[k];
    // Passed blocks come first because their component names are free text: a sensor channel
    // called fx or q/1 must be read from its listed values, not taken for a force or a mode.
    for (const nlohmann::json& passed : frame["passedOver"]) {
        if (passed["index"] == b) {
            return JsonFloat(passed["members"].at(j)["values"].at(k));
        }
    }
    // The is_object test comes first since a file may have no marker force block, as in the third
    // fixture, and a null cannot be asked for its index.
    if (frame["markerForceBlock"].is_object() && frame["markerForceBlock"]["index"] == b) {
        // The first letter picks the list and the second the axis: fx is read from forces under x,
        // ty from moments under y.
        const bool force = component[0] == 'f';
        const std::string axis(1, component[1]);
        return JsonFloat(frame[force ? "forces" : "moments"].at(j)[axis]);
    }
    const nlohmann::json& member = FrameMember(frame, b, j);
    if (component.rfind("q/", 0) == 0) {
        // modalValues is indexed by place among the modal components, not by mode number. In the
        // Arm block, with seven pose components followed by q/4 and q/2, component 8 (q/2) has one
        // modal component before it and so is modalValues[1].
        std::size_t modal = 0;
        for (std::size_t c = 0; c < k; ++c) {
            modal += file.entities[b].componentNames[c].rfind("q/", 0) == 0 ? 1 : 0;
        }
        return JsonFloat(member["modalValues"].at(modal));
    }
    return JsonFloat(member.at(component));
}

TEST(ExportFileValues, AbsolutePosesAreTheFramesOfTheStepsShown) {
    const char* fields[] = {"x", "y", "z", "e0", "e1", "e2", "e3"};
    for (const auto& [what, content] : Fixtures()) {
        SCOPED_TRACE(what);
        const TempFile file(content);
        const kvd::KvdFile kvd(file.Path(), false);
        ASSERT_TRUE(kvd.valid);
        const std::map<std::size_t, nlohmann::json> frames = Frames(file.Path(), kvd.timeSteps.size());
        std::vector<kvd::HostBody> bodies;
        // The order of HostBodyAt is the order expected of the rows within a simulation, so
        // bodies[b] can be matched to row and JSON body by position.
        for (std::size_t k = 0; k < kvd::HostBodyCount(kvd.Plan()); ++k) {
            bodies.push_back(kvd::HostBodyAt(kvd.Plan(), k));
        }
        const KvdRun csv = RunKvd({"export", file.Path(), "--absolute"});
        ASSERT_EQ(csv.status, 0) << csv.err;
        EXPECT_EQ(Split(csv.out, '\n').at(0), "simulation,step,time,kind,id,x,y,z,e0,e1,e2,e3");
        const std::vector<CsvRow> rows = CsvRows(csv.out);
        const nlohmann::json json = ExportJson(file.Path(), {"--absolute"});
        std::size_t r = 0;
        // Entry 0 is the reference step and has no simulation of its own; simulation i belongs to
        // entry i + 1, so n entries give n - 1 simulations.
        for (std::size_t i = 0; i + 1 < kvd.timeSteps.size(); ++i) {
            SCOPED_TRACE("simulation " + std::to_string(i));
            const nlohmann::json& simulation = json["simulations"].at(i);
            EXPECT_EQ(simulation["step"], i + 1);
            // The entry is looked up by time, so it need not be i + 1: in the first fixture
            // simulation 2 has the time of entry 3 but shows entry 2.
            const std::size_t shown = kvd.EntryAtTime(kvd.timeSteps[i + 1].time);
            // An index past the end means that no entry was found, as for a NaN time. r stays
            // where it is, so a stray row for this simulation would put the following rows out of
            // step and fail their checks.
            if (shown >= kvd.timeSteps.size()) {
                EXPECT_TRUE(simulation["bodies"].empty());  // and the CSV has no row for it
                continue;
            }
            ASSERT_EQ(simulation["bodies"].size(), bodies.size());
            for (std::size_t b = 0; b < bodies.size(); ++b, ++r) {
                ASSERT_LT(r, rows.size());
                const CsvRow& row = rows[r];
                EXPECT_EQ(row.at("simulation"), std::to_string(i));
                // The step column names the simulation's own entry, even where the values come
                // from an earlier entry with the same time.
                EXPECT_EQ(row.at("step"), std::to_string(i + 1));
                EXPECT_EQ(row.at("kind"), bodies[b].flexible ? "flexible" : "rigid");
                EXPECT_EQ(row.at("id"), std::to_string(bodies[b].id));
                EXPECT_TRUE(SameBits(CellFloat(row.at("time")), kvd.timeSteps[i + 1].time));
                const nlohmann::json& member = FrameMember(frames.at(shown), bodies[b].block, bodies[b].member);
                const nlohmann::json& body = simulation["bodies"][b];
                for (std::size_t f = 0; f < 7; ++f) {
                    const float expected = JsonFloat(member[fields[f]]);
                    EXPECT_TRUE(SameBits(CellFloat(row.at(fields[f])), expected)) << fields[f] << " of body " << b;
                    // Fields 0 to 2 are the position and 3 to 6 the Euler parameters, so f = 4,
                    // which is e1, is parameters[1].
                    const nlohmann::json& value = f < 3 ? body["position"][f] : body["parameters"][f - 3];
                    EXPECT_TRUE(SameBits(JsonFloat(value), expected)) << fields[f] << " of body " << b;
                }
            }
        }
        // In the first fixture 8 entries make 7 simulations, one with a NaN time, so r must end at
        // six times the number of bodies, with no row left over.
        EXPECT_EQ(r, rows.size());
    }
}

// With --angles the orientation is z-x-z angles, in radians or, with --degrees, those converted; the
// positions stay. A body turned about z alone has the turn as its first angle.
TEST(ExportFileValues, AbsoluteAnglesInRadiansOrDegrees) {
    FileContent content;
    content.blocks = {{-10000, "Parts", Pose(), {{"P", 1}}}};
    for (std::size_t k = 0; k < 4; ++k) {
        // Euler parameters hold half the angle: step k has cos(0.1k) and sin(0.1k), a turn of 0.2k
        // about z.
        const float half = 0.1f * static_cast<float>(k);
        // The values are given directly instead of through MadeStep, so they must follow the
        // component order of Pose.
        content.steps.push_back(
            {0.5f * static_cast<float>(k), {1.0f, 2.0f, 3.0f, std::cos(half), 0, 0, std::sin(half)}});
    }
    const TempFile file(content);
    const std::vector<CsvRow> parameters = CsvRows(RunKvd({"export", file.Path(), "--absolute"}).out);
    const KvdRun radians = RunKvd({"export", file.Path(), "--absolute", "--angles"});
    const KvdRun degrees = RunKvd({"export", file.Path(), "--absolute", "--angles", "--degrees"});
    ASSERT_EQ(degrees.status, 0) << degrees.err;
    EXPECT_EQ(Split(radians.out, '\n').at(0), "simulation,step,time,kind,id,x,y,z,rz1_rad,rx_rad,rz2_rad");
    EXPECT_EQ(Split(degrees.out, '\n').at(0), "simulation,step,time,kind,id,x,y,z,rz1_deg,rx_deg,rz2_deg");
    const std::vector<CsvRow> inRadians = CsvRows(radians.out);
    const std::vector<CsvRow> inDegrees = CsvRows(degrees.out);
    ASSERT_EQ(inRadians.size(), 3u);
    ASSERT_EQ(inDegrees.size(), 3u);
    for (std::size_t r = 0; r < inRadians.size(); ++r) {
        for (const char* axis : {"x", "y", "z"}) {
            // The cells are compared as text, so asking for angles may not change even the
            // formatting of a position.
            EXPECT_EQ(inRadians[r].at(axis), parameters[r].at(axis));
        }
        // With no tilt, both z angles turn about the same axis and only their sum is determined.
        // Row r is step r + 1, so the three sums are 0.2, 0.4 and 0.6.
        const float turn = CellFloat(inRadians[r].at("rz1_rad")) + CellFloat(inRadians[r].at("rz2_rad"));
        EXPECT_NEAR(turn, 0.2 * static_cast<double>(r + 1), 1e-6);
        for (const auto& [rad, deg] : {std::pair{"rz1_rad", "rz1_deg"}, {"rx_rad", "rx_deg"}, {"rz2_rad", "rz2_deg"}}) {
            const float angle = CellFloat(inRadians[r].at(rad));
            // Converted in double and rounded to float once. Doing the arithmetic in float could
            // differ in the last bit, which SameBits would reject.
            const auto expected = static_cast<float>(static_cast<double>(angle) * 180.0 / std::numbers::pi);
            EXPECT_TRUE(SameBits(CellFloat(inDegrees[r].at(deg)), expected)) << deg;
        }
    }
    EXPECT_EQ(ExportJson(file.Path(), {"--absolute", "--angles"})["angleUnit"], "rad");
    // The unit appears only when there are angles for it to describe.
    EXPECT_FALSE(ExportJson(file.Path(), {"--absolute"}).contains("angleUnit"));
}

// Goes through the blocks of each fixture one at a time, checking the JSON and CSV tables for the
// same simulation, member and component together against FrameValue.
TEST(ExportFileValues, BlockValuesAreTheFramesOfTheStepsShown) {
    for (const auto& [what, content] : Fixtures()) {
        SCOPED_TRACE(what);
        const TempFile file(content);
        const kvd::KvdFile kvd(file.Path(), false);
        ASSERT_TRUE(kvd.valid);
        const std::map<std::size_t, nlohmann::json> frames = Frames(file.Path(), kvd.timeSteps.size());
        for (std::size_t b = 0; b < kvd.entities.size(); ++b) {
            const kvd::EntityRecord& entity = kvd.entities[b];
            SCOPED_TRACE("block " + std::to_string(b) + " " + entity.name);
            // Named by its index; by its name where that is the one block's.
            const KvdRun csv = RunKvd({"export", file.Path(), "--block", std::to_string(b)});
            ASSERT_EQ(csv.status, 0) << csv.err;
            const nlohmann::json json = ExportJson(file.Path(), {"--block", std::to_string(b)});
            // This needs names unique within a fixture and matched whole: Arm must not also select
            // Arm again.
            EXPECT_EQ(RunKvd({"export", file.Path(), "--block", entity.name}).out, csv.out);
            EXPECT_EQ(json["block"]["index"], b);
            EXPECT_EQ(json["block"]["name"], entity.name);
            EXPECT_EQ(json["block"]["components"].get<std::vector<std::string>>(), entity.componentNames);
            const std::vector<std::string> lines = Split(csv.out, '\n');
            std::size_t line = 1;
            for (std::size_t i = 0; i + 1 < kvd.timeSteps.size(); ++i) {
                const nlohmann::json& simulation = json["simulations"].at(i);
                const std::size_t shown = kvd.EntryAtTime(kvd.timeSteps[i + 1].time);
                if (shown >= kvd.timeSteps.size()) {
                    EXPECT_TRUE(simulation["members"].empty());
                    continue;
                }
                ASSERT_EQ(simulation["members"].size(), entity.members.size());
                for (std::size_t j = 0; j < entity.members.size(); ++j) {
                    ASSERT_LT(line, lines.size());
                    // Cells split at commas: the values hold none.
                    const std::vector<std::string> cells = Split(lines[line++], ',');
                    // Four cells, simulation, step, time and id, precede the components, so
                    // component k is cells[4 + k].
                    ASSERT_EQ(cells.size(), 4 + entity.componentNames.size()) << lines[line - 1];
                    EXPECT_EQ(cells[0], std::to_string(i));
                    EXPECT_EQ(cells[1], std::to_string(i + 1));
                    EXPECT_EQ(cells[3], std::to_string(entity.members[j].id));
                    EXPECT_EQ(simulation["members"][j]["id"], entity.members[j].id);
                    for (std::size_t k = 0; k < entity.componentNames.size(); ++k) {
                        const float expected = FrameValue(frames.at(shown), kvd, b, j, k);
                        EXPECT_TRUE(SameBits(CellFloat(cells[4 + k]), expected))
                            << entity.componentNames[k] << " of member " << j << " at simulation " << i;
                        EXPECT_TRUE(SameBits(JsonFloat(simulation["members"][j]["values"][k]), expected));
                    }
                }
            }
            // Split adds no part after the last newline, so the counter must land exactly on the
            // line count. For the Gauges block that is 1 + 4 simulations * 2 members = 9.
            EXPECT_EQ(line, lines.size());
        }
    }
}

// The header names each component as the catalogue does, a name with a comma or a quote in quotes.
TEST(ExportFileValues, BlockHeaderNamesTheComponents) {
    const TempFile file(Fixtures()[2].second);
    const KvdRun csv = RunKvd({"export", file.Path(), "--block", "Gauges, \"raw\""});
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(Split(csv.out, '\n').at(0), "simulation,step,time,id,strain,\"t,1\"");
}

TEST(ExportFileValues, RefusesABlockItCannotTell) {
    FileContent content = MixedFile();
    // Renaming after the steps are made is fine, since MadeStep reads only components and members,
    // never the block's name.
    content.blocks[4].name = "Parts";  // two blocks named "Parts": [0] and [4]
    const TempFile file(content);
    const struct {
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        {{"--block", "Parts"}, "has 2 blocks named \"Parts\", [0] and [4]; name one by its index"},
        {{"--block", "Nothing"}, "has no block named \"Nothing\"; its blocks are [0] \"Parts\", [1] \"Sensors\""},
        {{"--block", "5"}, "has no block named \"5\""},
        {{"--block", "0", "--body", "7"}, "excludes"},
        {{"--block", "0", "--forces"}, "excludes"},
        {{"--block", "0", "--absolute"}, "excludes"},
        {{"--angles"}, "--angles requires --absolute"},
        {{"--absolute", "--degrees"}, "only with --angles"},
        {{"--absolute", "--modes"}, "excludes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        std::vector<std::string> arguments{"export", file.Path()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const KvdRun run = RunKvd(arguments);
        // Status 2 with empty standard output: a refused request writes no partial table. The
        // error is matched as a substring, so the text around it may change freely.
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    }
    // The index still reaches the second block named Parts, the way out that the first error
    // message offers.
    EXPECT_EQ(RunKvd({"export", file.Path(), "--block", "4"}).status, 0);
}

// Pieces on many threads write the bytes of one.
TEST(ExportFileValues, AnyNumberOfThreadsWritesTheBytesOfOne) {
    FileContent content = MixedFile(Endian::Big, 3000);
    // Simulation 1199 now has the time 5.0 of entry 40, so its values lie far from its neighbours'
    // in the file; simulation 2499, with the NaN time, shows nothing in the midst of the output.
    content.steps[1200].time = content.steps[40].time;
    content.steps[2500].time = kNan;
    const TempFile file(content);
    for (const std::vector<std::string>& table : {std::vector<std::string>{"--absolute"},
                                                  {"--absolute", "--angles", "--json"},
                                                  {"--block", "3"},
                                                  {"--block", "Marker Force", "--json"}}) {
        SCOPED_TRACE(::testing::PrintToString(table));
        std::vector<std::string> arguments{"export", file.Path(), "--threads", "1"};
        arguments.insert(arguments.end(), table.begin(), table.end());
        const KvdRun one = RunKvd(arguments);
        ASSERT_EQ(one.status, 0) << one.err;
        for (const char* threads : {"3", "16"}) {
            // Index 3 is the value after --threads. It stays there because the table's own
            // arguments are appended behind it.
            arguments[3] = threads;
            const KvdRun many = RunKvd(arguments);
            EXPECT_EQ(many.status, 0) << many.err;
            // A plain comparison inside EXPECT_TRUE, so that a mismatch reports the thread count
            // instead of printing both tables of thousands of rows.
            EXPECT_TRUE(many.out == one.out) << threads << " threads";
        }
    }
}

}  // namespace
}  // namespace examinetest
