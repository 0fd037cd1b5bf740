// Runs the built kvd as a separate process and reads back what it wrote, and on request its peak memory.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/types.h>

namespace kvdrun {

struct KvdRun {
    int status = -1;  // the exit status, or -1 when kvd did not exit normally
    int signal = 0;   // the signal that ended kvd, 0 when it exited
    std::string out;
    std::string err;
    long peakKilobytes = 0;  // largest resident size kvd reached; measured runs only
};

// Runs kvd with the arguments, in the given working folder (empty: the current one).
KvdRun RunKvd(const std::vector<std::string>& arguments, const std::string& workingFolder = "");
// Called while kvd runs with its pid and the read end of the pipe that is its standard output; it may
// read from it, close it (setting it to -1) or signal kvd. What it leaves unread becomes out.
using Meanwhile = std::function<void(pid_t child, int& output)>;
KvdRun RunKvdWhile(const std::vector<std::string>& arguments, const Meanwhile& meanwhile);
// As RunKvd, with standard output opened on path with the open flags, as a shell's ">> path" (O_WRONLY |
// O_APPEND) or "1<> path" (O_RDWR) opens it; out stays empty.
KvdRun RunKvdOnto(const std::vector<std::string>& arguments, const std::string& path, int flags);
// Whether the child meanwhile was given has ended, without collecting its status (RunKvdWhile does).
bool Ended(pid_t child);
// As RunKvd, with the size of the files kvd may write limited to so many blocks of the shell's ulimit.
KvdRun RunKvdWithFileLimit(const std::vector<std::string>& arguments, int blocks);
// As RunKvd, and measures kvd's peak resident size.
KvdRun RunKvdMeasured(const std::vector<std::string>& arguments);

// The document kvd wrote, or a discarded value (and a test failure) when it is not JSON.
nlohmann::json Json(const KvdRun& run);

// A float as kvd writes it in text: a number, or "nan", "inf", "-inf".
float FloatOfText(const std::string& text);

// A float as kvd writes it in JSON: a number, or one of the strings above.
template <typename Json>
float JsonFloat(const Json& value) {
    if (value.is_string()) {
        return FloatOfText(value.template get<std::string>());
    }
    EXPECT_TRUE(value.is_number()) << value.dump();
    return value.is_number() ? static_cast<float>(value.template get<double>()) : 0.0f;
}

// Exact equality of floats as kvd writes them, NaN equal to NaN.
inline bool SameFloat(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

std::string ReadFileText(const std::string& path);

}  // namespace kvdrun
