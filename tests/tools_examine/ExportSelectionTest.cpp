// kvd export's columns and choices: a column per mode number, angles in degrees, the simulations of a time
// range and the bodies asked for, on files whose times are not exactly representable, repeat or are cut short.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <string>
#include <vector>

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

std::vector<std::string> With(std::vector<std::string> arguments, const std::vector<std::string>& extra) {
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
}

// A rigid part and a flexible body that share id 5, a flexible body with a mode number listed twice, and a
// second block known by id 5, whose own modes the modal queries never answer (they answer the first block's).
FileContent SharedIds() {
    FileContent content;
    std::vector<std::string> arm = Pose();
    arm.insert(arm.end(), {"q/4", "q/1"});
    std::vector<std::string> link = Pose();
    link.insert(link.end(), {"q/2", "q/1", "q/1"});
    std::vector<std::string> other = Pose();
    other.push_back("q/9");
    content.blocks = {{-10000, "Parts", Pose(), {{"P", 5}, {"Q", 3}}},
                      {-9000, "Arm", arm, {{"A", 5}}},
                      {-8500, "Link", link, {{"B", 6}}},
                      {-8400, "Arm again", other, {{"C", 5}}}};
    for (std::size_t k = 0; k < 4; ++k) {
        content.steps.push_back(MadeStep(content.blocks, 0.1f * static_cast<float>(k), k));
    }
    return content;
}

