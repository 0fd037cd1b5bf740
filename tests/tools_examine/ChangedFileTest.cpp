// A file that changes while kvd reads it on several threads: the command stops with exit 3 and one
// line that says so, or writes the complete result of what it opened; it never crashes.
#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace examinetest
