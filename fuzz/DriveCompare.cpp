// kvd diff's comparison driven over fuzzed files: a file against itself must come out within
// tolerance but for what the matching leaves unmatched, by exact times and within a time tolerance
// alike, its host motion and every block's values alike, and two files must compare the same either
// way round.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "file/KvdFile.h"
#include "fuzz/DriveReader.h"
#include "rxFileCacheClearer.h"
#include "contents/DiffReport.h"

namespace kvdfuzz {
namespace {

using kvd::KvdFile;
using kvdtool::BlockComparison;
using kvdtool::BodySummary;
using kvdtool::DiffReport;
using kvdtool::MeasureSummary;

// Comparing bits makes a NaN equal to itself when its payload is the same and tells -0.0 from 0.0;
// the == of floats does neither.
std::uint32_t Bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// The order counts as well as the values. The lists compared with this hold simulation times, NaN
// among them, and == would call two identical lists different as soon as they held one NaN.
bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Bits(a[i]) != Bits(b[i])) {
            return false;
        }
    }
    return true;
}

// Hexadecimal notation gives the float exactly, so two times that differ in the last bit print
// differently. The longest finite float, such as -0x1.fffffep+127, takes far less than the 48
// characters.
std::string TimeText(const std::optional<float>& time) {
    if (!time) {
        return "none";
    }
    char text[48];
    std::snprintf(text, sizeof text, "%a", static_cast<double>(*time));
    return text;
}

