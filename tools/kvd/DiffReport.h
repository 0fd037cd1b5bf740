// kvd diff's comparison of two files as a whole, and its JSON document: what the tool writes for
// --json and the Python module hands back as a dict.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "file/KvdFile.h"
#include "tools/kvd/DiffCompare.h"
#include "tools/kvd/Printer.h"

namespace kvdtool {

struct DiffReport {
    std::size_t matchedSimulations = 0;
    std::vector<float> onlyInA;
    std::vector<float> onlyInB;
    BodyMatch bodies;
    std::vector<BodySummary> summaries;  // one per matched body, in the first file's order
    std::vector<std::string> layout;

    std::size_t BodiesDiffering() const {
        std::size_t count = 0;
        for (const BodySummary& summary : summaries) {
            count += summary.Differs() ? 1 : 0;
        }
        return count;
    }
    bool Within() const {
        return BodiesDiffering() == 0 && onlyInA.empty() && onlyInB.empty() && bodies.onlyInA.empty() &&
               bodies.onlyInB.empty() && layout.empty();
    }
};

// Both files walked once, in ascending time, each simulation read when its partner comes up;
// progress(passed, total) is told the simulations passed so far.
DiffReport Compare(kvd::KvdFile& a, kvd::KvdFile& b, const DiffTolerances& tolerances,
                   const std::function<void(std::size_t, std::size_t)>& progress = {});

const char* KindName(const BodyId& body);

// The JSON document of the comparison of a and b (their paths as given), written piece by piece
// through the output layer.
void WriteDiffJson(const Sink& write, const std::string& a, const std::string& b, const DiffTolerances& tolerances,
                   const DiffReport& report);

}  // namespace kvdtool
