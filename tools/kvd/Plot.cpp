// kvd plot: some bodies' translation, rotation angles and modal coordinates over time as stacked
// panels, a curve per file and body, in SVG or PNG.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contents/BodyCurves.h"
#include "contents/BodyList.h"
#include "contents/Errors.h"
#include "contents/HostValues.h"
#include "contents/IndexWarning.h"
#include "contents/Names.h"
#include "contents/PlotFigure.h"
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
                missing = MissingBody(BodyIds(*file), BodyChoice{{wanted.id}, wanted.flexible ? "flexible" : "rigid"});
            }
        }
        if (!missing.empty()) {
            ReportError("plot", path, missing);
            return kExitUsage;
        }
        files.push_back({std::move(file), std::move(bodies)});
    }
    std::vector<FigureFile> drawn;
    for (std::size_t f = 0; f < files.size(); ++f) {
        const std::vector<kvd::TimeStepEntry>& steps = files[f].file->timeSteps;
        drawn.push_back(
            {options.paths[f], steps.empty() ? 0.0f : steps.front().time, PositionScale(*files[f].file), {}});
    }
    Output out("plot");
    if (!out.Open(options.out, options.paths)) {
        return kExitUsage;
    }
    for (std::size_t f = 0; f < files.size(); ++f) {
        drawn[f].curves = ReadCurves(options, files[f]);
    }
    const FigureSettings settings{options.lengthScale, options.timeScale, options.lengthUnit, options.timeUnit,
                                  !options.noUnwrap};
    const Figure figure = MakeFigure(settings, files.front().bodies, drawn);
    const std::string svg = Svg(figure.texts, figure.panels, figure.runs);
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
        "plot",
        "Draw some bodies' translation, z-x-z angles and modal coordinates over time as stacked panels, "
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
        ->add_option("--time-unit", options->timeUnit,
                     "the unit of the drawn times: the file's own, or the one --time-scale gives (s)")
        ->option_text("U");
    SetFooter(*command, "",
              {{kExitOk, "drawn"},
               {kExitUsage, "no such body, an output that is the input or cannot be written"},
               {kExitUnreadable}});
    command->callback([options, &exitStatus] { exitStatus = RunPlot(*options); });
}

}  // namespace kvdtool
