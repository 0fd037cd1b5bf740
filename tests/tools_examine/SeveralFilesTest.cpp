// kvd info and kvd check on several files: a section each in the order given, one JSON array of the
// documents, and the highest exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/kvdrun/KvdRun.h"
#include "tests/tools_examine/ExamineFiles.h"
#include "tools/writer/KvdWriter.h"

namespace examinetest {

using namespace kvdrun;
namespace {

// Runs kvd info and kvd check on lists that mix a whole, a cut and a missing file. Each case runs
// once as text and once with --json added to the same words, and both runs must end with the same
// status. Sections in the text are found by searching forward, documents in the JSON by their
// index. A single file gets a bare object instead of an array.
std::size_t Count(const std::string& text, const std::string& word) {
    std::size_t count = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        ++count;
    }
    return count;
}

TEST(SeveralFiles, ASectionEachAnArrayOfDocumentsAndTheHighestStatus) {
    const kvdwriter::TempFile whole(MixedFile());
    kvdwriter::FileContent content = MixedFile();
    // The file ends ten bytes past the start of record 3, inside the data. The cases show that
    // info still accepts it with 0, while check answers 1.
    content.truncateAt = RecordOffset(content, 3) + 10;
    const kvdwriter::TempFile cut(content);
    const std::string missing = whole.Path() + ".missing";
    // The missing file stands between two readable ones, so the files after a failure must still
    // be handled. Its 3 outranks the cut file's 1 and the whole file's 0.
    const struct {
        const char* command;
        std::string section;  // how a file's section starts in text
        std::vector<std::string> files;
        int status;
    } cases[] = {
        {"info", "file         ", {whole.Path(), cut.Path()}, 0},
        {"info", "file         ", {cut.Path(), missing, whole.Path()}, 3},
        {"check", "kvd check ", {whole.Path(), cut.Path()}, 1},
        {"check", "kvd check ", {cut.Path(), missing, whole.Path()}, 3},
    };
    for (const auto& [command, section, files, status] : cases) {
        SCOPED_TRACE(std::string(command) + " on " + std::to_string(files.size()) + " files, status " +
                     std::to_string(status));
        std::vector<std::string> words{command};
        words.insert(words.end(), files.begin(), files.end());
        const KvdRun text = RunKvd(words);
        EXPECT_EQ(text.status, status);
        std::size_t at = 0;
        for (const std::string& file : files) {
            // In text, info has no section for a missing file, but check does. The JSON array has
            // a document for it under both commands.
            const bool listed = file != missing || std::string(command) == "check";
            if (!listed) {
                continue;
            }
            // Searching from the previous match leaves out a section that stands only earlier in
            // the output.
            const std::size_t next = text.out.find(section + file, at);
            EXPECT_NE(next, std::string::npos) << file << " not in order in\n" << text.out;
            // After a miss the position stays, so the remaining files are still looked for.
            at = next == std::string::npos ? at : next;
        }
        words.push_back("--json");
        const KvdRun json = RunKvd(words);
        EXPECT_EQ(json.status, status);
        const nlohmann::json documents = Json(json);
        ASSERT_TRUE(documents.is_array()) << json.out;
        ASSERT_EQ(documents.size(), files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(documents[i]["file"], files[i]);
        }
        EXPECT_EQ(Count(json.out, "\"file\":"), files.size());
    }
}

TEST(SeveralFiles, OneFileKeepsItsOwnDocument) {
    const kvdwriter::TempFile whole(MixedFile());
    for (const char* command : {"info", "check"}) {
        const KvdRun run = RunKvd({command, whole.Path(), "--json"});
        EXPECT_EQ(run.status, 0) << command;
        EXPECT_TRUE(Json(run).is_object()) << command;
    }
    const KvdRun missing = RunKvd({"info", whole.Path() + ".missing", "--json"});
    EXPECT_EQ(missing.status, 3);
    // Even a file that cannot be read yields a document, so a JSON reader has something to parse
    // beside the status.
    EXPECT_EQ(Json(missing)["valid"], false);
}

}  // namespace
}  // namespace examinetest
