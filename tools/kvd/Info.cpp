// kvd info: byte order, header, probe verdict, catalogue and time-step index of a file.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "file/KvdFile.h"
#include "tools/kvd/Command.h"
#include "tools/kvd/HeaderFacts.h"
#include "tools/kvd/JsonFloat.h"
#include "tools/kvd/ReportCommon.h"

namespace kvdtool {
namespace {

struct InfoOptions {
    std::string path;
    bool json = false;
    bool allSteps = false;
};

// The size a file of this catalogue and step count has when nothing is missing or left over.
std::optional<std::uint64_t> ImpliedSize(const HeaderFacts& facts, std::uint64_t frameBytes) {
    if (!facts.catalogueRead || facts.stepCount < 0) {
        return std::nullopt;
    }
    const std::uint64_t record = frameBytes + 8;
    const auto steps = static_cast<std::uint64_t>(facts.stepCount);
    if (frameBytes > UINT64_MAX - 8 || (record != 0 && steps > (UINT64_MAX - facts.catalogueEnd) / record)) {
        return std::nullopt;
    }
    return facts.catalogueEnd + steps * record;
}

nlohmann::ordered_json BlockJson(const kvd::EntityRecord& block) {
    nlohmann::ordered_json members = nlohmann::ordered_json::array();
    for (const kvd::EntityMember& member : block.members) {
        members.push_back({{"name", member.name}, {"id", member.id}});
    }
    return {{"typeCode", block.typeCode},
            {"kind", BlockKindName(block)},
            {"name", block.name},
            {"components", block.componentNames},
            {"members", std::move(members)}};
}

// The document is written a step per line, so a long index never stands in memory as JSON.
void WriteJson(Output& out, const InfoOptions& options, const HeaderFacts& facts, bool probe,
               const kvd::KvdFile& file) {
    nlohmann::ordered_json head;
    head["file"] = options.path;
    head["size"] = facts.size;
    head["probe"] = probe;
    head["valid"] = file.valid;
    head["byteOrder"] = facts.versionMark ? nlohmann::ordered_json(ByteOrderName(facts.swapBytes)) : nullptr;
    head["formatVersion"] = facts.versionMark ? nlohmann::ordered_json(facts.formatVersion) : nullptr;
    if (facts.versionMark && facts.headerComplete) {
        head["header"] = {{"headerReal1", JsonFloat(facts.headerReal1)},
                          {"headerReal2", JsonFloat(facts.headerReal2)},
                          {"stepCount", facts.stepCount},
                          {"blockCount", facts.blockCount}};
    } else {
        head["header"] = nullptr;
    }
    nlohmann::ordered_json blocks = nlohmann::ordered_json::array();
    for (const kvd::EntityRecord& block : file.entities) {
        blocks.push_back(BlockJson(block));
    }
    head["blocks"] = std::move(blocks);
    head["frameBytes"] = file.valid ? nlohmann::ordered_json(file.FrameBytes()) : nullptr;
    const std::optional<std::uint64_t> implied = ImpliedSize(facts, file.valid ? file.FrameBytes() : facts.frameBytes);
    head["impliedSize"] = implied ? nlohmann::ordered_json(*implied) : nullptr;

    std::string text = head.dump();
    text.pop_back();
    out.Write(text);
    out.Write(",\"steps\":[");
    std::string entry;
    for (std::size_t k = 0; k < file.timeSteps.size(); ++k) {
        const kvd::TimeStepEntry& step = file.timeSteps[k];
        entry.assign(k == 0 ? "\n{\"time\":" : ",\n{\"time\":");
        AppendJsonFloat(entry, step.time);
        entry += ",\"stepNumber\":" + std::to_string(step.stepNumber) +
                 ",\"position\":" + std::to_string(step.position) + "}";
        out.Write(entry);
    }
    out.Write(file.timeSteps.empty() ? "]," : "\n],");
    out.Write("\"timesAscending\":");
    out.Write(file.timesAscending ? "true}\n" : "false}\n");
}

std::string Join(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += text.empty() ? "" : " ";
        text += name;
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

void WriteText(Output& out, const InfoOptions& options, const HeaderFacts& facts, bool probe,
               const kvd::KvdFile& file) {
    char line[256];
    out.Write("file         " + options.path + "\n");
    std::string size = "size         " + std::to_string(facts.size) + " bytes";
    if (const auto implied = ImpliedSize(facts, file.valid ? file.FrameBytes() : facts.frameBytes)) {
        size += *implied == facts.size ? "; as the catalogue and step count imply"
                                       : "; the catalogue and step count imply " + std::to_string(*implied);
    }
    out.Write(size + "\n");
    if (!facts.versionMark) {
        std::snprintf(line, sizeof line,
                      "format       not a Kvd file: the version word 0x%08" PRIx32
                      " is neither 2 nor 3 in either byte order\n",
                      facts.firstWord);
        out.Write(facts.firstBytes < 4 ? "format       not a Kvd file: shorter than its version word\n" : line);
        return;
    }
    std::snprintf(line, sizeof line, "format       version %" PRId32 ", %s-endian\n", facts.formatVersion,
                  ByteOrderName(facts.swapBytes));
    out.Write(line);
    if (facts.headerComplete) {
        out.Write("header       headerReal1 " + FloatText(facts.headerReal1) + ", headerReal2 " +
                  FloatText(facts.headerReal2) + ", stepCount " + std::to_string(facts.stepCount) + ", blockCount " +
                  std::to_string(facts.blockCount) + "\n");
    } else {
        out.Write("header       incomplete: the file is shorter than the 20-byte header\n");
    }
    out.Write(probe ? "probe        accepted: the host offers to open the file\n"
                    : "probe        refused: the host does not offer to open the file\n");
    if (!file.valid) {
        out.Write("open         refused: the plug-in shows no time steps");
        if (facts.catalogueFault) {
            out.Write(" (" + facts.catalogueFault->message + ", at offset " + OffsetText(facts.catalogueFault->offset) +
                      ")");
        } else if (facts.stepCount < 0) {
            out.Write(" (the step count is negative)");
        }
        out.Write("\n");
        return;
    }
    out.Write("open         valid\n");
    out.Write("frame bytes  " + std::to_string(file.FrameBytes()) + " per step\n");
    out.Write("blocks       " + std::to_string(file.entities.size()) + "\n");
    for (std::size_t i = 0; i < file.entities.size(); ++i) {
        const kvd::EntityRecord& block = file.entities[i];
        std::snprintf(line, sizeof line, "  [%zu] %-11s %7" PRId32 "  ", i, BlockKindName(block), block.typeCode);
        out.Write(line + ("\"" + block.name + "\": " + std::to_string(block.componentNames.size()) + " components (" +
                          Join(block.componentNames) + "), " + std::to_string(block.members.size()) +
                          (block.members.size() == 1 ? " member\n" : " members\n")));
        for (const kvd::EntityMember& member : block.members) {
            out.Write("        id " + std::to_string(member.id) + "  " + member.name + "\n");
        }
    }
    out.Write("steps        " + std::to_string(file.timeSteps.size()) + " found of " + std::to_string(facts.stepCount) +
              " announced; the host offers " + std::to_string(file.timeSteps.empty() ? 0 : file.timeSteps.size() - 1) +
              " simulations\n");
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
    RawFile raw(options.path);
    const HeaderFacts facts = ReadHeaderFacts(raw);
    if (!facts.opened) {
        ReportUnreadable(options.path, std::strerror(errno));
        return kExitUnreadable;
    }
    const bool probe = kvd::KvdFile(options.path, true).valid;
    const kvd::KvdFile file(options.path, false);
    Output out;
    if (options.json) {
        WriteJson(out, options, facts, probe, file);
    } else {
        WriteText(out, options, facts, probe, file);
    }
    if (!out.Close()) {
        return kExitUsage;
    }
    if (!facts.versionMark) {
        ReportUnreadable(options.path, "not a Kvd file");
        return kExitUnreadable;
    }
    return kExitOk;
}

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

const RegisterCommand registration{{30, AddInfo}};

}  // namespace
}  // namespace kvdtool
