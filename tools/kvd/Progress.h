// A progress line on standard error for long passes over a file, shown only on a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace kvdtool {

class Progress {
public:
    // One rule for every command: a line only on a terminal's standard error, only once the pass has
    // run half a second, and never on the terminal that receives the data: dataPath, or standard
    // output when it is empty or "-".
    Progress(std::string label, std::uint64_t total, const std::string& dataPath);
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
