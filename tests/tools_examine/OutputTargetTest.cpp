// Where kvd writes its output: an output that is an input, standard output included, is refused before
// anything is written, a file is replaced only once complete, other targets are written directly, and a
// failed write, a signal or a closed pipe harms no file and leaves no temporary file behind; one that a
// kvd killed outright left is removed by the next kvd writing that target.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/fixture/NonRegularFiles.h"
#include "tests/kvdrun/KvdRun.h"
#include "tests/tools_examine/ExamineFiles.h"
#include "tests/tools_examine/TargetChecks.h"
#include "tools/writer/KvdWriter.h"

namespace examinetest {

using namespace kvdrun;
namespace {

namespace fs = std::filesystem;
using kvdfixture::NonRegularFiles;

// The commands that take --out, OUT standing for it and FILE for the input.
const std::vector<std::vector<std::string>> kWritingCommands = {
    {"export", "FILE", "--format", "csv", "--out", "OUT", "--threads", "4"},
    {"export", "FILE", "--body", "8", "--format", "csv", "--out", "OUT"},
#ifdef KVD_EXPORT_NETCDF
    {"export", "FILE", "--format", "netcdf", "--out", "OUT"},
#endif
    {"plot", "FILE", "--body", "8", "--format", "svg", "--out", "OUT"},
};

// fs::status follows symbolic links, so for a link these are the bits of the file it leads to.
fs::perms Permissions(const std::string& path) { return fs::status(path).permissions(); }

// The umask can only be read by setting it, so it is set to 0 and put back at once. The mask
// belongs to the whole process: a file created between the two calls would get the wrong bits.
// With a mask of 022 the result is 0666 & ~022 = 0644.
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
                << c.description << "\n"
                << run.err;
            EXPECT_TRUE(ReadFileText(input) == bytes) << c.description << " " << command[0];
            EXPECT_EQ(folder.Names(), names) << c.description;
        }
    }
}

// Standard output on one of the inputs, appended (">> input") or opened for both ("1<> input"), is
// refused by every command that writes there, before it writes anything: the input keeps its bytes.
TEST(OutputTarget, StandardOutputOnAnInputIsRefusedByEveryCommand) {
    const NonRegularFiles folder("stdout");
    const std::string input = folder.Path("result.Kvd");
    const std::string other = folder.Path("other.Kvd");
    ASSERT_TRUE(kvdwriter::WriteFile(input, kvdwriter::Build(MixedFile(kvdwriter::Endian::Little, 6))));
    ASSERT_TRUE(kvdwriter::WriteFile(other, kvdwriter::Build(MixedFile(kvdwriter::Endian::Big, 6))));
    const std::string bytes = ReadFileText(input);
    // FILE is the input standard output is on, OTHER a second input.
    const std::vector<std::vector<std::string>> commands = {
        {"info", "FILE"},
        {"info", "OTHER", "FILE", "--json"},
        {"check", "FILE"},
        {"check", "OTHER", "FILE"},
        {"frame", "FILE", "--step", "1"},
        {"frame", "FILE", "--step", "1", "--json"},
        {"animate", "FILE"},
        {"animate", "FILE", "--json"},
        {"diff", "FILE", "OTHER"},
        {"diff", "OTHER", "FILE", "--json"},
        {"export", "FILE"},
        {"plot", "FILE", "--body", "8", "--format", "svg"},
    };
    for (const int flags : {O_WRONLY | O_APPEND, O_RDWR}) {
        for (std::vector<std::string> arguments : commands) {
            const std::string command = arguments[0];
            for (std::string& word : arguments) {
                word = word == "FILE" ? input : word == "OTHER" ? other : word;
            }
            const KvdRun run = RunKvdOnto(arguments, input, flags);
            const std::string shown = testing::PrintToString(arguments) + (flags == O_RDWR ? " 1<>" : " >>");
            EXPECT_EQ(run.status, 2) << shown << "\n" << run.err;
            EXPECT_EQ(run.err, "kvd " + command + ": standard output: is " + input +
                                   ", the input; kvd never writes over what it reads\n")
                << shown;
            EXPECT_TRUE(ReadFileText(input) == bytes) << shown;
        }
    }
    // Standard output on another file is written as ever.
    const std::string written = folder.Path("written.txt");
    ASSERT_TRUE(kvdwriter::WriteFile(written, {}));
    EXPECT_EQ(RunKvdOnto({"check", input}, written, O_WRONLY | O_APPEND).status, 0);
    EXPECT_EQ(ReadFileText(written), RunKvd({"check", input}).out);
}

