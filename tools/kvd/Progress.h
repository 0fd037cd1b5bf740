// A progress line on standard error for long passes over a file, shown only on a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace kvdtool {

// Whether the data goes to standard output and that is a terminal, which a progress line would cut into.
bool DataOnTerminal(const std::string& outPath);

class Progress {
public:
    // Shows nothing unless wanted and standard error is a terminal; even then only once the pass has
    // run long enough to wait for.
    Progress(std::string label, std::uint64_t total, bool wanted = true);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void Update(std::uint64_t done) {
        if (terminal && total > 0 && done * 100 / total != lastPercent) {
            Draw(done);
        }
    }
    // Clears the line, so the report that follows starts on a clean one.
    void Finish();

private:
    void Draw(std::uint64_t done);

    std::string label;
    std::uint64_t total;
    std::uint64_t lastPercent = 101;
    bool terminal = false;
    bool shown = false;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

}  // namespace kvdtool
