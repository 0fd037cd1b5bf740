// kvd check: each planted defect is found with its code and byte offset, and the exit status follows.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "tests/kvdrun/KvdRun.h"
#include "tests/tools_examine/ExamineFiles.h"
#include "tools/writer/KvdWriter.h"

namespace examinetest {

using namespace kvdrun;
namespace {

using kvdwriter::Endian;
using kvdwriter::FileContent;
using kvdwriter::TempFile;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// Index of a component in the mixed catalogue's blocks.
constexpr std::size_t kRigid = 0;
// These indexes rest on the order of the blocks MixedFile makes. If a block is inserted before one
// of them, the rows below plant their defects in another block's values and expect the wrong
// offsets.
constexpr std::size_t kMarkerForce = 2;
constexpr std::size_t kFlexible = 3;

// Finds a value in a step's flat values array, where values run block by block, then member by
// member, then component by component. It sums components times members over the blocks before b,
// then adds j whole members and c. The sizes come from the vectors, so a planted false count does
// not shift the index. There is no range check: b, j and c must exist in the content.
std::size_t ValueIndex(const FileContent& content, std::size_t b, std::size_t j, std::size_t c) {
    std::size_t index = 0;
    for (std::size_t i = 0; i < b; ++i) {
        index += content.blocks[i].components.size() * content.blocks[i].members.size();
    }
    return index + j * content.blocks[b].components.size() + c;
}

// One row of the table: a way to spoil the mixed file and the finding that kvd check must then
// report.
struct Defect {
    // Also becomes part of the test's name through CaseName, so two rows must differ in more than
    // punctuation.
    const char* name;
    // Plants the defect in the mixed file and answers where it stands.
    std::function<std::uint64_t(FileContent&)> plant;
    // The code expected at the planted offset. Findings with other codes or offsets may stand
    // beside it, since one defect can have several consequences.
    const char* code;
    // 3 where the file cannot be read as a Kvd file, 1 where it is readable but has findings. The
    // test derives the report's "readable" from this value.
    int status;
};

const Defect kDefects[] = {
    {"version word",
     [](FileContent& s) {
         s.version = 1;
         return std::uint64_t{0};
     },
     "NOT_KVD", 3},
    {"file shorter than the version word",
     [](FileContent& s) {
         s.truncateAt = 3;
         return std::uint64_t{0};
     },
     "NOT_KVD", 3},
    {"file shorter than the header",
     [](FileContent& s) {
         // The step count starts at byte 12, so a cut at 14 leaves half of it. The finding is
         // expected where the file ends, not at the start of the word that was cut.
         s.truncateAt = 14;
         return std::uint64_t{14};
     },
     "HEADER_SHORT", 3},
    {"negative first header real",
     [](FileContent& s) {
         s.headerReal1 = -1.0f;
         return std::uint64_t{4};
     },
     "PROBE_REFUSES_REAL", 1},
    {"NaN second header real",
     [](FileContent& s) {
         s.headerReal2 = kNan;
         return std::uint64_t{8};
     },
     "PROBE_REFUSES_REAL", 1},
    {"no step announced",
     [](FileContent& s) {
         // Zero is refused by the probe but leaves the file readable, hence exit 1; a negative
         // count further down makes it unreadable, hence exit 3.
         s.stepCount = 0;
         return std::uint64_t{12};
     },
     "PROBE_REFUSES_STEP_COUNT", 1},
    {"no step announced leaves every record unread",
     [](FileContent& s) {
         // The same change as in the row before, looked at for its second finding: the records are
         // still written, so with no step announced the bytes after the catalogue belong to
         // nothing.
         s.stepCount = 0;
         return CatalogueEnd(s);
     },
     "TRAILING_BYTES", 1},
    {"no block announced",
     [](FileContent& s) {
         s.blockCount = 0;
         return std::uint64_t{16};
     },
     "PROBE_REFUSES_BLOCK_COUNT", 1},
    {"negative step count",
     [](FileContent& s) {
         s.stepCount = -2;
         return std::uint64_t{12};
     },
     "STEP_COUNT_NEGATIVE", 3},
    {"negative block count",
     [](FileContent& s) {
         s.blockCount = -1;
         return std::uint64_t{16};
     },
     "CATALOGUE_NEGATIVE", 3},
    {"negative component count",
     [](FileContent& s) {
         s.blocks[1].componentCount = -4;
         // A block's words stand four bytes apart from its offset: the name length at 4 and the
         // component count at 8.
         return BlockOffset(s, 1) + 8;
     },
     "CATALOGUE_NEGATIVE", 3},
    {"negative name length",
     [](FileContent& s) {
         s.blocks[2].nameLength = -1;
         return BlockOffset(s, 2) + 4;
     },
     "CATALOGUE_NEGATIVE", 3},
    {"member count past the end of the file",
     [](FileContent& s) {
         // The false count is what gets reported, at its own offset, rather than the place where
         // reading would run off the end.
         s.blocks[kFlexible].memberCount = 50000000;
         return MemberCountOffset(s, kFlexible);
     },
     "CATALOGUE_OVERRUN", 3},
    {"block count past the end of the file",
     [](FileContent& s) {
         s.blockCount = 1 << 30;
         return std::uint64_t{16};
     },
     "CATALOGUE_OVERRUN", 3},
    {"names past the end of the file",
     [](FileContent& s) {
         s.blocks[4].nameLength = 1 << 20;
         return BlockOffset(s, 5);
     },
     "CATALOGUE_OVERRUN", 3},
    {"file ending inside the counts",
     [](FileContent& s) {
         // Six bytes into block 3 is the middle of its second word. The finding is expected at 4,
         // the start of the word that can no longer be read whole.
         s.truncateAt = static_cast<std::size_t>(BlockOffset(s, 3) + 6);
         return BlockOffset(s, 3) + 4;
     },
     "CATALOGUE_OVERRUN", 3},
    {"wrong step number",
     [](FileContent& s) {
         s.steps[2].stepNumber = 7;
         // A record is its time, its values and then its step number, so the number stands 4 +
         // FrameBytes after the record's start.
         return RecordOffset(s, 2) + 4 + FrameBytes(s);
     },
     "STEP_NUMBER_WRONG", 1},
    {"first record numbered 2",
     [](FileContent& s) {
         // Step numbers count from 1 while the steps array counts from 0, so the first record must
         // carry 1.
         s.steps[0].stepNumber = 2;
         return RecordOffset(s, 0) + 4 + FrameBytes(s);
     },
     "STEP_NUMBER_WRONG", 1},
    {"file ending inside a record",
     [](FileContent& s) {
         s.truncateAt = static_cast<std::size_t>(RecordOffset(s, 3) + 9);
         // An incomplete record is reported at its start, wherever inside it the file ends; the
         // next row expects the same when just the closing step number is absent.
         return RecordOffset(s, 3);
     },
     "RECORD_TRUNCATED", 1},
    {"last record without its step number",
     [](FileContent& s) {
         s.steps[4].omitStepNumber = true;
         return RecordOffset(s, 4);
     },
     "RECORD_TRUNCATED", 1},
    {"announced steps not present",
     [](FileContent& s) {
         s.stepCount = 9;
         // The mixed file holds five records, 0 to 4, so record 5 starts where the file ends: the
         // place where the first missing step would have stood.
         return RecordOffset(s, 5);
     },
     "STEPS_MISSING", 1},
    {"trailing bytes",
     [](FileContent& s) {
         s.trailing = {1, 2, 3};
         return RecordOffset(s, 5);
     },
     "TRAILING_BYTES", 1},
    {"more records than announced",
     [](FileContent& s) {
         s.stepCount = 3;
         // With three steps announced, records 0 to 2 are used up and the surplus begins at record
         // 3, even though what follows is well formed.
         return RecordOffset(s, 3);
     },
     "TRAILING_BYTES", 1},
    {"times not ascending",
     [](FileContent& s) {
         s.steps[3].time = 0.1f;
         return RecordOffset(s, 3);
     },
     "TIMES_NOT_ASCENDING", 1},
    {"reference step later than the first simulation",
     [](FileContent& s) {
         s.steps[0].time = 9.0f;
         // The step with the odd time is 0, but the order breaks at the step after it, so the
         // finding belongs to record 1.
         return RecordOffset(s, 1);
     },
     "TIMES_NOT_ASCENDING", 1},
    {"repeated time",
     [](FileContent& s) {
         s.steps[3].time = s.steps[2].time;
         return RecordOffset(s, 3);
     },
     "TIME_REPEATED", 1},
    {"repeated time out of order",
     [](FileContent& s) {
         s.steps[2].time = 0.5f;
         // Step 4 falls back behind step 2 as well as repeating a time, so the repeat must be
         // found although the times do not ascend. It is reported at the later step.
         s.steps[4].time = 0.125f;
         return RecordOffset(s, 4);
     },
     "TIME_REPEATED", 1},
    {"NaN time",
     [](FileContent& s) {
         s.steps[2].time = kNan;
         return RecordOffset(s, 2);
     },
     "TIME_NOT_FINITE", 1},
    {"NaN value",
     [](FileContent& s) {
         s.steps[1].values[ValueIndex(s, kFlexible, 1, 8)] = kNan;
         return ValueOffset(s, 1, kFlexible, 1, 8);
     },
     "VALUE_NOT_FINITE", 1},
    {"infinite marker moment",
     [](FileContent& s) {
         s.steps[4].values[ValueIndex(s, kMarkerForce, 1, 4)] = std::numeric_limits<float>::infinity();
         return ValueOffset(s, 4, kMarkerForce, 1, 4);
     },
     "VALUE_NOT_FINITE", 1},
    {"NaN modal coordinate",
     [](FileContent& s) {
         s.steps[3].values[ValueIndex(s, kFlexible, 0, 9)] = kNan;
         return ValueOffset(s, 3, kFlexible, 0, 9);
     },
     "VALUE_NOT_FINITE", 1},
    {"Euler parameters far from unit length",
     [](FileContent& s) {
         // Components 3 to 6 of a pose are the Euler parameters. Whichever of them is wrong, the
         // finding is placed at component 3, the first of the four.
         s.steps[2].values[ValueIndex(s, kRigid, 1, 3)] = 1.5f;
         return ValueOffset(s, 2, kRigid, 1, 3);
     },
     "EULER_NOT_UNIT", 1},
    {"Euler parameters all zero",
     [](FileContent& s) {
         for (std::size_t c = 3; c < 7; ++c) {
             s.steps[0].values[ValueIndex(s, kFlexible, 0, c)] = 0.0f;
         }
         return ValueOffset(s, 0, kFlexible, 0, 3);
     },
     "EULER_NOT_UNIT", 1},
    {"block name in Latin-1",
     [](FileContent& s) {
         // The literal is split because a hex escape takes in every hex digit that follows:
         // unsplit, the "ce" of "ces" would become part of it. In UTF-8 the byte e8 opens a
         // three-byte character, and the "c" after it cannot continue one.
         s.blocks[0].name =
             "Pi\xe8"
             "ces";
         // Names follow the counts of the last block, and the name of block 0 comes first among
         // them.
         return BlockOffset(s, s.blocks.size());
     },
     "NAME_NOT_UTF8", 1},
    {"member name cut inside a character",
     [](FileContent& s) {
         s.blocks[0].members[0].name = "Kurbel\xc3";
         // Walks to the first member's name: a block's own name comes first, then its component
         // names, then its member names. The finding is expected at the start of the name, not at
         // the stray last byte.
         std::uint64_t offset = BlockOffset(s, s.blocks.size()) + s.blocks[0].name.size();
         for (const std::string& component : s.blocks[0].components) {
             offset += component.size();
         }
         return offset;
     },
     "NAME_NOT_UTF8", 1},
    {"two flexible bodies known by one id",
     [](FileContent& s) {
         s.blocks.push_back({-8200, "Twin", {"x"}, {{"TwinRef", 12}}});
         for (kvdwriter::StepContent& step : s.steps) {
             // The new block has one component and one member, so each step needs one more value.
             // As the block is last, appending keeps the values in catalogue order; without it the
             // records would be too short for the catalogue.
             step.values.push_back(1.0f);
         }
         return MemberCountOffset(s, s.blocks.size() - 1) + 4 + 4;
     },
     "FLEXIBLE_BODY_ID_REPEATED", 1},
    {"flexible body without members",
     [](FileContent& s) {
         // No values are added to the steps here: a block with no members contributes nothing to a
         // record, however many components it has.
         s.blocks.push_back({-9000, "Empty", Pose(), {}});
         return MemberCountOffset(s, s.blocks.size() - 1);
     },
     "FLEXIBLE_BODY_NO_MEMBERS", 1},
    {"second rigid-part block",
     [](FileContent& s) {
         s.blocks.push_back({-10000, "More Parts", {"x"}, {{"Extra", 99}}});
         for (kvdwriter::StepContent& step : s.steps) {
             step.values.push_back(1.0f);
         }
         return BlockOffset(s, s.blocks.size() - 1);
     },
     "SEVERAL_RIGID_BLOCKS", 1},
    {"second marker-force block",
     [](FileContent& s) {
         s.blocks.push_back({7, "Marker Force", {"fx"}, {{"J9", 29}}});
         for (kvdwriter::StepContent& step : s.steps) {
             step.values.push_back(1.0f);
         }
         // Unlike the rigid-part row above, which expects the finding at the appended block, this
         // one expects it at the marker-force block that was there first.
         return BlockOffset(s, kMarkerForce);
     },
     "SEVERAL_MARKER_FORCE_BLOCKS", 1},
};

struct Case {
    // Points into kDefects, which lives as long as the program, so cases can be copied freely.
    const Defect* defect;
    Endian endian;
};

// GoogleTest accepts only letters, digits and underscores in these names, so other characters
// become underscores: "NaN time" in little endian gives "NaN_time_little". The cast to unsigned
// char matters because isalnum is undefined for negative values.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name = info.param.defect->name;
    for (char& c : name) {
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name + (info.param.endian == Endian::Little ? "_little" : "_big");
}

// Pairs each defect with both byte orders, so the expected offsets must hold whichever way the
// words are written.
std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (const Defect& defect : kDefects) {
        cases.push_back({&defect, Endian::Little});
        cases.push_back({&defect, Endian::Big});
    }
    return cases;
}

class PlantedDefect : public ::testing::TestWithParam<Case> {};

TEST_P(PlantedDefect, IsFoundAtItsOffsetWithTheDocumentedExitStatus) {
    FileContent content = MixedFile(GetParam().endian);
    const Defect& defect = *GetParam().defect;
    // Planting comes before the file is built, because the file is written from the changed
    // content.
    const std::uint64_t offset = defect.plant(content);
    const TempFile file(content);

    // A limit of 0 lists every finding, so the planted one cannot be hidden behind others of its
    // code. The comparison of the summary's count with the list's length below depends on it.
    const KvdRun run = RunKvd({"check", file.Path(), "--json", "--max-per-code", "0"});
    EXPECT_EQ(run.status, defect.status) << run.out << run.err;
    const nlohmann::json report = Json(run);
    EXPECT_EQ(report["exitStatus"], run.status);
    EXPECT_EQ(report["readable"], defect.status != 3);
    bool found = false;
    for (const nlohmann::json& finding : report["findings"]) {
        // Code and offset must match in the same finding; a right code at a wrong place does not
        // count.
        if (finding["code"] == defect.code && finding["offset"] == offset) {
            found = true;
            char hex[24];
            // Pads to at least eight digits, so offset 20 reads 0x00000014. A full 64-bit offset
            // needs 19 characters with its terminator, which the buffer holds.
            std::snprintf(hex, sizeof hex, "0x%08llx", static_cast<unsigned long long>(offset));
            EXPECT_EQ(finding["offsetHex"], hex);
            EXPECT_NE(finding["expected"], "");
            EXPECT_NE(finding["found"], "");
            EXPECT_NE(finding["message"], "");
        }
    }
    EXPECT_TRUE(found) << "no " << defect.code << " at offset " << offset << " in\n" << report.dump(1);
    EXPECT_EQ(report["summary"]["findings"], report["findings"].size());
    EXPECT_GE(report["summary"]["byCode"].value(defect.code, 0), 1);

    // Run without --max-per-code, so the planted finding must also be among those listed under the
    // default limit.
    const KvdRun text = RunKvd({"check", file.Path()});
    EXPECT_EQ(text.status, run.status);
    char where[64];
    std::snprintf(where, sizeof where, " at 0x%08llx (%llu): ", static_cast<unsigned long long>(offset),
                  static_cast<unsigned long long>(offset));
    // Code and offset are searched as one string, so the text cannot pass with the code on one
    // finding and the offset on another.
    EXPECT_NE(text.out.find(std::string(defect.code) + where), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("summary: "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, PlantedDefect, ::testing::ValuesIn(Cases()), CaseName);

// Times ascending only around a NaN: the reader still finds every other step by its time, so the
// NaN is the one finding and no step is reported as repeated or lost.
TEST(Check, ANaNTimeHidesNoOtherStep) {
    FileContent content = MixedFile(Endian::Little);
    // Steps 1 and 3 go backwards, from 0.5 to 0.25, but the NaN stands between them. Ordered
    // comparisons with NaN are false, so comparing neighbours alone does not show the fall.
    content.steps[1].time = 0.5f;
    content.steps[2].time = kNan;
    content.steps[3].time = 0.25f;
    content.steps[4].time = 0.75f;
    const TempFile file(content);
    const KvdRun run = RunKvd({"check", file.Path(), "--json", "--max-per-code", "0"});
    const nlohmann::json report = Json(run);
    EXPECT_EQ(report["summary"]["byCode"].value("TIME_NOT_FINITE", 0), 1) << report.dump(1);
    // The value call answers 0 when the code is absent from the report, so the test does not
    // depend on whether codes without findings are written.
    EXPECT_EQ(report["summary"]["byCode"].value("TIME_REPEATED", 0), 0) << report.dump(1);
}

TEST(Check, ACleanFileHasNoFindingsInEitherByteOrder) {
    for (const Endian endian : {Endian::Little, Endian::Big}) {
        const TempFile file(MixedFile(endian));
        const KvdRun run = RunKvd({"check", file.Path(), "--json"});
        EXPECT_EQ(run.status, 0) << run.out;
        const nlohmann::json report = Json(run);
        EXPECT_EQ(report["findings"].size(), 0u);
        EXPECT_EQ(report["summary"]["findings"], 0);
        const KvdRun text = RunKvd({"check", file.Path()});
        EXPECT_EQ(text.status, 0);
        EXPECT_NE(text.out.find("summary: no findings"), std::string::npos) << text.out;
    }
}

// The host never sees a value the reader passes over, so it is no finding however it reads.
TEST(Check, ValuesTheReaderPassesOverAreNoFindings) {
    FileContent content;
    content.blocks = MixedBlocks();
    // Added before the steps are made, so that MadeStep gives each step a value for it. Added
    // afterwards, the records would not match the catalogue.
    content.blocks[0].components.push_back("unused");  // no pose field takes it
    for (std::size_t k = 0; k < 5; ++k) {
        content.steps.push_back(MadeStep(content.blocks, 0.125f * static_cast<float>(k), k));
    }
    // Component 7 is the one just added, and block 0 now has eight per member, so this is index 0
    // + 1 * 8 + 7 = 15. The infinity below goes into another block, so the rule is tried on more
    // than the extra component.
    content.steps[2].values[ValueIndex(content, 0, 1, 7)] = kNan;
    content.steps[3].values[ValueIndex(content, 1, 0, 1)] = std::numeric_limits<float>::infinity();
    const TempFile file(content);
    const KvdRun run = RunKvd({"check", file.Path(), "--json"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(Json(run)["summary"]["findings"], 0) << run.out;
}

TEST(Check, ExpectedAndFoundNameTheValues) {
    FileContent content = MixedFile();
    content.steps[2].stepNumber = 7;
    const TempFile file(content);
    const nlohmann::json report = Json(RunKvd({"check", file.Path(), "--json"}));
    // Exactly one finding also shows that one wrong number does not spread: the steps after it are
    // judged by their own position, not by the number before them. The assertion also guards the
    // indexing below.
    ASSERT_EQ(report["findings"].size(), 1u) << report.dump(1);
    EXPECT_EQ(report["findings"][0]["expected"], "step number 3");
    EXPECT_EQ(report["findings"][0]["found"], "step number 7");
}

TEST(Check, RepeatedTimeNamesTheStepTheHostShowsInstead) {
    FileContent content = MixedFile();
    content.steps[4].time = content.steps[1].time;
    // Takes just the values of the made step; its time of 0.0f is dropped, and step 4 keeps the
    // time copied from step 1.
    content.steps[4].values = MadeStep(content.blocks, 0.0f, 1).values;
    const TempFile file(content);
    const nlohmann::json report = Json(RunKvd({"check", file.Path(), "--json"}));
    bool named = false;
    for (const nlohmann::json& finding : report["findings"]) {
        // Selected by code rather than by position, because a time copied from an earlier step may
        // also bring findings about the order. With several repeats, the last one listed would
        // decide.
        if (finding["code"] == "TIME_REPEATED") {
            named = finding["found"].get<std::string>().find("the time of step 1") != std::string::npos;
        }
    }
    EXPECT_TRUE(named) << report.dump(1);
}

// A finding inside a step names the step, the host's simulation and the time, in text and in JSON.
TEST(Check, AFindingInAStepNamesStepSimulationAndTime) {
    struct Case {
        std::size_t step;
        float time;
        std::string named;  // how the text names the step
        nlohmann::json simulation;
    };
    // Simulations count from 0 at the step after the reference step, so step 3 is simulation 2,
    // and step 0 has none, which JSON shows as null. The times must fit between those of the
    // neighbouring steps, or a second finding would fail the size check below.
    const Case cases[] = {
        {0, 0.0f, "step 0 (the reference step, time 0)", nullptr},
        {3, 0.3f, "step 3 (simulation 2, time 0.3)", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        FileContent content = MixedFile();
        content.steps[c.step].time = c.time;
        content.steps[c.step].values[ValueIndex(content, 0, 0, 0)] = kNan;
        const TempFile file(content);
        const KvdRun text = RunKvd({"check", file.Path()});
        EXPECT_NE(text.out.find("    " + c.named + ", block 0"), std::string::npos) << text.out;
        const nlohmann::json report = Json(RunKvd({"check", file.Path(), "--json"}));
        ASSERT_EQ(report["findings"].size(), 1u) << report.dump(1);
        EXPECT_EQ(report["findings"][0]["step"], c.step);
        EXPECT_EQ(report["findings"][0]["simulation"], c.simulation);
        // Read back as a float because 0.3f is not the double 0.3; compared as doubles, the two
        // could differ.
        EXPECT_EQ(report["findings"][0]["time"].get<float>(), c.time);
    }
}

TEST(Check, EveryFindingIsCountedThoughOnlyTheFirstOfACodeAreListed) {
    FileContent content = MixedFile(Endian::Little, 30);
    for (kvdwriter::StepContent& step : content.steps) {
        // Index 0 is the first component of the first member of block 0, which gives one finding
        // in each of the 30 steps: 4 listed and 26 counted but not listed.
        step.values[0] = kNan;
    }
    const TempFile file(content);
    const nlohmann::json report = Json(RunKvd({"check", file.Path(), "--json", "--max-per-code", "4"}));
    EXPECT_EQ(report["summary"]["findings"], 30);
    EXPECT_EQ(report["summary"]["byCode"]["VALUE_NOT_FINITE"], 30);
    EXPECT_EQ(report["summary"]["listed"], 4);
    ASSERT_EQ(report["findings"].size(), 4u);
    // Listed by offset: the first four steps.
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(report["findings"][k]["offset"], ValueOffset(content, k, 0, 0, 0));
    }
    const KvdRun text = RunKvd({"check", file.Path(), "--max-per-code", "4"});
    EXPECT_NE(text.out.find("26 not listed"), std::string::npos) << text.out;
}

// Parts of the steps are checked on several threads and their findings joined in file order: the
// counts, the findings listed and the report's bytes are those of one thread, with few or all listed.
TEST(Check, AnyNumberOfThreadsReportsWhatOneDoes) {
    FileContent content = MixedFile(Endian::Big, 3000);
    // Steps 0, 7, 14 and so on to 2996, which is 429 steps; k % 2 alternates between the first two
    // members, so the offsets do not follow one fixed spacing.
    for (std::size_t k = 0; k < content.steps.size(); k += 7) {
        content.steps[k].values[ValueIndex(content, kRigid, k % 2, 1)] = kNan;
    }
    // Steps 5, 316 and so on to 2804, which is 10 steps. The scaled Euler parameter brings in a
    // second code, and the negated NaN lies in another block than those above, so no value is
    // planted twice.
    for (std::size_t k = 5; k < content.steps.size(); k += 311) {
        content.steps[k].values[ValueIndex(content, kRigid, 1, 3)] *= 1.5f;
        content.steps[k].values[ValueIndex(content, kMarkerForce, 0, 4)] = -kNan;
    }
    const TempFile file(content);
    for (const char* listed : {"3", "0"}) {
        SCOPED_TRACE(std::string("--max-per-code ") + listed);
        for (const bool json : {true, false}) {
            std::vector<std::string> arguments = {"check", file.Path(), "--max-per-code", listed};
            if (json) {
                arguments.emplace_back("--json");
            }
            std::vector<std::string> one = arguments;
            one.insert(one.end(), {"--threads", "1"});
            // The run with one thread is the reference; the other runs must match its output byte
            // for byte, which covers order as well as content.
            const KvdRun plain = RunKvd(one);
            EXPECT_EQ(plain.status, 1) << plain.err;
            for (const char* threads : {"2", "5", "16"}) {
                std::vector<std::string> many = arguments;
                many.insert(many.end(), {"--threads", threads});
                const KvdRun run = RunKvd(many);
                EXPECT_EQ(run.status, 1) << run.err;
                EXPECT_EQ(run.out, plain.out) << threads << " threads";
            }
        }
    }
    const nlohmann::json report = Json(RunKvd({"check", file.Path(), "--json", "--max-per-code", "0"}));
    EXPECT_EQ(report["summary"]["byCode"]["VALUE_NOT_FINITE"], 429 + 10);
}

TEST(Check, UnitToleranceDecidesHowFarIsFar) {
    FileContent content = MixedFile();
    // Index 3 is the first Euler parameter of the first member. Scaling one part of a unit
    // quadruple by 1.01 lengthens it by at most 1%, and its square by about 2%, so a tolerance of
    // 0.05 accepts it while the default does not.
    content.steps[1].values[3] *= 1.01f;
    const TempFile file(content);
    EXPECT_EQ(RunKvd({"check", file.Path()}).status, 1);
    EXPECT_EQ(RunKvd({"check", file.Path(), "--unit-tolerance", "0.05"}).status, 0);
}

TEST(Check, MissingFileExitsThreeAndUsageErrorsTwo) {
    const KvdRun missing = RunKvd({"check", kvdwriter::MissingPath(), "--json"});
    EXPECT_EQ(missing.status, 3);
    // With --json a file that cannot be opened still yields a report on standard output, with the
    // failure as its first finding.
    EXPECT_EQ(Json(missing)["findings"][0]["code"], "CANNOT_OPEN");
    EXPECT_EQ(RunKvd({"check"}).status, 2);
    // The file exists and is valid, so exit 2 in the runs below can come only from the arguments.
    const TempFile file(MixedFile());
    EXPECT_EQ(RunKvd({"check", file.Path(), "--no-such-option"}).status, 2);
    EXPECT_EQ(RunKvd({"check", file.Path(), "--unit-tolerance", "-1"}).status, 2);
}

TEST(Check, NoProgressLineWhenStandardErrorIsNoTerminal) {
    // 2500 steps give the command far more work than the default mixed file. The whole of standard
    // error is compared, so a stray warning would fail the test too.
    const TempFile file(MixedFile(Endian::Little, 2500));
    const KvdRun run = RunKvd({"check", file.Path()});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace examinetest
