// kvd diff: two results compared as the host receives them, simulation by simulation, with
// tolerances, a report per body and an exit status for scripts.
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "file/KvdFile.h"
#include "tools/kvd/Command.h"
#include "contents/DiffCompare.h"
#include "contents/DiffReport.h"
#include "contents/Errors.h"
#include "contents/HostValues.h"
#include "contents/IndexWarning.h"
#include "tools/kvd/NumberArgument.h"
#include "tools/kvd/Output.h"
#include "contents/Printer.h"
#include "tools/kvd/Progress.h"

namespace kvdtool {
namespace {

// The text form lists this many times of one side's simulations; the JSON document lists them all.
constexpr std::size_t kTimesListed = 20;

struct DiffOptions {
    std::string a;
    std::string b;
    DiffTolerances tolerances;
    double timeTolerance = 0.0;
    bool json = false;
    bool quiet = false;
    bool verbose = false;
};

std::string Counted(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

const char* QuantityName(Quantity quantity) {
    switch (quantity) {
        case Quantity::Translation:
            return "translation";
        case Quantity::Rotation:
            return "rotation";
        case Quantity::Mode:
            break;
    }
    return "mode";
}

template <typename P>
void Values(P& p, std::string_view key, const char* label, std::span<const float> values) {
    p.Text(label);
    ListScope<P> list(p, key);
    for (const float value : values) {
        p.Float(Member({}, " "), value);
    }
}

// -v: one line of text, or one object of the "differences" list, per measure beyond its tolerance.
// A simulation is named as everywhere in kvd, "step S (simulation I, time T)"; the text names B's
// only where it or its time is not A's.
template <typename P>
void DifferenceLine(P& p, const SimulationPair& pair, const BodyId& body, const QuantityDifference& quantity) {
    const bool otherB = pair.a != pair.b || pair.time != pair.timeB;
    {
        ObjectScope<P> line(p);
        p.Unsigned(Member("stepA", "step "), pair.a + 1);
        p.Unsigned(Member("simulationA", " (simulation "), pair.a);
        p.Float(Member("timeA", ", time "), pair.time);
        p.Text(otherB ? ") in A, " : ")");
        p.Unsigned(Field{"stepB", "step ", otherB, true}, pair.b + 1);
        p.Unsigned(Field{"simulationB", " (simulation ", otherB, true}, pair.b);
        p.Float(Field{"timeB", ", time ", otherB, true}, pair.timeB);
        p.Text(otherB ? ") in B" : "");
        p.Word(Member("kind", ": "), KindName(body));
        p.Integer(Member("id", " "), body.id);
        p.Word(Member("quantity", " "), QuantityName(quantity.quantity));
        if (quantity.quantity == Quantity::Mode) {
            p.Integer(Member("mode", " "), quantity.mode);
        } else {
            p.Null(JsonOnly("mode"));
        }
        Values(p, "valuesA", " A", quantity.a);
        Values(p, "valuesB", " B", quantity.b);
        p.Double(Member("difference", " difference "), quantity.difference);
        p.Text(quantity.quantity == Quantity::Rotation ? " deg\n" : "\n");
    }
    p.Spill();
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
    if (report.timeTolerance > 0.0) {
        p.Double(TextOnly(", time "), report.timeTolerance);
    }
    p.Text(")\n");
}

// With a time tolerance, how far the times of the matched simulations are apart.
void TimesLine(TextPrinter& p, const DiffReport& report) {
    if (report.differentTimes == 0) {
        return;
    }
    p.Text("times: " + Counted(report.differentTimes, "matched simulation has", "matched simulations have") +
           " different times in A and B, at most");
    p.Double(TextOnly(" "), report.maxTimeDifference);
    p.Text(" apart; the times above are A's\n");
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
    TimesLine(p, report);
    if (report.nonePaired) {
        p.Text(NonePairedText(report) + "\n");
    }
    SummaryLine(p, report, tolerances);
}

// The report, and whether everything was within tolerance: with -v the differences as the walk
// meets them, then the summary as without.
bool Report(Output& out, const DiffOptions& options, kvd::KvdFile& a, kvd::KvdFile& b, CompareOptions& compare) {
    const Sink sink = [&out](std::string_view piece) { out.Write(piece); };
    TextBuffer text;
    const auto lines = [&options, &compare](auto& p) {
        if (options.verbose) {
            compare.beyond = [&p](const SimulationPair& pair, const BodyId& body, const QuantityDifference& quantity) {
                DifferenceLine(p, pair, body, quantity);
            };
        }
    };
    if (options.json) {
        JsonPrinter p(text, sink);
        ObjectScope<JsonPrinter> document(p, {}, Layout::Lines);
        WriteDiffJsonStart(p, options.a, options.b, options.tolerances, options.timeTolerance);
        std::optional<ListScope<JsonPrinter>> differences;
        if (options.verbose) {
            differences.emplace(p, "differences", Layout::Lines);
        }
        lines(p);
        const DiffReport report = Compare(a, b, options.tolerances, compare);
        differences.reset();
        WriteDiffJsonResult(p, report);
        return report.Within();
    }
    TextPrinter p(text, sink);
    lines(p);
    const DiffReport report = Compare(a, b, options.tolerances, compare);
    WriteText(p, report, options.tolerances);
    return report.Within();
}

int RunDiff(const DiffOptions& options) {
    kvd::OpenReport reportA;
    kvd::OpenReport reportB;
    kvd::KvdFile a(options.a, false, &reportA);
    kvd::KvdFile b(options.b, false, &reportB);
    const bool readableA = ReadableOrReported("diff", a);
    const bool readableB = ReadableOrReported("diff", b);
    if (!readableA || !readableB) {
        return kExitUnreadable;
    }
    WarnIfIndexShort("diff", a, reportA);
    WarnIfIndexShort("diff", b, reportB);
    CompareOptions compare;
    compare.timeTolerance = options.timeTolerance;
    if (options.quiet) {
        compare.stopAtFirstDifference = true;
        return Compare(a, b, options.tolerances, compare).Within() ? kExitOk : kExitFindings;
    }
    std::optional<Progress> progress;
    compare.progress = [&progress](std::size_t passed, std::size_t total) {
        if (!progress) {
            progress.emplace("kvd diff", total, "");
        }
        progress->Update(passed);
    };
    Output out("diff");
    if (!out.Open("", {options.a, options.b})) {
        return kExitUsage;
    }
    const bool within = Report(out, options, a, b, compare);
    if (progress) {
        progress->Finish();
    }
    if (!out.Close()) {
        return kExitUsage;
    }
    return within ? kExitOk : kExitFindings;
}

// Tolerances are numbers of at least 0 (inf ignores a measure); NaN would let every difference pass.
// A time tolerance is finite too: at an infinite one every time would be as near to an infinite time.
const CLI::Validator kTolerance = RealArgument("a tolerance", {.zero = true, .infinity = true}, "TOLERANCE>=0");
const CLI::Validator kTimeTolerance = RealArgument("a time tolerance", {.zero = true}, "TOLERANCE>=0");

}  // namespace

void AddDiff(CLI::App& app, int& exitStatus) {
    auto options = std::make_shared<DiffOptions>();
    CLI::App* command = app.add_subcommand(
        "diff",
        "Compare two results as the host receives them: per simulation (paired by time) and body (matched "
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
    command
        ->add_option("--time-tolerance", options->timeTolerance,
                     "pair each simulation of A with the nearest unpaired one of B within this time; 0 pairs equal "
                     "times only")
        ->check(kTimeTolerance)
        ->option_text("T")
        ->capture_default_str();
    CLI::Option* json = command->add_flag("--json", options->json, "write one JSON document");
    CLI::Option* verbose = command->add_flag(
        "-v,--verbose", options->verbose,
        "also a line (a \"differences\" entry in JSON) per simulation, body and measure beyond its tolerance");
    command
        ->add_flag("-q,--quiet", options->quiet,
                   "write nothing, stop at the first difference and only give the exit status")
        ->excludes(json)
        ->excludes(verbose);
    SetFooter(*command,
              "Translation: length of the difference vector, in the file's length unit. Rotation: angle of the "
              "rotation taking one to the other, in degrees. Modal: largest absolute difference over the mode "
              "numbers both have. NaN equals NaN; NaN against a number is an infinite difference. "
              "With --time-tolerance T, A's simulations are taken in ascending time, each paired with the nearest "
              "unpaired simulation of B at most T away (of equally near ones the earlier, of equal times the first "
              "in the file), one to one; a NaN time pairs with nothing. The per-body times of the report are A's; "
              "a times line gives the largest time difference of the pairs. "
              "-v lines: 'step S (simulation I, time T): KIND ID QUANTITY A VALUES B VALUES difference D', "
              "with B's step after A's where it or its time is not the same; QUANTITY is translation (x y z), "
              "rotation (z-x-z angles in radians, the difference in degrees) or mode N (the modal coordinate of "
              "mode number N). Errors, and the warning for a file whose index ended early, still go to standard "
              "error with -q.",
              {{kExitOk, "everything matched within tolerance"},
               {kExitFindings, "anything differs (values or structure)"},
               {kExitUsage},
               {kExitUnreadable, "either file is not readable as a Kvd file"}});
    command->callback([options, &exitStatus] { exitStatus = RunDiff(*options); });
}

}  // namespace kvdtool
