// kvd export: the values the host receives, checked against the plug-in's own data sets and modal
// queries walked in process, and against kvd animate on the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>
#include <sstream>

#include "FlxInterfaceSimulation.h"
#include "entry/ReaderEntry.h"
#include "rxAllocator.h"
#include "rxDataType.h"
#include "rxObject.h"
#include "rxOrientationDataSet.h"
#include "rxResult.h"
#include "rxSubcase.h"
#include "tests/kvdrun/KvdRun.h"
#include "tests/tools_examine/ExamineFiles.h"
#include "tests/tools_examine/ExportRows.h"
#include "tools/writer/KvdWriter.h"

namespace examinetest {

using namespace kvdrun;
namespace {

using kvdwriter::Endian;
using kvdwriter::FileContent;
using kvdwriter::TempFile;

// NaN is unequal to every number and to itself, so a step with this time cannot be matched by
// comparing times.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// One body as the plug-in reports it in one simulation, copied out of the plug-in's objects so
// that it outlives them. modalValues and modalIndices are parallel: entry k of one belongs to
// entry k of the other.
struct HostRecord {
    std::string kind;
    int id = 0;
    float translation[3] = {};
    float angles[3] = {};
    // True only if both modal queries answered; it stays false for rigid bodies, which are never
    // asked.
    bool modalFound = false;
    std::vector<float> modalValues;
    std::vector<std::int64_t> modalIndices;
};

// The records of the rigid pool come before those of the flexible pool, each in the plug-in's
// order. The comparisons go by position, so this order is part of what export must reproduce.
struct HostSimulation {
    float time = 0.0f;
    bool rigidRead = false;
    bool flexibleRead = false;
    std::vector<HostRecord> records;
};

// The host hands its memory functions to the plug-in. Both are noexcept, so a failed allocation is
// reported as the null that malloc returns and not by an exception.
class MallocAllocator : public rxAllocator {
public:
    void* Allocate(std::size_t size) noexcept override { return std::malloc(size); }
    void Free(void* block) noexcept override { std::free(block); }
};

// The walk of a host over the plug-in's result: every simulation's rigid and flexible displacement
// data sets, then the modal queries for each flexible body they reported.
std::vector<HostSimulation> WhatTheHostReceives(const std::string& path) {
    // The plug-in gets a pointer to this local, so the result has to be released before the
    // function returns.
    MallocAllocator allocator;
    std::vector<HostSimulation> walk;
    rxResult* result = kvd::OpenResultFile(path.c_str(), &allocator);
    if (result == nullptr) {
        ADD_FAILURE() << "no result";
        return walk;
    }
    rxSubcase* subcase = result->GetSubcase(0);
    rxDataType* displacement = subcase->GetDataTypes().front();
    for (int i = 0; i < subcase->GetNumSimulations(); ++i) {
        rxSimulation* simulation = subcase->GetSimulation(i);
        HostSimulation seen;
        seen.time = simulation->GetSyncValue();
        // The pools are asked in the order in which export lists the bodies of a simulation: rigid
        // first, then flexible.
        for (const char* pool : {"Rigid Parts", "Flexible Parts"}) {
            rxDataSet* set = simulation->GetDataSet(displacement, pool);
            auto* orientations = dynamic_cast<rxOrientationDataSet*>(set);
            // dynamic_cast turns a null pointer into null, so this one check covers both a missing
            // data set and one of another type. The other pool is still read.
            if (orientations == nullptr) {
                ADD_FAILURE() << "no orientation data set for " << pool;
                continue;
            }
            const bool rigid = std::string(pool) == "Rigid Parts";
            (rigid ? seen.rigidRead : seen.flexibleRead) = set->BaseDataRead();
            for (const rxOrientationDataSet::Record& record : orientations->GetRecords()) {
                HostRecord body;
                body.kind = rigid ? "rigid" : "flexible";
                body.id = record.id;
                for (int c = 0; c < 3; ++c) {
                    body.translation[c] = record.value.translation[c];
                    body.angles[c] = record.value.angles[c];
                }
                seen.records.push_back(body);
            }
            // All that is needed has been copied into seen by now, and the record references are
            // not used after this point.
            set->Release();
        }
        // The modal queries belong to a second interface of the same simulation object. If the
        // simulation does not offer it, modalFound stays false and null is expected in the export.
        auto* flexible = dynamic_cast<FlxInterfaceSimulation*>(simulation);
        for (HostRecord& body : seen.records) {
            if (body.kind == "flexible" && flexible != nullptr) {
                // The query takes an id and nothing else, so flexible bodies that share an id are
                // asked the same question. The numbers are asked for only once the values were
                // found.
                body.modalFound = flexible->GetModalValues(body.id, body.modalValues) &&
                                  flexible->GetModalIndices(body.id, body.modalIndices);
            }
        }
        walk.push_back(seen);
    }
    result->Release();
    // The order matters: the result is released while its allocator is still in place, and only
    // then is null passed, because the allocator ends with this function.
    rxObject::Allocator(nullptr);
    return walk;
}

// The keys of a flexible body's modal values as export writes them, parallel to its mode numbers: "q<N>", and
// "q<N>_2" for the second value of number N.
std::vector<std::string> ModalKeys(const std::vector<std::int64_t>& numbers) {
    std::vector<std::string> keys;
    std::map<std::int64_t, int> seen;
    for (const std::int64_t number : numbers) {
        // A new map entry starts at 0, so the first occurrence counts as 1 and gets no suffix. The
        // numbers 4, 9, 4 give the keys q4, q9 and q4_2.
        const int occurrence = ++seen[number];
        keys.push_back("q" + std::to_string(number) + (occurrence == 1 ? "" : "_" + std::to_string(occurrence)));
    }
    return keys;
}

// export's "modal" of a body: its values by key, null when the modal queries do not answer the body.
void ExpectModal(const nlohmann::json& modal, const HostRecord& expected) {
    if (!expected.modalFound) {
        EXPECT_TRUE(modal.is_null()) << modal;
        return;
    }
    const std::vector<std::string> keys = ModalKeys(expected.modalIndices);
    // The keys are distinct, so an equal count together with every key being present means that
    // there is no extra key either.
    ASSERT_EQ(modal.size(), keys.size()) << modal;
    for (std::size_t k = 0; k < keys.size(); ++k) {
        ASSERT_TRUE(modal.contains(keys[k])) << keys[k] << " in " << modal;
        EXPECT_TRUE(SameFloat(JsonFloat(modal[keys[k]]), expected.modalValues[k])) << keys[k];
    }
}

// The ASSERT keeps the loop from indexing past a shorter array, but it returns only from this
// helper; the caller goes on with its next check.
void ExpectFloats(const nlohmann::json& json, const float* values, std::size_t count, const std::string& what) {
    ASSERT_EQ(json.size(), count) << what;
    for (std::size_t c = 0; c < count; ++c) {
        EXPECT_TRUE(SameFloat(JsonFloat(json[c]), values[c]))
            << what << "[" << c << "]: " << json[c] << " against " << values[c];
    }
}

// Reads one file twice, once through the plug-in in this process and once through kvd export's
// JSON, and compares the two by position, so a body in the wrong place fails as much as a wrong
// value.
void ExpectExportIsWhatTheHostReceives(const std::string& path) {
    const std::vector<HostSimulation> host = WhatTheHostReceives(path);
    const nlohmann::json exported = ExportJson(path);
    EXPECT_EQ(exported["file"], path);
    ASSERT_EQ(exported["simulations"].size(), host.size());
    for (std::size_t i = 0; i < host.size(); ++i) {
        SCOPED_TRACE("simulation " + std::to_string(i));
        const nlohmann::json& simulation = exported["simulations"][i];
        EXPECT_EQ(simulation["index"], i);
        // Simulation 0 is step 1 of the file, because step 0 is the reference and no simulation of
        // its own.
        EXPECT_EQ(simulation["step"], i + 1);
        EXPECT_TRUE(SameFloat(JsonFloat(simulation["time"]), host[i].time));
        // These flags are compared apart from the bodies, since an empty list of bodies would not
        // show whether a pool was read.
        EXPECT_EQ(simulation["rigidParts"], host[i].rigidRead);
        EXPECT_EQ(simulation["flexibleParts"], host[i].flexibleRead);
        ASSERT_EQ(simulation["bodies"].size(), host[i].records.size());
        for (std::size_t b = 0; b < host[i].records.size(); ++b) {
            const HostRecord& expected = host[i].records[b];
            const nlohmann::json& body = simulation["bodies"][b];
            EXPECT_EQ(body["kind"], expected.kind);
            EXPECT_EQ(body["id"], expected.id);
            ExpectFloats(body["translation"], expected.translation, 3, "translation of " + std::to_string(expected.id));
            ExpectFloats(body["angles"], expected.angles, 3, "angles of " + std::to_string(expected.id));
            if (expected.kind == "flexible") {
                ExpectModal(body["modal"], expected);
            } else {
                // A rigid body has no "modal" key at all, whereas a flexible body that the queries
                // do not answer has the key with null.
                EXPECT_FALSE(body.contains("modal"));
            }
        }
    }
}

// Either byte order is checked against the plug-in's own reading of the same file, not against the
// other order.
TEST(Export, IsWhatTheHostReceivesInEitherByteOrder) {
    for (const Endian endian : {Endian::Little, Endian::Big}) {
        const TempFile file(MixedFile(endian, 12));
        ExpectExportIsWhatTheHostReceives(file.Path());
    }
}

// Files on which the host's answers are not the obvious ones.
std::vector<std::pair<const char*, FileContent>> FilesWithSurprises() {
    std::vector<std::pair<const char*, FileContent>> files;
    {
        FileContent content = MixedFile(Endian::Little, 7);
        content.steps[3].time = content.steps[2].time;  // the host shows step 2 for both
        content.steps[5].time = kNan;                   // never found by time
        files.emplace_back("repeated and NaN times", content);
    }
    {
        FileContent content = MixedFile(Endian::Little, 6);
        content.steps[1].time = 0.5f;  // not ascending: looked up by a scan
        // The five simulations now have the times 0.5, 0.25, 0.375, 0.5 and 0.625, so one time
        // occurs twice with smaller ones between.
        content.steps[4].time = 0.5f;
        files.emplace_back("times out of order", content);
    }
    {
        FileContent content;
        // Members A and B share the id 5 but have different modes, 4 against 9 and 2, the latter
        // not in ascending order. Flex D has neither modes nor a position, and only two of the
        // rotation columns the others list.
        content.blocks = {{-8200, "Flex A", {"x", "y", "z", "e0", "e1", "e2", "e3", "q/4"}, {{"A", 5}}},
                          {-8100, "Flex B", {"x", "y", "z", "e0", "e1", "e2", "e3", "q/9", "q/2"}, {{"B", 5}}},
                          {-8000, "Flex C", {"x"}, {}},
                          {-9000, "Flex D", {"e0", "e3"}, {{"D", 6}, {"D2", 7}}}};
        for (std::size_t k = 0; k < 4; ++k) {
            content.steps.push_back(MadeStep(content.blocks, static_cast<float>(k), k));
        }
        files.emplace_back("no rigid parts, flexible bodies sharing an id, one without members", content);
    }
    {
        FileContent content;
        content.blocks = {{3, "Other", {"x"}, {{"O", 1}}}, {4, "Marker Force", {"fx"}, {{"M", 2}}}};
        // Two steps make one simulation after the reference, so the comparison has an entry to
        // look at even though no block is decoded.
        content.steps = {MadeStep(content.blocks, 0.0f, 0), MadeStep(content.blocks, 1.0f, 1)};
        files.emplace_back("no decoded block", content);
    }
    {
        FileContent content = MixedFile(Endian::Big, 5);
        // The reference step is skewed along with all the others, not just the steps that become
        // simulations.
        for (kvdwriter::StepContent& step : content.steps) {
            step.values[3] *= 1.2f;  // skewed rotations: the angles cannot be converted
        }
        files.emplace_back("skewed rotations", content);
    }
    {
        FileContent content;
        content.blocks = {{-10000, "Parts", {"x", "y", "z"}, {{"P", 1}}}};
        // With no step after the reference, the thing under test is that export and plug-in agree
        // on how many simulations there are.
        content.steps = {MadeStep(content.blocks, 0.0f, 0)};
        files.emplace_back("only the reference step", content);
    }
    {
        FileContent content;
        content.endian = Endian::Big;
        // The id 5 occurs three times, as the rigid members A and C and as the flexible F, and two
        // blocks share one number. In the flexible block the modal columns stand between pose
        // columns, out of order, and there is no z.
        content.blocks = {{-10000, "Parts", Pose(), {{"A", 5}, {"B", 6}, {"C", 5}}},
                          {-10000, "More parts", Pose(), {{"D", 9}}},
                          {-8200, "Flex", {"e0", "e1", "e2", "e3", "x", "q/2", "y", "q/1"}, {{"F", 5}}}};
        for (std::size_t k = 0; k < 5; ++k) {
            content.steps.push_back(MadeStep(content.blocks, static_cast<float>(k) * 0.5f, k));
        }
        // The times are 0, 0.5, 1, 1.5 and 2 before this; NaN takes the place of the 1.
        content.steps[2].time = kNan;
        files.emplace_back("rigid parts sharing an id with each other and with a flexible body", content);
    }
    return files;
}

TEST(Export, IsWhatTheHostReceivesOnFilesWithSurprises) {
    const std::vector<std::pair<const char*, FileContent>> files = FilesWithSurprises();
    for (const auto& [what, content] : files) {
        SCOPED_TRACE(what);
        const TempFile file(content);
        ExpectExportIsWhatTheHostReceives(file.Path());
    }
}

// kvd animate is the reference host: it loads the shipped plug-in and walks it as the host does.
bool AnimateAvailable() { return RunKvd({"animate", "--help"}).status == 0; }

// animate lists the records per pool and the modal values in a list of their own. This rebuilds
// from them the bodies array that export should have written and compares it as a whole, so
// missing and extra keys fail too.
void ExpectExportMatchesAnimate(const std::string& path) {
    const KvdRun animateRun = RunKvd({"animate", path, "--json"});
    ASSERT_EQ(animateRun.status, 0) << animateRun.err;
    const nlohmann::json animate = Json(animateRun);
    const nlohmann::json exported = ExportJson(path);
    const nlohmann::json& simulations = animate["subcases"][0]["simulations"];
    ASSERT_EQ(exported["simulations"].size(), simulations.size());
    for (std::size_t i = 0; i < simulations.size(); ++i) {
        SCOPED_TRACE("simulation " + std::to_string(i));
        const nlohmann::json& walked = simulations[i];
        const nlohmann::json& ours = exported["simulations"][i];
        // The two JSON numbers are compared directly, with no conversion to float, so a difference
        // in how they are written shows up here.
        EXPECT_EQ(ours["time"], walked["syncValue"]);
        EXPECT_EQ(ours["rigidParts"], walked["rigidParts"]["read"]);
        EXPECT_EQ(ours["flexibleParts"], walked["flexibleParts"]["read"]);
        nlohmann::json expected = nlohmann::json::array();
        for (const char* pool : {"rigidParts", "flexibleParts"}) {
            for (const nlohmann::json& record : walked[pool]["records"]) {
                nlohmann::json body = {{"kind", std::string(pool) == "rigidParts" ? "rigid" : "flexible"},
                                       {"id", record["id"]},
                                       {"translation", record["translation"]},
                                       {"angles", record["angles"]}};
                if (body["kind"] == "flexible") {
                    // The modal entries are matched by id. A record without an entry gets no
                    // "modal" key, while an entry that was not found gives null; the comparison
                    // below tells the two apart.
                    for (const nlohmann::json& modal : walked["modal"]) {
                        if (modal["id"] == record["id"]) {
                            body["modal"] = nullptr;
                            if (modal["found"].get<bool>()) {
                                const std::vector<std::string> keys =
                                    ModalKeys(modal["indices"].get<std::vector<std::int64_t>>());
                                // Starting from an empty object makes a body that was found but
                                // has no modes come out as {} and not as the null set above.
                                body["modal"] = nlohmann::json::object();
                                for (std::size_t k = 0; k < keys.size(); ++k) {
                                    body["modal"][keys[k]] = modal["values"][k];
                                }
                            }
                        }
                    }
                }
                expected.push_back(body);
            }
        }
        // Both write floats the same way, so equal values are equal text.
        EXPECT_EQ(ours["bodies"], expected);
    }
}

TEST(Export, AgreesWithTheReferenceHostOnTheSampleAndOnFixtureFiles) {
    // In a build without the animate command the test counts as skipped, neither passed nor
    // failed.
    if (!AnimateAvailable()) {
        GTEST_SKIP() << "kvd animate is not built";
    }
    for (const bool bigEndian : {false, true}) {
        // The empty temporary file only provides a path, which kvd sample then writes to; it lasts
        // until the end of this round of the loop.
        const TempFile sample(std::vector<unsigned char>{});
        std::vector<std::string> arguments{"sample", sample.Path()};
        if (bigEndian) {
            arguments.push_back("--big-endian");
        }
        const KvdRun written = RunKvd(arguments);
        ASSERT_EQ(written.status, 0) << written.err;
        ExpectExportMatchesAnimate(sample.Path());
    }
    FileContent content = MixedFile(Endian::Big, 9);
    // Steps 3 and 4 share a time here, so the lookup of repeated times is also checked against the
    // reference host.
    content.steps[4].time = content.steps[3].time;
    const TempFile file(content);
    ExpectExportMatchesAnimate(file.Path());
}

// The CSV's cells are the JSON's values: the poses of every body, and in the modal table (--modes) a column
// per mode number, empty where a flexible body has no such value.
TEST(Export, CsvHoldsTheSameRecordsAsJson) {
    const TempFile file(MixedFile(Endian::Little, 6));
    // The same extra options go to the JSON and to the CSV run, so both describe the same table:
    // poses in radians, poses in degrees, or modal values.
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--degrees"}, {"--modes"}}) {
        const bool modes = !extra.empty() && extra[0] == "--modes";
        const nlohmann::json exported = ExportJson(file.Path(), extra);
        std::vector<std::string> arguments{"export", file.Path()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const KvdRun csv = RunKvd(arguments);
        ASSERT_EQ(csv.status, 0) << csv.err;
        const std::vector<std::string> lines = Split(csv.out, '\n');
        ASSERT_FALSE(lines.empty());
        const std::vector<std::string> header = Split(lines[0], ',');
        // The modal columns are the mode numbers of all flexible bodies together, in ascending
        // order, and the angle columns carry their unit in the name.
        EXPECT_EQ(lines[0], modes           ? "simulation,step,time,kind,id,q1,q3,q12"
                            : extra.empty() ? "simulation,step,time,kind,id,rel_tx,rel_ty,rel_tz,rz1_rad,rx_rad,rz2_rad"
                                            : "simulation,step,time,kind,id,rel_tx,rel_ty,rel_tz,rz1_deg,rx_deg,rz2_deg");
        std::size_t line = 1;
        for (const nlohmann::json& simulation : exported["simulations"]) {
            for (const nlohmann::json& body : simulation["bodies"]) {
                ASSERT_LT(line, lines.size());
                const std::vector<std::string> cells = Split(lines[line++], ',');
                // The counter has already moved on, so the row in question is at line - 1.
                ASSERT_EQ(cells.size(), header.size()) << lines[line - 1];
                EXPECT_EQ(std::stoul(cells[0]), simulation["index"]);
                EXPECT_EQ(std::stoul(cells[1]), simulation["step"]);
                EXPECT_EQ(std::stof(cells[2]), JsonFloat(simulation["time"]));
                EXPECT_EQ(cells[3], body["kind"]);
                EXPECT_EQ(std::stoi(cells[4]), body["id"]);
                if (!modes) {
                    for (std::size_t c = 0; c < 3; ++c) {
                        // Five columns identify the row, so the translation is in cells 5 to 7 and
                        // the angles are in cells 8 to 10.
                        EXPECT_TRUE(SameFloat(CellFloat(cells[5 + c]), JsonFloat(body["translation"][c])));
                        EXPECT_TRUE(SameFloat(CellFloat(cells[8 + c]), JsonFloat(body["angles"][c])));
                    }
                    continue;
                }
                // The modal table has rows for flexible bodies only, and with --modes the JSON
                // leaves out the poses as well.
                EXPECT_EQ(body["kind"], "flexible");
                EXPECT_FALSE(body.contains("translation"));
                for (std::size_t c = 5; c < header.size(); ++c) {
                    // A column name is also the JSON key, so q3 is looked up as it is. A body
                    // without mode 3 must leave that cell empty, not write a 0.
                    if (body["modal"].contains(header[c])) {
                        EXPECT_TRUE(SameFloat(CellFloat(cells[c]), JsonFloat(body["modal"][header[c]]))) << header[c];
                    } else {
                        EXPECT_EQ(cells[c], "") << header[c];
                    }
                }
            }
        }
        EXPECT_EQ(line, lines.size());
    }
}

TEST(Export, BodyKeepsOneIdsRecordsAndOutWritesWhatStandardOutputWould) {
    const TempFile file(MixedFile(Endian::Little, 6));
    const nlohmann::json all = ExportJson(file.Path());
    const nlohmann::json one = ExportJson(file.Path(), {"--body", "12"});
    ASSERT_EQ(one["simulations"].size(), all["simulations"].size());
    for (std::size_t i = 0; i < all["simulations"].size(); ++i) {
        nlohmann::json expected = nlohmann::json::array();
        for (const nlohmann::json& body : all["simulations"][i]["bodies"]) {
            if (body["id"] == 12) {
                expected.push_back(body);
            }
        }
        // Exactly one record per simulation is required, so the comparison below cannot pass
        // merely because both lists are empty.
        EXPECT_EQ(expected.size(), 1u);
        EXPECT_EQ(one["simulations"][i]["bodies"], expected);
    }

    // The suffix is needed because the name of the output decides the format when --format is not
    // given.
    const TempFile out(std::vector<unsigned char>{}, ".csv");
    const KvdRun toFile = RunKvd({"export", file.Path(), "--body", "8", "--out", out.Path()});
    EXPECT_EQ(toFile.status, 0) << toFile.err;
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(ReadFileText(out.Path()), RunKvd({"export", file.Path(), "--body", "8"}).out);
}

// Pieces of steps decoded and formatted on several threads are written in order: the bytes of any
// number of threads are those of the plain walk, in either format, whatever the times hold.
TEST(Export, AnyNumberOfThreadsWritesTheBytesOfOne) {
    FileContent content = MixedFile(Endian::Big, 3000);
    // The two steps with the same time lie far apart. At three bodies a step they are near rows
    // 120 and 3,600, in different pieces of 2,048 rows, so a piece's output depends on a step
    // outside it.
    content.steps[1200].time = content.steps[40].time;
    content.steps[2500].time = kNan;
    const TempFile file(content);
    for (const char* format : {"csv", "json"}) {
        SCOPED_TRACE(format);
        const KvdRun one = RunKvd({"export", file.Path(), "--format", format, "--threads", "1"});
        ASSERT_EQ(one.status, 0) << one.err;
        ASSERT_GT(one.out.size(), 500000u);  // pieces of 2,048 rows: several of them
        // About 9,000 rows make about five pieces of CSV, so 64 asks for more threads than there
        // are pieces.
        for (const char* threads : {"2", "5", "64"}) {
            const KvdRun many = RunKvd({"export", file.Path(), "--format", format, "--threads", threads});
            EXPECT_EQ(many.status, 0) << many.err;
            EXPECT_TRUE(many.out == one.out) << threads << " threads";
        }
        EXPECT_TRUE(RunKvd({"export", file.Path(), "--format", format}).out == one.out) << "default threads";
    }
    // Zero is a usage error and not a way of asking for the default number.
    EXPECT_EQ(RunKvd({"export", file.Path(), "--threads", "0"}).status, 2);
}

// One body's export reads only that body's bytes of each step; it writes exactly the rows, and the
// JSON bodies, that the whole export has for the id.
TEST(Export, OneBodyIsItsPartOfTheWholeExport) {
    std::vector<std::pair<const char*, FileContent>> files = FilesWithSurprises();
    files.emplace_back("mixed blocks, big-endian", MixedFile(Endian::Big, 9));
    for (const auto& [what, content] : files) {
        SCOPED_TRACE(what);
        const TempFile file(content);
        const KvdRun whole = RunKvd({"export", file.Path()});
        ASSERT_EQ(whole.status, 0) << whole.err;
        const nlohmann::json wholeJson = ExportJson(file.Path());
        // The ids are taken from every block, including blocks the host gets no bodies from, and
        // an id that occurs twice is simply tried twice.
        std::vector<std::string> ids;
        for (const kvdwriter::BlockContent& block : content.blocks) {
            for (const kvdwriter::MemberContent& member : block.members) {
                ids.push_back(std::to_string(member.id));
            }
        }
        for (const std::string& id : ids) {
            const KvdRun one = RunKvd({"export", file.Path(), "--body", id});
            if (one.status == 2) {
                continue;  // not an id the host receives records for
            }
            SCOPED_TRACE("body " + id);
            ASSERT_EQ(one.status, 0) << one.err;
            // The id's rows of the whole export's poses, with the modal cells of its own flexible bodies where those
            // are all it has: the whole modal table's, whose other columns are empty there.
            std::vector<CsvRow> expected;
            // Filtering the whole export keeps its row order, so the rows of a shared id are
            // expected in the order of the full walk.
            for (const CsvRow& row : CsvRows(whole.out)) {
                if (row.at("id") == id) {
                    expected.push_back(row);
                }
            }
            const std::vector<CsvRow> rows = CsvRows(one.out);
            ASSERT_EQ(rows.size(), expected.size());
            std::vector<CsvRow> modal;
            // This table has no rows for rigid bodies, so its rows line up with those of the
            // single body's export only if all of the latter are flexible.
            for (const CsvRow& row : CsvRows(RunKvd({"export", file.Path(), "--modes"}).out)) {
                if (row.at("id") == id) {
                    modal.push_back(row);
                }
            }
            // For no rows at all this is true, but then the loop below has nothing to check
            // either.
            const bool flexible = std::all_of(rows.begin(), rows.end(), [](const CsvRow& row) {
                return row.at("kind") == "flexible";
            });
            for (std::size_t r = 0; r < rows.size(); ++r) {
                for (const auto& [column, cell] : expected[r]) {
                    if (column.front() != 'q') {
                        // The placeholder differs from an empty cell, so a pose column that is
                        // missing cannot pass for one that is present and empty.
                        EXPECT_EQ(rows[r].contains(column) ? rows[r].at(column) : "(none)", cell) << column;
                    }
                }
                if (!flexible) {
                    // If any record of the id is rigid, the rows have just the pose columns: the
                    // loop above found each of them, and the equal count leaves no room for modal
                    // ones.
                    EXPECT_EQ(rows[r].size(), expected[r].size());
                    continue;
                }
                ASSERT_EQ(modal.size(), rows.size());
                for (const auto& [column, cell] : modal[r]) {
                    // Here a missing column does count as an empty cell, because the single body's
                    // table leaves out the modes that only other bodies have.
                    EXPECT_EQ(rows[r].contains(column) ? rows[r].at(column) : "", cell) << column;
                }
                // The check also runs the other way: each column must come from the pose table or
                // from the modal table.
                for (const auto& [column, cell] : rows[r]) {
                    EXPECT_TRUE(expected[r].contains(column) || modal[r].contains(column)) << column;
                }
            }
            // Only the lists of bodies are cut down. Simulations in which the id has no record
            // stay, with an empty list, and the rest of the document must be the same as in the
            // whole export.
            nlohmann::json filtered = wholeJson;
            for (nlohmann::json& simulation : filtered["simulations"]) {
                nlohmann::json kept = nlohmann::json::array();
                for (const nlohmann::json& body : simulation["bodies"]) {
                    if (std::to_string(body["id"].get<int>()) == id) {
                        kept.push_back(body);
                    }
                }
                simulation["bodies"] = kept;
            }
            EXPECT_EQ(ExportJson(file.Path(), {"--body", id}), filtered);
        }
    }
}

// The status tells whose fault it is: 2 for options or an output that kvd cannot serve, 3 for an
// input that is missing or not a file it reads.
TEST(Export, RefusesWhatItCannotDo) {
    const TempFile file(MixedFile());
    EXPECT_EQ(RunKvd({"export", file.Path(), "--body", "13"}).status, 2);  // not a first member
    EXPECT_EQ(RunKvd({"export", file.Path(), "--format", "xml"}).status, 2);
    EXPECT_EQ(RunKvd({"export", file.Path(), "--out", "/nonexistent-folder/x.csv"}).status, 2);
    EXPECT_EQ(RunKvd({"export", kvdwriter::MissingPath()}).status, 3);
    FileContent content = MixedFile();
    // The file is complete apart from its version number, so the refusal rests on that number
    // alone.
    content.version = 5;
    const TempFile notKvd(content);
    EXPECT_EQ(RunKvd({"export", notKvd.Path()}).status, 3);
}

}  // namespace
}  // namespace examinetest
