// kvd frame: the decoded values of one index entry, as the frame reader hands them to the data sets.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "file/KvdFile.h"
#include "tools/kvd/Command.h"
#include "tools/kvd/JsonFloat.h"
#include "tools/kvd/Output.h"
#include "tools/kvd/ReportCommon.h"

namespace kvdtool {
namespace {

struct FrameOptions {
    std::string path;
    std::string stepText;  // as given, so a step no index has is reported as such
    std::uint64_t step = 0;
    bool json = false;
};

Json EntityJson(const kvd::KvdFile& file, const kvd::EntityRecord& entity) {
    return {{"index", &entity - file.entities.data()},
            {"typeCode", entity.typeCode},
            {"kind", BlockKindName(file, entity)},
            {"name", TextOf(entity.name)}};
}

Json MemberJson(const kvd::EntityMember& member, const kvd::MemberValues& values) {
    return {{"name", TextOf(member.name)},        {"id", member.id},
            {"x", JsonFloat(values.x)},           {"y", JsonFloat(values.y)},
            {"z", JsonFloat(values.z)},           {"e0", JsonFloat(values.e0)},
            {"e1", JsonFloat(values.e1)},         {"e2", JsonFloat(values.e2)},
            {"e3", JsonFloat(values.e3)},         {"modalValues", JsonFloats(values.modalValues)},
            {"modalIndices", values.modalIndices}};
}

Json TripletJson(const kvd::EntityMember& member, const kvd::Float3& value) {
    return {{"name", TextOf(member.name)},
            {"id", member.id},
            {"x", JsonFloat(value.x)},
            {"y", JsonFloat(value.y)},
            {"z", JsonFloat(value.z)}};
}

Json FrameJson(const FrameOptions& options, const kvd::KvdFile& file, const kvd::FrameRecord& frame) {
    Json blocks = Json::array();
    for (const kvd::FrameBlock& block : frame.blocks) {
        Json members = Json::array();
        for (std::size_t j = 0; j < block.members.size(); ++j) {
            members.push_back(MemberJson(block.entity->members[j], block.members[j]));
        }
        blocks.push_back({{"entity", EntityJson(file, *block.entity)}, {"members", std::move(members)}});
    }
    Json forces = Json::array();
    Json moments = Json::array();
    for (std::size_t j = 0; j < frame.forces.size(); ++j) {
        forces.push_back(TripletJson(frame.markerForceBlock->members[j], frame.forces[j]));
        moments.push_back(TripletJson(frame.markerForceBlock->members[j], frame.moments[j]));
    }
    return {{"file", TextOf(options.path)},
            {"step", options.step},
            {"time", JsonFloat(frame.time)},
            {"stepNumber", frame.stepNumber},
            {"blocks", std::move(blocks)},
            {"markerForceBlock",
             frame.markerForceBlock != nullptr ? EntityJson(file, *frame.markerForceBlock) : Json(nullptr)},
            {"forces", std::move(forces)},
            {"moments", std::move(moments)}};
}

std::string Triplet(const char* a, float x, const char* b, float y, const char* c, float z) {
    return std::string(a) + " " + FloatText(x) + "  " + b + " " + FloatText(y) + "  " + c + " " + FloatText(z);
}

void WriteText(Output& out, const FrameOptions& options, const kvd::KvdFile& file, const kvd::FrameRecord& frame) {
    out.Write("index entry " + std::to_string(options.step) + ": time " + FloatText(frame.time) + ", step number " +
              std::to_string(frame.stepNumber) + "\n");
    for (const kvd::FrameBlock& block : frame.blocks) {
        const kvd::EntityRecord& entity = *block.entity;
        out.Write("block [" + std::to_string(&entity - file.entities.data()) + "] " + BlockKindName(file, entity) + " " +
                  std::to_string(entity.typeCode) + " \"" + TextOf(entity.name) + "\"\n");
        for (std::size_t j = 0; j < block.members.size(); ++j) {
            const kvd::MemberValues& v = block.members[j];
            out.Write("  id " + std::to_string(entity.members[j].id) + " " + TextOf(entity.members[j].name) + "\n");
            out.Write("    " + Triplet("x", v.x, "y", v.y, "z", v.z) + "\n");
            out.Write("    e0 " + FloatText(v.e0) + "  " + Triplet("e1", v.e1, "e2", v.e2, "e3", v.e3) + "\n");
            if (!v.modalValues.empty()) {
                std::string modal = "    modal";
                for (std::size_t k = 0; k < v.modalValues.size(); ++k) {
                    modal += "  q/" + std::to_string(v.modalIndices[k]) + " " + FloatText(v.modalValues[k]);
                }
                out.Write(modal + "\n");
            }
        }
    }
    if (frame.markerForceBlock != nullptr) {
        const kvd::EntityRecord& entity = *frame.markerForceBlock;
        out.Write("forces and moments: block [" + std::to_string(&entity - file.entities.data()) + "] \"" +
                  TextOf(entity.name) + "\"\n");
        for (std::size_t j = 0; j < frame.forces.size(); ++j) {
            const kvd::Float3& f = frame.forces[j];
            const kvd::Float3& t = frame.moments[j];
            out.Write("  id " + std::to_string(entity.members[j].id) + " " + TextOf(entity.members[j].name) + "\n");
            out.Write("    " + Triplet("fx", f.x, "fy", f.y, "fz", f.z) + "\n");
            out.Write("    " + Triplet("tx", t.x, "ty", t.y, "tz", t.z) + "\n");
        }
    }
}

// A whole number in decimal, read as given: a sign, digits, nothing else.
bool IsWholeNumber(const std::string& text) {
    const std::size_t digits = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    return text.size() > digits && std::all_of(text.begin() + static_cast<std::ptrdiff_t>(digits), text.end(),
                                               [](char c) { return c >= '0' && c <= '9'; });
}

// The index entry of a step given as text; past any index (the largest value) when it is negative or larger
// than any 64-bit number.
std::uint64_t EntryOf(const std::string& text) {
    std::uint64_t entry = 0;
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), entry);
    return text[0] == '-' || error != std::errc() || end != text.data() + text.size()
               ? std::numeric_limits<std::uint64_t>::max()
               : entry;
}