// Each target, the output it ends with (empty: none) and what kvd says when it refuses it.
struct TargetCase {
    const char* description;
    // Prepares the target in the folder and returns the path to pass to --out. The test calls it
    // just before the run that uses it.
    std::function<std::string(const NonRegularFiles& folder)> make;
    int status;
    // The text that follows the target's path in the error line, starting with its colon. It is
    // compared only when status is not 0.
    const char* message;
    // Checks the written target after the run; written is what standard output would hold.
    std::function<void(const std::string& target, const std::string& written)> check;
};

// Shared by the targets that did not exist before the run: the plain new file and the file a
// dangling link leads to.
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
        {"a new file", [](const NonRegularFiles& f) { return f.Path("new.csv"); }, 0, "", HoldsAndIsNew},
        {"an existing file, with its permission bits",
         [](const NonRegularFiles& f) {
             const std::string path = f.Path("old.csv");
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
             EXPECT_TRUE(kvdwriter::WriteFile(f.Path("linked.csv"), {'o', 'l', 'd'}));
             return f.Link("linked.csv", "link.csv");
         },
         0, "",
         [&folder](const std::string& target, const std::string& written) {
             EXPECT_TRUE(fs::is_symlink(target));
             EXPECT_TRUE(ReadFileText(folder.Path("linked.csv")) == written);
         }},
        {"a symbolic link to nothing yet", [](const NonRegularFiles& f) { return f.Link("made.csv", "dangling.csv"); },
         0, "",
         [&folder](const std::string& target, const std::string& written) {
             EXPECT_TRUE(fs::is_symlink(target));
             HoldsAndIsNew(folder.Path("made.csv"), written);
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
        {"a directory", [](const NonRegularFiles& f) { return f.Directory("folder.csv"); }, 2, ": is a directory",
         nullptr},
        {"a file in a missing folder", [](const NonRegularFiles& f) { return f.Path("missing") + "/new.csv"; }, 2,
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

// How SignalMidExport went: the signal arrived mid-export; kvd made no temporary file at all; or kvd, every
// time, renamed its file before this process could stop it (the machine too busy to give it the moment).
enum class Midway { Caught, NeverMade, AlwaysFinished };

// Runs kvd export of input to target and sends it the signal while its temporary file exists: kvd is
// stopped the moment the file is made (told by the folder's watch) and signalled while it still exists,
// so the signal always arrives mid-export. An export that finished first is tried again after reset.
Midway SignalMidExport(const NonRegularFiles& folder, const std::string& input, const std::string& target, int number,
                       KvdRun& run, const std::function<void()>& reset) {
    bool made = false;
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (attempt > 0) {
            reset();
        }
        FolderWatch watch(folder.Path(""));
        if (!watch.Watching()) {
            ADD_FAILURE() << "cannot watch the folder";
            return Midway::NeverMade;
        }
        bool caught = false;
        run = RunKvdWhile({"export", input, "--out", target, "--threads", "2"}, [&](pid_t child, int&) {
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
        if (caught) {
            return Midway::Caught;
        }
    }
    return made ? Midway::AlwaysFinished : Midway::NeverMade;
}

// Skips where the machine never gave the moment, fails where kvd made no temporary file.
#define ASSERT_CAUGHT_MIDWAY(midway)                                                            \
    do {                                                                                        \
        const Midway result = (midway);                                                         \
        if (result == Midway::AlwaysFinished) {                                                 \
            GTEST_SKIP() << "kvd always renamed its temporary file before it could be stopped"; \
        }                                                                                       \
        ASSERT_EQ(result, Midway::Caught) << "kvd made no temporary file";                      \
    } while (false)

// A signal sent while kvd writes the temporary file ends kvd by that signal, and leaves the folder as
// it was: the target absent, or an old target unchanged.
TEST(OutputTarget, ASignalMidExportLeavesTheTargetAsItWasAndNoTemporaryFile) {
    const NonRegularFiles folder("signal");
    const std::string input = folder.Path("result.Kvd");
    ASSERT_TRUE(kvdwriter::WriteFile(input, kvdwriter::Build(MixedFile(kvdwriter::Endian::Little, 20000))));
    // CSV written by kvd, and netCDF written by libnetcdf through the temporary file's path.
    std::vector<std::pair<int, const char*>> runs = {{SIGINT, "out.csv"}, {SIGTERM, "out.csv"}};
#ifdef KVD_EXPORT_NETCDF
    runs.insert(runs.end(), {{SIGINT, "out.nc"}, {SIGTERM, "out.nc"}});
#endif
    for (const auto& [number, name] : runs) {
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(std::string(strsignal(number)) + ", " + name +
                         (existing ? ", an existing target" : ", a new target"));
            const std::string target = folder.Path(name);
            if (existing) {
                ASSERT_TRUE(kvdwriter::WriteFile(target, {'o', 'l', 'd'}));
            }
            const std::vector<std::string> names = folder.Names();
            KvdRun run;
            ASSERT_CAUGHT_MIDWAY(SignalMidExport(folder, input, target, number, run, [&] {
                fs::remove(target);
                if (existing) {
                    ASSERT_TRUE(kvdwriter::WriteFile(target, {'o', 'l', 'd'}));
                }
            }));
            EXPECT_EQ(run.signal, number) << run.err;
            EXPECT_EQ(folder.Names(), names);
            if (existing) {
                EXPECT_EQ(ReadFileText(target), "old");
            }
            fs::remove(target);
        }
    }
}

// SIGKILL leaves kvd no moment to remove its temporary file: it stays, named with kvd's process id, until
// the next kvd writing the same target removes it.
TEST(OutputTarget, TheTemporaryFileOfAKilledKvdIsRemovedByTheNextWriterOfTheTarget) {
    const NonRegularFiles folder("killed");
    const std::string input = folder.Path("result.Kvd");
    ASSERT_TRUE(kvdwriter::WriteFile(input, kvdwriter::Build(MixedFile(kvdwriter::Endian::Little, 20000))));
    const std::string target = folder.Path("out.csv");
    KvdRun run;
    ASSERT_CAUGHT_MIDWAY(SignalMidExport(folder, input, target, SIGKILL, run, [&] { fs::remove(target); }));
    EXPECT_EQ(run.signal, SIGKILL);
    const std::vector<std::string> left = folder.Names();
    ASSERT_EQ(left.size(), 2u) << testing::PrintToString(left);
    // ".out.csv.kvd-PID-XXXXXX", sorted before result.Kvd.
    const std::string prefix = ".out.csv.kvd-";
    ASSERT_EQ(left[0].rfind(prefix, 0), 0u) << left[0];
    EXPECT_GT(std::atoi(left[0].c_str() + prefix.size()), 0) << left[0];
    EXPECT_EQ(left[0].size() - left[0].rfind('-'), 7u) << left[0];
    const KvdRun next = RunKvd({"export", input, "--out", target, "--threads", "2"});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"out.csv", "result.Kvd"}));
    EXPECT_TRUE(ReadFileText(target) == RunKvd({"export", input}).out);
}

