// The progress line: percentages redrawn in place with a carriage return.
#include "tools/kvd/Progress.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace kvdtool {
namespace {

// Passes shorter than this finish before a reader could take in a percentage.
constexpr std::chrono::milliseconds kShortPass{500};

// Whether the data goes to the terminal standard error is: the same character device.
bool DataOnErrorTerminal(const std::string& dataPath) {
    struct stat error {};
    struct stat data {};
    if (fstat(STDERR_FILENO, &error) != 0) {
        return false;
    }
    const bool standardOutput = dataPath.empty() || dataPath == "-";
    if ((standardOutput ? fstat(STDOUT_FILENO, &data) : stat(dataPath.c_str(), &data)) != 0) {
        return false;
    }
    return S_ISCHR(data.st_mode) && data.st_rdev == error.st_rdev;
}

}  // namespace

Progress::Progress(std::string label, std::uint64_t total, const std::string& dataPath)
    : label(std::move(label)), total(total), terminal(isatty(STDERR_FILENO) == 1 && !DataOnErrorTerminal(dataPath)) {}

Progress::~Progress() { Finish(); }

void Progress::Draw(std::uint64_t done) {
    lastPercent = done * 100 / total;
    if (!shown && std::chrono::steady_clock::now() - start < kShortPass) {
        return;
    }
    shown = true;
    std::fprintf(stderr, "\r%s: %3llu%% (%llu of %llu steps)", label.c_str(),
                 static_cast<unsigned long long>(lastPercent), static_cast<unsigned long long>(done),
                 static_cast<unsigned long long>(total));
    std::fflush(stderr);
}

void Progress::Finish() {
    if (shown) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        shown = false;
    }
    terminal = false;
}

}  // namespace kvdtool
