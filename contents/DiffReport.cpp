// The whole comparison of two files: one walk over both, the host's records and the blocks' values.
#include "contents/DiffReport.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "contents/BlockSeries.h"
#include "contents/HostValues.h"
#include "contents/NumberFormat.h"
#include "records/SimulationEntry.h"

namespace kvdtool {
namespace {

// The blocks' values of this many bytes of both files at most are held at a time, and of at most so many
// step pairs: enough for few and large read calls, little against the files.
constexpr std::uint64_t kWindowBytes = 4 * 1024 * 1024;
constexpr std::size_t kWindowPairs = 256;

// Whether the record is that of the body: a data set that read nothing has no records to match.
bool SameBody(const BodyValues& values, const BodyId& id) {
    return values.flexible == id.flexible && values.id == id.id;
}

// The matched blocks of both files, read a window of step pairs at a time.
class BlockWalk {
public:
    BlockWalk(kvd::KvdFile& a, kvd::KvdFile& b, std::vector<BlockComparison>& blocks) : blocks(blocks) {
        seriesA.reserve(blocks.size());
        seriesB.reserve(blocks.size());
        std::uint64_t pairBytes = 0;
        // Without a step on both sides nothing is compared, and a catalogue may announce any number of
        // values: no measure is kept.
        const bool compared = !a.timeSteps.empty() && !b.timeSteps.empty();
        for (BlockComparison& block : blocks) {
            seriesA.emplace_back(a, block.a);
            seriesB.emplace_back(b, block.b);
            if (compared) {
                PlanMeasures(block, seriesA.back(), seriesB.back());
            }
            pairBytes += 4 * (seriesA.back().Members() * seriesA.back().Components() +
                              seriesB.back().Members() * seriesB.back().Components());
        }
        valuesA.resize(blocks.size());
        valuesB.resize(blocks.size());
        capacity = static_cast<std::size_t>(
            std::clamp<std::uint64_t>(kWindowBytes / std::max<std::uint64_t>(pairBytes, 1), 1, kWindowPairs));
    }

    // How many step pairs one window holds.
    std::size_t Capacity() const { return capacity; }

    void Read(std::span<const StepPair> steps) {
        entriesA.clear();
        entriesB.clear();
        for (const StepPair& step : steps) {
            entriesA.push_back(step.stepA);
            entriesB.push_back(step.stepB);
        }
        for (std::size_t k = 0; k < blocks.size(); ++k) {
            if (!blocks[k].members.empty() && !blocks[k].measures.empty()) {
                seriesA[k].Read(entriesA, valuesA[k]);
                seriesB[k].Read(entriesB, valuesB[k]);
            }
        }
    }