// Paired times are equal as floats, and a pair carries the first file's: -0 one way round, 0 the other.
bool SameTime(const std::optional<float>& a, const std::optional<float>& b) {
    // Two absent times agree, an absent and a present one do not. Once both sides are known to be
    // alike in that, testing a alone is enough before both are dereferenced.
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

// A file against a second open of itself, as kvd diff A A compares it: every simulation whose time
// the lookup can find is matched, every body is matched and agrees exactly in translation and modal
// coordinates and within tolerance in rotation; NaN times are left unmatched, the same on both sides.
void CheckSelf(const DiffReport& report, const KvdFile& file, Faults& faults) {
    // Counting starts at entry 1 because entry 0 is the reference step, which is no simulation.
    // The count is what the matching may leave over on each side.
    std::size_t nanTimes = 0;
    for (std::size_t k = 1; k < file.timeSteps.size(); ++k) {
        nanTimes += std::isnan(file.timeSteps[k].time) ? 1 : 0;
    }
    // The sizes alone would not do: a simulation with an ordinary time could be left over in place
    // of a NaN one and the count would still be right.
    const auto allNaN = [](const std::vector<float>& times) {
        for (const float time : times) {
            if (!std::isnan(time)) {
                return false;
            }
        }
        return true;
    };
    if (report.onlyInA.size() != nanTimes || report.onlyInB.size() != nanTimes || !allNaN(report.onlyInA) ||
        !allNaN(report.onlyInB)) {
        faults.Add("a file against itself leaves ", report.onlyInA.size(), " and ", report.onlyInB.size(),
                   " simulations unmatched, not its ", nanTimes, " of NaN time");
    }
    // Matched and NaN simulations together must make up the file: of 4 simulations with 1 NaN
    // time, 3 have to be matched. This catches a simulation that is neither matched nor listed as
    // left over.
    if (report.matchedSimulations + nanTimes != kvdtool::SimulationCount(file)) {
        faults.Add("a file against itself matches ", report.matchedSimulations, " of ",
                   kvdtool::SimulationCount(file), " simulations with ", nanTimes, " NaN times");
    }
    if (!report.layout.empty() || !report.bodies.onlyInA.empty() || !report.bodies.onlyInB.empty() ||
        report.bodies.pairs.size() != kvdtool::BodyIds(file).size()) {
        faults.Add("a file against itself has ", report.layout.size(), " layout differences and ",
                   report.bodies.onlyInA.size() + report.bodies.onlyInB.size(), " unmatched bodies");
    }
    // The summaries run parallel to the pairs, so k names the same body in both. Translation and
    // modal differences must be exactly zero, while the rotation is held only to the tolerance
    // inside Differs, because its angle is computed and may not come out as a clean zero.
    for (std::size_t k = 0; k < report.bodies.pairs.size(); ++k) {
        const BodySummary& summary = report.summaries[k];
        if (report.bodies.pairs[k].a != report.bodies.pairs[k].b || summary.Differs() ||
            summary.maxTranslation != 0.0 || summary.maxModal != 0.0) {
            faults.Add("body ", summary.body.id, " differs from itself: translation ", summary.maxTranslation,
                       ", rotation ", summary.maxAngleDegrees, " degrees, modal ", summary.maxModal);
        }
    }
    // Every block is its own partner, each pair of steps is one step twice, so every value equals itself.
    if (report.blocks.size() != file.entities.size()) {
        faults.Add("a file against itself matches ", report.blocks.size(), " of its ", file.entities.size(),
                   " blocks");
    }
    // block.a and block.b are places in the entities, so a self comparison must pair each place
    // with itself. Matching the number of blocks alone would let two like blocks trade partners.
    for (const BlockComparison& block : report.blocks) {
        if (block.a != block.b || block.members.size() != file.entities[block.a].members.size()) {
            faults.Add("block ", block.a, " is matched with block ", block.b, " of itself, ", block.members.size(),
                       " members paired");
        }
        // A largest difference needs a step pair to have been found at. A file without time steps
        // has none, so its measures are passed over instead of being reported for an empty maxAt.
        for (std::size_t m = 0; m < block.members.size() && !file.timeSteps.empty(); ++m) {
            for (std::size_t n = 0; n < block.measures.size(); ++n) {
                const MeasureSummary& summary = block.Summary(m, n);
                // maxAt must be set even when the largest difference is 0, which shows that the
                // measure was compared at least once. It is tested before its two steps are read,
                // and those must be one and the same step.
                if (summary.Differs() || summary.max != 0.0 || !summary.maxAt ||
                    summary.maxAt->stepA != summary.maxAt->stepB) {
                    faults.Add("block ", block.a, " member ", block.members[m].id, " measure ", n,
                               " differs from itself by ", summary.max);
                }
            }
        }
    }
}

// The same measure of a block either way round: the components swapped.
const MeasureSummary* Swapped(const BlockComparison& ab, std::size_t m, std::size_t n, const BlockComparison& ba) {
    // Gives the summary from the other direction that belongs to member m and measure n of ab, or
    // null when there is no such member or measure. The lookup goes by the swapped places, since
    // the two directions may list members and measures in different orders.
    const kvdtool::BlockMeasure& measure = ab.measures[n];
    std::size_t member = 0;
    while (member < ba.members.size() &&
           (ba.members[member].a != ab.members[m].b || ba.members[member].b != ab.members[m].a)) {
        ++member;
    }
    // When the search above found no member, member equals the size of the list; the second
    // condition then keeps the loop from running and the result is null.
    for (std::size_t k = 0; k < ba.measures.size() && member < ba.members.size(); ++k) {
        const kvdtool::BlockMeasure& other = ba.measures[k];
        const bool pose = measure.quantity == kvdtool::Quantity::Position ||
                          measure.quantity == kvdtool::Quantity::Orientation;
        // A pose measure is recognised by its quantity alone. Other measures are found by their
        // components crosswise: componentA 2 with componentB 5 answers to componentA 5 with
        // componentB 2. The two pose quantities are ruled out there, so their component fields
        // cannot produce a chance match.
        if (pose ? other.quantity == measure.quantity
                 : other.componentA == measure.componentB && other.componentB == measure.componentA &&
                       other.quantity != kvdtool::Quantity::Position &&
                       other.quantity != kvdtool::Quantity::Orientation) {
            return &ba.Summary(member, k);
        }
    }
    return nullptr;
}

// Both walks compare the same blocks, members and values: each largest difference is the same (an
// orientation's angle is computed from either side, so it may differ in the last bits), reached first at
// the same step pair.
void CheckSwappedBlocks(const DiffReport& ab, const DiffReport& ba, Faults& faults) {
    if (ab.blocks.size() != ba.blocks.size()) {
        faults.Add("A against B matches ", ab.blocks.size(), " blocks, B against A ", ba.blocks.size());
        return;
    }
    for (const BlockComparison& block : ab.blocks) {
        // The partner is sought by its swapped places, not by its position in the list, because
        // the order of the blocks may follow whichever file came first.
        const auto other = std::find_if(ba.blocks.begin(), ba.blocks.end(), [&](const BlockComparison& candidate) {
            return candidate.a == block.b && candidate.b == block.a;
        });
        // Equal member and measure counts are required before the values are looked at; a block
        // without a like partner gives one fault here instead of one for each of its values.
        if (other == ba.blocks.end() || other->members.size() != block.members.size() ||
            other->measures.size() != block.measures.size()) {
            faults.Add("block ", block.a, " of A and ", block.b, " of B are matched one way round only");
            continue;
        }
        for (std::size_t m = 0; m < block.members.size(); ++m) {
            for (std::size_t n = 0; n < block.measures.size(); ++n) {
                const MeasureSummary& one = block.Summary(m, n);
                const MeasureSummary* swapped = Swapped(block, m, n, *other);
                const bool orientation = block.measures[n].quantity == kvdtool::Quantity::Orientation;
                // The null test comes first, then both sides must have a step pair or both none,
                // which lets the later tests read one side's after checking the other's. Equality
                // is tried before the 1e-5 margin because two infinite angles subtract to NaN,
                // which would fail it. An orientation's step pair is not compared: last-bit
                // differences can make another step the largest. Other measures must agree
                // exactly, with stepA and stepB exchanged.
                const bool agrees =
                    swapped != nullptr && one.maxAt.has_value() == swapped->maxAt.has_value() &&
                    (orientation ? one.max == swapped->max || std::fabs(one.max - swapped->max) <= 1e-5
                                 : one.max == swapped->max && (!one.maxAt || (one.maxAt->stepA == swapped->maxAt->stepB &&
                                                                              one.maxAt->stepB == swapped->maxAt->stepA)));
                if (!agrees) {
                    // A missing counterpart is printed as -1.
                    faults.Add("block ", block.a, " member ", block.members[m].id, " measure ", n, " is ", one.max,
                               " one way round and ", swapped == nullptr ? -1.0 : swapped->max, " the other");
                }
            }
        }
    }
}

// The comparison either way round: the same matches, each side's leftovers swapped, and the same
// measures for each pair of bodies. A rotation's angle is computed from either side, so it may differ
// in the last bits.
void CheckSwapped(const DiffReport& ab, const DiffReport& ba, Faults& faults) {
    // Leftover times are compared bit for bit and in order, so NaN times must turn up on the
    // opposite side too. If the totals already disagree, one fault is reported and the pairs are
    // not gone through.
    if (ab.matchedSimulations != ba.matchedSimulations || !SameBits(ab.onlyInA, ba.onlyInB) ||
        !SameBits(ab.onlyInB, ba.onlyInA) || ab.layout.size() != ba.layout.size() ||
        ab.bodies.pairs.size() != ba.bodies.pairs.size() || ab.bodies.onlyInA.size() != ba.bodies.onlyInB.size() ||
        ab.bodies.onlyInB.size() != ba.bodies.onlyInA.size()) {
        faults.Add("A against B matches ", ab.matchedSimulations, " simulations and ", ab.bodies.pairs.size(),
                   " bodies; B against A ", ba.matchedSimulations, " and ", ba.bodies.pairs.size());
        return;
    }
    // The other direction may list its pairs in another order, so the swapped pair is searched
    // for; its place m then also selects the summary, as k does on this side.
    for (std::size_t k = 0; k < ab.bodies.pairs.size(); ++k) {
        const kvdtool::BodyMatch::Pair& pair = ab.bodies.pairs[k];
        std::size_t m = 0;
        while (m < ba.bodies.pairs.size() && (ba.bodies.pairs[m].a != pair.b || ba.bodies.pairs[m].b != pair.a)) {
            ++m;
        }
        if (m == ba.bodies.pairs.size()) {
            faults.Add("bodies ", pair.a, " and ", pair.b, " are matched one way round only");
            continue;
        }
        const BodySummary& one = ab.summaries[k];
        const BodySummary& other = ba.summaries[m];
        const bool angleAgrees = one.maxAngleDegrees == other.maxAngleDegrees ||
                                 std::fabs(one.maxAngleDegrees - other.maxAngleDegrees) <= 1e-5;
        // Translation and modal maxima must be identical, as must the times they were reached at.
        // For the rotation only the size is compared, within 1e-5 degrees, and not its time, which
        // a last-bit difference could move.
        if (one.maxTranslation != other.maxTranslation || !SameTime(one.maxTranslationAt, other.maxTranslationAt) ||
            one.maxModal != other.maxModal || !SameTime(one.maxModalAt, other.maxModalAt) || !angleAgrees ||
            one.modesOnlyInA != other.modesOnlyInB || one.modesOnlyInB != other.modesOnlyInA) {
            faults.Add("body ", one.body.id, " measures translation ", one.maxTranslation, " at ", TimeText(one.maxTranslationAt),
                       ", rotation ", one.maxAngleDegrees, ", modal ", one.maxModal, " at ", TimeText(one.maxModalAt),
                       " one way round and ", other.maxTranslation, " at ", TimeText(other.maxTranslationAt), ", ",
                       other.maxAngleDegrees, ", ", other.maxModal, " at ", TimeText(other.maxModalAt), " the other");
        }
    }
}

}  // namespace

