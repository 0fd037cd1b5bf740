// kvd export --forces: per simulation, what the host's force data set answers, and the marker forces and
// moments of the step it looks up, as the reader's frame cache decodes that step in process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "entry/ReaderEntry.h"
#include "file/KvdFile.h"
#include "rxAllocator.h"
#include "rxDataSet.h"
#include "rxDataType.h"
#include "rxObject.h"
#include "rxResult.h"
#include "rxSimulation.h"
#include "rxSubcase.h"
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

// Builds small generated files and holds two views of each together: the read flags of the
// plug-in's force and moment data sets, and the rows and JSON that kvd export --forces writes.
// ForceDataSetsRead supplies one flag per simulation, and the test uses it to decide whether
// markers are expected at all. Where they are, the expected numbers come from a KvdFile reader
// opened on the same path and asked for a frame by time. Simulation i stands for step i + 1
// throughout, step 0 being the reference step.
class MallocAllocator : public rxAllocator {
public:
    void* Allocate(std::size_t size) noexcept override { return std::malloc(size); }
    void Free(void* block) noexcept override { std::free(block); }
};

// Per simulation, whether the host's "Forces" and "Moments" data sets read true.
std::vector<bool> ForceDataSetsRead(const std::string& path) {
    MallocAllocator allocator;
    std::vector<bool> read;
    // The allocator is handed over by address and lives in this function, so the result must be
    // released before the function ends.
    rxResult* result = kvd::OpenResultFile(path.c_str(), &allocator);
    if (result == nullptr) {
        ADD_FAILURE() << "no result";
        return read;
    }
    rxDataType forces("Forces", rxDataType::BindingEntity, -1);
    rxDataType moments("Moments", rxDataType::BindingEntity, -1);
    rxSubcase* subcase = result->GetSubcase(0);
    for (int i = 0; i < subcase->GetNumSimulations(); ++i) {
        // Both flags start false, so a data set that is missing counts as unread besides failing
        // the test.
        bool both[2] = {};
        for (int k = 0; k < 2; ++k) {
            rxDataSet* set = subcase->GetSimulation(i)->GetDataSet(k == 0 ? &forces : &moments, "Markers");
            EXPECT_NE(set, nullptr);
            if (set != nullptr) {
                both[k] = set->BaseDataRead();
                set->Release();
            }
        }
        EXPECT_EQ(both[0], both[1]);
        read.push_back(both[0]);
    }
    // The result goes first, while its allocator is still in place; only then is the shared
    // pointer cleared, which would otherwise outlast the local object.
    result->Release();
    rxObject::Allocator(nullptr);
    return read;
}

std::vector<std::pair<const char*, FileContent>> ForceFiles() {
    std::vector<std::pair<const char*, FileContent>> files;
    {
        FileContent content = MixedFile(Endian::Big, 7);
        // Steps 2 and 3 are simulations 1 and 2: simulation 2 is still labelled step 3 in the
        // output but carries the forces of step 2.
        content.steps[3].time = content.steps[2].time;  // the data sets look up step 2 for both
        // Step 5 is simulation 4; NaN equals no time, itself included.
        content.steps[5].time = std::numeric_limits<float>::quiet_NaN();  // never found by time
        files.emplace_back("repeated and NaN times, big-endian", content);
    }
    {
        FileContent content;
        // Only the last block named "Marker Force" is read; its components in any order, some missing, one in
        // capitals (the catalogue lower-cases component names).
        content.blocks = {{4, "Marker Force", {"fx", "fy"}, {{"Old", 1}}},
                          {-10000, "Parts", Pose(), {{"P", 2}}},
                          {4, "Marker Force", {"tz", "q", "fx", "FY"}, {{"M1", 31}, {"M2", 32}, {"M3", 31}}}};
        // M1 and M3 share id 31, so rows can be matched to members only by position, not by id.
        for (std::size_t k = 0; k < 5; ++k) {
            content.steps.push_back(MadeStep(content.blocks, 0.1f * static_cast<float>(k), k));
        }
        files.emplace_back("two marker blocks, components out of order", content);
    }
    {
        FileContent content;
        // The name differs from the wanted one by case alone, which tells the exact match on block
        // names from the lenient one on component names.
        content.blocks = {{-10000, "Parts", Pose(), {{"P", 2}}}, {4, "MARKER FORCE", {"fx"}, {{"M", 3}}}};
        for (std::size_t k = 0; k < 3; ++k) {
            content.steps.push_back(MadeStep(content.blocks, static_cast<float>(k), k));
        }
        files.emplace_back("no block named exactly Marker Force", content);
    }
    return files;
}

