// A file changed at a chosen read: the seam of the tests of a file that changes under a reader. It
// replaces pread for the whole process it is in, so every read of one file (known by its device and
// inode, through any descriptor, the plug-in's included) is counted, and the read numbered `at` first
// changes the file and then reads (or fails, for FailRead). Linked into a test program it is armed with Arm; preloaded into
// another program (LD_PRELOAD) it is armed at load from the environment variables Environment names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace changeseam {

enum class Change : std::uint8_t {
    Truncate,            // cut to size bytes
    Rewrite,             // written over in place with the bytes of source, as a program writing the file anew
    RewriteKeepingTime,  // the same, then given back the modification time it had, as a copy that keeps times
    Replace,             // source's bytes written beside it and renamed over it
    FailRead,            // nothing changed: the read fails with EIO, as on a disk error
};

struct Plan {
    std::string path;
    std::uint64_t at = 0;  // the read, counted from 1, the change comes before; 0: reads are counted only
    Change change = Change::Truncate;
    std::uint64_t size = 0;
    std::string source;
    std::string log;  // when not empty, the file that receives a line "OFFSET SIZE" per read of the file
};

// In this process: counts the reads of plan.path from now on, and makes the change at read plan.at.
void Arm(const Plan& plan);
void Disarm();
// The reads of the file counted since Arm.
std::uint64_t Reads();
// Whether the change was made.
bool Changed();

// The variables that arm the seam in a program that has it preloaded (kvdrun::RunKvdPreloaded).
std::vector<std::string> Environment(const Plan& plan);

// The reads a log lists, as (offset, size) in the order they were made.
struct LoggedRead {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};
std::vector<LoggedRead> ReadLog(const std::string& path);

// The names of the changes in the environment, and back.
const char* NameOf(Change change);
Change ChangeNamed(std::string_view name);

}  // namespace changeseam
