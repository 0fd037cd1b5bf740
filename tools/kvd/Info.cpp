// kvd info: byte order, header, probe verdict, catalogue and time-step index of a file, as the reader
// found them.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "file/KvdFile.h"
#include "tools/kvd/Command.h"
#include "tools/kvd/JsonFloat.h"
#include "tools/kvd/Output.h"
#include "tools/kvd/Reasons.h"
#include "tools/kvd/ReportCommon.h"

namespace kvdtool {
namespace {

struct InfoOptions {
    std::string path;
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

Json BlockJson(const kvd::KvdFile& file, const kvd::EntityRecord& block) {
    Json members = Json::array();
    for (const kvd::EntityMember& member : block.members) {
        members.push_back({{"name", TextOf(member.name)}, {"id", member.id}});
    }
    Json components = Json::array();
    for (const std::string& name : block.componentNames) {
        components.push_back(TextOf(name));
    }
    return {{"typeCode", block.typeCode},
            {"kind", BlockKindName(file, block)},
            {"name", TextOf(block.name)},
            {"components", std::move(components)},
            {"members", std::move(members)}};
}

template <typename T>
Json OrNull(bool known, const T& value) {
    return known ? Json(value) : Json(nullptr);
}

// One object written member by member, a block and a step at a time, so a long index or catalogue
// never stands in memory as JSON.
void WriteJson(Output& out, const InfoOptions& options, const Opened& opened) {
    const kvd::HeaderReport& header = opened.report.header;
    const kvd::KvdFile& file = *opened.file;
    const auto member = [&](const char* key, const Json& value, bool first = false) {
        out.Write(std::string_view(first ? "{" : ","));
        out.WriteJson(Json(key));
        out.Write(std::string_view(":"));
        out.WriteJson(value);
    };
    member("file", TextOf(options.path), true);
    member("size", header.fileSize);
    member("probe", opened.probe);
    member("valid", file.valid);
    member("byteOrder", OrNull(header.versionMark, ByteOrderName(header.swapBytes)));
    member("formatVersion", OrNull(header.versionMark, header.formatVersion));
    member("header", header.versionMark && header.complete ? Json{{"headerReal1", JsonFloat(header.headerReal1)},
                                                                  {"headerReal2", JsonFloat(header.headerReal2)},
                                                                  {"stepCount", header.stepCount},
                                                                  {"blockCount", header.blockCount}}
                                                           : Json(nullptr));
    out.Write(std::string_view(",\"blocks\":["));
    for (std::size_t i = 0; i < file.entities.size(); ++i) {
        out.Write(std::string_view(i == 0 ? "" : ","));
        out.WriteJson(BlockJson(file, file.entities[i]));
    }
    out.Write(std::string_view("]"));
    member("frameBytes", OrNull(file.valid, file.FrameBytes()));
    const std::optional<std::uint64_t> implied = ImpliedSize(opened);
    member("impliedSize", OrNull(implied.has_value(), implied.value_or(0)));
    out.Write(std::string_view(",\"steps\":["));
    for (std::size_t k = 0; k < file.timeSteps.size(); ++k) {
        const kvd::TimeStepEntry& step = file.timeSteps[k];
        out.Write(std::string_view(k == 0 ? "\n" : ",\n"));
        out.WriteJson(
            Json{{"time", JsonFloat(step.time)}, {"stepNumber", step.stepNumber}, {"position", step.position}});
    }
    out.Write(std::string_view(file.timeSteps.empty() ? "]" : "\n]"));
    member("timesAscending", file.timesAscending);
    out.Write(std::string_view("}\n"));
}

std::string Join(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += text.empty() ? "" : " ";
        text += TextOf(name);
    }
    return text;
}

void WriteTimeRange(Output& out, const kvd::KvdFile& file) {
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
    std::string line = "time         " + FloatText(steps.front().time) + " to " + FloatText(steps.back().time);
    line += file.timesAscending ? ", ascending" : ", not ascending";
    if (finite > 0 && (low != steps.front().time || high != steps.back().time)) {
        line += "; smallest " + FloatText(low) + ", largest " + FloatText(high);
    }
    if (finite < steps.size()) {
        line += "; " + std::to_string(steps.size() - finite) + " not finite";
    }
    out.Write(line + "\n");
}

void WriteBlocks(Output& out, const kvd::KvdFile& file) {
    char line[256];
    out.Write("blocks       " + std::to_string(file.entities.size()) + "\n");
    for (std::size_t i = 0; i < file.entities.size(); ++i) {
        const kvd::EntityRecord& block = file.entities[i];
        std::snprintf(line, sizeof line, "  [%zu] %-11s %7" PRId32 "  ", i, BlockKindName(file, block), block.typeCode);
        out.Write(line + ("\"" + TextOf(block.name) + "\": " + std::to_string(block.componentNames.size()) +
                          " components (" + Join(block.componentNames) + "), " + std::to_string(block.members.size()) +
                          (block.members.size() == 1 ? " member\n" : " members\n")));
        for (const kvd::EntityMember& member : block.members) {
            out.Write("        id " + std::to_string(member.id) + "  " + TextOf(member.name) + "\n");
        }
    }
}

void WriteText(Output& out, const InfoOptions& options, const Opened& opened) {
    const kvd::HeaderReport& header = opened.report.header;
    const kvd::KvdFile& file = *opened.file;
    char line[256];
    out.Write("file         " + TextOf(options.path) + "\n");
    std::string size = "size         " + std::to_string(header.fileSize) + " bytes";
    if (const auto implied = ImpliedSize(opened)) {
        size += *implied == header.fileSize ? "; as the catalogue and step count imply"
                                            : "; the catalogue and step count imply " + std::to_string(*implied);
    }
    out.Write(size + "\n");
    if (!header.versionMark) {
        std::snprintf(line, sizeof line,
                      "format       not a Kvd file: the version word 0x%08" PRIx32
                      " is neither 2 nor 3 in either byte order\n",
                      header.firstWord);
        out.Write(opened.report.catalogue.stop.code == kvd::StopCode::VersionShort
                      ? "format       not a Kvd file: shorter than its version word\n"
                      : line);
        return;
    }
    std::snprintf(line, sizeof line, "format       version %" PRId32 ", %s-endian\n", header.formatVersion,
                  ByteOrderName(header.swapBytes));
    out.Write(line);
    if (header.complete) {
        out.Write("header       headerReal1 " + FloatText(header.headerReal1) + ", headerReal2 " +
                  FloatText(header.headerReal2) + ", stepCount " + std::to_string(header.stepCount) + ", blockCount " +
                  std::to_string(header.blockCount) + "\n");
    } else {
        out.Write("header       incomplete: the file is shorter than the " + std::to_string(kvd::kHeaderBytes) +
                  "-byte header\n");
    }
    out.Write(opened.probe ? "probe        accepted: the host offers to open the file\n"
                           : "probe        refused: the host does not offer to open the file\n");
    if (!file.valid) {
        const Fault refusal = RefusalFault(opened.report);
        out.Write("open         refused: the plug-in shows no time steps (" + refusal.message + ", at offset " +
                  OffsetText(refusal.offset) + ")\n");
        return;
    }
    out.Write("open         valid\n");
    out.Write("frame bytes  " + std::to_string(file.FrameBytes()) + " per step\n");
    WriteBlocks(out, file);
    out.Write("steps        " + std::to_string(file.timeSteps.size()) + " found of " +
              std::to_string(header.stepCount) + " announced; the host offers " +
              std::to_string(file.timeSteps.empty() ? 0 : file.timeSteps.size() - 1) + " simulations\n");
    WriteTimeRange(out, file);
    if (options.allSteps) {
        for (std::size_t k = 0; k < file.timeSteps.size(); ++k) {
            const kvd::TimeStepEntry& step = file.timeSteps[k];
            out.Write("  [" + std::to_string(k) + "] time " + FloatText(step.time) + ", step " +
                      std::to_string(step.stepNumber) + ", data at " + OffsetText(step.position) + "\n");
        }
    }
}

int RunInfo(const InfoOptions& options) {
    Opened opened;
    opened.file = std::make_unique<kvd::KvdFile>(options.path, false, &opened.report);
    if (opened.file->stream.handle == nullptr) {
        ReportError("info", options.path, UnopenedText(opened.file->stream));
        return kExitUnreadable;
    }
    opened.probe = kvd::KvdFile(options.path, true).valid;
    Output out("info");
    if (options.json) {
        WriteJson(out, options, opened);
    } else {
        WriteText(out, options, opened);
    }
    if (!out.Close()) {
        return kExitUsage;
    }
    if (!opened.report.header.versionMark) {
        ReportError("info", options.path, "not a Kvd file");
        return kExitUnreadable;
    }
    return kExitOk;
}

}  // namespace

void AddInfo(CLI::App& app, int& exitStatus) {
    auto options = std::make_shared<InfoOptions>();
    CLI::App* command = app.add_subcommand(
        "info", "Describe a file: byte order, header, probe verdict, blocks, frame size and time steps");
    command->add_option("FILE", options->path, "the Kvd result file")->required();
    command->add_flag("--json", options->json, "write one JSON document instead of text");
    command->add_flag("--steps", options->allSteps, "list every time step in the text form");
    command->footer("Exit status: 0 described, 2 usage, 3 not readable as a Kvd file.");
    command->callback([options, &exitStatus] { exitStatus = RunInfo(*options); });
}

}  // namespace kvdtool