    // The n-th step pair of the window read last.
    void Compare(std::size_t n, const StepPair& step, const DiffTolerances& tolerances, const BlockObserver& beyond) {
        for (std::size_t k = 0; k < blocks.size(); ++k) {
            if (!blocks[k].members.empty() && !blocks[k].measures.empty()) {
                AccumulateBlock(blocks[k], step, seriesA[k], valuesA[k], n, seriesB[k], valuesB[k], n, tolerances,
                                beyond);
            }
        }
    }

private:
    std::vector<BlockComparison>& blocks;
    std::vector<BlockSeries> seriesA;
    std::vector<BlockSeries> seriesB;
    std::vector<std::vector<float>> valuesA;
    std::vector<std::vector<float>> valuesB;
    std::vector<std::size_t> entriesA;
    std::vector<std::size_t> entriesB;
    std::size_t capacity = 1;
};

}  // namespace

DiffReport Compare(kvd::KvdFile& a, kvd::KvdFile& b, const DiffSettings& settings, const CompareOptions& options) {
    DiffReport report;
    report.timeTolerance = settings.timeTolerance;
    report.commonTimes = settings.commonTimes;
    const std::vector<BodyId> idsA = BodyIds(a);
    const std::vector<BodyId> idsB = BodyIds(b);
    report.bodies = MatchBodies(idsA, idsB);
    for (const BodyMatch::Pair& pair : report.bodies.pairs) {
        BodySummary summary;
        summary.body = idsA[pair.a];
        report.summaries.push_back(summary);
    }
    CatalogueMatch catalogues = MatchCatalogues(a.entities, b.entities);
    report.blocks = std::move(catalogues.blocks);
    report.layout = std::move(catalogues.layout);
    BlockWalk walk(a, b, report.blocks);
    if (options.stopAtFirstDifference && !report.Within()) {
        return report;
    }

    const DiffTolerances& tolerances = settings.tolerances;
    const StepPair* step = nullptr;
    const BodyId* body = nullptr;
    bool differs = false;
    QuantityObserver bodyBeyond = [&](const QuantityDifference& quantity) {
        differs = true;
        if (options.beyond) {
            options.beyond(*step, DifferencePlace{body, {}}, quantity);
        }
    };
    const BlockObserver blockBeyond = [&](const BlockDifference& place, const QuantityDifference& quantity) {
        differs = true;
        if (options.beyond) {
            options.beyond(*step, DifferencePlace{nullptr, place}, quantity);
        }
    };

    // The reference steps, which the host measures every simulation from.
    if (!a.timeSteps.empty() && !b.timeSteps.empty()) {
        const StepPair reference{0, 0, a.timeSteps[0].time, b.timeSteps[0].time, 0, 0};
        step = &reference;
        walk.Read({&reference, 1});
        walk.Compare(0, reference, tolerances, blockBeyond);
        if (options.stopAtFirstDifference && differs) {
            return report;
        }
    }

    SimulationMerge merge(a.Times(), b.Times(), settings.timeTolerance);
    std::vector<SimulationPair> window;
    std::vector<StepPair> steps;
    std::vector<std::size_t> passed;  // of the merge, when each pair came
    std::size_t compared = 0;
    SimulationValues valuesA;
    SimulationValues valuesB;
    // Whether the walk may end: at the first difference, when asked to.
    const auto compareWindow = [&]() {
        steps.clear();
        // Each simulation's values are those of the entry it shows, as the host's records are.
        for (const SimulationPair& pair : window) {
            steps.push_back({kvd::SimulationEntry(a, pair.a), kvd::SimulationEntry(b, pair.b), pair.time, pair.timeB,
                             pair.a, pair.b});
        }
        walk.Read(steps);
        for (std::size_t n = 0; n < window.size(); ++n) {
            const SimulationPair& pair = window[n];
            step = &steps[n];
            if (options.progress) {
                options.progress(passed[n], merge.Total());
            }
            if (pair.time != pair.timeB) {
                ++report.differentTimes;
                report.maxTimeDifference =
                    std::max(report.maxTimeDifference, TimeDistance(pair.time, pair.timeB).high);
            }
            ReadSimulation(a, pair.a, valuesA);
            ReadSimulation(b, pair.b, valuesB);
            for (std::size_t k = 0; k < report.bodies.pairs.size(); ++k) {
                const BodyMatch::Pair& bodies = report.bodies.pairs[k];
                // A simulation whose data set read nothing has no records; its bodies are not compared.
                if (bodies.a < valuesA.bodies.size() && bodies.b < valuesB.bodies.size() &&
                    SameBody(valuesA.bodies[bodies.a], idsA[bodies.a]) &&
                    SameBody(valuesB.bodies[bodies.b], idsB[bodies.b])) {
                    body = &idsA[bodies.a];
                    Accumulate(report.summaries[k], pair.time, valuesA.bodies[bodies.a], valuesB.bodies[bodies.b],
                               tolerances, bodyBeyond);
                    differs = differs || report.summaries[k].Differs();
                }
            }
            walk.Compare(n, steps[n], tolerances, blockBeyond);
            ++compared;
            const bool unpaired = !merge.OnlyInA().empty() || !merge.OnlyInB().empty();
            if (options.stopAtFirstDifference && (differs || (unpaired && !settings.commonTimes))) {
                return true;
            }
        }
        window.clear();
        passed.clear();
        return false;
    };
    SimulationPair pair;
    bool stopped = false;
    while (!stopped && merge.Next(pair)) {
        window.push_back(pair);
        passed.push_back(merge.Passed());
        if (window.size() == walk.Capacity()) {
            stopped = compareWindow();
        }
    }
    if (!stopped && !window.empty()) {
        stopped = compareWindow();
    }
    // A walk that ended early matched only what it compared; the merge may have gone on a window ahead.
    report.matchedSimulations = stopped ? compared : merge.Matched();
    report.nonePaired = merge.Matched() == 0 && a.Times().Size() > 0 && b.Times().Size() > 0;
    report.onlyInA = merge.TakeOnlyInA();
    report.onlyInB = merge.TakeOnlyInB();
    if (settings.commonTimes) {
        report.leftOutA = report.onlyInA.size();
        report.leftOutB = report.onlyInB.size();
        report.onlyInA.clear();
        report.onlyInB.clear();
    }
    return report;
}

std::string NonePairedText(const DiffReport& report) {
    if (!report.nonePaired) {
        return {};
    }
    if (report.timeTolerance == 0.0) {
        return "no simulation time of A equals one of B; --time-tolerance T pairs times that differ by up to T";
    }
    TextBuffer tolerance;
    tolerance.Shortest(report.timeTolerance);
    return "no simulation time of A is within " + std::string(tolerance.View()) +
           " of one of B; a larger --time-tolerance pairs times further apart";
}

const char* KindName(const BodyId& body) { return body.flexible ? "flexible" : "rigid"; }

}  // namespace kvdtool