// The id of a process that has ended and been collected.
pid_t EndedProcess() {
    pid_t child = 0;
    char program[] = "/bin/true";
    char* const argv[] = {program, nullptr};
    EXPECT_EQ(posix_spawn(&child, program, nullptr, nullptr, argv, nullptr), 0);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    return child;
}

// kvd removes a temporary file beside its target only when it is certainly one that a kvd no longer
// running left for that target: its own pattern and target, a regular file of the user, the id of no
// running process (or of one started after the file was last written, the id since taken again), and no
// writer's lock on it. Times are set far in the past where a file is to be known as older than any process.
TEST(OutputTarget, StaleTemporaryFilesOfTheTargetAreRemovedAndNoOthers) {
    const NonRegularFiles folder("stale");
    const std::string input = folder.Path("result.Kvd");
    ASSERT_TRUE(kvdwriter::WriteFile(input, kvdwriter::Build(MixedFile(kvdwriter::Endian::Little, 4))));
    const std::string ended = std::to_string(EndedProcess());
    const std::string running = std::to_string(getpid());  // this test, started before its files were made
    const std::string prefix = ".out.csv.kvd-";
    struct Stale {
        std::string name;
        bool removed;
        bool old = true;  // last written long before any process now running started
    };
    std::vector<Stale> files = {
        {prefix + ended + "-aB3xYz", true},
        {prefix + running + "-bbbbbb", false, false},
        {prefix + running + "-cccccc", true},            // older than this process: its id was taken again
        {".out.csv.kvd-dddddd", false},                  // the pattern without a process id
        {".other.csv.kvd-" + ended + "-eeeeee", false},  // another target's
        {prefix + ended + "-ff", false},                 // not mkostemp's six characters
        {prefix + ended + "-gggggg.bak", false},
        {prefix + "0" + ended + "-hhhhhh", false},  // not a process id as kvd writes one
    };
    for (const Stale& file : files) {
        const std::string path = folder.Path(file.name.c_str());
        ASSERT_TRUE(kvdwriter::WriteFile(path, {'o', 'l', 'd'}));
        if (file.old) {
            const timespec times[2] = {{946684800, 0}, {946684800, 0}};  // 2000-01-01
            ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        }
    }
    // One still being written, as its writer's lock tells, whatever its name says.
    const std::string lockedName = prefix + ended + "-iiiiii";
    const std::string locked = folder.Path(lockedName.c_str());
    ASSERT_TRUE(kvdwriter::WriteFile(locked, {'o', 'l', 'd'}));
    const int lockedDescriptor = open(locked.c_str(), O_RDWR | O_CLOEXEC);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(lockedDescriptor, F_OFD_SETLK, &lock), 0);
    files.push_back({lockedName, false});
    // Not regular files: a folder and a symbolic link to a file.
    const std::string folderName = prefix + ended + "-jjjjjj";
    folder.Directory(folderName.c_str());
    files.push_back({folderName, false});
    const std::string linkName = prefix + ended + "-kkkkkk";
    folder.Link(input, linkName.c_str());
    files.push_back({linkName, false});
    // Another user's, where this test may give a file away.
    if (geteuid() == 0) {
        const std::string name = prefix + ended + "-llllll";
        const std::string path = folder.Path(name.c_str());
        ASSERT_TRUE(kvdwriter::WriteFile(path, {'o', 'l', 'd'}));
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        files.push_back({name, false});
    }

    const KvdRun run = RunKvd({"export", input, "--out", folder.Path("out.csv")});
    EXPECT_EQ(run.status, 0) << run.err;
    close(lockedDescriptor);
    std::vector<std::string> kept = {"out.csv", "result.Kvd"};
    for (const Stale& file : files) {
        if (!file.removed) {
            kept.push_back(file.name);
        }
    }
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(folder.Names(), kept);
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
            // This read waits for kvd's first bytes, so the pipe closes after output has begun.
            // The 20000 steps keep kvd writing beyond that point.
            EXPECT_GT(read(output, first, sizeof first), 0);
            close(output);
            // Passed back through the reference, so the caller does not go on using a closed
            // descriptor.
            output = -1;
        });
        // The same status as a failed write to a named target, but with nothing on standard error.
        EXPECT_EQ(run.status, 2) << command[0] << " " << command.size() << "\n" << run.err;
        EXPECT_EQ(run.err, "") << command[0] << " " << command.size();
    }
}

}  // namespace
}  // namespace examinetest
