// Paths that name something other than a regular file: refused at once, never opened for reading,
// in probe and full mode and through the open function; a symbolic link to a result still opens.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>

#include "entry/ReaderEntry.h"
#include "file/KvdFile.h"
#include "rxFileCacheClearer.h"
#include "rxResult.h"
#include "rxSubcase.h"
#include "tests/fixture/NonRegularFiles.h"
#include "tools/writer/KvdWriter.h"

namespace {

using kvd::FileKind;
using kvdwriter::FileContent;
using kvdwriter::TempFile;

// Runs paths of several file kinds through the probe, the KvdFile constructor in full mode and the
// open function, and compares what each reports. A refused path must leave no stream handle and no
// entry in the name list of the rxFileCacheClearer singleton. That list is shared by the tests in
// the process, so it is cleared before notices are checked. The small result built here has two
// steps and serves the tests that need a file that opens.
FileContent ResultFile() {
    FileContent content;
    content.blocks = {{-10000, "Body", {"x"}, {{"P1", 7}}}};
    content.steps = {{0.0f, {1.0f}}, {0.5f, {2.0f}}};
    return content;
}

struct Refusal {
    const char* what;
    std::string path;
    FileKind kind;
};

TEST(NonRegularFile, IsRefusedAtOnceInEveryModeAndNeverAnnounced) {
    const kvdfixture::NonRegularFiles files("entry");
    const std::string directory = files.Directory();
    // The expected kind is that of the link's target, so a link to a folder counts as a directory.
    // A dangling link has no target to classify and stays Unopened.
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
        // Clearing for each path ties the check at the end of the pass to this path alone.
        rxFileCacheClearer::GetInstance()->ClearFileNames();
        EXPECT_FALSE(kvd::ProbeResultFile(refusal.path.c_str()));
        {
            const kvd::KvdFile opened(refusal.path, false);
            EXPECT_FALSE(opened.valid);
            EXPECT_EQ(opened.stream.handle, nullptr);
            EXPECT_EQ(opened.stream.kind, refusal.kind);
            EXPECT_TRUE(opened.timeSteps.empty());
        }
        // The open function returns an object even for a refused path: subcase 0 exists and holds
        // no simulations. The caller must release it.
        rxResult* result = kvd::OpenResultFile(refusal.path.c_str(), nullptr);
        ASSERT_NE(result, nullptr);
        ASSERT_NE(result->GetSubcase(0), nullptr);
        EXPECT_EQ(result->GetSubcase(0)->GetNumSimulations(), 0);
        result->Release();
        EXPECT_TRUE(rxFileCacheClearer::GetInstance()->FileNames().empty());
    }
}

TEST(NonRegularFile, ALinkToAResultOpensAsTheResult) {
    const kvdfixture::NonRegularFiles files("entry");
    const TempFile target(ResultFile());
    const std::string link = files.Link(target.Path(), "link.Kvd");
    rxFileCacheClearer::GetInstance()->ClearFileNames();
    // The probe gives the first notice and the full opening below the second, hence two equal
    // names at the end.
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

TEST(NonRegularFile, AnOpenedResultIsNotInheritedByChildProcesses) {
    const TempFile file(ResultFile());
    const kvd::KvdFile opened(file.Path(), false);
    // Stops the test here on a null handle, because fileno needs an open stream.
    ASSERT_NE(opened.stream.handle, nullptr);
    EXPECT_NE(fcntl(fileno(opened.stream.handle), F_GETFD) & FD_CLOEXEC, 0);
}

}  // namespace