// The table of poses has the mode columns only where every body it holds is flexible, so a rigid part's row
// has no empty cell; the modal table (--modes) has a row per flexible body and the mode numbers of those
// exported, ascending. Every row fills exactly the columns of its body's modal values and leaves the others
// empty, and every other cell holds a value.
TEST(ExportColumns, ModeColumnsOnlyWhereEveryBodyHasModes) {
    const TempFile file(SharedIds());
    const std::string poses = "simulation,step,time,kind,id,rel_tx,rel_ty,rel_tz,rz1_rad,rx_rad,rz2_rad";
    const std::string modes = "simulation,step,time,kind,id";
    const struct {
        std::vector<std::string> arguments;
        std::string header;
        std::vector<std::string> rows;  // kind and id of each simulation's rows
    } cases[] = {
        {{}, poses, {"rigid 5", "rigid 3", "flexible 5", "flexible 6", "flexible 5"}},
        {{"--body", "6"}, poses + ",q1,q1_2,q2", {"flexible 6"}},
        {{"--body", "3"}, poses, {"rigid 3"}},
        {{"--body", "5"}, poses, {"rigid 5", "flexible 5", "flexible 5"}},
        {{"--body", "5", "--kind", "rigid"}, poses, {"rigid 5"}},
        {{"--body", "5", "--body", "6", "--kind", "flexible"},
         poses + ",q1,q1_2,q2,q4",
         {"flexible 5", "flexible 6", "flexible 5"}},
        {{"--body", "6", "--body", "3"}, poses, {"rigid 3", "flexible 6"}},
        {{"--kind", "flexible"}, poses + ",q1,q1_2,q2,q4", {"flexible 5", "flexible 6", "flexible 5"}},
        {{"--kind", "rigid"}, poses, {"rigid 5", "rigid 3"}},
        {{"--modes"}, modes + ",q1,q1_2,q2,q4", {"flexible 5", "flexible 6", "flexible 5"}},
        {{"--modes", "--body", "6"}, modes + ",q1,q1_2,q2", {"flexible 6"}},
        {{"--modes", "--body", "5"}, modes + ",q1,q4", {"flexible 5", "flexible 5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const KvdRun csv = RunKvd(With({"export", file.Path()}, c.arguments));
        ASSERT_EQ(csv.status, 0) << csv.err;
        EXPECT_EQ(Split(csv.out, '\n').at(0), c.header);
        const std::vector<CsvRow> rows = CsvRows(csv.out);
        const nlohmann::json json = ExportJson(file.Path(), c.arguments);
        ASSERT_EQ(rows.size(), 3 * c.rows.size());
        std::size_t r = 0;
        for (const nlohmann::json& simulation : json["simulations"]) {
            for (const nlohmann::json& body : simulation["bodies"]) {
                const CsvRow& row = rows.at(r);
                EXPECT_EQ(row.at("kind") + " " + row.at("id"), c.rows[r % c.rows.size()]);
                EXPECT_EQ(body.contains("translation"), c.header.starts_with(poses));
                for (const auto& [column, cell] : row) {
                    if (column.front() != 'q') {
                        EXPECT_FALSE(cell.empty()) << column << " of row " << r;
                        continue;
                    }
                    const bool has = body.contains("modal") && body["modal"].contains(column);
                    EXPECT_EQ(cell.empty(), !has) << column << " of row " << r;
                    if (has) {
                        EXPECT_TRUE(SameFloat(CellFloat(cell), JsonFloat(body["modal"][column]))) << column;
                    }
                }
                const bool modeColumns = c.header.find(",q") != std::string::npos;
                if (modeColumns && body.contains("modal")) {
                    for (const auto& [key, value] : body["modal"].items()) {
                        EXPECT_TRUE(row.contains(key)) << key;
                    }
                }
                ++r;
            }
        }
    }
}

// The modal table holds the values of the table of poses of the flexible bodies, row for row.
TEST(ExportColumns, ModalTableIsTheFlexiblePosesModalCells) {
    const TempFile file(SharedIds());
    const std::vector<CsvRow> modal = CsvRows(RunKvd({"export", file.Path(), "--modes"}).out);
    const std::vector<CsvRow> flexible = CsvRows(RunKvd({"export", file.Path(), "--kind", "flexible"}).out);
    ASSERT_EQ(modal.size(), flexible.size());
    ASSERT_FALSE(modal.empty());
    for (std::size_t r = 0; r < modal.size(); ++r) {
        for (const auto& [column, cell] : modal[r]) {
            EXPECT_EQ(flexible[r].at(column), cell) << column << " of row " << r;
        }
    }
}

TEST(ExportColumns, DegreesAreTheRadiansConverted) {
    const TempFile file(MixedFile(Endian::Big, 8));
    const KvdRun radians = RunKvd({"export", file.Path()});
    const KvdRun degrees = RunKvd({"export", file.Path(), "--degrees"});
    ASSERT_EQ(degrees.status, 0) << degrees.err;
    EXPECT_EQ(Split(degrees.out, '\n').at(0),
              "simulation,step,time,kind,id,rel_tx,rel_ty,rel_tz,rz1_deg,rx_deg,rz2_deg");
    const std::vector<CsvRow> inRadians = CsvRows(radians.out);
    const std::vector<CsvRow> inDegrees = CsvRows(degrees.out);
    ASSERT_EQ(inRadians.size(), inDegrees.size());
    std::size_t turned = 0;
    for (std::size_t r = 0; r < inRadians.size(); ++r) {
        for (const auto& [rad, deg] : {std::pair{"rz1_rad", "rz1_deg"}, {"rx_rad", "rx_deg"}, {"rz2_rad", "rz2_deg"}}) {
            const float angle = CellFloat(inRadians[r].at(rad));
            const auto expected = static_cast<float>(static_cast<double>(angle) * 180.0 / std::numbers::pi);
            EXPECT_TRUE(SameFloat(CellFloat(inDegrees[r].at(deg)), expected)) << deg << " of row " << r;
            turned += std::fabs(angle) > 0.1f ? 1 : 0;
        }
        EXPECT_EQ(inDegrees[r].at("rel_tx"), inRadians[r].at("rel_tx"));
    }
    EXPECT_GT(turned, 10u);
    EXPECT_EQ(ExportJson(file.Path(), {"--degrees"})["angleUnit"], "deg");
    EXPECT_EQ(ExportJson(file.Path())["angleUnit"], "rad");
}

// Times of decimals no float holds (0.3 is stored as 0.300000011920929), a repeated time, times out of order and a
// NaN time: a simulation is in range by its own time, both bounds included once rounded to the nearest float.
TEST(ExportRange, KeepsTheSimulationsWhoseOwnTimeIsWithin) {
    FileContent content = MixedFile(Endian::Little, 8);
    const float times[] = {0.0f, 0.1f, 0.3f, 0.3f, 0.2f, std::nanf(""), 0.4f, 0.7f};
    for (std::size_t k = 0; k < content.steps.size(); ++k) {
        content.steps[k].time = times[k];
    }
    const TempFile file(content);
    const nlohmann::json whole = ExportJson(file.Path());
    const struct {
        std::vector<std::string> arguments;
        std::vector<std::size_t> simulations;
    } cases[] = {
        {{}, {0, 1, 2, 3, 4, 5, 6}},
        {{"--to", "0.3"}, {0, 1, 2, 3}},
        {{"--from", "0.3"}, {1, 2, 5, 6}},
        {{"--from", "0.3", "--to", "0.3"}, {1, 2}},
        {{"--from", "0.300000012", "--to", "+0.30000001"}, {1, 2}},
        {{"--from", "0.2", "--to", "0.25"}, {3}},
        {{"--from", "-1e30", "--to", "inf"}, {0, 1, 2, 3, 5, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const nlohmann::json ranged = ExportJson(file.Path(), c.arguments);
        ASSERT_EQ(ranged["simulations"].size(), c.simulations.size()) << ranged.dump();
        for (std::size_t k = 0; k < c.simulations.size(); ++k) {
            EXPECT_EQ(ranged["simulations"][k], whole["simulations"][c.simulations[k]]);
        }
        const KvdRun csv = RunKvd(With({"export", file.Path()}, c.arguments));
        ASSERT_EQ(csv.status, 0) << csv.err;
        // The CSV has rows for the simulations in range whose bodies the host receives: not the NaN time's.
        std::set<std::size_t> shown;
        for (const CsvRow& row : CsvRows(csv.out)) {
            shown.insert(std::stoul(row.at("simulation")));
            EXPECT_EQ(std::stoul(row.at("step")), std::stoul(row.at("simulation")) + 1);
        }
        std::set<std::size_t> expected(c.simulations.begin(), c.simulations.end());
        expected.erase(4);
        EXPECT_EQ(shown, expected);
    }
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--from", "x"}, {"--to", "nan"}, {"--from", "1e39"}}) {
        const KvdRun run = RunKvd(With({"export", file.Path()}, bad));
        EXPECT_EQ(run.status, 2) << bad[1];
        EXPECT_EQ(run.out, "");
    }
}

// A file whose index ends before the steps its header announces: rows for the steps it holds, and the
// warning on standard error.
TEST(ExportRange, ACutFileGivesTheRowsOfWhatItHolds) {
    FileContent content = MixedFile(Endian::Little, 6);
    content.stepCount = 9;
    const TempFile file(content);
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, {"--from", "0.25"}, {"--forces", "--from", "0.25"}}) {
        SCOPED_TRACE(::testing::PrintToString(extra));
        const KvdRun run = RunKvd(With({"export", file.Path()}, extra));
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.err.find("warning: "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("see kvd check"), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        std::set<std::string> simulations;
        for (const CsvRow& row : CsvRows(run.out)) {
            simulations.insert(row.at("simulation"));
        }
        const std::set<std::string> expected =
            extra.empty() ? std::set<std::string>{"0", "1", "2", "3", "4"} : std::set<std::string>{"1", "2", "3", "4"};
        EXPECT_EQ(simulations, expected);
    }
}

TEST(ExportChoice, RefusesBodiesItCannotShow) {
    const TempFile file(SharedIds());
    const struct {
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        {{"--body", "3", "--kind", "flexible"}, "has no flexible body 3"},
        {{"--body", "6", "--body", "7"}, "has no rigid part or flexible body 7"},
        {{"--modes", "--kind", "rigid"}, "--modes writes flexible bodies only"},
        {{"--modes", "--body", "3"}, "has no flexible body 3"},
        {{"--modes", "--forces"}, "excludes"},
        {{"--modes", "--degrees"}, "--degrees excludes --modes"},
        {{"--forces", "--kind", "rigid"}, "excludes --forces"},
        {{"--forces", "--body", "5"}, "--body excludes --forces"},
        {{"--forces", "--degrees"}, "--degrees excludes --forces"},
        {{"--json", "--format", "csv"}, "--format excludes --json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const KvdRun run = RunKvd(With({"export", file.Path()}, c.arguments));
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    }
    EXPECT_EQ(RunKvd({"export", file.Path(), "--json"}).out, RunKvd({"export", file.Path(), "--format", "json"}).out);
}

// The choices keep the bytes of one thread on many: pieces without a simulation in range are left out,
// and the JSON list's commas fall between the pieces that remain.
TEST(ExportChoice, AnyNumberOfThreadsWritesTheBytesOfOne) {
    FileContent content = MixedFile(Endian::Big, 4000);
    for (std::size_t k = 0; k < content.steps.size(); ++k) {
        // Times that climb and fall back, so the range holds runs of simulations in many pieces.
        content.steps[k].time = static_cast<float>(k % 700) * 0.01f;
    }
    const TempFile file(content);
    const std::vector<std::string> choices[] = {
        {"--from", "3", "--to", "4.5", "--degrees"},
        {"--from", "6.5", "--json", "--body", "12"},
        {"--forces", "--to", "0.4"},
        {"--forces", "--from", "2", "--to", "2.3", "--json"},
    };
    for (const std::vector<std::string>& choice : choices) {
        SCOPED_TRACE(::testing::PrintToString(choice));
        const KvdRun one = RunKvd(With(With({"export", file.Path()}, choice), {"--threads", "1"}));
        ASSERT_EQ(one.status, 0) << one.err;
        ASSERT_GT(one.out.size(), 20000u);
        if (std::find(choice.begin(), choice.end(), "--json") != choice.end()) {
            EXPECT_TRUE(nlohmann::json::accept(one.out));
        }
        for (const char* threads : {"3", "16"}) {
            const KvdRun many = RunKvd(With(With({"export", file.Path()}, choice), {"--threads", threads}));
            EXPECT_EQ(many.status, 0) << many.err;
            EXPECT_TRUE(many.out == one.out) << threads << " threads";
        }
    }
}

}  // namespace
}  // namespace examinetest
