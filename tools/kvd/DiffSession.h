// The whole comparison of two files behind kvd diff: both walked once in ascending time, each matched
// body's records summarised. The report's text and JSON forms stay with the command.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "file/KvdFile.h"
#include "tools/kvd/DiffCompare.h"

namespace kvdtool {

struct DiffReport {
    std::size_t matchedSimulations = 0;
    std::vector<float> onlyInA;
    std::vector<float> onlyInB;
    BodyMatch bodies;
    std::vector<BodySummary> summaries;  // one per matched body, in the first file's order
    std::vector<std::string> layout;

    std::size_t BodiesDiffering() const;
    bool Within() const;
};

// progress, when given, is told after each pair how many simulations of both files were passed, out
// of how many.
DiffReport Compare(kvd::KvdFile& a, kvd::KvdFile& b, const DiffTolerances& tolerances,
                   const std::function<void(std::size_t passed, std::size_t total)>& progress = {});

}  // namespace kvdtool