TEST(ExportForces, AreTheTripletsOfTheStepTheForceDataSetsLookUp) {
    for (const auto& [what, content] : ForceFiles()) {
        SCOPED_TRACE(what);
        const TempFile file(content);
        const std::vector<bool> read = ForceDataSetsRead(file.Path());
        kvd::KvdFile reader(file.Path(), false);
        ASSERT_TRUE(reader.valid);
        const KvdRun csv = RunKvd({"export", file.Path(), "--forces"});
        ASSERT_EQ(csv.status, 0) << csv.err;
        EXPECT_EQ(Split(csv.out, '\n').at(0), "simulation,step,time,marker,fx,fy,fz,mx,my,mz");
        const bool hasMarkers = reader.Plan().markerForce != nullptr;
        // Standard error is silent exactly when the reader has a marker block to decode. A file
        // without one still succeeds with the header line, but with a message.
        EXPECT_EQ(csv.err.empty(), hasMarkers) << csv.err;
        const KvdRun jsonRun = RunKvd({"export", file.Path(), "--forces", "--json"});
        EXPECT_EQ(jsonRun.err, csv.err);
        const nlohmann::json json = Json(jsonRun);
        // The loop below indexes the JSON by the host's count, so a difference in size has to stop
        // the test here.
        ASSERT_EQ(json["simulations"].size(), read.size());
        const std::vector<CsvRow> rows = CsvRows(csv.out);
        // One cursor runs over the CSV rows of all simulations and moves only when a marker is
        // compared.
        std::size_t r = 0;
        std::size_t triplets = 0;
        for (std::size_t i = 0; i < read.size(); ++i) {
            SCOPED_TRACE("simulation " + std::to_string(i));
            const nlohmann::json& simulation = json["simulations"][i];
            EXPECT_EQ(simulation["index"], i);
            EXPECT_EQ(simulation["step"], i + 1);
            EXPECT_EQ(simulation["markerForces"], read[i]);
            // The frame is looked up by time, not by index, so a repeated time yields the earlier
            // step just as the data sets do. A NaN time may yield null, hence the null check comes
            // only after the unread simulations are passed over.
            const kvd::FrameRecord* frame = reader.FrameAtTime(reader.timeSteps[i + 1].time);
            // An unread simulation stays in the JSON with an empty marker list and has no CSV
            // rows; the cursor stays put, so a stray row would upset the comparisons that follow
            // or the final count.
            if (!read[i]) {
                EXPECT_TRUE(simulation["markers"].empty());
                continue;
            }
            ASSERT_NE(frame, nullptr);
            ASSERT_EQ(simulation["markers"].size(), frame->forces.size());
            for (std::size_t m = 0; m < frame->forces.size(); ++m) {
                // Forces, moments and the block's members are parallel: index m is the same marker
                // in each.
                const kvd::Float3& f = frame->forces[m];
                const kvd::Float3& t = frame->moments[m];
                const float expected[6] = {f.x, f.y, f.z, t.x, t.y, t.z};
                const char* names[6] = {"fx", "fy", "fz", "mx", "my", "mz"};
                const nlohmann::json& marker = simulation["markers"][m];
                ASSERT_LT(r, rows.size());
                const CsvRow& row = rows[r++];
                EXPECT_EQ(marker["marker"], frame->markerForceBlock->members[m].id);
                EXPECT_EQ(row.at("marker"), std::to_string(frame->markerForceBlock->members[m].id));
                EXPECT_EQ(row.at("simulation"), std::to_string(i));
                EXPECT_EQ(row.at("step"), std::to_string(i + 1));
                EXPECT_TRUE(SameFloat(CellFloat(row.at("time")), reader.timeSteps[i + 1].time));
                for (int c = 0; c < 6; ++c) {
                    EXPECT_TRUE(SameFloat(JsonFloat(marker[names[c]]), expected[c])) << names[c];
                    EXPECT_TRUE(SameFloat(CellFloat(row.at(names[c])), expected[c])) << names[c];
                    // Counts nonzero components rather than whole triplets, to show below that the
                    // values compared were not all zero.
                    triplets += expected[c] != 0.0f ? 1 : 0;
                }
            }
        }
        // Rows beyond those the host accounts for would leave the cursor short of the end.
        EXPECT_EQ(r, rows.size());
        EXPECT_EQ(triplets > 0, hasMarkers);
    }
}

}  // namespace
}  // namespace examinetest
