// A progress line on standard error for long passes over a file, shown only on a terminal.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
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
    // What the library's passes take, which tell their total as they go: a Progress made with total 0.
    std::function<void(std::size_t, std::size_t)> Callback() {
        return [this](std::size_t done, std::size_t passTotal) {
            total = passTotal;
            Update(done);
        };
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
