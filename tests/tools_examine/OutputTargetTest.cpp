// Where kvd writes its output: an output that is an input is refused before anything is written, a
// file is replaced only once complete, other targets are written directly, and a failed write, a
// signal or a closed pipe harms no file and leaves no temporary file behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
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
using kvdfixture::NonRegularFiles;

// The commands that take --out, OUT standing for it and FILE for the input.
const std::vector<std::vector<std::string>> kWritingCommands = {
    {"export", "FILE", "--out", "OUT", "--threads", "4"},
    {"export", "FILE", "--body", "8", "--out", "OUT"},
    {"plot", "FILE", "--body", "8", "--format", "svg", "--out", "OUT"},
};

std::vector<std::string> With(const std::vector<std::string>& command, const std::string& file, const std::string& out) {
    std::vector<std::string> arguments = command;
    for (std::string& word : arguments) {
        word = word == "FILE" ? file : word == "OUT" ? out : word;
    }
    return arguments;
}

bool HasTemporaryFile(const NonRegularFiles& folder) {
    for (const std::string& name : folder.Names()) {
        if (name.find(".kvd-") != std::string::npos) {
            return true;
        }
    }
    return false;
}

fs::perms Permissions(const std::string& path) { return fs::status(path).permissions(); }

fs::perms NewFilePermissions() {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<fs::perms>(0666 & ~mask);
}

TEST(OutputTarget, AnOutputThatIsTheInputHoweverNamedIsRefusedAndTheInputKept) {
    const NonRegularFiles folder("same");
    const std::string input = folder.Path("result.Kvd");
    ASSERT_TRUE(kvdwriter::WriteFile(input, kvdwriter::Build(MixedFile(kvdwriter::Endian::Little, 6))));
    const std::string bytes = ReadFileText(input);
    const struct {
        const char* description;
        std::string out;
    } cases[] = {
        {"the same path", input},
        {"a symbolic link", folder.Link(input, "link.csv")},
        {"a hard link", folder.HardLink(input, "hard.csv")},
    };
    const std::vector<std::string> names = folder.Names();
    for (const auto& c : cases) {
        for (const std::vector<std::string>& command : kWritingCommands) {
            const KvdRun run = RunKvd(With(command, input, c.out));
            EXPECT_EQ(run.status, 2) << c.description << " " << command[0] << "\n" << run.err;
            EXPECT_NE(run.err.find("kvd " + command[0] + ": " + c.out + ": is the input"), std::string::npos)
                << c.description << "\n" << run.err;
            EXPECT_TRUE(ReadFileText(input) == bytes) << c.description << " " << command[0];
            EXPECT_EQ(folder.Names(), names) << c.description;
        }
    }
}

// Each target, the output it ends with (empty: none) and what kvd says when it refuses it.
struct TargetCase {
    const char* description;
    std::function<std::string(const NonRegularFiles& folder)> make;
    int status;
    const char* message;
    // Checks the written target after the run; written is what standard output would hold.
    std::function<void(const std::string& target, const std::string& written)> check;
};

void HoldsAndIsNew(const std::string& target, const std::string& written) {
    EXPECT_TRUE(ReadFileText(target) == written);
    EXPECT_EQ(Permissions(target), NewFilePermissions());
}

