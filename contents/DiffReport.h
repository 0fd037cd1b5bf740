// kvd diff's comparison of two files as a whole: what the walk over both found, apart from any output
// (contents/DiffDocument.h writes it).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "contents/BlockCompare.h"
#include "contents/DiffCompare.h"
#include "contents/DiffOptions.h"
#include "file/KvdFile.h"

namespace kvdtool {

struct DiffReport {
    double timeTolerance = 0.0;  // as the simulations were paired
    bool commonTimes = false;
    std::size_t matchedSimulations = 0;
    // Of the matched simulations, those whose times differ (only with a time tolerance), and their
    // largest distance, rounded to the nearest double.
    std::size_t differentTimes = 0;
    double maxTimeDifference = 0.0;
    // Both files have simulations with a time, and none was paired.
    bool nonePaired = false;
    // The simulations of one file only, by time; with commonTimes only counted, in leftOutA and leftOutB.
    std::vector<float> onlyInA;
    std::vector<float> onlyInB;
    std::size_t leftOutA = 0;
    std::size_t leftOutB = 0;
    BodyMatch bodies;
    std::vector<BodySummary> summaries;  // one per matched body, in the first file's order
    std::vector<BlockComparison> blocks;  // one per matched block, in the first file's order
    std::vector<LayoutDifference> layout;

    std::size_t BodiesDiffering() const {
        std::size_t count = 0;
        for (const BodySummary& summary : summaries) {
            count += summary.Differs() ? 1 : 0;
        }
        return count;
    }
    // The measures of block members that did not pass their tolerance somewhere.
    std::size_t BlockMeasuresDiffering() const {
        std::size_t count = 0;
        for (const BlockComparison& block : blocks) {
            count += block.Differing();
        }
        return count;
    }
    // With commonTimes the verdict is about the simulations both files have, as long as some are.
    bool Within() const {
        return BodiesDiffering() == 0 && BlockMeasuresDiffering() == 0 && onlyInA.empty() && onlyInB.empty() &&
               !(commonTimes && nonePaired) && bodies.onlyInA.empty() && bodies.onlyInB.empty() && layout.empty();
    }
};

// Where a measure beyond its tolerance lies: a host body's, or a block member's.
struct DifferencePlace {
    const BodyId* body = nullptr;  // or
    BlockDifference block;
};
using DifferenceObserver =
    std::function<void(const StepPair& step, const DifferencePlace& place, const QuantityDifference& quantity)>;

struct CompareOptions {
    // Ends the walk at the first difference: the report is then only good for Within(), false.
    bool stopAtFirstDifference = false;
    DifferenceObserver beyond;  // told each measure beyond its tolerance, as the walk comes to it
    std::function<void(std::size_t, std::size_t)> progress;  // (simulations passed, total)
};

// Both files walked once: the reference steps against each other, then the simulations in ascending time,
// each read when its partner comes up; per pair the host's records of every matched body, and every matched
// block's members, read a window of pairs at a time, so memory stays flat for any file length. Throws
// ReadFailure when a file changed while it was read.
DiffReport Compare(kvd::KvdFile& a, kvd::KvdFile& b, const DiffSettings& settings, const CompareOptions& options = {});

// The sentence that says no time paired and how a time tolerance pairs them; empty when some did,
// or when either file has no simulation with a time.
std::string NonePairedText(const DiffReport& report);

const char* KindName(const BodyId& body);

}  // namespace kvdtool