int RunFrame(FrameOptions options) {
    options.step = EntryOf(options.stepText);
    kvd::KvdFile file(options.path, false);
    if (!ReadableOrReported("frame", file)) {
        return kExitUnreadable;
    }
    const kvd::FrameRecord* frame = file.FrameAtIndex(options.step);
    if (frame == nullptr) {
        ReportError("frame", options.path,
                    "has no index entry " + options.stepText + "; its index has " +
                        std::to_string(file.timeSteps.size()) + " entries");
        return kExitUsage;
    }
    Output out("frame");
    if (options.json) {
        out.Write(FrameJson(options, file, *frame).dump() + "\n");
    } else {
        WriteText(out, options, file, *frame);
    }
    return out.Close() ? kExitOk : kExitUsage;
}

}  // namespace

void AddFrame(CLI::App& app, int& exitStatus) {
    auto options = std::make_shared<FrameOptions>();
    CLI::App* command = app.add_subcommand("frame",
                                           "Show the decoded values of one time step: every decoded block's members "
                                           "and the marker forces and moments");
    command->add_option("FILE", options->path, "the Kvd result file")->required();
    command->add_option("--step", options->stepText, "index entry to show, 0 being the reference step")
        ->required()
        ->check(CLI::Validator(
            [](const std::string& text) { return IsWholeNumber(text) ? std::string() : "not a whole number: " + text; },
            "INT"));
    command->add_flag("--json", options->json, "write one JSON document named after the frame record's fields");
    command->footer("Exit status: 0 shown, 2 usage or no such index entry, 3 not readable as a Kvd file.");
    command->callback([options, &exitStatus] { exitStatus = RunFrame(*options); });
}

}  // namespace kvdtool
