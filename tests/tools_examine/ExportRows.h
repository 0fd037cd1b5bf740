// kvd export's output read back for the tests: the JSON document, and the CSV's rows with each cell by its
// column's name.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/kvdrun/KvdRun.h"

namespace examinetest {

// The document of kvd export --format json with the extra arguments; it must succeed without a word on
// standard error.
inline nlohmann::json ExportJson(const std::string& path, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> arguments{"export", path, "--format", "json"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const kvdrun::KvdRun run = kvdrun::RunKvd(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return kvdrun::Json(run);
}

// The parts of text between separators.
inline std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) {
        parts.push_back(part);
    }
    // A separator at the end closes an empty cell, but no line follows the last newline.
    if (separator != '\n' && !text.empty() && text.back() == separator) {
        parts.emplace_back();
    }
    return parts;
}

// The CSV's rows, each cell by its column's name.
using CsvRow = std::map<std::string, std::string>;
inline std::vector<CsvRow> CsvRows(const std::string& text) {
    const std::vector<std::string> lines = Split(text, '\n');
    std::vector<CsvRow> rows;
    if (lines.empty()) {
        ADD_FAILURE() << "no header";
        return rows;
    }
    const std::vector<std::string> header = Split(lines[0], ',');
    for (std::size_t l = 1; l < lines.size(); ++l) {
        const std::vector<std::string> cells = Split(lines[l], ',');
        EXPECT_EQ(cells.size(), header.size()) << lines[l];
        CsvRow& row = rows.emplace_back();
        for (std::size_t c = 0; c < std::min(cells.size(), header.size()); ++c) {
            row[header[c]] = cells[c];
        }
    }
    return rows;
}

// A float cell of the CSV: a number, or nan, inf, -inf.
inline float CellFloat(const std::string& cell) {
    const bool special = cell == "nan" || cell == "inf" || cell == "-inf";
    return special ? kvdrun::FloatOfText(cell) : std::strtof(cell.c_str(), nullptr);
}

}  // namespace examinetest
