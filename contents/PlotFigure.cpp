/*
 * Turns the curves of one or more files into a figure ready to draw: labelled panels, one run per
 * file and body, and the words around them. PositionScale measures a file's model from its first
 * record; MakeFigure takes the largest of these measures to decide how small a translation is
 * drawn flat. It gathers the mode numbers of all curves before building any run, because panels
 * and series are matched by index. The series are then moved out of the files, so the same files
 * cannot be used for a second figure.
 */
#include "contents/PlotFigure.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <set>

#include "contents/Names.h"
#include "contents/NumberFormat.h"
#include "contents/ReadFailure.h"

namespace kvdtool {
namespace {

// The unit an axis names: the one given, or the file's own divided by the factor the values were
// multiplied by.
std::string UnitLabel(const std::string& given, const char* fileUnit, double scale) {
    // A given unit is taken as it stands, and the scale is then not shown.
    if (!given.empty()) {
        return given;
    }
    if (scale == 1.0) {
        return fileUnit;
    }
    // Seconds multiplied by 1000 are labelled "s / " and the factor, so a reader can get back to
    // the file's unit.
    return std::string(fileUnit) + " / " + DoubleText(scale);
}

// Single precision resolves positions to about 1e-7 of their size; a translation that varies by
// less than a hundred times that is drawn flat.
constexpr double kRelativeResolution = 1e-5;
// In degrees, and fixed: unlike a translation's, an angle's size does not grow with the model.
constexpr double kAngleSpan = 1e-3;

std::string BodyName(const kvd::HostBody& body) {
    return std::string(body.flexible ? "flexible body " : "rigid part ") + std::to_string(body.id);
}

// The drawn bodies for the title, rigid parts and then flexible bodies: "rigid parts 7 and 8,
// flexible body 12".
std::string BodiesText(const std::vector<kvd::HostBody>& bodies) {
    std::string text;
    // One pass per kind puts rigid parts first however the bodies are mixed; within a kind they
    // keep their given order.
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
            // For ids 7, 8 and 9 the separators are "", ", " and " and ", which gives "7, 8 and
            // 9".
            text += (k == 0 ? "" : k + 1 == ids.size() ? " and " : ", ") + ids[k];
        }
    }
    return text;
}

// The legend of each file: its name, or the path as given where two files share a name.
std::vector<std::string> Legends(const std::vector<FigureFile>& files) {
    const auto named = [&files](bool whole) {
        std::vector<std::string> names;
        names.reserve(files.size());
        for (const FigureFile& file : files) {
            names.push_back(ShownText(whole ? file.path : std::filesystem::path(file.path).filename().string()));
        }
        return names;
    };
    // Sorting brings equal names side by side, where adjacent_find sees them. One shared name
    // switches every file to its path, not just the two that clash.
    std::vector<std::string> sorted = named(false);
    std::sort(sorted.begin(), sorted.end());
    return named(std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end());
}

}  // namespace

// The result is in the file's own units, before any length scale, and 0.0 when there is no first
// record.
double PositionScale(kvd::KvdFile& file) {
    double scale = 0.0;
    if (const kvd::FrameRecord* reference = file.FrameAtIndex(0)) {
        // Checks record 0 before its values are used, so zeros read past a shortened file's end do
        // not pass for positions.
        ThrowIfChanged(file, {0, 1});
        for (const kvd::FrameBlock& block : reference->blocks) {
            for (const kvd::MemberValues& member : block.members) {
                for (const float value : {member.x, member.y, member.z}) {
                    // An infinite coordinate would make the flat limit infinite too, and every
                    // translation would be drawn flat.
                    if (std::isfinite(value)) {
                        scale = std::max(scale, std::fabs(double{value}));
                    }
                }
            }
        }
    }
    return scale;
}

Figure MakeFigure(const FigureSettings& settings, const std::vector<kvd::HostBody>& bodies,
                  std::vector<FigureFile>& files) {
    Figure figure;
    const std::string length = "[" + UnitLabel(settings.lengthUnit, "file units", settings.lengthScale) + "]";
    double positionScale = 0.0;
    // A set, so a mode shared by several bodies gets one panel, and the panels come out in
    // ascending order.
    std::set<std::int64_t> modes;
    for (const FigureFile& file : files) {
        positionScale = std::max(positionScale, file.positionScale);
        for (const BodyCurves& body : file.curves) {
            for (const auto& entry : body.modes) {
                modes.insert(entry.first);
            }
        }
    }
    // The curves are already scaled, so the limit is too: a model size of 2000 with a length scale
    // of 0.001 gives 1e-5 * 2000 * 0.001 = 2e-5.
    const double lengthSpan = kRelativeResolution * positionScale * settings.lengthScale;
    figure.panels = {{"x " + length, "#1f5fa8", lengthSpan},  {"y " + length, "#1f5fa8", lengthSpan},
                     {"z " + length, "#1f5fa8", lengthSpan},  {"a1 (z) [deg]", "#c0501a", kAngleSpan},
                     {"a2 (x) [deg]", "#c0501a", kAngleSpan}, {"a3 (z) [deg]", "#c0501a", kAngleSpan}};
    // A panel per mode any flexible body has, in ascending mode number; a curve without the mode, and every
    // rigid part's, draws nothing there.
    for (const std::int64_t mode : modes) {
        // A minimum span of 0 means that no variation of a mode is taken for noise.
        figure.panels.push_back({"q" + std::to_string(mode), "#2a7f3f", 0.0});
    }
    const std::vector<std::string> legends = Legends(files);
    for (std::size_t f = 0; f < files.size(); ++f) {
        for (BodyCurves& body : files[f].curves) {
            const std::string legend = bodies.size() == 1  ? legends[f]
                                       : files.size() == 1 ? BodyName(body.body)
                                                           : legends[f] + ": " + BodyName(body.body);
            // The moved series belong to the six fixed panels, and the loop below appends one per
            // mode in panel order.
            Run run{legend, std::move(body.series)};
            for (const std::int64_t mode : modes) {
                const auto found = body.modes.find(mode);
                // A missing mode still needs an entry, or the later series would slide into the
                // wrong panels.
                run.series.push_back(found != body.modes.end() ? std::move(found->second) : Series(1));
            }
            figure.runs.push_back(std::move(run));
        }
    }
    const std::string what = BodiesText(bodies);
    const std::string motion = " as the host receives it: translation, and z-x-z Euler angles" +
                               std::string(settings.unwrap ? " unwrapped" : "");
    if (files.size() == 1) {
        figure.texts.title = what + " of " + legends.front();
        // The product is a double; it goes back to single precision, which is what the reference
        // time was held in.
        figure.texts.subtitle = "Motion from the reference step (time " +
                                FloatText(static_cast<float>(files.front().referenceTime * settings.timeScale)) + ")" +
                                motion;
    } else {
        figure.texts.title = what + " in " + std::to_string(files.size()) + " runs";
        figure.texts.subtitle = "Motion from each run's reference step" + motion;
    }
    figure.texts.timeLabel = "time [" + UnitLabel(settings.timeUnit, "s", settings.timeScale) + "]";
    return figure;
}

}  // namespace kvdtool