TEST(OutputTarget, EachKindOfTargetIsReplacedWrittenOrRefusedAsItIs) {
    const NonRegularFiles folder("targets");
    const std::string input = folder.Path("result.Kvd");
    ASSERT_TRUE(kvdwriter::WriteFile(input, kvdwriter::Build(MixedFile(kvdwriter::Endian::Little, 6))));
    int reader = -1;  // the read end of the FIFO that has one
    const TargetCase cases[] = {
        {"a new file", [](const NonRegularFiles& f) { return f.Path("new.out"); }, 0, "", HoldsAndIsNew},
        {"an existing file, with its permission bits",
         [](const NonRegularFiles& f) {
             const std::string path = f.Path("old.out");
             EXPECT_TRUE(kvdwriter::WriteFile(path, {'o', 'l', 'd'}));
             fs::permissions(path, static_cast<fs::perms>(0640));
             return path;
         },
         0, "",
         [](const std::string& target, const std::string& written) {
             EXPECT_TRUE(ReadFileText(target) == written);
             EXPECT_EQ(Permissions(target), static_cast<fs::perms>(0640));
         }},
        {"a symbolic link to a file, which stays a link to it",
         [](const NonRegularFiles& f) {
             EXPECT_TRUE(kvdwriter::WriteFile(f.Path("linked.out"), {'o', 'l', 'd'}));
             return f.Link("linked.out", "link.out");
         },
         0, "",
         [&folder](const std::string& target, const std::string& written) {
             EXPECT_TRUE(fs::is_symlink(target));
             EXPECT_TRUE(ReadFileText(folder.Path("linked.out")) == written);
         }},
        {"a symbolic link to nothing yet",
         [](const NonRegularFiles& f) { return f.Link("made.out", "dangling.out"); }, 0, "",
         [&folder](const std::string& target, const std::string& written) {
             EXPECT_TRUE(fs::is_symlink(target));
             HoldsAndIsNew(folder.Path("made.out"), written);
         }},
        {"/dev/null", [](const NonRegularFiles&) { return std::string("/dev/null"); }, 0, "", nullptr},
        {"a FIFO with a reader",
         [&reader](const NonRegularFiles& f) {
             const std::string path = f.Fifo("read.fifo");
             reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
             return path;
         },
         0, "",
         [&reader](const std::string&, const std::string& written) {
             std::string got(written.size() + 1, '\0');
             EXPECT_EQ(read(reader, got.data(), got.size()), static_cast<ssize_t>(written.size()));
             got.resize(written.size());
             EXPECT_TRUE(got == written);
             close(reader);
         }},
        {"a FIFO without a reader", [](const NonRegularFiles& f) { return f.Fifo("unread.fifo"); }, 2,
         ": has no reader", nullptr},
        {"/dev/full", [](const NonRegularFiles&) { return std::string("/dev/full"); }, 2,
         ": cannot be written: No space left on device", nullptr},
        {"a directory", [](const NonRegularFiles& f) { return f.Directory("folder.out"); }, 2, ": is a directory",
         nullptr},
        {"a file in a missing folder",
         [](const NonRegularFiles& f) { return f.Path("missing") + "/new.out"; }, 2,
         ": cannot be written: No such file or directory", nullptr},
    };
    // A FIFO's reader holds no more than the pipe's capacity: the small file's output fits.
    const std::string written = RunKvd({"export", input}).out;
    ASSERT_LT(written.size(), 65536u);
    for (const TargetCase& c : cases) {
        const std::string target = c.make(folder);
        const KvdRun run = RunKvd({"export", input, "--out", target});
        EXPECT_EQ(run.status, c.status) << c.description << "\n" << run.err;
        EXPECT_EQ(run.out, "") << c.description;
        if (c.status != 0) {
            EXPECT_EQ(run.err, "kvd export: " + target + c.message + "\n") << c.description;
        } else {
            EXPECT_EQ(run.err, "") << c.description;
        }
        if (c.check) {
            SCOPED_TRACE(c.description);
            c.check(target, written);
        }
        EXPECT_FALSE(HasTemporaryFile(folder)) << c.description;
    }
}

