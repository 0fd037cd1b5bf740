// kvd info: byte order, header, probe verdict, catalogue and time-step index of a file, as the reader
// found them.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "file/KvdFile.h"
#include "tools/kvd/Command.h"
#include "tools/kvd/EachFile.h"
#include "contents/Errors.h"
#include "contents/Fault.h"
#include "contents/IndexWarning.h"
#include "tools/kvd/Output.h"
#include "contents/Printer.h"
#include "contents/ReportCommon.h"
#include "contents/StepName.h"

namespace kvdtool {
namespace {

struct InfoOptions {
    std::vector<std::string> paths;
    std::string path;  // the one being described
    bool json = false;
    bool allSteps = false;
};

// The reader's open of the file, with everything it can tell of it.
struct Opened {
    kvd::OpenReport report;
    bool probe = false;
    std::unique_ptr<kvd::KvdFile> file;
};

// The size a file of this catalogue and step count has when nothing is missing or left over.
std::optional<std::uint64_t> ImpliedSize(const Opened& opened) {
    const kvd::OpenReport& report = opened.report;
    if (!opened.file->valid || report.header.stepCount < 0) {
        return std::nullopt;
    }
    const std::uint64_t size = kvd::RecordsEnd(report.catalogue.end, opened.file->FrameBytes(),
                                               static_cast<std::uint64_t>(report.header.stepCount));
    return size == kvd::kSaturated ? std::nullopt : std::optional<std::uint64_t>(size);
}

// The catalogue's blocks: in text a line per block and one per member.
template <typename P>
void Blocks(P& p, const kvd::KvdFile& file) {
    p.Unsigned(TextOnly("blocks       "), file.entities.size());
    p.Text("\n");
    ListScope<P> blocks(p, "blocks");
    for (std::size_t i = 0; i < file.entities.size(); ++i) {
        const kvd::EntityRecord& block = file.entities[i];
        ObjectScope<P> scope(p);
        if constexpr (!P::kJson) {
            TextBuffer& text = p.Buffer();
            text.Append(std::string_view("  ["));
            text.Unsigned(i);
            text.Append(std::string_view("] "));
            text.Padded(BlockKindName(file, block), 11, true);
            text.Append(' ');
            text.Padded(block.typeCode, 7);
            text.Append(std::string_view("  "));
        }
        p.Integer(JsonOnly("typeCode"), block.typeCode);
        p.Word(JsonOnly("kind"), BlockKindName(file, block));
        p.Name(Member("name", "\""), block.name);
        p.Unsigned(TextOnly("\": "), block.componentNames.size());
        p.Text(" components (");
        {
            ListScope<P> components(p, "components");
            for (std::size_t c = 0; c < block.componentNames.size(); ++c) {
                p.Name(Member({}, c == 0 ? "" : " "), block.componentNames[c]);
            }
        }
        p.Unsigned(TextOnly("), "), block.members.size());
        p.Text(block.members.size() == 1 ? " member\n" : " members\n");
        ListScope<P> members(p, "members");
        for (const kvd::EntityMember& member : block.members) {
            ObjectScope<P> memberScope(p);
            p.Name(JsonOnly("name"), member.name);
            p.Integer(Member("id", "        id "), member.id);
            p.Name(TextOnly("  "), member.name);
            p.Text("\n");
        }
        p.Spill();
    }
}

// The index, an entry a line: the step, its simulation and time, the step number the record stores and where
// its data block starts.
template <typename P>
void Steps(P& p, const kvd::KvdFile& file) {
    ListScope<P> steps(p, "steps", Layout::Lines);
    for (std::size_t k = 0; k < file.timeSteps.size(); ++k) {
        const kvd::TimeStepEntry& step = file.timeSteps[k];
        ObjectScope<P> scope(p);
        p.Text("  " + StepName(file, k));
        p.Unsigned(JsonOnly("step"), k);
        if (k == 0) {
            p.Null(JsonOnly("simulation"));
        } else {
            p.Unsigned(JsonOnly("simulation"), SimulationOfStep(k));
        }
        p.Float(JsonOnly("time"), step.time);
        p.Integer(Member("stepNumber", ": stored step number "), step.stepNumber);
        p.Unsigned(JsonOnly("position"), step.position);
        p.Text(", data at " + OffsetText(step.position) + "\n");
        p.Spill();
    }
}

void WriteJson(JsonPrinter& p, const InfoOptions& options, const Opened& opened) {
    const kvd::HeaderReport& header = opened.report.header;
    const kvd::KvdFile& file = *opened.file;
    ObjectScope<JsonPrinter> document(p);
    p.Name(JsonOnly("file"), options.path);
    p.Unsigned(JsonOnly("size"), header.fileSize);
    p.Bool(JsonOnly("probe"), opened.probe);
    p.Bool(JsonOnly("valid"), file.valid);
    if (file.valid) {
        p.Null(JsonOnly("refusal"));
    } else {
        const Fault refusal = RefusalFault(opened.report);
        ObjectScope<JsonPrinter> why(p, "refusal");
        p.Word(JsonOnly("code"), refusal.code);
        p.Unsigned(JsonOnly("offset"), refusal.offset);
        p.Word(JsonOnly("message"), refusal.message);
    }
    if (header.versionMark) {
        p.Word(JsonOnly("byteOrder"), ByteOrderName(header.swapBytes));
        p.Integer(JsonOnly("formatVersion"), header.formatVersion);
    } else {
        p.Null(JsonOnly("byteOrder"));
        p.Null(JsonOnly("formatVersion"));
    }
    if (header.versionMark && header.complete) {
        ObjectScope<JsonPrinter> values(p, "header");
        p.Float(JsonOnly("headerReal1"), header.headerReal1);
        p.Float(JsonOnly("headerReal2"), header.headerReal2);
        p.Integer(JsonOnly("stepCount"), header.stepCount);
        p.Integer(JsonOnly("blockCount"), header.blockCount);
    } else {
        p.Null(JsonOnly("header"));
    }
    Blocks(p, file);
    if (file.valid) {
        p.Unsigned(JsonOnly("frameBytes"), file.FrameBytes());
    } else {
        p.Null(JsonOnly("frameBytes"));
    }
    if (const std::optional<std::uint64_t> implied = ImpliedSize(opened)) {
        p.Unsigned(JsonOnly("impliedSize"), *implied);
    } else {
        p.Null(JsonOnly("impliedSize"));
    }
    Steps(p, file);
    p.Bool(JsonOnly("timesAscending"), file.timesAscending);
}

void WriteTimeRange(TextPrinter& p, const kvd::KvdFile& file) {
    const std::vector<kvd::TimeStepEntry>& steps = file.timeSteps;
    if (steps.empty()) {
        return;
    }
    float low = INFINITY;
    float high = -INFINITY;
    std::size_t finite = 0;
    for (const kvd::TimeStepEntry& step : steps) {
        if (std::isfinite(step.time)) {
            low = std::min(low, step.time);
            high = std::max(high, step.time);
            ++finite;
        }
    }
    p.Float(TextOnly("time         "), steps.front().time);
    p.Float(TextOnly(" to "), steps.back().time);
    p.Text(file.timesAscending ? ", ascending" : ", not ascending");
    if (finite > 0 && (low != steps.front().time || high != steps.back().time)) {
        p.Float(TextOnly("; smallest "), low);
        p.Float(TextOnly(", largest "), high);
    }
    if (finite < steps.size()) {
        p.Unsigned(TextOnly("; "), steps.size() - finite);
        p.Text(" not finite");
    }
    p.Text("\n");
}

void WriteText(TextPrinter& p, const InfoOptions& options, const Opened& opened) {
    const kvd::HeaderReport& header = opened.report.header;
    const kvd::KvdFile& file = *opened.file;
    char line[256];
    p.Name(TextOnly("file         "), options.path);
    p.Unsigned(TextOnly("\nsize         "), header.fileSize);
    p.Text(" bytes");
    if (const auto implied = ImpliedSize(opened)) {
        p.Text(*implied == header.fileSize ? "; as the catalogue and step count imply"
                                           : "; the catalogue and step count imply " + std::to_string(*implied));
    }
    p.Text("\n");
    if (!header.versionMark) {
        std::snprintf(line, sizeof line,
                      "format       not a Kvd file: the version word 0x%08" PRIx32
                      " is neither 2 nor 3 in either byte order\n",
                      header.firstWord);
        p.Text(opened.report.catalogue.stop.code == kvd::StopCode::VersionShort
                   ? "format       not a Kvd file: shorter than its version word\n"
                   : line);
        return;
    }
    std::snprintf(line, sizeof line, "format       version %" PRId32 ", %s-endian\n", header.formatVersion,
                  ByteOrderName(header.swapBytes));
    p.Text(line);
    if (header.complete) {
        p.Float(TextOnly("header       headerReal1 "), header.headerReal1);
        p.Float(TextOnly(", headerReal2 "), header.headerReal2);
        p.Integer(TextOnly(", stepCount "), header.stepCount);
        p.Integer(TextOnly(", blockCount "), header.blockCount);
        p.Text("\n");
    } else {
        p.Text("header       incomplete: the file is shorter than the " + std::to_string(kvd::kHeaderBytes) +
               "-byte header\n");
    }
    p.Text(opened.probe ? "probe        accepted: the host offers to open the file\n"
                        : "probe        refused: the host does not offer to open the file\n");
    if (!file.valid) {
        const Fault refusal = RefusalFault(opened.report);
        p.Text("open         refused: the plug-in shows no time steps (" + refusal.message + ", at offset " +
               OffsetText(refusal.offset) + ")\n");
        return;
    }
    p.Text("open         valid\n");
    p.Unsigned(TextOnly("frame bytes  "), file.FrameBytes());
    p.Text(" per step\n");
    Blocks(p, file);
    p.Unsigned(TextOnly("steps        "), file.timeSteps.size());
    p.Integer(TextOnly(" found of "), header.stepCount);
    p.Unsigned(TextOnly(" announced; the host offers "), file.timeSteps.empty() ? 0 : file.timeSteps.size() - 1);
    p.Text(" simulations\n");
    WriteTimeRange(p, file);
    if (options.allSteps) {
        Steps(p, file);
    }
}

int RunInfo(const InfoOptions& options) {
    Opened opened;
    opened.file = std::make_unique<kvd::KvdFile>(options.path, false, &opened.report);
    if (opened.file->stream.handle == nullptr) {
        const std::string why = UnopenedText(opened.file->stream);
        ReportError("info", options.path, why);
        if (options.json) {
            // A document still, so that one of several files keeps its place in their array.
            Output out("info");
            if (!out.Open("", {options.path})) {
                return kExitUsage;
            }
            TextBuffer text;
            JsonPrinter p(text, [&out](std::string_view piece) { out.Write(piece); });
            {
                ObjectScope<JsonPrinter> document(p);
                p.Name(JsonOnly("file"), options.path);
                p.Bool(JsonOnly("valid"), false);
                p.Word(JsonOnly("error"), why);
            }
            p.Spill();
            out.Write("\n");
            out.Close();
        }
        return kExitUnreadable;
    }
    opened.probe = kvd::KvdFile(options.path, true).valid;
    if (opened.file->valid) {
        WarnIfIndexShort("info", *opened.file, opened.report);
    }
    Output out("info");
    if (!out.Open("", {options.path})) {
        return kExitUsage;
    }
    TextBuffer text;
    const Sink sink = [&out](std::string_view piece) { out.Write(piece); };
    if (options.json) {
        JsonPrinter printer(text, sink);
        WriteJson(printer, options, opened);
    } else {
        TextPrinter printer(text, sink);
        WriteText(printer, options, opened);
    }
    if (!out.Close()) {
        return kExitUsage;
    }
    if (!opened.report.header.versionMark) {
        ReportError("info", options.path, "not a Kvd file");
        return kExitUnreadable;
    }
    if (!opened.file->valid) {
        const Fault refusal = RefusalFault(opened.report);
        ReportError("info", options.path, refusal.message + " (" + refusal.code + " at " + OffsetText(refusal.offset) + ")");
        return kExitUnreadable;
    }
    return kExitOk;
}

}  // namespace

void AddInfo(CLI::App& app, int& exitStatus) {
    auto options = std::make_shared<InfoOptions>();
    CLI::App* command = app.add_subcommand(
        "info", "Describe a file: byte order, header, probe verdict, blocks, frame size and time steps");
    command->add_option("FILE", options->paths, "the Kvd result files, one section each")->required();
    command->add_flag("--json", options->json, "write one JSON document instead of text");
    command->add_flag("--steps", options->allSteps, "list every time step in the text form");
    SetFooter(*command,
              "Several files: a section each; with --json, an array of their documents. The exit status is the highest.",
              {{kExitOk, "described"}, {kExitUsage}, {kExitUnreadable}});
    command->callback([options, &exitStatus] {
        exitStatus = ReportEachFile("info", options->paths, options->json, [&options](const std::string& path) {
            options->path = path;
            return RunInfo(*options);
        });
    });
}

}  // namespace kvdtool
