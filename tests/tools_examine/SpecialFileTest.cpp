// Every kvd command refuses a path that names no regular file at once, with exit status 3 and a
// message that says what the path is; a symbolic link to a result still reads.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/kvdrun/KvdRun.h"
#include "tests/tools_examine/ExamineFiles.h"
#include "tools/writer/KvdWriter.h"

namespace examinetest {

using namespace kvdrun;
namespace {

namespace fs = std::filesystem;

// A folder of special files, removed with everything in it.
class SpecialFolder {
public:
    SpecialFolder() : folder(fs::temp_directory_path() / ("kvd-tool-special-" + std::to_string(getpid()))) {
        fs::remove_all(folder);
        fs::create_directory(folder);
    }
    ~SpecialFolder() { fs::remove_all(folder); }
    SpecialFolder(const SpecialFolder&) = delete;
    SpecialFolder& operator=(const SpecialFolder&) = delete;

    std::string Path(const char* name) const { return (folder / name).string(); }

private:
    fs::path folder;
};

struct Special {
    std::string path;
    std::string what;  // what kvd says the path is
};

std::vector<Special> SpecialPaths(const SpecialFolder& folder) {
    const std::string fifo = folder.Path("pipe.Kvd");
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = folder.Path("socket.Kvd");
    const int descriptor = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    close(descriptor);
    const std::string directory = folder.Path("folder.Kvd");
    fs::create_directory(directory);
    const std::string linkToFifo = folder.Path("link-to-pipe.Kvd");
    fs::create_symlink(fifo, linkToFifo);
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
TEST(SpecialFile, EveryCommandRefusesItWithExitThreeAndSaysWhatItIs) {
    const SpecialFolder folder;
    for (const Special& special : SpecialPaths(folder)) {
        for (const std::vector<std::string>& command : kCommands) {
            const KvdRun run = RunKvd(With(command, special.path));
            const std::string line = "kvd " + command[0] + ": " + special.path + ": " + special.what + "\n";
            EXPECT_EQ(run.status, 3) << command[0] << " " << special.path << "\n" << run.err;
            EXPECT_NE(run.err.find(line), std::string::npos) << command[0] << " " << special.path << "\n" << run.err;
        }
    }
}

TEST(SpecialFile, ALinkToAResultReadsAsTheResult) {
    const SpecialFolder folder;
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
