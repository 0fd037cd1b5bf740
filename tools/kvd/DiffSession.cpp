// Both files walked once, in ascending time, each simulation read when its partner comes up.
#include "tools/kvd/DiffSession.h"

#include "tools/kvd/HostValues.h"

namespace kvdtool {
namespace {

// The body match is settled once from the two files' body lists, then a merge of their time steps
// drives the reading, and each pair of records is added to the summary of its body pair. Kind and
// id must both agree here, since a rigid part and a flexible body with the same number are
// different bodies.
bool Is(const BodyValues& values, const BodyId& id) { return values.flexible == id.flexible && values.id == id.id; }

}  // namespace

std::size_t DiffReport::BodiesDiffering() const {
    std::size_t count = 0;
    for (const BodySummary& summary : summaries) {
        count += summary.Differs() ? 1 : 0;
    }
    return count;
}

// A matched count of zero does not by itself make this false: two files without simulations, with
// the same bodies and layout, are within tolerance.
bool DiffReport::Within() const {
    return BodiesDiffering() == 0 && onlyInA.empty() && onlyInB.empty() && bodies.onlyInA.empty() &&
           bodies.onlyInB.empty() && layout.empty();
}

DiffReport Compare(kvd::KvdFile& a, kvd::KvdFile& b, const DiffTolerances& tolerances,
                   const std::function<void(std::size_t, std::size_t)>& progress) {
    DiffReport report;
    const std::vector<BodyId> idsA = BodyIds(a);
    const std::vector<BodyId> idsB = BodyIds(b);
    report.bodies = MatchBodies(idsA, idsB);
    // One summary is pushed per pair, in the order of the pairs, so that summaries[k] belongs to
    // pairs[k]; the walk below relies on that shared index.
    for (const BodyMatch::Pair& pair : report.bodies.pairs) {
        BodySummary summary;
        summary.body = idsA[pair.a];
        report.summaries.push_back(summary);
    }
    report.layout = LayoutDifferences(a.entities, b.entities);

    SimulationMerge merge(a.timeSteps, b.timeSteps);
    SimulationPair pair;
    SimulationValues valuesA;
    SimulationValues valuesB;
    while (merge.Next(pair)) {
        if (progress) {
            progress(merge.Passed(), merge.Total());
        }
        ReadSimulation(a, pair.a, valuesA);
        ReadSimulation(b, pair.b, valuesB);
        for (std::size_t k = 0; k < report.bodies.pairs.size(); ++k) {
            const BodyMatch::Pair& bodies = report.bodies.pairs[k];
            // A simulation whose data set read nothing has no records; its bodies are not compared.
            if (bodies.a < valuesA.bodies.size() && bodies.b < valuesB.bodies.size() &&
                Is(valuesA.bodies[bodies.a], idsA[bodies.a]) && Is(valuesB.bodies[bodies.b], idsB[bodies.b])) {
                Accumulate(report.summaries[k], pair.time, valuesA.bodies[bodies.a], valuesB.bodies[bodies.b],
                           tolerances);
            }
        }
    }
    // Taken after the loop, because which simulations stay without a partner is settled only once
    // the merge has run out.
    report.matchedSimulations = merge.Matched();
    report.onlyInA = merge.TakeOnlyInA();
    report.onlyInB = merge.TakeOnlyInB();
    return report;
}

}  // namespace kvdtool
