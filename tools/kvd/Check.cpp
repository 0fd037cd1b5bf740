// kvd check: the library's findings of a file (contents/FileCheck.h), each with its byte offset, reported
// in text or JSON (contents/CheckDocument.h) with an exit status for scripts.
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contents/CheckDocument.h"
#include "contents/Errors.h"
#include "contents/FileCheck.h"
#include "contents/Printer.h"
#include "contents/ReadFailure.h"
#include "file/KvdFile.h"
#include "tools/kvd/Command.h"
#include "tools/kvd/EachFile.h"
#include "tools/kvd/NumberArgument.h"
#include "tools/kvd/Output.h"
#include "tools/kvd/Progress.h"

namespace kvdtool {
namespace {

// Checks each named file and turns the outcome into a report and an exit status. AddCheck binds
// the command line to one shared CheckOptions, whose callback puts each path in turn into `path`
// and calls RunCheck. RunCheck opens the file, has it checked and hands findings and verdict to
// Report, whose status goes back through ReportEachFile. A file that changes while it is read ends
// without a report.
struct CheckOptions {
    std::vector<std::string> paths;
    std::string path;  // the one being checked
    bool json = false;
    std::int64_t maxPerCode = 20;
    float unitTolerance = 1e-3f;
    unsigned threads = 0;  // 0: the processors kvd may run on
};

// Report returns verdict.status as kvd's exit status without translating it, so the two sets of
// numbers have to agree; a change to one alone stops the build here.
static_assert(kCheckClean == kExitOk && kCheckFindings == kExitFindings && kCheckUnreadable == kExitUnreadable);

// The report written; the verdict's status, or kExitUsage when it could not be.
int Report(const CheckOptions& options, const FileCheck& check, const CheckVerdict& verdict) {
    Output out("check");
    if (!out.Open("", {options.path})) {
        return kExitUsage;
    }
    Print(
        options.json, [&out](std::string_view text) { out.Write(text); },
        [&](auto& printer) { WriteCheck(printer, options.path, check.findings, verdict); });
    // A report that could not be completed outranks its verdict: even with findings the status is
    // then kExitUsage.
    return out.Close() ? verdict.status : kExitUsage;
}

int RunCheck(const CheckOptions& options) {
    kvd::OpenReport report;
    kvd::KvdFile file(options.path, false, &report);
    Progress progress("kvd check", 0, "");
    // The cast to unsigned cannot wrap, because the option's range check refuses values below 0
    // and the default is 20.
    const CheckSettings settings{static_cast<std::uint64_t>(options.maxPerCode), options.unitTolerance, options.threads,
                                 progress.Callback()};
    // Optional only because the value is made inside the try and used after it; the catch returns,
    // so it is set from there on.
    std::optional<FileCheck> check;
    try {
        check = CheckFile(file, report, settings);
    } catch (const ReadFailure& failure) {
        ReportError("check", options.path, failure.what());
        return kExitUnreadable;
    }
    progress.Finish();
    // An unopened file gets the error message and still goes on to Report, so its finding and the
    // verdict's status are not lost.
    if (check->reach == CheckReach::Unopened) {
        ReportError("check", options.path, UnopenedText(file.stream));
    }
    return Report(options, *check, VerdictOf(*check, file));
}

}  // namespace

void AddCheck(CLI::App& app, int& exitStatus) {
    // The callback runs during parsing, after this function has returned; its copy of the pointer
    // keeps the bound fields alive.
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
    // The range starts at 1, so the 0 that stands for the default is reached by leaving the option
    // out, not by typing it.
    command
        ->add_option("--threads", options->threads,
                     "check pieces of the steps on this many threads (default: the processors kvd may run on; never "
                     "more than those, nor than memory allows); the report is the same for any number")
        ->check(CLI::Range(1u, 1024u));
    SetFooter(*command,
              "Several files: a report each; with --json, an array of their documents. The exit status is the highest.",
              {{kExitOk, "clean"},
               {kExitFindings, "defects found"},
               {kExitUsage},
               {kExitUnreadable,
                "the file cannot be opened, is no regular file, has no Kvd header, or the plug-in refuses to open "
                "it (the finding that explains it is listed), or it changed while it was read"}});
    command->callback([options, &exitStatus] {
        exitStatus = ReportEachFile("check", options->paths, options->json, [&options](const std::string& path) {
            // Each call overwrites the one shared `path` that RunCheck reads, so the files have to
            // be checked one after another.
            options->path = path;
            return RunCheck(*options);
        });
    });
}

}  // namespace kvdtool
