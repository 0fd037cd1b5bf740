// kvd plot: one body's translation and rotation angles over time as an SVG of stacked panels.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "file/KvdFile.h"
#include "records/HostBodies.h"
#include "records/HostHistory.h"
#include "tools/kvd/Command.h"
#include "tools/kvd/Errors.h"
#include "tools/kvd/HostValues.h"
#include "tools/kvd/IndexWarning.h"
#include "tools/kvd/Names.h"
#include "tools/kvd/NumberFormat.h"
#include "tools/kvd/Output.h"
#include "tools/kvd/PlotSvg.h"
#include "tools/kvd/Progress.h"

namespace kvdtool {
namespace {

struct PlotOptions {
    std::string path;
    std::int32_t body = 0;
    std::string kind;
    std::string out;
    bool noUnwrap = false;
    std::string lengthUnit = "file units";
    std::string timeUnit = "s";
};

// Single precision resolves positions to about 1e-7 of their size; a translation that varies by
// less than a hundred times that is drawn flat.
constexpr double kRelativeResolution = 1e-5;
constexpr double kAngleSpan = 1e-3;

// The size of the model: the largest position coordinate of any member at the reference step.
double PositionScale(kvd::KvdFile& file) {
    double scale = 0.0;
    if (const kvd::FrameRecord* reference = file.FrameAtIndex(0)) {
        for (const kvd::FrameBlock& block : reference->blocks) {
            for (const kvd::MemberValues& member : block.members) {
                for (const float value : {member.x, member.y, member.z}) {
                    if (std::isfinite(value)) {
                        scale = std::max(scale, std::fabs(double{value}));
                    }
                }
            }
        }
    }
    return scale;
}

// The first of the host's bodies with the id, and of the kind when one is asked for.
std::optional<kvd::HostBody> FindBody(const kvd::KvdFile& file, const PlotOptions& options) {
    for (std::size_t k = 0; k < kvd::HostBodyCount(file.Plan()); ++k) {
        const kvd::HostBody body = kvd::HostBodyAt(file.Plan(), k);
        if (body.id == options.body && (options.kind.empty() || (options.kind == "flexible") == body.flexible)) {
            return body;
        }
    }
    return std::nullopt;
}

// One simulation's point on every panel, or a break where the body has no record.
void AddSimulation(const PlotOptions& options, const kvd::HostBody& body, const SimulationValues& simulation,
                   std::vector<Series>& series, Unwrapper* unwrap) {
    const BodyValues* values = nullptr;
    for (const BodyValues& candidate : simulation.bodies) {
        if (candidate.id == body.id && candidate.flexible == body.flexible) {
            values = &candidate;
            break;
        }
    }
    if (values == nullptr) {
        for (Series& one : series) {
            one.Break();
        }
        return;
    }
    const std::size_t i = simulation.index;
    for (std::size_t c = 0; c < 3; ++c) {
        series[c].Add(i, simulation.time, values->translation[c]);
        const double angle = options.noUnwrap ? values->angles[c] : unwrap[c].Next(values->angles[c]);
        series[3 + c].Add(i, simulation.time, angle * 180.0 / std::numbers::pi);
    }
}

int RunPlot(const PlotOptions& options) {
    kvd::OpenReport opened;
    kvd::KvdFile file(options.path, false, &opened);
    if (!ReadableOrReported("plot", file)) {
        return kExitUnreadable;
    }
    WarnIfIndexShort("plot", file, opened);
    const std::optional<kvd::HostBody> body = FindBody(file, options);
    if (!body) {
        ReportError("plot", options.path,
                    "has no " +
                        (options.kind.empty() ? std::string("rigid part or flexible body") : options.kind + " body") +
                        " with id " + std::to_string(options.body));
        return kExitUsage;
    }
    const std::string length = "[" + options.lengthUnit + "]";
    const double lengthSpan = kRelativeResolution * PositionScale(file);
    const std::vector<Panel> panels = {
        {"x " + length, "#1f5fa8", lengthSpan},  {"y " + length, "#1f5fa8", lengthSpan},
        {"z " + length, "#1f5fa8", lengthSpan},  {"a1 (z) [deg]", "#c0501a", kAngleSpan},
        {"a2 (x) [deg]", "#c0501a", kAngleSpan}, {"a3 (z) [deg]", "#c0501a", kAngleSpan}};
    Output out("plot");
    if (!out.Open(options.out, {options.path})) {
        return kExitUsage;
    }
    const std::size_t count = SimulationCount(file);
    const std::size_t bucketSize = count > kPlainPoints ? (count + kBuckets - 1) / kBuckets : 1;
    std::vector<Series> series(panels.size(), Series(bucketSize));
    Unwrapper unwrap[3];
    Progress progress("kvd plot", count, options.out);
    // Only the body's own bytes of each step are read, a run of simulations at a time.
    kvd::HostHistory history(file);
    std::vector<kvd::SimulationRecords> records;
    SimulationValues simulation;
    constexpr std::size_t kRun = 4096;
    for (std::size_t first = 0; first < count; first += kRun) {
        progress.Update(first);
        history.Read({&*body, 1}, first, std::min(kRun, count - first), records);
        for (const kvd::SimulationRecords& read : records) {
            ValuesOf(read, {&*body, 1}, simulation);
            AddSimulation(options, *body, simulation, series, unwrap);
        }
    }
    progress.Finish();
    for (Series& one : series) {
        one.Finish();
    }
    const float referenceTime = file.timeSteps.empty() ? 0.0f : file.timeSteps.front().time;
    const SvgTexts texts{std::string(body->flexible ? "flexible body " : "rigid part ") + std::to_string(body->id) +
                             " of " + TextOf(std::filesystem::path(options.path).filename().string()),
                         "Motion from the reference step (time " + FloatText(referenceTime) +
                             ") as the host receives it: translation, and z-x-z Euler angles" +
                             (options.noUnwrap ? "" : " unwrapped"),
                         "time [" + options.timeUnit + "]"};
    out.Write(Svg(texts, panels, series));
    return out.Close() ? kExitOk : kExitUsage;
}

}  // namespace

void AddPlot(CLI::App& app, int& exitStatus) {
    auto options = std::make_shared<PlotOptions>();
    CLI::App* command = app.add_subcommand(
        "plot", "Draw one body's translation and z-x-z angles over time as an SVG of stacked panels");
    command->add_option("FILE", options->path, "the Kvd result file")->required();
    command->add_option("--body", options->body, "id of the rigid part or flexible body to draw")->required();
    command
        ->add_option("--kind", options->kind, "rigid or flexible, when a rigid part and a flexible body share the id")
        ->check(CLI::IsMember({"rigid", "flexible"}));
    command->add_option("-o,--out", options->out, "write the SVG to this file instead of standard output")
        ->option_text("PATH");
    command->add_flag("--no-unwrap", options->noUnwrap, "draw the angles as received, without removing full turns");
    command->add_option("--length-unit", options->lengthUnit, "the file's length unit, for the axis labels")
        ->capture_default_str();
    command->add_option("--time-unit", options->timeUnit, "the file's time unit, for the axis label")
        ->capture_default_str();
    SetFooter(*command, "",
              {{kExitOk, "drawn"}, {kExitUsage, "no such body, an output that is the input or cannot be written"}, {kExitUnreadable}});
    command->callback([options, &exitStatus] { exitStatus = RunPlot(*options); });
}

}  // namespace kvdtool
