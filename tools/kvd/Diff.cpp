// kvd diff: two results compared as the host receives them, simulation by simulation, with
// tolerances, a report per body and an exit status for scripts.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "file/KvdFile.h"
#include "tools/kvd/Command.h"
#include "tools/kvd/DiffCompare.h"
#include "tools/kvd/Errors.h"
#include "tools/kvd/HostValues.h"
#include "tools/kvd/Output.h"
#include "tools/kvd/Printer.h"
#include "tools/kvd/Progress.h"

namespace kvdtool {
namespace {

// The text form lists this many times of one side's simulations; the JSON document lists them all.
constexpr std::size_t kTimesListed = 20;

struct DiffOptions {
    std::string a;
    std::string b;
    DiffTolerances tolerances;
    bool json = false;
};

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

// Whether the record is that of the body: a data set that read nothing has no records to match.
bool SameBody(const BodyValues& values, const BodyId& id) {
    return values.flexible == id.flexible && values.id == id.id;
}

// Both files walked once, in ascending time, each simulation read when its partner comes up.
DiffReport Compare(kvd::KvdFile& a, kvd::KvdFile& b, const DiffTolerances& tolerances) {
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

    SimulationMerge merge(a.timeSteps, b.timeSteps);
    Progress progress("kvd diff", merge.Total(), "");
    SimulationPair pair;
    SimulationValues valuesA;
    SimulationValues valuesB;
    while (merge.Next(pair)) {
        progress.Update(merge.Passed());
        ReadSimulation(a, pair.a, valuesA);
        ReadSimulation(b, pair.b, valuesB);
        for (std::size_t k = 0; k < report.bodies.pairs.size(); ++k) {
            const BodyMatch::Pair& bodies = report.bodies.pairs[k];
            // A simulation whose data set read nothing has no records; its bodies are not compared.
            if (bodies.a < valuesA.bodies.size() && bodies.b < valuesB.bodies.size() &&
                SameBody(valuesA.bodies[bodies.a], idsA[bodies.a]) &&
                SameBody(valuesB.bodies[bodies.b], idsB[bodies.b])) {
                Accumulate(report.summaries[k], pair.time, valuesA.bodies[bodies.a], valuesB.bodies[bodies.b],
                           tolerances);
            }
        }
    }
    progress.Finish();
    report.matchedSimulations = merge.Matched();
    report.onlyInA = merge.TakeOnlyInA();
    report.onlyInB = merge.TakeOnlyInB();
    return report;
}

const char* KindName(const BodyId& body) { return body.flexible ? "flexible" : "rigid"; }

std::string Counted(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// --- text form ---

void Measure(TextPrinter& p, const char* what, double value, const std::optional<float>& at, const char* unit = "") {
    p.Text("max ");
    p.Text(what);
    p.Double(TextOnly(" "), value);
    p.Text(unit);
    if (at) {
        p.Float(TextOnly(" at "), *at);
    }
}

void Modes(TextPrinter& p, const char* label, const std::vector<std::int64_t>& modes) {
    if (modes.empty()) {
        return;
    }
    p.Text(label);
    for (const std::int64_t mode : modes) {
        p.Integer(TextOnly(" "), mode);
    }
}

void BodyLine(TextPrinter& p, const BodySummary& summary) {
    p.Text(KindName(summary.body));
    p.Integer(TextOnly(" "), summary.body.id);
    p.Text(": ");
    Measure(p, "translation", summary.maxTranslation, summary.maxTranslationAt);
    p.Text(", ");
    Measure(p, "rotation", summary.maxAngleDegrees, summary.maxAngleAt, " deg");
    if (summary.body.flexible) {
        p.Text(", ");
        if (summary.maxModalAt) {
            Measure(p, "modal", summary.maxModal, summary.maxModalAt);
        } else {
            p.Text("no mode number on both sides");
        }
    }
    if (summary.firstBeyond) {
        p.Float(TextOnly("; beyond tolerance first at "), *summary.firstBeyond);
    }
    Modes(p, "; modes only in A:", summary.modesOnlyInA);
    Modes(p, "; modes only in B:", summary.modesOnlyInB);
    p.Text("\n");
}

void OnlyLine(TextPrinter& p, const char* side, const std::vector<float>& times, const std::vector<BodyId>& bodies) {
    if (times.empty() && bodies.empty()) {
        return;
    }
    p.Text("only in ");
    p.Text(side);
    p.Text(": ");
    if (!times.empty()) {
        p.Text(Counted(times.size(), "simulation", "simulations") + " at");
        for (std::size_t k = 0; k < times.size() && k < kTimesListed; ++k) {
            p.Float(TextOnly(" "), times[k]);
        }
        if (times.size() > kTimesListed) {
            p.Unsigned(TextOnly(" and "), times.size() - kTimesListed);
            p.Text(" more");
        }
    }
    if (!bodies.empty()) {
        p.Text((times.empty() ? "" : "; ") + Counted(bodies.size(), "body", "bodies") + ":");
        for (const BodyId& body : bodies) {
            p.Word(TextOnly(" "), KindName(body));
            p.Integer(TextOnly(" "), body.id);
        }
    }
    p.Text("\n");
}

void SummaryLine(TextPrinter& p, const DiffReport& report, const DiffTolerances& tolerances) {
    std::string line = "summary: " + Counted(report.matchedSimulations, "simulation", "simulations") + " and " +
                       Counted(report.summaries.size(), "body", "bodies") + " matched; ";
    if (report.Within()) {
        line += "within tolerance";
    } else {
        std::vector<std::string> parts;
        const auto add = [&parts](std::size_t count, const char* one, const char* many) {
            if (count > 0) {
                parts.push_back(Counted(count, one, many));
            }
        };
        add(report.BodiesDiffering(), "body differs", "bodies differ");
        add(report.onlyInA.size(), "simulation only in A", "simulations only in A");
        add(report.onlyInB.size(), "simulation only in B", "simulations only in B");
        add(report.bodies.onlyInA.size(), "body only in A", "bodies only in A");
        add(report.bodies.onlyInB.size(), "body only in B", "bodies only in B");
        add(report.layout.size(), "layout difference", "layout differences");
        line += "different: " + parts[0];
        for (std::size_t k = 1; k < parts.size(); ++k) {
            line += ", " + parts[k];
        }
    }
    p.Text(line);
    p.Double(TextOnly(" (tolerances: translation "), tolerances.translation);
    p.Double(TextOnly(", rotation "), tolerances.angleDegrees);
    p.Double(TextOnly(" deg, modal "), tolerances.modal);
    p.Text(")\n");
}

void WriteText(TextPrinter& p, const DiffReport& report, const DiffTolerances& tolerances) {
    for (const BodySummary& summary : report.summaries) {
        if (summary.Differs()) {
            BodyLine(p, summary);
            p.Spill();
        }
    }
    OnlyLine(p, "A", report.onlyInA, report.bodies.onlyInA);
    OnlyLine(p, "B", report.onlyInB, report.bodies.onlyInB);
    for (const std::string& difference : report.layout) {
        p.Name(TextOnly("layout: "), difference);
        p.Text("\n");
    }
    SummaryLine(p, report, tolerances);
}

// --- JSON form ---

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

void WriteJson(JsonPrinter& p, const DiffOptions& options, const DiffReport& report) {
    ObjectScope<JsonPrinter> document(p, {}, Layout::Lines);
    p.Name(JsonOnly("a"), options.a);
    p.Name(JsonOnly("b"), options.b);
    {
        ObjectScope<JsonPrinter> tolerances(p, "tolerances");
        p.Double(JsonOnly("translation"), options.tolerances.translation);
        p.Double(JsonOnly("angleDegrees"), options.tolerances.angleDegrees);
        p.Double(JsonOnly("modal"), options.tolerances.modal);
    }
    {
        ObjectScope<JsonPrinter> matched(p, "matched");
        p.Unsigned(JsonOnly("simulations"), report.matchedSimulations);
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

int RunDiff(const DiffOptions& options) {
    kvd::KvdFile a(options.a, false);
    kvd::KvdFile b(options.b, false);
    const bool readableA = ReadableOrReported("diff", a);
    const bool readableB = ReadableOrReported("diff", b);
    if (!readableA || !readableB) {
        return kExitUnreadable;
    }
    const DiffReport report = Compare(a, b, options.tolerances);
    Output out("diff");
    TextBuffer text;
    const Sink sink = [&out](std::string_view piece) { out.Write(piece); };
    if (options.json) {
        JsonPrinter printer(text, sink);
        WriteJson(printer, options, report);
    } else {
        TextPrinter printer(text, sink);
        WriteText(printer, report, options.tolerances);
    }
    if (!out.Close()) {
        return kExitUsage;
    }
    return report.Within() ? kExitOk : kExitFindings;
}

// Tolerances are numbers of at least 0 (inf ignores a measure); NaN would let every difference pass.
const CLI::Validator kTolerance(
    [](std::string& text) -> std::string {
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0' || std::isnan(value) || value < 0.0) {
            return "a tolerance is a number of at least 0, not " + text;
        }
        return "";
    },
    "TOLERANCE>=0");

}  // namespace

void AddDiff(CLI::App& app, int& exitStatus) {
    auto options = std::make_shared<DiffOptions>();
    CLI::App* command = app.add_subcommand(
        "diff",
        "Compare two results as the host receives them: per simulation (matched by time) and body (matched "
        "by kind and id), translation, rotation and modal coordinates against tolerances");
    command->add_option("A", options->a, "the first Kvd result file")->required();
    command->add_option("B", options->b, "the second Kvd result file")->required();
    command->add_option("--tolerance", options->tolerances.translation, "largest translation difference that passes")
        ->check(kTolerance)
        ->capture_default_str();
    command
        ->add_option("--angle-tolerance", options->tolerances.angleDegrees,
                     "largest rotation difference that passes, in degrees")
        ->check(kTolerance)
        ->capture_default_str();
    command
        ->add_option("--modal-tolerance", options->tolerances.modal, "largest modal coordinate difference that passes")
        ->check(kTolerance)
        ->capture_default_str();
    command->add_flag("--json", options->json, "write one JSON document");
    command->footer(
        "Translation: length of the difference vector, in the file's length unit. Rotation: angle of the "
        "rotation taking one to the other, in degrees. Modal: largest absolute difference over the mode "
        "numbers both have. NaN equals NaN; NaN against a number is an infinite difference.\n"
        "Exit status: 0 everything matched within tolerance, 1 anything differs, 2 usage, 3 either file not "
        "readable as a Kvd file.");
    command->callback([options, &exitStatus] { exitStatus = RunDiff(*options); });
}

}  // namespace kvdtool
