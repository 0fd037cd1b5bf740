// A file that changes while kvd reads it: the command stops with exit 3 and one line that says so, or
// writes the complete result of what it opened; it never crashes, and never writes values the file did
// not hold when it was opened.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/changeseam/ChangeSeam.h"
#include "tests/kvdrun/KvdRun.h"
#include "tests/tools_examine/ExamineFiles.h"
#include "tools/writer/KvdWriter.h"

namespace examinetest {

using namespace kvdrun;
namespace {

constexpr std::size_t kSteps = 20000;

std::vector<unsigned char> LongFile(float scale) {
    kvdwriter::FileContent content = MixedFile(kvdwriter::Endian::Little, 0);
    for (std::size_t k = 0; k < kSteps; ++k) {
        content.steps.push_back(MadeStep(content.blocks, scale * static_cast<float>(k), k));
    }
    return kvdwriter::Build(content);
}

enum class Change { Truncated, RewrittenInPlace, ReplacedByRename };

void Apply(Change change, const std::string& path, const std::vector<unsigned char>& other) {
    switch (change) {
        case Change::Truncated:
            std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
            break;
        case Change::RewrittenInPlace:
            kvdwriter::WriteFile(path, other);
            break;
        case Change::ReplacedByRename: {
            const std::string beside = path + ".new";
            kvdwriter::WriteFile(beside, other);
            std::filesystem::rename(beside, path);
            break;
        }
    }
}

// Bytes the process has read so far, as the system counts them; nothing where it does not tell.
std::optional<std::uint64_t> BytesReadBy(pid_t process) {
    std::ifstream io("/proc/" + std::to_string(process) + "/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return std::nullopt;
}

// Returns once kvd has read bytes bytes, or has ended. A change made before kvd opened the file would be
// seen whole or not at all, except by an open that came in the middle of it (a rewrite in place leaves
// the file empty for a moment), which no reader could tell from a file that never was a Kvd file.
void AwaitReading(pid_t child, std::uint64_t bytes) {
    constexpr timespec kPause{0, 100000};
    while (!Ended(child) && BytesReadBy(child).value_or(0) < bytes) {
        nanosleep(&kPause, nullptr);
    }
}

TEST(ChangedFile, StopsWithExitThreeOrGivesTheCompleteResult) {
    if (!BytesReadBy(getpid())) {
        GTEST_SKIP() << "the system does not tell how much a process has read";
    }
    const std::vector<unsigned char> original = LongFile(0.001f);
    const std::vector<unsigned char> other = LongFile(0.002f);
    const struct {
        const char* what;
        std::vector<std::string> arguments;  // FILE stands for the file
        Change change;
        bool afterOutput;  // the change comes once kvd wrote its first byte, or else once it read a quarter
    } cases[] = {
        {"export truncated", {"export", "FILE", "--threads", "4"}, Change::Truncated, true},
        {"export --format json rewritten", {"export", "FILE", "--format", "json", "--threads", "4"},
         Change::RewrittenInPlace, true},
        {"export replaced", {"export", "FILE", "--threads", "4"}, Change::ReplacedByRename, true},
        {"export --body truncated", {"export", "FILE", "--body", "7", "--threads", "4"}, Change::Truncated, true},
        {"check truncated", {"check", "FILE", "--threads", "4"}, Change::Truncated, false},
        {"check rewritten", {"check", "FILE", "--threads", "4"}, Change::RewrittenInPlace, false},
    };
    for (const auto& c : cases) {
        const kvdwriter::TempFile file(original);
        std::vector<std::string> arguments = c.arguments;
        for (std::string& word : arguments) {
            word = word == "FILE" ? file.Path() : word;
        }
        const KvdRun clean = RunKvd(arguments);
        ASSERT_EQ(clean.status, 0) << c.what << ": " << clean.err;
        // The change comes once kvd wrote the first bytes: its output then fills the pipe, so kvd waits in
        // the middle of its work until the change is made. A command that writes at the end is changed
        // under while it reads, or after it is done.
        std::string head;
        KvdRun run = RunKvdWhile(arguments, [&](pid_t child, int& output) {
            char byte = 0;
            if (c.afterOutput && read(output, &byte, 1) == 1) {
                head += byte;
            }
            if (!c.afterOutput) {
                AwaitReading(child, original.size() / 4);
            }
            Apply(c.change, file.Path(), other);
        });
        run.out = head + run.out;
        const std::string& command = c.arguments.front();
        if (run.status == 3) {
            EXPECT_EQ(run.err, "kvd " + command + ": " + file.Path() + ": changed while it was read\n") << c.what;
        } else {
            // Not stopped: the whole result of the file before or after the change, whichever was opened.
            const kvdwriter::TempFile changed(original);
            Apply(c.change, changed.Path(), other);
            arguments[1] = changed.Path();
            KvdRun after = RunKvd(arguments);
            // The documents name the file they read; the one read first is meant.
            for (std::size_t at = after.out.find(changed.Path()); at != std::string::npos;
                 at = after.out.find(changed.Path(), at)) {
                after.out.replace(at, changed.Path().size(), file.Path());
            }
            const bool before = run.status == clean.status && run.out == clean.out;
            const bool later = run.status == after.status && run.out == after.out;
            EXPECT_TRUE(before || later) << c.what << ": exit " << run.status << ", " << run.err;
        }
    }
}

// The same changes made at a chosen read through the change seam, preloaded into kvd, so every run is
// the same: right after the open, in the middle of the reads and before the last one. Each command
// stops with exit 3, the one line and what it wrote before (checked values only, so the beginning of
// the complete output); a file renamed over the path leaves the complete output of the file opened.
namespace seamed {

constexpr std::size_t kSteps = 900;  // a file small enough that the open takes one read

using changeseam::Change;

kvdwriter::FileContent Steps(float timeShift, std::size_t valueShift) {
    kvdwriter::FileContent content = MixedFile(kvdwriter::Endian::Little, 0);
    for (std::size_t k = 0; k < kSteps; ++k) {
        content.steps.push_back(MadeStep(content.blocks, 0.125f * static_cast<float>(k) + timeShift, k + valueShift));
    }
    return content;
}

// The file as it was before every run: written long ago, as result files are, so that any write since
// moves its modification time whatever the clock's resolution.
void Restore(const kvdwriter::TempFile& file, const std::vector<unsigned char>& bytes) {
    file.Rewrite(bytes);
    const timespec written[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.Path().c_str(), written, 0), 0);
}

std::vector<std::string> Words(const std::vector<std::string>& arguments, const std::string& path,
                               const std::string& copy) {
    std::vector<std::string> words = arguments;
    for (std::string& word : words) {
        word = word == "FILE" ? path : word == "COPY" ? copy : word;
    }
    return words;
}

KvdRun RunChanging(const std::vector<std::string>& words, const changeseam::Plan& plan) {
    return RunKvdPreloaded(words, KVD_CHANGE_SEAM, changeseam::Environment(plan));
}

struct Moment {
    const char* what;
    std::uint64_t at;
};

TEST(ChangedFile, AtAChosenReadEveryCommandStopsOrGivesTheFileAsOpened) {
    const std::vector<unsigned char> original = kvdwriter::Build(Steps(0.0f, 0));
    const kvdwriter::TempFile sameTimes(kvdwriter::Build(Steps(0.0f, 3)));      // other values at the same times
    const kvdwriter::TempFile otherTimes(kvdwriter::Build(Steps(0.0625f, 3)));  // and at other times
    const kvdwriter::TempFile file(original);
    const kvdwriter::TempFile copy(original);
    const kvdwriter::TempFile log(std::vector<unsigned char>{}, ".log");
    const struct {
        const char* what;
        Change change;
        const kvdwriter::TempFile* source;
    } changes[] = {
        {"truncated", Change::Truncate, nullptr},
        {"rewritten in place", Change::Rewrite, &sameTimes},
        {"rewritten in place, its modification time given back", Change::RewriteKeepingTime, &otherTimes},
        {"replaced", Change::Replace, &sameTimes},
        {"failing a read", Change::FailRead, nullptr},
    };
    const std::vector<std::vector<std::string>> commands = {
        {"plot", "FILE", "--body", "7", "--body", "12"},
        {"animate", "FILE"},
        {"animate", "FILE", "--json"},
        {"diff", "FILE", "COPY"},
        {"frame", "FILE", "--step", "600"},
        {"frame", "FILE", "--time", "100", "--body", "12"},
        {"export", "FILE", "--threads", "4"},
        {"export", "FILE", "--body", "12", "--json"},
        {"export", "FILE", "--forces", "--threads", "4"},
        {"export", "FILE", "--absolute", "--threads", "4"},
        {"export", "FILE", "--block", "Sensors", "--json"},
        {"check", "FILE", "--threads", "4"},
        {"info", "FILE", "--steps"},
    };
    for (const std::vector<std::string>& arguments : commands) {
        std::string name;
        for (const std::string& word : arguments) {
            name += (name.empty() ? "" : " ") + word;
        }
        const std::vector<std::string> words = Words(arguments, file.Path(), copy.Path());
        // The reads of a run without a change, and what it writes.
        Restore(file, original);
        log.Rewrite({});
        const KvdRun clean = RunChanging(words, {file.Path(), 0, Change::Truncate, 0, "", log.Path()});
        ASSERT_EQ(clean.status, 0) << name << ": " << clean.err;
        const std::vector<changeseam::LoggedRead> reads = changeseam::ReadLog(log.Path());
        // The opens read the file from its start, each with one read; what comes after reads steps.
        std::uint64_t opens = 0;
        for (std::uint64_t k = 0; k < reads.size(); ++k) {
            opens = reads[k].offset == 0 ? k + 1 : opens;
        }
        ASSERT_GE(opens, 1u) << name;
        if (arguments.front() == "info") {
            // Nothing read after the open: no change can reach what info writes.
            EXPECT_EQ(opens, reads.size()) << name;
            continue;
        }
        ASSERT_GT(reads.size(), opens + 1) << name;
        const Moment moments[] = {
            {"between the open and the first read", opens + 1},
            {"in the middle of the reads", (opens + 1 + reads.size()) / 2},
            {"before the last read", reads.size()},
        };
        for (const auto& change : changes) {
            if (change.change == Change::FailRead && arguments.front() == "animate") {
                continue;  // the host's failed reads are the plug-in's, which gives the host 0.0 as it is promised
            }
            for (const Moment& moment : moments) {
                Restore(file, original);
                log.Rewrite({});
                const changeseam::Plan plan{file.Path(), moment.at, change.change, original.size() / 2,
                                            change.source != nullptr ? change.source->Path() : "", log.Path()};
                const KvdRun run = RunChanging(words, plan);
                const std::string where = name + ", " + change.what + " " + moment.what + " (read " +
                                          std::to_string(moment.at) + " of " + std::to_string(reads.size()) + ")";
                ASSERT_GE(changeseam::ReadLog(log.Path()).size(), moment.at) << where << ": the seam made no change";
                if (change.change == Change::Replace) {
                    EXPECT_EQ(run.status, clean.status) << where << ": " << run.err;
                    EXPECT_EQ(run.err, clean.err) << where;
                    EXPECT_TRUE(run.out == clean.out) << where << ": not the complete output of the file opened";
                    continue;
                }
                EXPECT_EQ(run.status, 3) << where;
                const std::string reason =
                    change.change == Change::FailRead ? std::strerror(EIO) : "changed while it was read";
                EXPECT_EQ(run.err, "kvd " + arguments.front() + ": " + file.Path() + ": " + reason + "\n") << where;
                EXPECT_TRUE(clean.out.compare(0, run.out.size(), run.out) == 0)
                    << where << ": wrote what the complete output does not hold";
            }
        }
    }
}

// kvd animate opens the file itself, then the plug-in opens the path again: a file changed or renamed
// over the path in between is not the one kvd checks the host's reads against, and stops the walk.
TEST(ChangedFile, AnimateStopsWhenThePlugInOpenedAnotherFile) {
    const std::vector<unsigned char> original = kvdwriter::Build(Steps(0.0f, 0));
    const kvdwriter::TempFile other(kvdwriter::Build(Steps(0.0f, 3)));
    const kvdwriter::TempFile file(original);
    const kvdwriter::TempFile log(std::vector<unsigned char>{}, ".log");
    const kvdwriter::FileContent content = Steps(0.0f, 0);
    const std::uint64_t catalogueEnd = CatalogueEnd(content);
    const struct {
        const char* what;
        Change change;
        std::uint64_t size;
    } changes[] = {
        {"cut inside the steps", Change::Truncate, original.size() / 3},
        {"cut to the end of its catalogue, where the plug-in finds no step", Change::Truncate, catalogueEnd + 2},
        {"cut inside its catalogue, which the plug-in refuses", Change::Truncate, catalogueEnd / 2},
        {"rewritten", Change::Rewrite, 0},
        {"replaced", Change::Replace, 0},
    };
    for (const auto& change : changes) {
        // kvd's own open reads the file first, then the plug-in's probe and its open do.
        for (const std::uint64_t at : {2u, 3u}) {
            Restore(file, original);
            log.Rewrite({});
            const std::string where = std::string(change.what) + " at read " + std::to_string(at);
            const KvdRun run = RunChanging(
                {"animate", file.Path()}, {file.Path(), at, change.change, change.size, other.Path(), log.Path()});
            const std::vector<changeseam::LoggedRead> reads = changeseam::ReadLog(log.Path());
            ASSERT_GE(reads.size(), at) << where;
            EXPECT_EQ(reads[at - 1].offset, 0u) << where << " is not one of the opens";
            EXPECT_EQ(run.status, 3) << where;
            EXPECT_EQ(run.err, "kvd animate: " + file.Path() + ": changed while it was read\n") << where;
        }
    }
}

}  // namespace seamed
}  // namespace
}  // namespace examinetest
