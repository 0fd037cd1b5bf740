// kvd info: byte order, header, probe verdict, catalogue and time-step index of a file, as the reader
// found them (its document is contents/InfoDocument.h).
#include <memory>
#include <string>
#include <vector>

#include "contents/Errors.h"
#include "contents/Fault.h"
#include "contents/IndexWarning.h"
#include "contents/InfoDocument.h"
#include "contents/Printer.h"
#include "contents/ReportCommon.h"
#include "file/KvdFile.h"
#include "tools/kvd/Command.h"
#include "tools/kvd/EachFile.h"
#include "tools/kvd/Output.h"

namespace kvdtool {
namespace {

// Describes result files one at a time, as text or JSON, and turns what the reader found into an
// exit status. AddInfo binds the command line to one shared InfoOptions; its callback sets path
// for each file in turn and calls RunInfo. RunInfo opens the file, writes the description to the
// output and only then reports a refusal, so a file the reader rejects is still described.
// Warnings and errors go through ReportError, apart from the document.
struct InfoOptions {
    std::vector<std::string> paths;
    std::string path;  // the one being described
    bool json = false;
    bool allSteps = false;
};

int RunInfo(const InfoOptions& options) {
    kvd::OpenReport report;
    const kvd::KvdFile file(options.path, false, &report);
    if (file.stream.handle == nullptr) {
        const std::string why = UnopenedText(file.stream);
        ReportError("info", options.path, why);
        if (options.json) {
            // A document still, so that one of several files keeps its place in their array.
            Output out("info");
            if (!out.Open("", {options.path})) {
                return kExitUsage;
            }
            Print(
                true, [&out](std::string_view piece) { out.Write(piece); },
                [&](auto& printer) { WriteUnopenedInfo(printer, options.path, why); });
            // The result of Close is not needed: the status is already that of an unreadable file.
            out.Close();
        }
        return kExitUnreadable;
    }
    // The probe verdict comes from a second, separate opening in the reader's other mode; the
    // first one supplies the report and the contents.
    const bool probe = kvd::KvdFile(options.path, true).valid;
    // A refused file gets its refusal message further down instead of this warning.
    if (file.valid) {
        WarnIfIndexShort("info", file, report);
    }
    Output out("info");
    if (!out.Open("", {options.path})) {
        return kExitUsage;
    }
    Print(
        options.json, [&out](std::string_view piece) { out.Write(piece); },
        [&](auto& printer) {
            WriteInfo(printer, InfoSubject{options.path, file, report, probe}, options.allSteps);
        });
    // A failed write outranks the verdict on the file, whose message is then not printed.
    if (!out.Close()) {
        return kExitUsage;
    }
    // Tested before validity, so that a file without the version mark gets this plain message
    // rather than a refusal code and offset.
    if (!report.header.versionMark) {
        ReportError("info", options.path, "not a Kvd file");
        return kExitUnreadable;
    }
    if (!file.valid) {
        const Fault refusal = RefusalFault(report);
        ReportError("info", options.path,
                    refusal.message + " (" + refusal.code + " at " + OffsetText(refusal.offset) + ")");
        return kExitUnreadable;
    }
    return kExitOk;
}

}  // namespace

void AddInfo(CLI::App& app, int& exitStatus) {
    // The parser keeps references to these fields and fills them after AddInfo has returned; the
    // callback's copy of the pointer keeps them alive until then.
    auto options = std::make_shared<InfoOptions>();
    CLI::App* command = app.add_subcommand(
        "info", "Describe a file: byte order, header, probe verdict, blocks, frame size and time steps");
    command->add_option("FILE", options->paths, "the Kvd result files, one section each")->required();
    command->add_flag("--json", options->json, "write one JSON document instead of text");
    command->add_flag("--steps", options->allSteps, "list every time step in the text form");
    SetFooter(
        *command,
        "Several files: a section each; with --json, an array of their documents. The exit status is the highest.",
        {{kExitOk, "described"}, {kExitUsage}, {kExitUnreadable}});
    // exitStatus is captured by reference, so the caller's variable must outlive the parse that
    // runs this callback.
    command->callback([options, &exitStatus] {
        exitStatus = ReportEachFile("info", options->paths, options->json, [&options](const std::string& path) {
            options->path = path;
            return RunInfo(*options);
        });
    });
}

}  // namespace kvdtool
