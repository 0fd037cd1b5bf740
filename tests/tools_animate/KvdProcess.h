// The animate tests' view of a kvd run: the shared runner, and the animate document it parses.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/kvdrun/KvdRun.h"

namespace kvdtest {

using KvdOutcome = kvdrun::KvdRun;
using kvdrun::RunKvd;

// Runs kvd animate --json on the file, expects exit status 0 and parses the document.
nlohmann::ordered_json AnimateJson(const std::string& file, const std::vector<std::string>& extra = {});

// A float of the document: a number, or one of the strings "nan", "inf", "-inf".
inline float JsonNumber(const nlohmann::ordered_json& value) { return kvdrun::JsonFloat(value); }

}  // namespace kvdtest
