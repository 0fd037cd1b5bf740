// Runs the built kvd as a separate process and reads back what it wrote, and on request its peak memory.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace inspecttest {

struct KvdRun {
    int status = -1;  // the exit status, or -1 when kvd did not exit normally
    std::string out;
    std::string err;
    long peakKilobytes = 0;  // largest resident size kvd reached; measured runs only
};

KvdRun RunKvd(const std::vector<std::string>& arguments);
// As RunKvd, and measures kvd's peak resident size.
KvdRun RunKvdMeasured(const std::vector<std::string>& arguments);

// The document kvd wrote, or a discarded value (and a test failure) when it is not JSON.
nlohmann::json Json(const KvdRun& run);

// A float as kvd writes it in JSON: a number, or "nan", "inf", "-inf".
float JsonFloat(const nlohmann::json& value);

// Exact equality of floats as kvd writes them, NaN equal to NaN.
inline bool SameFloat(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

std::string ReadFileText(const std::string& path);

}  // namespace inspecttest
