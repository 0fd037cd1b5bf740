// kvd plot: some bodies' translation, rotation angles and modal coordinates over time as stacked
// panels, a curve per file and body, in SVG or PNG.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "contents/BodyCurves.h"
#include "contents/BodyList.h"
#include "contents/Errors.h"
#include "contents/HostValues.h"
#include "contents/IndexWarning.h"
#include "contents/Names.h"
#include "contents/NumberFormat.h"
#include "contents/ReadFailure.h"
#include "file/KvdFile.h"
#include "records/HostBodies.h"
#include "tools/kvd/BodyChoice.h"
#include "tools/kvd/Command.h"
#include "tools/kvd/NumberArgument.h"
#include "tools/kvd/Output.h"
#include "tools/kvd/PlotPng.h"
#include "tools/kvd/PlotSvg.h"
#include "tools/kvd/Progress.h"

namespace kvdtool {
namespace {

struct PlotOptions {
    std::vector<std::string> paths;
    BodyChoice bodies;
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
    return std::string(fileUnit) + " / " + DoubleText(scale);
}

// Single precision resolves positions to about 1e-7 of their size; a translation that varies by
// less than a hundred times that is drawn flat.
constexpr double kRelativeResolution = 1e-5;
constexpr double kAngleSpan = 1e-3;

// The size of the model: the largest position coordinate of any member at the reference step.
double PositionScale(kvd::KvdFile& file) {
    double scale = 0.0;
    if (const kvd::FrameRecord* reference = file.FrameAtIndex(0)) {
        ThrowIfChanged(file, {0, 1});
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

// The bodies the choice asks for in the file, in the order the ids were given, an id's rigid part
// before its flexible body; an id given twice is drawn once.
std::vector<kvd::HostBody> ChosenBodies(const BodyList& list, const BodyChoice& choice) {
    std::vector<kvd::HostBody> bodies;
    for (std::size_t i = 0; i < choice.ids.size(); ++i) {
        const std::int32_t id = choice.ids[i];
        const auto before = choice.ids.begin() + static_cast<std::ptrdiff_t>(i);
        for (const bool flexible : {false, true}) {
            const std::optional<std::size_t> body = list.Find(flexible, id);
            if (std::find(choice.ids.begin(), before, id) == before && choice.Wants(flexible, id) && body) {
                bodies.push_back(list.At(*body));
            }
        }
    }
    return bodies;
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

// One file opened with the bodies it draws.
struct PlotFile {
    std::unique_ptr<kvd::KvdFile> file;
    std::vector<kvd::HostBody> bodies;
};

// Every drawn body's curves from one pass over the file.
std::vector<BodyCurves> ReadCurves(const PlotOptions& options, const PlotFile& plotted) {
    const CurveScales scales{options.lengthScale, options.timeScale, true, !options.noUnwrap};
    Progress progress("kvd plot", 0, options.out);
    return ReadBodyCurves(*plotted.file, plotted.bodies, scales, progress.Callback());
}

std::string BodyName(const kvd::HostBody& body) {
    return std::string(body.flexible ? "flexible body " : "rigid part ") + std::to_string(body.id);
}

// The drawn bodies for the title, rigid parts and then flexible bodies: "rigid parts 7 and 8,
// flexible body 12".
std::string BodiesText(const std::vector<kvd::HostBody>& bodies) {
    std::string text;
    for (const bool flexible : {false, true}) {
        std::vector<std::string> ids;
        for (const kvd::HostBody& body : bodies) {
            if (body.flexible == flexible) {
                ids.push_back(std::to_string(body.id));
            }
        }
        if (ids.empty()) {
            continue;
        }
        text += text.empty() ? "" : ", ";
        text += flexible ? (ids.size() == 1 ? "flexible body " : "flexible bodies ")
                         : (ids.size() == 1 ? "rigid part " : "rigid parts ");
        for (std::size_t k = 0; k < ids.size(); ++k) {
            text += (k == 0 ? "" : k + 1 == ids.size() ? " and " : ", ") + ids[k];
        }
    }
    return text;
}

// The legend of each file: its name, or the path as given where two files share a name.
std::vector<std::string> Legends(const std::vector<std::string>& paths) {
    const auto named = [&paths](bool whole) {
        std::vector<std::string> names;
        names.reserve(paths.size());
        for (const std::string& path : paths) {
            names.push_back(ShownText(whole ? path : std::filesystem::path(path).filename().string()));
        }
        return names;
    };
    std::vector<std::string> sorted = named(false);
    std::sort(sorted.begin(), sorted.end());
    return named(std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end());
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
    std::vector<PlotFile> files;
    for (const std::string& path : options.paths) {
        kvd::OpenReport opened;
        auto file = std::make_unique<kvd::KvdFile>(path, false, &opened);
        if (!ReadableOrReported("plot", *file)) {
            return kExitUnreadable;
        }
        WarnIfIndexShort("plot", *file, opened);
        std::string missing = MissingBody(BodyIds(*file), options.bodies);
        const BodyList list(file->Plan());
        std::vector<kvd::HostBody> bodies;
        if (files.empty()) {
            bodies = ChosenBodies(list, options.bodies);
        }
        // Every later run draws the bodies the first one does, each of the kind it has there.
        for (std::size_t b = 0; missing.empty() && !files.empty() && b < files.front().bodies.size(); ++b) {
            const kvd::HostBody& wanted = files.front().bodies[b];
            if (const std::optional<std::size_t> body = list.Find(wanted.flexible, wanted.id)) {
                bodies.push_back(list.At(*body));
            } else {
                missing =
                    MissingBody(BodyIds(*file), BodyChoice{{wanted.id}, wanted.flexible ? "flexible" : "rigid"});
            }
        }
        if (!missing.empty()) {
            ReportError("plot", path, missing);
            return kExitUsage;
        }
        files.push_back({std::move(file), std::move(bodies)});
    }
    const std::vector<kvd::HostBody>& bodies = files.front().bodies;
    const std::string length = "[" + UnitLabel(options.lengthUnit, "file units", options.lengthScale) + "]";
    double positionScale = 0.0;
    for (const PlotFile& plotted : files) {
        positionScale = std::max(positionScale, PositionScale(*plotted.file));
    }
    const double lengthSpan = kRelativeResolution * positionScale * options.lengthScale;
    std::vector<Panel> panels = {
        {"x " + length, "#1f5fa8", lengthSpan},  {"y " + length, "#1f5fa8", lengthSpan},
        {"z " + length, "#1f5fa8", lengthSpan},  {"a1 (z) [deg]", "#c0501a", kAngleSpan},
        {"a2 (x) [deg]", "#c0501a", kAngleSpan}, {"a3 (z) [deg]", "#c0501a", kAngleSpan}};
    Output out("plot");
    if (!out.Open(options.out, options.paths)) {
        return kExitUsage;
    }
    const std::vector<std::string> legends = Legends(options.paths);
    std::vector<std::vector<BodyCurves>> curves;
    std::set<std::int64_t> modes;
    for (const PlotFile& plotted : files) {
        curves.push_back(ReadCurves(options, plotted));
        for (const BodyCurves& body : curves.back()) {
            for (const auto& entry : body.modes) {
                modes.insert(entry.first);
            }
        }
    }
    // A panel per mode any flexible body has, in ascending mode number; a curve without the mode, and every
    // rigid part's, draws nothing there.
    for (const std::int64_t mode : modes) {
        panels.push_back({"q" + std::to_string(mode), "#2a7f3f", 0.0});
    }
    // A curve per file and body, named by the file where one body is drawn, by the body in one file, else by both.
    std::vector<Run> runs;
    for (std::size_t f = 0; f < files.size(); ++f) {
        for (BodyCurves& body : curves[f]) {
            const std::string legend = bodies.size() == 1 ? legends[f]
                                       : files.size() == 1 ? BodyName(body.body)
                                                           : legends[f] + ": " + BodyName(body.body);
            Run run{legend, std::move(body.series)};
            for (const std::int64_t mode : modes) {
                const auto found = body.modes.find(mode);
                run.series.push_back(found != body.modes.end() ? std::move(found->second) : Series(1));
            }
            runs.push_back(std::move(run));
        }
    }
    const std::string what = BodiesText(bodies);
    const std::string motion = " as the host receives it: translation, and z-x-z Euler angles" +
                               std::string(options.noUnwrap ? "" : " unwrapped");
    SvgTexts texts;
    if (files.size() == 1) {
        const float referenceTime =
            files.front().file->timeSteps.empty() ? 0.0f : files.front().file->timeSteps.front().time;
        texts.title = what + " of " + legends.front();
        texts.subtitle = "Motion from the reference step (time " +
                         FloatText(static_cast<float>(referenceTime * options.timeScale)) + ")" + motion;
    } else {
        texts.title = what + " in " + std::to_string(files.size()) + " runs";
        texts.subtitle = "Motion from each run's reference step" + motion;
    }
    texts.timeLabel = "time [" + UnitLabel(options.timeUnit, "s", options.timeScale) + "]";
    const std::string svg = Svg(texts, panels, runs);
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
const CLI::Validator kPositiveFinite = RealArgument("a scale", {}, "S>0");

}  // namespace

void AddPlot(CLI::App& app, int& exitStatus) {

    auto options = std::make_shared<PlotOptions>();
    CLI::App* command = app.add_subcommand(
        "plot", "Draw some bodies' translation, z-x-z angles and modal coordinates over time as stacked panels, "
        "one curve per file and body, in SVG or PNG");
    command->add_option("FILE", options->paths, "the Kvd result files; several are drawn over each other")->required();
    AddBodyOptions(*command, options->bodies,
                   "id of a rigid part or flexible body to draw; repeat it for several, a curve each")
        ->required();
    command
        ->add_option("-o,--out", options->out,
                     "write to this file instead of standard output: an SVG for .svg, a PNG for .png")
        ->check(PathArgument())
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
