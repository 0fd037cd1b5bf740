// kvd diff's comparison of two files as a whole, and its JSON document: what the tool writes for
// --json and the Python module hands back as a dict.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "file/KvdFile.h"
#include "contents/DiffCompare.h"
#include "contents/Printer.h"

namespace kvdtool {

struct DiffReport {
    double timeTolerance = 0.0;  // as the simulations were paired
    std::size_t matchedSimulations = 0;
    // Of the matched simulations, those whose times differ (only with a time tolerance), and their
    // largest distance, rounded to the nearest double.
    std::size_t differentTimes = 0;
    double maxTimeDifference = 0.0;
    // Both files have simulations with a time, and none was paired.
    bool nonePaired = false;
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

// A measure beyond its tolerance: the pair of simulations, the body and the quantity.
using DifferenceObserver =
    std::function<void(const SimulationPair& pair, const BodyId& body, const QuantityDifference& quantity)>;

struct CompareOptions {
    double timeTolerance = 0.0;  // see SimulationMerge
    // Ends the walk at the first difference: the report is then only good for Within(), false.
    bool stopAtFirstDifference = false;
    DifferenceObserver beyond;  // told each measure beyond its tolerance, as the walk comes to it
    std::function<void(std::size_t, std::size_t)> progress;  // (simulations passed, total)
};

// Both files walked once, in ascending time, each simulation read when its partner comes up.
DiffReport Compare(kvd::KvdFile& a, kvd::KvdFile& b, const DiffTolerances& tolerances, const CompareOptions& options);
// The same with exactly equal times paired; progress(passed, total) is told the simulations passed so far.
DiffReport Compare(kvd::KvdFile& a, kvd::KvdFile& b, const DiffTolerances& tolerances,
                   const std::function<void(std::size_t, std::size_t)>& progress = {});

// The sentence that says no time paired and how a time tolerance pairs them; empty when some did,
// or when either file has no simulation with a time.
std::string NonePairedText(const DiffReport& report);

const char* KindName(const BodyId& body);

// The JSON document of the comparison of a and b (their paths as given), written piece by piece
// through the output layer.
void WriteDiffJson(const Sink& write, const std::string& a, const std::string& b, const DiffTolerances& tolerances,
                   const DiffReport& report);
// The document in two parts, into an open object, for a report written while the walk goes on: the
// paths and tolerances, and after the walk the rest.
void WriteDiffJsonStart(JsonPrinter& p, const std::string& a, const std::string& b, const DiffTolerances& tolerances,
                        double timeTolerance);
void WriteDiffJsonResult(JsonPrinter& p, const DiffReport& report);

}  // namespace kvdtool
