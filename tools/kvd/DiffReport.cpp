// The whole comparison of two files and its JSON document.
#include "tools/kvd/DiffReport.h"

#include <cfloat>
#include <cmath>
#include <optional>

#include <nlohmann/json.hpp>

#include "tools/kvd/HostValues.h"
#include "tools/kvd/JsonFloat.h"

namespace kvdtool {
namespace {

bool Is(const BodyValues& values, const BodyId& id) { return values.flexible == id.flexible && values.id == id.id; }

nlohmann::ordered_json JsonTolerance(double tolerance) {
    if (std::isinf(tolerance)) {
        return "inf";
    }
    return tolerance;
}

nlohmann::ordered_json JsonTime(const std::optional<float>& time) {
    return time ? JsonFloat(*time) : nlohmann::ordered_json(nullptr);
}

// A list of times, written piece by piece: one side of a long file may hold most of its steps.
void WriteJsonTimes(const std::function<void(std::string_view)>& write, const std::vector<float>& times) {
    std::string text = "[";
    for (std::size_t k = 0; k < times.size(); ++k) {
        if (k > 0) {
            text += ',';
        }
        text += JsonFloat(times[k]).dump();
        if (text.size() > 4096) {
            write(text);
            text.clear();
        }
    }
    write(text + "]");
}

void WriteJsonOnly(const std::function<void(std::string_view)>& write, const std::vector<float>& times, const std::vector<BodyId>& bodies) {
    nlohmann::ordered_json ids = nlohmann::ordered_json::array();
    for (const BodyId& body : bodies) {
        ids.push_back(body.id);
    }
    write("{\"simulations\":");
    WriteJsonTimes(write, times);
    write(",\"bodies\":" + ids.dump() + "}");
}

nlohmann::ordered_json JsonBody(const BodySummary& summary) {
    return {{"kind", KindName(summary.body)},
            {"id", summary.body.id},
            {"maxTranslation", JsonFloat(Reported(summary.maxTranslation))},
            {"maxTranslationAt", JsonTime(summary.maxTranslationAt)},
            {"maxAngleDegrees", JsonFloat(Reported(summary.maxAngleDegrees))},
            {"maxAngleAt", JsonTime(summary.maxAngleAt)},
            {"maxModal", JsonFloat(Reported(summary.maxModal))},
            {"maxModalAt", JsonTime(summary.maxModalAt)},
            {"firstBeyond", JsonTime(summary.firstBeyond)}};
}

nlohmann::ordered_json JsonModes(const DiffReport& report) {
    nlohmann::ordered_json modes = nlohmann::ordered_json::array();
    for (const BodySummary& summary : report.summaries) {
        if (!summary.modesOnlyInA.empty() || !summary.modesOnlyInB.empty()) {
            modes.push_back({{"kind", KindName(summary.body)},
                             {"id", summary.body.id},
                             {"onlyInA", summary.modesOnlyInA},
                             {"onlyInB", summary.modesOnlyInB}});
        }
    }
    return modes;
}

}  // namespace

DiffReport Compare(kvd::KvdFile& a, kvd::KvdFile& b, const DiffTolerances& tolerances,
                   const std::function<void(std::size_t, std::size_t)>& progress) {
    DiffReport report;
    const std::vector<BodyId> idsA = BodyIds(a);
    const std::vector<BodyId> idsB = BodyIds(b);
    report.bodies = MatchBodies(idsA, idsB);
    for (const BodyMatch::Pair& pair : report.bodies.pairs) {
        BodySummary summary;
        summary.body = idsA[pair.a];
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
    report.matchedSimulations = merge.Matched();
    report.onlyInA = merge.TakeOnlyInA();
    report.onlyInB = merge.TakeOnlyInB();
    return report;
}

float Reported(double difference) {
    return difference > static_cast<double>(FLT_MAX) ? INFINITY : static_cast<float>(difference);
}

const char* KindName(const BodyId& body) { return body.flexible ? "flexible" : "rigid"; }

void WriteDiffJson(const std::function<void(std::string_view)>& write, const std::string& a, const std::string& b,
                   const DiffTolerances& tolerancesAsked, const DiffReport& report) {
    const nlohmann::ordered_json tolerances = {{"translation", JsonTolerance(tolerancesAsked.translation)},
                                               {"angleDegrees", JsonTolerance(tolerancesAsked.angleDegrees)},
                                               {"modal", JsonTolerance(tolerancesAsked.modal)}};
    const nlohmann::ordered_json matched = {{"simulations", report.matchedSimulations},
                                            {"bodies", report.summaries.size()}};
    write("{\"a\":" + nlohmann::ordered_json(a).dump() +
              ",\"b\":" + nlohmann::ordered_json(b).dump() + ",\n\"tolerances\":" + tolerances.dump() +
              ",\n\"matched\":" + matched.dump() + ",\n\"onlyInA\":");
    WriteJsonOnly(write, report.onlyInA, report.bodies.onlyInA);
    write(",\n\"onlyInB\":");
    WriteJsonOnly(write, report.onlyInB, report.bodies.onlyInB);
    write(",\n\"layout\":" + nlohmann::ordered_json(report.layout).dump() +
              ",\n\"modes\":" + JsonModes(report).dump() + ",\n\"bodies\":[");
    for (std::size_t k = 0; k < report.summaries.size(); ++k) {
        write((k == 0 ? "\n" : ",\n") + JsonBody(report.summaries[k]).dump());
    }
    write(std::string(report.summaries.empty() ? "]" : "\n]") +
              ",\n\"within\":" + (report.Within() ? "true" : "false") + "}\n");
}


}  // namespace kvdtool
