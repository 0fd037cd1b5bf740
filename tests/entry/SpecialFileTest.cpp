// Paths that name something other than a regular file: refused at once, never opened for reading,
// in probe and full mode and through the open function; a symbolic link to a result still opens.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "entry/ReaderEntry.h"
#include "file/KvdFile.h"
#include "rxFileCacheClearer.h"
#include "rxResult.h"
#include "rxSubcase.h"
#include "tools/writer/KvdWriter.h"

namespace {

namespace fs = std::filesystem;
using kvd::FileKind;
using kvdwriter::FileContent;
using kvdwriter::TempFile;

// Creates a private folder with a FIFO, a socket, a directory and links in it, and runs these and
// two device paths through the probe, the full opening and the open function. The folder object
// must outlive the use of its paths, since its destructor deletes them. Notices are read from the
// shared rxFileCacheClearer singleton, which is cleared before each path. Two further tests check
// a link to a real result and the flags of an open descriptor.
FileContent ResultFile() {
    FileContent content;
    content.blocks = {{-10000, "Body", {"x"}, {{"P1", 7}}}};
    content.steps = {{0.0f, {1.0f}}, {0.5f, {2.0f}}};
    return content;
}

// A folder of special files, removed with everything in it.
class SpecialFiles {
public:
    // The process id keeps test processes running at the same time apart. A folder left under the
    // same name is removed first, because mkfifo and bind fail on a path that exists.
    SpecialFiles() : folder(fs::temp_directory_path() / ("kvd-special-" + std::to_string(getpid()))) {
        fs::remove_all(folder);
        fs::create_directory(folder);
    }
    ~SpecialFiles() { fs::remove_all(folder); }
    // A copy would delete the shared folder when it is destroyed, while the other object still
    // hands out paths in it.
    SpecialFiles(const SpecialFiles&) = delete;
    SpecialFiles& operator=(const SpecialFiles&) = delete;

    std::string Fifo() const {
        const std::string path = (folder / "pipe.Kvd").string();
        // Opening a FIFO for reading normally blocks until a writer appears, and there is none
        // here, so code that simply opened the path would hang the test.
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        return path;
    }
    std::string Socket() const {
        const std::string path = (folder / "socket.Kvd").string();
        // It is bind that creates the socket's entry in the file system, and the entry remains
        // after the descriptor is closed.
        const int descriptor = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than the array holds; the zeroed structure supplies the
        // terminator. A longer path would be cut short.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        close(descriptor);
        return path;
    }
    std::string Directory() const {
        const std::string path = (folder / "folder.Kvd").string();
        fs::create_directory(path);
        return path;
    }
    std::string Link(const std::string& target, const char* name) const {
        const std::string path = (folder / name).string();
        // A symbolic link can be made to a target that does not exist, which is how the dangling
        // case arises. On failure, such as a name already taken, this overload throws.
        fs::create_symlink(target, path);
        return path;
    }

private:
    fs::path folder;
};

struct Refusal {
    const char* what;
    std::string path;
    FileKind kind;
};

TEST(SpecialFile, IsRefusedAtOnceInEveryModeAndNeverAnnounced) {
    const SpecialFiles files;
    // Made once, as it serves both as a case of its own and as the target of a link.
    const std::string directory = files.Directory();
    // Links are expected to be followed before the kind is decided: the one to the folder reports
    // Directory, while the dangling one leads nowhere and reports Unopened. The device /dev/zero
    // has no end, so reading it to the end would not finish.
    const Refusal refusals[] = {
        {"FIFO without a writer", files.Fifo(), FileKind::Fifo},
        {"socket", files.Socket(), FileKind::Socket},
        {"directory", directory, FileKind::Directory},
        {"character device", "/dev/null", FileKind::CharacterDevice},
        {"endless character device", "/dev/zero", FileKind::CharacterDevice},
        {"link to a directory", files.Link(directory, "link-to-folder.Kvd"), FileKind::Directory},
        {"dangling link", files.Link("/nonexistent/none.Kvd", "dangling.Kvd"), FileKind::Unopened},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        rxFileCacheClearer::GetInstance()->ClearFileNames();
        EXPECT_FALSE(kvd::ProbeResultFile(refusal.path.c_str()));
        {
            // The scope closes this object before the open function is tried on the same path.
            const kvd::KvdFile opened(refusal.path, false);
            EXPECT_FALSE(opened.valid);
            EXPECT_EQ(opened.stream.handle, nullptr);
            EXPECT_EQ(opened.stream.kind, refusal.kind);
            EXPECT_TRUE(opened.timeSteps.empty());
        }
        rxResult* result = kvd::OpenResultFile(refusal.path.c_str(), nullptr);
        // The two ASSERT checks guard the dereferences after them; a refused path still yields a
        // result with an empty subcase 0.
        ASSERT_NE(result, nullptr);
        ASSERT_NE(result->GetSubcase(0), nullptr);
        EXPECT_EQ(result->GetSubcase(0)->GetNumSimulations(), 0);
        result->Release();
        EXPECT_TRUE(rxFileCacheClearer::GetInstance()->FileNames().empty());
    }
}

TEST(SpecialFile, ALinkToAResultOpensAsTheResult) {
    const SpecialFiles files;
    const TempFile target(ResultFile());
    const std::string link = files.Link(target.Path(), "link.Kvd");
    rxFileCacheClearer::GetInstance()->ClearFileNames();
    // Probe and full opening each announce the path, so the list compared at the end holds the
    // link twice.
    EXPECT_TRUE(kvd::ProbeResultFile(link.c_str()));
    {
        const kvd::KvdFile opened(link, false);
        EXPECT_TRUE(opened.valid);
        EXPECT_EQ(opened.stream.kind, FileKind::Regular);
        EXPECT_EQ(opened.timeSteps.size(), 2u);
    }
    // The host is told the path it gave, not the link's target.
    EXPECT_EQ(rxFileCacheClearer::GetInstance()->FileNames(), (std::vector<std::string>{link, link}));
}

TEST(SpecialFile, AnOpenedResultIsNotInheritedByChildProcesses) {
    const TempFile file(ResultFile());
    const kvd::KvdFile opened(file.Path(), false);
    ASSERT_NE(opened.stream.handle, nullptr);
    // With FD_CLOEXEC set the system closes the descriptor when a child process calls exec, so a
    // program started by the host does not keep the file open.
    EXPECT_NE(fcntl(fileno(opened.stream.handle), F_GETFD) & FD_CLOEXEC, 0);
}

}  // namespace
