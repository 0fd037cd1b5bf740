// kvd export: the time histories the host receives, simulation by simulation, as CSV or JSON.
#include <memory>
#include <optional>
#include <string>

#include "file/KvdFile.h"
#include "tools/kvd/Command.h"
#include "tools/kvd/HostValues.h"
#include "tools/kvd/JsonFloat.h"
#include "tools/kvd/Progress.h"
#include "tools/kvd/ReportCommon.h"

namespace kvdtool {
namespace {

struct ExportOptions {
    std::string path;
    std::string format = "csv";
    std::optional<std::int32_t> body;
    std::string out;
};

bool Selected(const ExportOptions& options, const BodyValues& body) {
    return !options.body || *options.body == body.id;
}

const char* KindName(const BodyValues& body) { return body.flexible ? "flexible" : "rigid"; }

void WriteCsvRow(Output& out, const SimulationValues& simulation, const BodyValues& body) {
    std::string row = std::to_string(simulation.index) + "," + FloatText(simulation.time) + "," + KindName(body) + "," +
                      std::to_string(body.id);
    for (const float value : body.translation) {
        row += "," + FloatText(value);
    }
    for (const float value : body.angles) {
        row += "," + FloatText(value);
    }
    row += ",";
    for (std::size_t k = 0; k < body.modalIndices.size(); ++k) {
        row += (k == 0 ? "" : " ") + std::to_string(body.modalIndices[k]);
    }
    row += ",";
    for (std::size_t k = 0; k < body.modalValues.size(); ++k) {
        row += (k == 0 ? "" : " ") + FloatText(body.modalValues[k]);
    }
    out.Write(row + "\n");
}

Json BodyJson(const BodyValues& body) {
    Json json = {{"kind", KindName(body)},
                 {"id", body.id},
                 {"translation", JsonFloats(body.translation, 3)},
                 {"angles", JsonFloats(body.angles, 3)}};
    if (body.flexible) {
        json["modal"] = {
            {"found", body.modalFound}, {"values", JsonFloats(body.modalValues)}, {"indices", body.modalIndices}};
    }
    return json;
}

// One simulation's object; the document is written one of them at a time.
Json SimulationJson(const ExportOptions& options, const SimulationValues& simulation) {
    Json bodies = Json::array();
    for (const BodyValues& body : simulation.bodies) {
        if (Selected(options, body)) {
            bodies.push_back(BodyJson(body));
        }
    }
    return {{"index", simulation.index},
            {"time", JsonFloat(simulation.time)},
            {"rigidParts", simulation.rigidRead},
            {"flexibleParts", simulation.flexibleRead},
            {"bodies", std::move(bodies)}};
}

int RunExport(const ExportOptions& options) {
    kvd::KvdFile file(options.path, false);
    if (!ReadableOrReported("export", file)) {
        return kExitUnreadable;
    }
    if (options.body) {
        bool known = false;
        for (const BodyId& id : BodyIds(file)) {
            known = known || id.id == *options.body;
        }
        if (!known) {
            ReportError("export", options.path,
                        "has no rigid part or flexible body with id " + std::to_string(*options.body));
            return kExitUsage;
        }
    }
    Output out("export");
    if (!out.Open(options.out)) {
        return kExitUsage;
    }
    const bool json = options.format == "json";
    if (json) {
        out.Write(std::string_view("{\"file\":"));
        out.WriteJson(Json(TextOf(options.path)));
        out.Write(std::string_view(",\"simulations\":["));
    } else {
        out.Write("simulation,time,kind,id,tx,ty,tz,a1,a2,a3,modal_indices,modal_values\n");
    }
    const std::size_t count = SimulationCount(file);
    Progress progress("kvd export", count);
    SimulationValues simulation;
    for (std::size_t i = 0; i < count; ++i) {
        progress.Update(i);
        ReadSimulation(file, i, simulation);
        if (json) {
            out.Write(std::string_view(i == 0 ? "\n" : ",\n"));
            out.WriteJson(SimulationJson(options, simulation));
            continue;
        }
        for (const BodyValues& body : simulation.bodies) {
            if (Selected(options, body)) {
                WriteCsvRow(out, simulation, body);
            }
        }
    }
    progress.Finish();
    if (json) {
        out.Write(std::string_view(count == 0 ? "]}\n" : "\n]}\n"));
    }
    return out.Close() ? kExitOk : kExitUsage;
}

}  // namespace

void AddExport(CLI::App& app, int& exitStatus) {
    auto options = std::make_shared<ExportOptions>();
    CLI::App* command = app.add_subcommand(
        "export",
        "Write the time histories the host receives: per simulation and body, translation, z-x-z angles "
        "in radians and, for flexible bodies, modal coordinates");
    command->add_option("FILE", options->path, "the Kvd result file")->required();
    command->add_option("--format", options->format, "csv or json")
        ->check(CLI::IsMember({"csv", "json"}))
        ->capture_default_str();
    command->add_option("--body", options->body, "only the rigid part or flexible body with this id");
    command->add_option("--out", options->out, "write to this file instead of standard output");
    command->footer(
        "CSV columns: simulation,time,kind,id,tx,ty,tz,a1,a2,a3,modal_indices,modal_values (the modal lists "
        "space-separated). Simulation i shows index entry i + 1 against the reference step, entry 0.\n"
        "Exit status: 0 written, 2 usage (no such body, output not writable), 3 not readable as a Kvd file.");
    command->callback([options, &exitStatus] { exitStatus = RunExport(*options); });
}

}  // namespace kvdtool
