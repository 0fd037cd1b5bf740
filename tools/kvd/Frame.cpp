// kvd frame: the decoded values of one index entry, as the frame reader hands them to the data sets.
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "file/KvdFile.h"
#include "tools/kvd/Command.h"
#include "tools/kvd/JsonFloat.h"
#include "tools/kvd/ReportCommon.h"

namespace kvdtool {
namespace {

struct FrameOptions {
    std::string path;
    std::uint64_t step = 0;
    bool json = false;
};

nlohmann::ordered_json EntityJson(const kvd::KvdFile& file, const kvd::EntityRecord& entity) {
    return {{"index", &entity - file.entities.data()},
            {"typeCode", entity.typeCode},
            {"kind", BlockKindName(entity)},
            {"name", entity.name}};
}

nlohmann::ordered_json MemberJson(const kvd::EntityMember& member, const kvd::MemberValues& values) {
    return {{"name", member.name},
            {"id", member.id},
            {"x", JsonFloat(values.x)},
            {"y", JsonFloat(values.y)},
            {"z", JsonFloat(values.z)},
            {"e0", JsonFloat(values.e0)},
            {"e1", JsonFloat(values.e1)},
            {"e2", JsonFloat(values.e2)},
            {"e3", JsonFloat(values.e3)},
            {"modalValues", JsonFloats(values.modalValues)},
            {"modalIndices", values.modalIndices}};
}

nlohmann::ordered_json TripletJson(const kvd::EntityMember& member, const kvd::Float3& value) {
    return {{"name", member.name},
            {"id", member.id},
            {"x", JsonFloat(value.x)},
            {"y", JsonFloat(value.y)},
            {"z", JsonFloat(value.z)}};
}

nlohmann::ordered_json FrameJson(const FrameOptions& options, const kvd::KvdFile& file, const kvd::FrameRecord& frame) {
    nlohmann::ordered_json blocks = nlohmann::ordered_json::array();
    for (const kvd::FrameBlock& block : frame.blocks) {
        nlohmann::ordered_json members = nlohmann::ordered_json::array();
        for (std::size_t j = 0; j < block.members.size(); ++j) {
            members.push_back(MemberJson(block.entity->members[j], block.members[j]));
        }
        blocks.push_back({{"entity", EntityJson(file, *block.entity)}, {"members", std::move(members)}});
    }
    nlohmann::ordered_json forces = nlohmann::ordered_json::array();
    nlohmann::ordered_json moments = nlohmann::ordered_json::array();
    for (std::size_t j = 0; j < frame.forces.size(); ++j) {
        forces.push_back(TripletJson(frame.markerForceBlock->members[j], frame.forces[j]));
        moments.push_back(TripletJson(frame.markerForceBlock->members[j], frame.moments[j]));
    }
    return {{"file", options.path},
            {"step", options.step},
            {"time", JsonFloat(frame.time)},
            {"stepNumber", frame.stepNumber},
            {"blocks", std::move(blocks)},
            {"markerForceBlock", frame.markerForceBlock != nullptr ? EntityJson(file, *frame.markerForceBlock)
                                                                   : nlohmann::ordered_json(nullptr)},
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
        out.Write("block [" + std::to_string(&entity - file.entities.data()) + "] " + BlockKindName(entity) + " " +
                  std::to_string(entity.typeCode) + " \"" + entity.name + "\"\n");
        for (std::size_t j = 0; j < block.members.size(); ++j) {
            const kvd::MemberValues& v = block.members[j];
            out.Write("  id " + std::to_string(entity.members[j].id) + " " + entity.members[j].name + "\n");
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
                  entity.name + "\"\n");
        for (std::size_t j = 0; j < frame.forces.size(); ++j) {
            const kvd::Float3& f = frame.forces[j];
            const kvd::Float3& t = frame.moments[j];
            out.Write("  id " + std::to_string(entity.members[j].id) + " " + entity.members[j].name + "\n");
            out.Write("    " + Triplet("fx", f.x, "fy", f.y, "fz", f.z) + "\n");
            out.Write("    " + Triplet("tx", t.x, "ty", t.y, "tz", t.z) + "\n");
        }
    }
}

int RunFrame(const FrameOptions& options) {
    kvd::KvdFile file(options.path, false);
    if (!ReadableOrReported(file, options.path)) {
        return kExitUnreadable;
    }
    const kvd::FrameRecord* frame = file.FrameAtIndex(options.step);
    if (frame == nullptr) {
        std::fprintf(stderr, "kvd frame: %s has no index entry %llu; its index has %zu entries\n", options.path.c_str(),
                     static_cast<unsigned long long>(options.step), file.timeSteps.size());
        return kExitUsage;
    }
    Output out;
    if (options.json) {
        out.Write(FrameJson(options, file, *frame).dump() + "\n");
    } else {
        WriteText(out, options, file, *frame);
    }
    return out.Close() ? kExitOk : kExitUsage;
}

void AddFrame(CLI::App& app, int& exitStatus) {
    auto options = std::make_shared<FrameOptions>();
    CLI::App* command = app.add_subcommand("frame",
                                           "Show the decoded values of one time step: every decoded block's members "
                                           "and the marker forces and moments");
    command->add_option("FILE", options->path, "the Kvd result file")->required();
    command->add_option("--step", options->step, "index entry to show, 0 being the reference step")->required();
    command->add_flag("--json", options->json, "write one JSON document named after the frame record's fields");
    command->footer("Exit status: 0 shown, 2 usage or no such index entry, 3 not readable as a Kvd file.");
    command->callback([options, &exitStatus] { exitStatus = RunFrame(*options); });
}

const RegisterCommand registration{{40, AddFrame}};

}  // namespace
}  // namespace kvdtool
