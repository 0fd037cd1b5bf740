// The whole comparison of two files and its JSON document.
#include "tools/kvd/DiffReport.h"

#include <optional>

#include "tools/kvd/HostValues.h"
#include "tools/kvd/Printer.h"

namespace kvdtool {
namespace {

// Whether the record is that of the body: a data set that read nothing has no records to match.
bool SameBody(const BodyValues& values, const BodyId& id) {
    // The kind counts as well as the id, since a rigid part and a flexible body can share an id:
    // rigid 3 and flexible 3 are two bodies.
    return values.flexible == id.flexible && values.id == id.id;
}

// Writes the key even when there is no time, as null, so each body's object has the same keys
// whatever was found.
void Time(JsonPrinter& p, std::string_view key, const std::optional<float>& time) {
    if (time) {
        p.Float(JsonOnly(key), *time);
    } else {
        p.Null(JsonOnly(key));
    }
}

// Writes what one file has and the other lacks. The inner braces close the "simulations" list
// before "bodies" opens; without them the second list would nest in the first. Bodies are given by
// id alone, without their kind.
void Only(JsonPrinter& p, std::string_view key, const std::vector<float>& times, const std::vector<BodyId>& bodies) {
    ObjectScope<JsonPrinter> only(p, key);
    {
        ListScope<JsonPrinter> list(p, "simulations");
        for (const float time : times) {
            p.Float(JsonOnly(), time);
            p.Spill();
        }
    }
    ListScope<JsonPrinter> list(p, "bodies");
    for (const BodyId& body : bodies) {
        p.Integer(JsonOnly(), body.id);
    }
}

void ModeList(JsonPrinter& p, std::string_view key, const std::vector<std::int64_t>& modes) {
    ListScope<JsonPrinter> list(p, key);
    for (const std::int64_t mode : modes) {
        p.Integer(JsonOnly(), mode);
    }
}

}  // namespace

// Matches the bodies once, up front, then lets the merge of the two time lists decide which
// simulations are read. A pair holds places in idsA and idsB, and the same places are used in each
// simulation's bodies.
DiffReport Compare(kvd::KvdFile& a, kvd::KvdFile& b, const DiffTolerances& tolerances,
                   const std::function<void(std::size_t, std::size_t)>& progress) {
    DiffReport report;
    const std::vector<BodyId> idsA = BodyIds(a);
    const std::vector<BodyId> idsB = BodyIds(b);
    report.bodies = MatchBodies(idsA, idsB);
    for (const BodyMatch::Pair& pair : report.bodies.pairs) {
        BodySummary summary;
        summary.body = idsA[pair.a];
        // Summaries are pushed in the order of the pairs, so summaries[k] belongs to pairs[k]; the
        // loop over the simulations relies on that.
        report.summaries.push_back(summary);
    }
    report.layout = LayoutDifferences(a.entities, b.entities);

    SimulationMerge merge(a.Times(), b.Times());
    SimulationPair pair;
    SimulationValues valuesA;
    SimulationValues valuesB;
    while (merge.Next(pair)) {
        if (progress) {
            progress(merge.Passed(), merge.Total());
        }
        // Both values are declared outside the loop and filled anew for each pair, so no more than
        // one simulation of each file is held at a time.
        ReadSimulation(a, pair.a, valuesA);
        ReadSimulation(b, pair.b, valuesB);
        for (std::size_t k = 0; k < report.bodies.pairs.size(); ++k) {
            const BodyMatch::Pair& bodies = report.bodies.pairs[k];
            // A simulation whose data set read nothing has no records; its bodies are not compared.
            if (bodies.a < valuesA.bodies.size() && bodies.b < valuesB.bodies.size() &&
                SameBody(valuesA.bodies[bodies.a], idsA[bodies.a]) &&
                SameBody(valuesB.bodies[bodies.b], idsB[bodies.b])) {
                // The size tests come first because SameBody indexes the lists. If place 0 is
                // rigid 1 in idsA but this simulation holds flexible 7 there, the pair is passed
                // over for this simulation and its summary stays as it was.
                Accumulate(report.summaries[k], pair.time, valuesA.bodies[bodies.a], valuesB.bodies[bodies.b],
                           tolerances);
            }
        }
    }
    // The merge's results are taken once Next has answered false, when both time lists have been
    // walked to their ends.
    report.matchedSimulations = merge.Matched();
    report.onlyInA = merge.TakeOnlyInA();
    report.onlyInB = merge.TakeOnlyInB();
    return report;
}

const char* KindName(const BodyId& body) { return body.flexible ? "flexible" : "rigid"; }

// The scopes close their objects and lists as they are destroyed. The document's scope is declared
// after the printer and the buffer, so it closes while both still exist, and after "within" is
// written.
void WriteDiffJson(const Sink& write, const std::string& a, const std::string& b, const DiffTolerances& tolerances,
                   const DiffReport& report) {
    TextBuffer text;
    JsonPrinter p(text, write);
    ObjectScope<JsonPrinter> document(p, {}, Layout::Lines);
    p.Name(JsonOnly("a"), a);
    p.Name(JsonOnly("b"), b);
    {
        ObjectScope<JsonPrinter> asked(p, "tolerances");
        p.Double(JsonOnly("translation"), tolerances.translation);
        p.Double(JsonOnly("angleDegrees"), tolerances.angleDegrees);
        p.Double(JsonOnly("modal"), tolerances.modal);
    }
    {
        ObjectScope<JsonPrinter> matched(p, "matched");
        p.Unsigned(JsonOnly("simulations"), report.matchedSimulations);
        // Counts the matched pairs, including a pair for which no simulation could be compared.
        p.Unsigned(JsonOnly("bodies"), report.summaries.size());
    }
    Only(p, "onlyInA", report.onlyInA, report.bodies.onlyInA);
    Only(p, "onlyInB", report.onlyInB, report.bodies.onlyInB);
    {
        ListScope<JsonPrinter> layout(p, "layout");
        for (const std::string& difference : report.layout) {
            p.Name(JsonOnly(), difference);
        }
    }
    {
        ListScope<JsonPrinter> modes(p, "modes");
        for (const BodySummary& summary : report.summaries) {
            if (!summary.modesOnlyInA.empty() || !summary.modesOnlyInB.empty()) {
                // A body is listed here only if one side has modes the other lacks; the "bodies"
                // list below has every matched body.
                ObjectScope<JsonPrinter> body(p);
                p.Word(JsonOnly("kind"), KindName(summary.body));
                p.Integer(JsonOnly("id"), summary.body.id);
                ModeList(p, "onlyInA", summary.modesOnlyInA);
                ModeList(p, "onlyInB", summary.modesOnlyInB);
            }
        }
    }
    {
        ListScope<JsonPrinter> bodies(p, "bodies", Layout::Lines);
        for (const BodySummary& summary : report.summaries) {
            ObjectScope<JsonPrinter> body(p);
            p.Word(JsonOnly("kind"), KindName(summary.body));
            p.Integer(JsonOnly("id"), summary.body.id);
            p.Double(JsonOnly("maxTranslation"), summary.maxTranslation);
            Time(p, "maxTranslationAt", summary.maxTranslationAt);
            p.Double(JsonOnly("maxAngleDegrees"), summary.maxAngleDegrees);
            Time(p, "maxAngleAt", summary.maxAngleAt);
            p.Double(JsonOnly("maxModal"), summary.maxModal);
            Time(p, "maxModalAt", summary.maxModalAt);
            Time(p, "firstBeyond", summary.firstBeyond);
            p.Spill();
        }
    }
    // One difference of any sort is enough for false: a single time found only in the first file
    // gives false even if every matched body agrees.
    p.Bool(JsonOnly("within"), report.Within());
}

}  // namespace kvdtool
