// Every kvd command refuses a path that names no regular file at once, with exit status 3 and a
// message that says what the path is; a symbolic link to a result still reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixture/NonRegularFiles.h"
#include "tests/kvdrun/KvdRun.h"
#include "tests/tools_examine/ExamineFiles.h"
#include "tools/writer/KvdWriter.h"

namespace examinetest {

using namespace kvdrun;
namespace {

namespace fs = std::filesystem;

struct NonRegular {
    std::string path;
    std::string what;  // what kvd says the path is
};

std::vector<NonRegular> NonRegularPaths(const kvdfixture::NonRegularFiles& folder) {
    const std::string fifo = folder.Fifo();
    const std::string socketPath = folder.Socket();
    const std::string directory = folder.Directory();
    const std::string linkToFifo = folder.Link(fifo, "link-to-pipe.Kvd");
    return {{fifo, "is a FIFO"},
            {socketPath, "is a socket"},
            {directory, "is a directory"},
            {"/dev/null", "is a character device"},
            {linkToFifo, "is a FIFO"}};
}

// Each command with FILE standing for the path.
const std::vector<std::vector<std::string>> kCommands = {
    {"info", "FILE"},
    {"info", "FILE", "--json"},
    {"frame", "FILE", "--step", "0"},
    {"check", "FILE"},
    {"check", "FILE", "--json"},
    {"export", "FILE"},
    {"plot", "FILE", "--body", "1"},
    {"animate", "FILE"},
    {"animate", "FILE", "--json"},
};

std::vector<std::string> With(const std::vector<std::string>& command, const std::string& path) {
    std::vector<std::string> arguments = command;
    for (std::string& word : arguments) {
        word = word == "FILE" ? path : word;
    }
    return arguments;
}

// A FIFO without a writer would hang an open that waits, so a hang here shows as the test's timeout.
TEST(NonRegularFile, EveryCommandRefusesItWithExitThreeAndSaysWhatItIs) {
    const kvdfixture::NonRegularFiles folder("tool");
    for (const NonRegular& special : NonRegularPaths(folder)) {
        for (const std::vector<std::string>& command : kCommands) {
            const KvdRun run = RunKvd(With(command, special.path));
            const std::string line = "kvd " + command[0] + ": " + special.path + ": " + special.what + "\n";
            EXPECT_EQ(run.status, 3) << command[0] << " " << special.path << "\n" << run.err;
            EXPECT_NE(run.err.find(line), std::string::npos) << command[0] << " " << special.path << "\n" << run.err;
        }
    }
}

TEST(NonRegularFile, ALinkToAResultReadsAsTheResult) {
    const kvdfixture::NonRegularFiles folder("tool");
    const kvdwriter::TempFile file(MixedFile());
    const std::string link = folder.Path("link.Kvd");
    fs::create_symlink(file.Path(), link);
    for (const std::vector<std::string>& command : kCommands) {
        if (command[0] == "plot") {
            continue;  // the mixed file has no body 1
        }
        const KvdRun run = RunKvd(With(command, link));
        EXPECT_EQ(run.status, 0) << command[0] << "\n" << run.err;
    }
}

}  // namespace
}  // namespace examinetest
