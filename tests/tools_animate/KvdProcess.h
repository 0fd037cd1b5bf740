// Runs the built kvd executable as a separate process and reads back what it wrote.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kvdtest {

struct KvdOutcome {
    int status = -1;  // the exit status, or -1 when the process did not exit normally
    std::string out;
    std::string err;
};

// Runs kvd with the arguments, in the given working folder (empty: the current one).
KvdOutcome RunKvd(const std::vector<std::string>& arguments, const std::string& workingFolder = "");

// Runs kvd animate --json on the file, expects exit status 0 and parses the document.
nlohmann::ordered_json AnimateJson(const std::string& file, const std::vector<std::string>& extra = {});

// A float of the document: a number, or one of the strings "nan", "inf", "-inf".
float JsonNumber(const nlohmann::ordered_json& value);

}  // namespace kvdtest
