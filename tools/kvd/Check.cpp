// kvd check: the library's findings of a file (contents/FileCheck.h), each with its byte offset, reported
// in text or JSON with an exit status for scripts.
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contents/Errors.h"
#include "contents/FileCheck.h"
#include "contents/Printer.h"
#include "contents/ReadFailure.h"
#include "contents/ReportCommon.h"
#include "contents/StepName.h"
#include "file/KvdFile.h"
#include "tools/kvd/Command.h"
#include "tools/kvd/EachFile.h"
#include "tools/kvd/NumberArgument.h"
#include "tools/kvd/Output.h"
#include "tools/kvd/Progress.h"

namespace kvdtool {
namespace {

struct CheckOptions {
    std::vector<std::string> paths;
    std::string path;  // the one being checked
    bool json = false;
    std::int64_t maxPerCode = 20;
    float unitTolerance = 1e-3f;
    unsigned threads = 0;  // 0: the processors kvd may run on
};

std::string SummaryText(const Findings& findings, std::size_t listed) {
    if (findings.Total() == 0) {
        return "summary: no findings\n";
    }
    std::string text =
        "summary: " + std::to_string(findings.Total()) + (findings.Total() == 1 ? " finding" : " findings");
    std::string codes;
    for (const auto& [code, count] : findings.Counts()) {
        codes += (codes.empty() ? "" : ", ") + code + " " + std::to_string(count);
    }
    text += " (" + codes + ")";
    if (listed < findings.Total()) {
        text += "; " + std::to_string(findings.Total() - listed) + " not listed (--max-per-code 0 lists all)";
    }
    return text + "\n";
}

// The report, a finding at a time.
template <typename P>
void Report(P& p, const CheckOptions& options, const Findings& findings, bool readable, const std::string& note,
            int status) {
    const std::vector<Fault> listed = findings.Listed();
    ObjectScope<P> document(p);
    p.Name(Member("file", "kvd check "), options.path);
    p.Text("\n");
    p.Bool(JsonOnly("readable"), readable);
    {
        ListScope<P> faults(p, "findings");
        for (const Fault& fault : listed) {
            char hex[24];
            std::snprintf(hex, sizeof hex, "0x%08llx", static_cast<unsigned long long>(fault.offset));
            ObjectScope<P> scope(p);
            p.Word(Member("code"), fault.code);
            p.Unsigned(JsonOnly("offset"), fault.offset);
            p.Word(JsonOnly("offsetHex"), hex);
            p.Text(" at " + OffsetText(fault.offset));
            // These may quote names, which the text form shows escaped.
            p.Name(Member("expected", ": expected "), fault.expected);
            p.Name(Member("found", ", found "), fault.found);
            p.Name(Member("message", "\n    "), fault.message);
            if (fault.step) {
                p.Unsigned(JsonOnly("step"), *fault.step);
                if (*fault.step == 0) {
                    p.Null(JsonOnly("simulation"));
                } else {
                    p.Unsigned(JsonOnly("simulation"), SimulationOfStep(*fault.step));
                }
                p.Float(JsonOnly("time"), fault.time);
            }
            p.Text("\n");
            p.Spill();
        }
    }
    if (!note.empty()) {
        p.Text(note + "\n");
    }
    p.Text(SummaryText(findings, listed.size()));
    if constexpr (P::kJson) {
        ObjectScope<P> summary(p, "summary");
        p.Unsigned(JsonOnly("findings"), findings.Total());
        p.Unsigned(JsonOnly("listed"), listed.size());
        ObjectScope<P> byCode(p, "byCode");
        for (const auto& [code, count] : findings.Counts()) {
            p.Unsigned(JsonOnly(code), count);
        }
    }
    p.Integer(JsonOnly("exitStatus"), status);
}

bool Report(const CheckOptions& options, const Findings& findings, bool readable, const std::string& note, int status) {
    Output out("check");
    if (!out.Open("", {options.path})) {
        return false;
    }
    Print(
        options.json, [&out](std::string_view text) { out.Write(text); },
        [&](auto& printer) { Report(printer, options, findings, readable, note, status); });
    return out.Close();
}

int RunCheck(const CheckOptions& options) {
    kvd::OpenReport report;
    kvd::KvdFile file(options.path, false, &report);
    Progress progress("kvd check", 0, "");
    const CheckSettings settings{static_cast<std::uint64_t>(options.maxPerCode), options.unitTolerance,
                                 options.threads, progress.Callback()};
    std::optional<FileCheck> check;
    try {
        check = CheckFile(file, report, settings);
    } catch (const ReadFailure& failure) {
        ReportError("check", options.path, failure.what());
        return kExitUnreadable;
    }
    progress.Finish();
    const auto finish = [&](bool readable, const std::string& note, int status) {
        return Report(options, check->findings, readable, note, status) ? status : kExitUsage;
    };
    switch (check->reach) {
        case CheckReach::Unopened:
            ReportError("check", options.path, UnopenedText(file.stream));
            return finish(false, "not readable: the file cannot be opened", kExitUnreadable);
        case CheckReach::NotKvd:
            return finish(false, "not readable as a Kvd file", kExitUnreadable);
        case CheckReach::Refused:
            return finish(false, "not readable: the plug-in refuses to open the file, and the host shows no time step",
                          kExitUnreadable);
        case CheckReach::Whole:
            break;
    }
    const std::size_t simulations = file.timeSteps.empty() ? 0 : file.timeSteps.size() - 1;
    return finish(true,
                  "the host is offered " + std::to_string(simulations) + " simulations of " +
                      std::to_string(file.entities.size()) + " blocks",
                  check->findings.Total() == 0 ? kExitOk : kExitFindings);
}

}  // namespace

void AddCheck(CLI::App& app, int& exitStatus) {
    auto options = std::make_shared<CheckOptions>();
    CLI::App* command = app.add_subcommand(
        "check", "Validate a file: each finding with a stable code, its byte offset, expected and found");
    command->add_option("FILE", options->paths, "the Kvd result files, one report each")->required();
    command->add_flag("--json", options->json, "write one JSON document instead of text");
    command
        ->add_option("--max-per-code", options->maxPerCode,
                     "list at most this many findings of each code; 0 lists all (all are counted)")
        ->capture_default_str()
        ->check(CLI::Range(std::int64_t{0}, std::numeric_limits<std::int64_t>::max()));
    command
        ->add_option("--unit-tolerance", options->unitTolerance, "how far the length of Euler parameters may be from 1")
        ->capture_default_str()
        ->check(RealArgument("a tolerance", {}, "X>0"));
    command
        ->add_option("--threads", options->threads,
                     "check pieces of the steps on this many threads (default: the processors kvd may run on; never "
                     "more than those, nor than memory allows); the report is the same for any number")
        ->check(CLI::Range(1u, 1024u));
    SetFooter(*command, "Several files: a report each; with --json, an array of their documents. The exit status is the highest.",
              {{kExitOk, "clean"},
               {kExitFindings, "defects found"},
               {kExitUsage},
               {kExitUnreadable,
                "the file cannot be opened, is no regular file, has no Kvd header, or the plug-in refuses to open "
                "it (the finding that explains it is listed), or it changed while it was read"}});
    command->callback([options, &exitStatus] {
        exitStatus = ReportEachFile("check", options->paths, options->json, [&options](const std::string& path) {
            options->path = path;
            return RunCheck(*options);
        });
    });
}

}  // namespace kvdtool
