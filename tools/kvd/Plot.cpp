// kvd plot: one body's translation and rotation angles over time as stacked panels, in SVG or PNG.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
#include "tools/kvd/PlotPng.h"
#include "tools/kvd/PlotSvg.h"
#include "tools/kvd/Progress.h"

namespace kvdtool {
namespace {

struct PlotOptions {
    std::string path;
    std::int32_t body = 0;
    std::string kind;
    std::string out;
    std::string format;
    bool noUnwrap = false;
    // The values drawn are the file's times the scale; the unit names what the scaled values are in.
    double lengthScale = 1.0;
    double timeScale = 1.0;
    std::string lengthUnit;
    std::string timeUnit;
};

// The unit an axis names: the one given, or the file's own divided by the factor the values were
// multiplied by.
std::string UnitLabel(const std::string& given, const char* fileUnit, double scale) {
    if (!given.empty()) {
        return given;
    }
    if (scale == 1.0) {
        return fileUnit;
    }
    char factor[32];
    std::snprintf(factor, sizeof factor, "%.9g", scale);
    return std::string(fileUnit) + " / " + factor;
}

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
        const double time = simulation.time * options.timeScale;
        series[c].Add(i, time, values->translation[c] * options.lengthScale);
        const double angle = options.noUnwrap ? values->angles[c] : unwrap[c].Next(values->angles[c]);
        series[3 + c].Add(i, time, angle * 180.0 / std::numbers::pi);
    }
}

// The format --format names, or the one the output's extension names: svg for standard output and
// for a path without an extension (a device or a FIFO); empty, reported, for any other extension.
std::string Format(const PlotOptions& options) {
    if (!options.format.empty()) {
        return options.format;
    }
    std::string extension = std::filesystem::path(options.out).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension.empty() || extension == ".svg") {
        return "svg";
    }
    if (extension == ".png") {
        return "png";
    }
    ReportError("plot", options.out,
                "the extension '" + TextOf(std::filesystem::path(options.out).extension().string()) +
                    "' names no format kvd plot writes: use .svg or .png, or --format svg|png");
    return "";
}

int RunPlot(const PlotOptions& options) {
    const std::string format = Format(options);
    if (format.empty()) {
        return kExitUsage;
    }
    if (format == "png" && (options.out.empty() || options.out == "-") && isatty(STDOUT_FILENO) != 0) {
        ReportError("plot", "", "a PNG is not written to a terminal: name a file with -o");
        return kExitUsage;
    }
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
    const std::string length = "[" + UnitLabel(options.lengthUnit, "file units", options.lengthScale) + "]";
    const double lengthSpan = kRelativeResolution * PositionScale(file) * options.lengthScale;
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
                         "Motion from the reference step (time " +
                             FloatText(static_cast<float>(referenceTime * options.timeScale)) +
                             ") as the host receives it: translation, and z-x-z Euler angles" +
                             (options.noUnwrap ? "" : " unwrapped"),
                         "time [" + UnitLabel(options.timeUnit, "s", options.timeScale) + "]"};
    const std::string svg = Svg(texts, panels, series);
    if (format == "png") {
        std::string error;
        if (!WritePng(svg, out, error)) {
            ReportError("plot", options.out, "cannot be drawn as a PNG: " + error);
            return kExitUsage;
        }
    } else {
        out.Write(svg);
    }
    return out.Close() ? kExitOk : kExitUsage;
}

// A scale of 0, below 0 or not finite would fold, mirror or lose the curve.
const CLI::Validator kPositiveFinite(
    [](std::string& text) -> std::string {
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0' || !std::isfinite(value) || value <= 0.0) {
            return "a scale is a finite number above 0, not " + text;
        }
        return "";
    },
    "S>0");

}  // namespace

void AddPlot(CLI::App& app, int& exitStatus) {

    auto options = std::make_shared<PlotOptions>();
    CLI::App* command = app.add_subcommand(
        "plot", "Draw one body's translation and z-x-z angles over time as stacked panels, in SVG or PNG");
    command->add_option("FILE", options->path, "the Kvd result file")->required();
    command->add_option("--body", options->body, "id of the rigid part or flexible body to draw")->required();
    command
        ->add_option("--kind", options->kind, "rigid or flexible, when a rigid part and a flexible body share the id")
        ->check(CLI::IsMember({"rigid", "flexible"}));
    command
        ->add_option("-o,--out", options->out,
                     "write to this file instead of standard output: an SVG for .svg, a PNG for .png")
        ->option_text("PATH");
    command->add_option("--format", options->format, "svg or png, whatever the output's name")
        ->check(CLI::IsMember({"svg", "png"}))
        ->option_text("svg|png");
    command->add_flag("--no-unwrap", options->noUnwrap, "draw the angles as received, without removing full turns");
    command
        ->add_option("--length-scale", options->lengthScale,
                     "multiply the translations by this factor, e.g. 1000 with --length-unit mm for a file in metres")
        ->check(kPositiveFinite)
        ->option_text("S");
    command
        ->add_option("--time-scale", options->timeScale,
                     "multiply the times by this factor, e.g. 1000 with --time-unit ms for a file in seconds")
        ->check(kPositiveFinite)
        ->option_text("S");
    command
        ->add_option("--length-unit", options->lengthUnit,
                     "the unit of the drawn translations: the file's own, or the one --length-scale gives")
        ->option_text("U");
    command
        ->add_option("--time-unit", options->timeUnit, "the unit of the drawn times: the file's own, or the one --time-scale gives (s)")
        ->option_text("U");
    SetFooter(*command, "",
              {{kExitOk, "drawn"}, {kExitUsage, "no such body, an output that is the input or cannot be written"}, {kExitUnreadable}});
    command->callback([options, &exitStatus] { exitStatus = RunPlot(*options); });
}

}  // namespace kvdtool