// Tells the files made in a folder as they are made, so a test can act on one at once.
class FolderWatch {
public:
    explicit FolderWatch(const std::string& folder) : watch(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        watching = watch >= 0 && inotify_add_watch(watch, folder.c_str(), IN_CREATE) >= 0;
    }
    ~FolderWatch() {
        if (watch >= 0) {
            close(watch);
        }
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    bool Watching() const { return watching; }
    // Waits up to a tenth of a second for files to be made; answers whether one of them has part in its name.
    bool Made(const std::string& part) {
        pollfd ready{watch, POLLIN, 0};
        if (poll(&ready, 1, 100) != 1) {
            return false;
        }
        alignas(inotify_event) char events[4096];
        const ssize_t got = read(watch, events, sizeof events);
        bool found = false;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            found = found || (event->len > 0 && std::string(event->name).find(part) != std::string::npos);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
        return found;
    }

private:
    int watch;
    bool watching = false;
};

// A signal sent while kvd writes the temporary file ends kvd by that signal, and leaves the folder as
// it was: the target absent, or an old target unchanged. Kvd is stopped the moment its temporary
// file is made and signalled while it still exists, so the signal always arrives mid-export. Where
// kvd, every time, renamed the file before this process could stop it (the machine is too busy to
// give it the moment), the test is skipped; kvd never making a temporary file fails it.
TEST(OutputTarget, ASignalMidExportLeavesTheTargetAsItWasAndNoTemporaryFile) {
    const NonRegularFiles folder("signal");
    const std::string input = folder.Path("result.Kvd");
    ASSERT_TRUE(kvdwriter::WriteFile(input, kvdwriter::Build(MixedFile(kvdwriter::Endian::Little, 20000))));
    std::vector<std::string> missed;
    for (const int number : {SIGINT, SIGTERM}) {
        for (const bool existing : {false, true}) {
            const std::string what =
                std::string(strsignal(number)) + (existing ? ", an existing target" : ", a new target");
            SCOPED_TRACE(what);
            const std::string target = folder.Path("out.csv");
            if (existing) {
                ASSERT_TRUE(kvdwriter::WriteFile(target, {'o', 'l', 'd'}));
            }
            const std::vector<std::string> names = folder.Names();
            bool made = false;
            bool caught = false;
            for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
                FolderWatch watch(folder.Path(""));
                ASSERT_TRUE(watch.Watching()) << "cannot watch the folder";
                const KvdRun run =
                    RunKvdWhile({"export", input, "--out", target, "--threads", "2"}, [&](pid_t child, int&) {
                        while (!Ended(child)) {
                            if (!watch.Made(".kvd-")) {
                                continue;
                            }
                            made = true;
                            kill(child, SIGSTOP);
                            siginfo_t info{};
                            waitid(P_PID, static_cast<id_t>(child), &info, WSTOPPED | WEXITED | WNOWAIT);
                            caught = info.si_code == CLD_STOPPED && HasTemporaryFile(folder);
                            if (caught) {
                                kill(child, number);
                            }
                            kill(child, SIGCONT);
                            break;
                        }
                    });
                if (!caught) {
                    fs::remove(target);
                    if (existing) {
                        ASSERT_TRUE(kvdwriter::WriteFile(target, {'o', 'l', 'd'}));
                    }
                    continue;
                }
                EXPECT_EQ(run.signal, number) << run.err;
                EXPECT_EQ(folder.Names(), names);
                if (existing) {
                    EXPECT_EQ(ReadFileText(target), "old");
                }
            }
            fs::remove(target);
            EXPECT_TRUE(made) << "kvd wrote no temporary file";
            if (made && !caught) {
                missed.push_back(what);
            }
        }
    }
    if (!missed.empty()) {
        GTEST_SKIP() << "kvd renamed its temporary file every time before it could be stopped: " << missed.front();
    }
}

// As filters end when the reader of their output goes: at once, without a message.
TEST(OutputTarget, AClosedPipeOnStandardOutputEndsKvdQuietly) {
    const kvdwriter::TempFile file(MixedFile(kvdwriter::Endian::Little, 20000));
    const std::vector<std::vector<std::string>> commands = {
        {"export", file.Path()},
        {"export", file.Path(), "--format", "json", "--threads", "1"},
        {"export", file.Path(), "--body", "12"},
        {"animate", file.Path()},
    };
    for (const std::vector<std::string>& command : commands) {
        const KvdRun run = RunKvdWhile(command, [](pid_t, int& output) {
            char first[100];
            EXPECT_GT(read(output, first, sizeof first), 0);
            close(output);
            output = -1;
        });
        EXPECT_EQ(run.status, 2) << command[0] << " " << command.size() << "\n" << run.err;
        EXPECT_EQ(run.err, "") << command[0] << " " << command.size();
    }
}

}  // namespace
}  // namespace examinetest
