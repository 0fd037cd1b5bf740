// The progress line: percentages redrawn in place with a carriage return.
#include "tools/kvd/Progress.h"

#include <unistd.h>

#include <cstdio>

namespace kvdtool {
namespace {

// Passes shorter than this finish before a reader could take in a percentage.
constexpr std::chrono::milliseconds kShortPass{500};

}  // namespace

bool DataOnTerminal(const std::string& outPath) {
    return (outPath.empty() || outPath == "-") && isatty(STDOUT_FILENO) == 1;
}

Progress::Progress(std::string label, std::uint64_t total, bool wanted)
    : label(std::move(label)), total(total), terminal(wanted && isatty(STDERR_FILENO) == 1) {}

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
