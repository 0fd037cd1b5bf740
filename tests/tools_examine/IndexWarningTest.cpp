// A file whose index ends before the steps its header announces: every command that reads the steps
// says so in one line on standard error, and keeps its exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/kvdrun/KvdRun.h"
#include "tests/tools_examine/ExamineFiles.h"
#include "tools/writer/KvdWriter.h"

namespace examinetest {

using namespace kvdrun;
namespace {

struct ShortIndex {
    const char* fault;
    kvdwriter::FileContent content;
    std::string what;  // the warning's account of where the index stopped
    int diffStatus;    // against the whole file: 1 when steps are missing from the short one
};

std::vector<ShortIndex> ShortIndexes() {
    kvdwriter::FileContent cut = MixedFile();
    cut.truncateAt = RecordOffset(cut, 3) + 10;
    kvdwriter::FileContent fewer = MixedFile();
    fewer.stepCount = 8;
    kvdwriter::FileContent misnumbered = MixedFile();
    misnumbered.steps[3].stepNumber = 9;
    const auto at = [](const kvdwriter::FileContent& content, std::size_t k, std::uint64_t back = 0) {
        const std::uint64_t offset = RecordOffset(content, k) - back;
        char text[48];
        std::snprintf(text, sizeof text, "0x%08llx (%llu)", static_cast<unsigned long long>(offset),
                      static_cast<unsigned long long>(offset));
        return std::string(text);
    };
    // The finding kvd check lists, and where.
    return {
        {"cut inside record 3", cut,
         "warning: the file ends inside record 3: the index stops there, with 3 of the 5 announced steps "
         "(RECORD_TRUNCATED at " + at(cut, 3) + "); see kvd check",
         1},
        {"ends after 5 of 8 steps", fewer,
         "warning: the file ends after 5 of the 8 announced steps (STEPS_MISSING at " + at(fewer, 5) +
             "); see kvd check",
         0},
        {"record 3 misnumbered", misnumbered,
         "warning: record 3 (from offset " + std::to_string(RecordOffset(misnumbered, 3)) +
             ") carries another step number: the index stops there, with 3 of the 5 announced steps "
             "(STEP_NUMBER_WRONG at " + at(misnumbered, 4, 4) + "); see kvd check",
         1},
    };
}

// Each reading command with FILE standing for the file, and the status it gives on a short file.
const std::vector<std::vector<std::string>> kCommands = {
    {"export", "FILE"}, {"plot", "FILE", "--body", "7"}, {"animate", "FILE"}, {"info", "FILE"},
    {"diff", "WHOLE", "FILE"},
};

std::vector<std::string> Arguments(std::vector<std::string> words, const std::string& file, const std::string& whole) {
    for (std::string& word : words) {
        word = word == "FILE" ? file : word == "WHOLE" ? whole : word;
    }
    return words;
}

TEST(IndexWarning, OneLinePerShortFileAndTheStatusUnchanged) {
    const kvdwriter::TempFile whole(MixedFile());
    for (const ShortIndex& fault : ShortIndexes()) {
        const kvdwriter::TempFile file(fault.content);
        for (const std::vector<std::string>& command : kCommands) {
            const KvdRun run = RunKvd(Arguments(command, file.Path(), whole.Path()));
            EXPECT_EQ(run.status, command[0] == "diff" ? fault.diffStatus : 0) << fault.fault << ": " << command[0] << "\n" << run.err;
            EXPECT_EQ(run.err, "kvd " + command[0] + ": " + file.Path() + ": " + fault.what + "\n")
                << fault.fault << ": " << command[0];
        }
    }
}

TEST(IndexWarning, NoneForAFileThatHoldsEveryStep) {
    const kvdwriter::TempFile whole(MixedFile());
    for (const std::vector<std::string>& command : kCommands) {
        const KvdRun run = RunKvd(Arguments(command, whole.Path(), whole.Path()));
        EXPECT_EQ(run.status, 0) << command[0];
        EXPECT_EQ(run.err, "") << command[0];
    }
}

}  // namespace
}  // namespace examinetest
