// The whole comparison of two files and its JSON document.
#include "contents/DiffReport.h"

#include <algorithm>
#include <optional>
#include <string>

#include "contents/HostValues.h"
#include "contents/Printer.h"

namespace kvdtool {
namespace {

// Whether the record is that of the body: a data set that read nothing has no records to match.
bool SameBody(const BodyValues& values, const BodyId& id) {
    return values.flexible == id.flexible && values.id == id.id;
}

void Time(JsonPrinter& p, std::string_view key, const std::optional<float>& time) {
    if (time) {
        p.Float(JsonOnly(key), *time);
    } else {
        p.Null(JsonOnly(key));
    }
}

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

DiffReport Compare(kvd::KvdFile& a, kvd::KvdFile& b, const DiffTolerances& tolerances, const CompareOptions& options) {
    DiffReport report;
    report.timeTolerance = options.timeTolerance;
    const std::vector<BodyId> idsA = BodyIds(a);
    const std::vector<BodyId> idsB = BodyIds(b);
    report.bodies = MatchBodies(idsA, idsB);
    for (const BodyMatch::Pair& pair : report.bodies.pairs) {
        BodySummary summary;
        summary.body = idsA[pair.a];
        report.summaries.push_back(summary);
    }
    report.layout = LayoutDifferences(a.entities, b.entities);
    if (options.stopAtFirstDifference && !report.Within()) {
        return report;
    }

    SimulationMerge merge(a.Times(), b.Times(), options.timeTolerance);
    SimulationPair pair;
    SimulationValues valuesA;
    SimulationValues valuesB;
    const BodyId* body = nullptr;
    QuantityObserver beyond;
    if (options.beyond) {
        beyond = [&](const QuantityDifference& quantity) { options.beyond(pair, *body, quantity); };
    }
    bool differs = false;
    while (merge.Next(pair)) {
        if (options.progress) {
            options.progress(merge.Passed(), merge.Total());
        }
        if (pair.time != pair.timeB) {
            ++report.differentTimes;
            report.maxTimeDifference = std::max(report.maxTimeDifference, TimeDistance(pair.time, pair.timeB).high);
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
                           tolerances, beyond);
                differs = differs || report.summaries[k].Differs();
            }
        }
        if (options.stopAtFirstDifference && (differs || !merge.OnlyInA().empty() || !merge.OnlyInB().empty())) {
            break;
        }
    }
    report.matchedSimulations = merge.Matched();
    report.nonePaired = merge.Matched() == 0 && a.Times().Size() > 0 && b.Times().Size() > 0;
    report.onlyInA = merge.TakeOnlyInA();
    report.onlyInB = merge.TakeOnlyInB();
    return report;
}

DiffReport Compare(kvd::KvdFile& a, kvd::KvdFile& b, const DiffTolerances& tolerances,
                   const std::function<void(std::size_t, std::size_t)>& progress) {
    CompareOptions options;
    options.progress = progress;
    return Compare(a, b, tolerances, options);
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

void WriteDiffJsonStart(JsonPrinter& p, const std::string& a, const std::string& b, const DiffTolerances& tolerances,
                        double timeTolerance) {
    p.Name(JsonOnly("a"), a);
    p.Name(JsonOnly("b"), b);
    ObjectScope<JsonPrinter> asked(p, "tolerances");
    p.Double(JsonOnly("translation"), tolerances.translation);
    p.Double(JsonOnly("angleDegrees"), tolerances.angleDegrees);
    p.Double(JsonOnly("modal"), tolerances.modal);
    if (timeTolerance > 0.0) {
        p.Double(JsonOnly("time"), timeTolerance);
    }
}

void WriteDiffJsonResult(JsonPrinter& p, const DiffReport& report) {
    {
        ObjectScope<JsonPrinter> matched(p, "matched");
        p.Unsigned(JsonOnly("simulations"), report.matchedSimulations);
        p.Unsigned(JsonOnly("bodies"), report.summaries.size());
        if (report.timeTolerance > 0.0) {
            p.Unsigned(JsonOnly("differentTimes"), report.differentTimes);
            p.Double(JsonOnly("maxTimeDifference"), report.maxTimeDifference);
        }
    }
    if (report.nonePaired) {
        p.Word(JsonOnly("hint"), NonePairedText(report));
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
    p.Bool(JsonOnly("within"), report.Within());
}

void WriteDiffJson(const Sink& write, const std::string& a, const std::string& b, const DiffTolerances& tolerances,
                   const DiffReport& report) {
    TextBuffer text;
    JsonPrinter p(text, write);
    ObjectScope<JsonPrinter> document(p, {}, Layout::Lines);
    WriteDiffJsonStart(p, a, b, tolerances, report.timeTolerance);
    WriteDiffJsonResult(p, report);
}

}  // namespace kvdtool