DriveReport DriveCompare(const std::string& pathA, const std::string& pathB) {
    // This comes before any file is opened: the check at the end expects the files announced from
    // here on to number exactly the closes.
    StartNotices();
    DriveReport report;
    report.fileBytes = FileSize(pathA);
    const std::uint64_t bytesB = FileSize(pathB);
    Faults faults(report);
    const kvdtool::DiffSettings settings;
    // The bound follows the larger of the two periods, which hold A twice and then A with B. With
    // 100 bytes in A and 40 in B that is 200, not 140.
    report.boundBytes = std::max(2 * report.fileBytes, report.fileBytes + bytesB);
    std::size_t closes = 0;
    // Call this after a period's files are closed and before the next StartMetering, which would
    // discard the peaks. Each period is held to the bytes it had open, while the report keeps the
    // larger peaks of both.
    const auto period = [&](const char* what, std::uint64_t bytes) {
        const kvdheap::HeapPeaks peaks = MeteredPeaks();
        CheckBound(what, peaks, ToolHeapBound(bytes), faults);
        report.driveHeap.largest = std::max(report.driveHeap.largest, peaks.largest);
        report.driveHeap.peakLive = std::max(report.driveHeap.peakLive, peaks.peakLive);
    };
    try {
        StartMetering();
        {
            KvdFile a(pathA, false);
            KvdFile again(pathA, false);
            // Taken before any comparison, so these peaks cover the two opens and nothing else.
            report.openHeap = MeteredPeaks();
            report.opened = true;
            report.valid = a.valid;
            report.steps = a.timeSteps.size();
            // An invalid file is not compared, yet it was opened and is closed, so it still counts
            // towards the bytes and the closes below.
            if (a.valid && again.valid) {
                CheckSelf(kvdtool::Compare(a, again, settings), a, faults);
                // Pairing by nearest time within a tolerance finds every simulation's own time first.
                kvdtool::DiffSettings nearest;
                nearest.timeTolerance = 1e-3;
                const DiffReport tolerant = kvdtool::Compare(a, again, nearest);
                CheckSelf(tolerant, a, faults);
                // Simulations at 0.1 and 0.1005 lie within the tolerance of each other, yet each
                // must be paired with its own time; a single pair of unequal times is a fault.
                if (tolerant.differentTimes != 0) {
                    faults.Add("a file against itself pairs ", tolerant.differentTimes,
                               " simulations of different times within a time tolerance");
                }
            }
        }
        // The inner scope has ended, so both files are destroyed and their closes can be counted.
        closes += 2;
        period("a file against itself", 2 * report.fileBytes);
        StartMetering();
        {
            KvdFile a(pathA, false);
            KvdFile b(pathB, false);
            if (a.valid && b.valid) {
                const DiffReport ab = kvdtool::Compare(a, b, settings);
                const DiffReport ba = kvdtool::Compare(b, a, settings);
                CheckSwapped(ab, ba, faults);
                CheckSwappedBlocks(ab, ba, faults);
                // Only the simulations both have, compared alike.
                kvdtool::DiffSettings common;
                common.commonTimes = true;
                const DiffReport shared = kvdtool::Compare(a, b, common);
                // Simulations found in one file only must move from the two lists into the counts:
                // 3 in ab.onlyInA become leftOutA 3 and an empty list. The matched simulations are
                // the same, so the numbers of differing bodies and measures may not change.
                if (shared.matchedSimulations != ab.matchedSimulations || !shared.onlyInA.empty() ||
                    !shared.onlyInB.empty() || shared.leftOutA != ab.onlyInA.size() ||
                    shared.leftOutB != ab.onlyInB.size() || shared.BodiesDiffering() != ab.BodiesDiffering() ||
                    shared.BlockMeasuresDiffering() != ab.BlockMeasuresDiffering()) {
                    faults.Add("with common times only, ", shared.matchedSimulations, " simulations matched and ",
                               shared.leftOutA, " and ", shared.leftOutB, " left out, for ", ab.matchedSimulations,
                               " matched and ", ab.onlyInA.size(), " and ", ab.onlyInB.size(), " unmatched");
                }
            }
        }
        closes += 2;
        period("two files compared", report.fileBytes + bytesB);
    } catch (const std::exception& error) {
        faults.Add("exception out of the comparison: ", error.what());
    }
    // Placed after the handler so that metering ends whether or not the comparison threw.
    StopMetering();
    rxFileCacheClearer* clearer = rxFileCacheClearer::GetInstance();
    // Without a clearer instance there is nothing to count. After both periods the expected number
    // is 4, two files in each.
    if (clearer != nullptr && clearer->FileNames().size() != closes) {
        faults.Add("the comparison's files were announced ", clearer->FileNames().size(), " times for ", closes,
                   " closes");
    }
    StartNotices();
    return report;
}

}  // namespace kvdfuzz
