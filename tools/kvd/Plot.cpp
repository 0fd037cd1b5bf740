// kvd plot: one body's translation and rotation angles over time as an SVG of stacked panels.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "file/KvdFile.h"
#include "tools/kvd/Command.h"
#include "tools/kvd/HostValues.h"
#include "tools/kvd/JsonFloat.h"
#include "tools/kvd/Progress.h"
#include "tools/kvd/ReportCommon.h"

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

// Files with more simulations than this are drawn from per-bucket extremes, so the picture keeps
// every peak while the SVG and the memory behind it stay bounded.
constexpr std::size_t kPlainPoints = 4000;
constexpr std::size_t kBuckets = 1000;

struct Point {
    double time;
    double value;
};

// One panel's curve: runs of points broken where the body has no value, built bucket by bucket.
class Series {
public:
    explicit Series(std::size_t bucketSize) : bucketSize(bucketSize) {}

    void Add(std::size_t index, double time, double value) {
        if (!std::isfinite(value) || !std::isfinite(time)) {
            Break();
            return;
        }
        low = std::min(low, value);
        high = std::max(high, value);
        earliest = std::min(earliest, time);
        latest = std::max(latest, time);
        const std::size_t bucket = index / bucketSize;
        if (count > 0 && bucket != currentBucket) {
            Flush();
        }
        currentBucket = bucket;
        const Held held{index, {time, value}};
        if (count == 0) {
            first = smallest = largest = held;
        }
        if (value < smallest.point.value) {
            smallest = held;
        }
        if (value > largest.point.value) {
            largest = held;
        }
        last = held;
        ++count;
    }
    // A simulation without a value for the body ends the current run.
    void Break() {
        Flush();
        if (!runs.empty() && !runs.back().empty()) {
            runs.emplace_back();
        }
    }
    void Finish() { Flush(); }

    const std::vector<std::vector<Point>>& Runs() const { return runs; }
    bool Empty() const { return !(low <= high); }
    double low = INFINITY;
    double high = -INFINITY;
    double earliest = INFINITY;
    double latest = -INFINITY;

private:
    struct Held {
        std::size_t index;
        Point point;
    };

    void Flush() {
        if (count == 0) {
            return;
        }
        if (runs.empty()) {
            runs.emplace_back();
        }
        Held held[4] = {first, smallest, largest, last};
        std::sort(std::begin(held), std::end(held), [](const Held& a, const Held& b) { return a.index < b.index; });
        for (std::size_t k = 0; k < 4; ++k) {
            if (k == 0 || held[k].index != held[k - 1].index) {
                runs.back().push_back(held[k].point);
            }
        }
        count = 0;
    }

    std::size_t bucketSize;
    std::size_t currentBucket = 0;
    std::size_t count = 0;
    Held first{}, smallest{}, largest{}, last{};
    std::vector<std::vector<Point>> runs;
};

// Turns z-x-z angles into a continuous curve: a step of more than half a turn is a wrap.
class Unwrapper {
public:
    double Next(double angle) {
        if (!std::isfinite(angle)) {
            return angle;
        }
        double value = angle + offset;
        if (started) {
            while (value - previous > std::numbers::pi) {
                offset -= 2.0 * std::numbers::pi;
                value -= 2.0 * std::numbers::pi;
            }
            while (value - previous < -std::numbers::pi) {
                offset += 2.0 * std::numbers::pi;
                value += 2.0 * std::numbers::pi;
            }
        }
        started = true;
        previous = value;
        return value;
    }

private:
    bool started = false;
    double previous = 0.0;
    double offset = 0.0;
};

// Axis ticks at 1, 2 or 5 times a power of ten; the axis runs from the first tick to the last.
struct Axis {
    double low = 0.0;
    double high = 1.0;
    double step = 1.0;
    long long firstTick = 0;
    long long lastTick = 1;
    int exponent = 0;
};

Axis NiceAxis(double low, double high, double minimumSpan) {
    if (!(low <= high)) {
        low = 0.0;
        high = 1.0;
    }
    if (high - low < minimumSpan) {
        low = high = std::round((low + high) / 2.0 / minimumSpan) * minimumSpan;
    }
    if (high == low) {
        const double pad = low == 0.0 ? 1.0 : std::fabs(low) * 0.1;
        low -= pad;
        high += pad;
    }
    Axis axis;
    const double raw = (high - low) / 4.0;
    axis.exponent = static_cast<int>(std::floor(std::log10(raw)));
    const double power = std::pow(10.0, axis.exponent);
    const double fraction = raw / power;
    double multiple = 10.0;
    if (fraction < 1.5) {
        multiple = 1.0;
    } else if (fraction < 3.0) {
        multiple = 2.0;
    } else if (fraction < 7.0) {
        multiple = 5.0;
    }
    if (multiple == 10.0) {
        multiple = 1.0;
        ++axis.exponent;
    }
    axis.step = multiple * std::pow(10.0, axis.exponent);
    axis.firstTick = static_cast<long long>(std::floor(low / axis.step + 1e-9));
    axis.lastTick = static_cast<long long>(std::ceil(high / axis.step - 1e-9));
    if (axis.lastTick == axis.firstTick) {
        ++axis.lastTick;
    }
    axis.low = static_cast<double>(axis.firstTick) * axis.step;
    axis.high = static_cast<double>(axis.lastTick) * axis.step;
    return axis;
}

std::string TickLabel(const Axis& axis, long long tick) {
    const double value = static_cast<double>(tick) * axis.step + 0.0;
    char text[48];
    if (axis.exponent < -6 || axis.exponent > 6) {
        std::snprintf(text, sizeof text, "%.3g", value == 0.0 ? 0.0 : value);
    } else {
        std::snprintf(text, sizeof text, "%.*f", std::max(0, -axis.exponent), value == 0.0 ? 0.0 : value);
    }
    return text;
}

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value + 0.0);
    return text;
}

std::string Escaped(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&apos;";
                break;
            default:
                // Control characters other than tab and newline are not allowed in XML 1.0.
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n') {
                    escaped += c;
                }
        }
    }
    return escaped;
}

struct Panel {
    std::string label;
    const char* colour;
    // Spans narrower than this are rounding noise of the values, and are drawn as flat.
    double minimumSpan;
};

struct Layout {
    static constexpr double kWidth = 880.0;
    static constexpr double kLeft = 100.0;
    static constexpr double kRight = 24.0;
    static constexpr double kTop = 70.0;
    static constexpr double kPanelHeight = 100.0;
    static constexpr double kGap = 24.0;
    static constexpr double kBottom = 56.0;
    static constexpr std::size_t kPanels = 6;
    static constexpr double kPlotWidth = kWidth - kLeft - kRight;
    static constexpr double kHeight = kTop + kPanels * kPanelHeight + (kPanels - 1) * kGap + kBottom;
};

class SvgWriter {
public:
    void Line(double x1, double y1, double x2, double y2, const char* style) {
        text += "<line x1=\"" + Number(x1) + "\" y1=\"" + Number(y1) + "\" x2=\"" + Number(x2) + "\" y2=\"" +
                Number(y2) + "\" " + style + "/>\n";
    }
    void Text(double x, double y, const std::string& content, const std::string& attributes) {
        text += "<text x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" " + attributes + ">" + Escaped(content) +
                "</text>\n";
    }
    void Raw(const std::string& raw) { text += raw; }
    const std::string& Result() const { return text; }

private:
    std::string text;
};

void DrawPanel(SvgWriter& svg, std::size_t index, const Panel& panel, const Series& series, const Axis& timeAxis) {
    const double top = Layout::kTop + static_cast<double>(index) * (Layout::kPanelHeight + Layout::kGap);
    const double bottom = top + Layout::kPanelHeight;
    const double right = Layout::kLeft + Layout::kPlotWidth;
    const auto timeX = [&](double time) {
        return Layout::kLeft + (time - timeAxis.low) / (timeAxis.high - timeAxis.low) * Layout::kPlotWidth;
    };
    svg.Raw("<g>\n");
    svg.Raw("<rect x=\"" + Number(Layout::kLeft) + "\" y=\"" + Number(top) + "\" width=\"" +
            Number(Layout::kPlotWidth) + "\" height=\"" + Number(Layout::kPanelHeight) +
            "\" fill=\"#fbfbfb\" stroke=\"#808080\"/>\n");
    for (long long tick = timeAxis.firstTick; tick <= timeAxis.lastTick; ++tick) {
        const double x = timeX(static_cast<double>(tick) * timeAxis.step);
        svg.Line(x, top, x, bottom, "stroke=\"#e0e0e0\"");
    }
    svg.Text(24.0, top + Layout::kPanelHeight / 2.0, panel.label,
             "text-anchor=\"middle\" transform=\"rotate(-90 24.00 " + Number(top + Layout::kPanelHeight / 2.0) + ")\"");
    if (series.Empty()) {
        svg.Text(Layout::kLeft + Layout::kPlotWidth / 2.0, top + Layout::kPanelHeight / 2.0,
                 "no value in any simulation", "text-anchor=\"middle\" fill=\"#808080\"");
        svg.Raw("</g>\n");
        return;
    }
    const Axis valueAxis = NiceAxis(series.low, series.high, panel.minimumSpan);
    const auto valueY = [&](double value) {
        return bottom - (value - valueAxis.low) / (valueAxis.high - valueAxis.low) * Layout::kPanelHeight;
    };
    for (long long tick = valueAxis.firstTick; tick <= valueAxis.lastTick; ++tick) {
        const double y = valueY(static_cast<double>(tick) * valueAxis.step);
        svg.Line(Layout::kLeft, y, right, y, "stroke=\"#e0e0e0\"");
        svg.Line(Layout::kLeft - 4.0, y, Layout::kLeft, y, "stroke=\"#808080\"");
        svg.Text(Layout::kLeft - 7.0, y + 4.0, TickLabel(valueAxis, tick), "text-anchor=\"end\"");
    }
    for (const std::vector<Point>& run : series.Runs()) {
        if (run.empty()) {
            continue;
        }
        if (run.size() == 1) {
            svg.Raw("<circle cx=\"" + Number(timeX(run[0].time)) + "\" cy=\"" + Number(valueY(run[0].value)) +
                    "\" r=\"2\" fill=\"" + panel.colour + "\"/>\n");
            continue;
        }
        std::string path = "<path fill=\"none\" stroke=\"" + std::string(panel.colour) +
                           "\" stroke-width=\"1.5\" stroke-linejoin=\"round\" d=\"";
        for (std::size_t k = 0; k < run.size(); ++k) {
            path += (k == 0 ? "M" : " L") + Number(timeX(run[k].time)) + "," + Number(valueY(run[k].value));
        }
        svg.Raw(path + "\"/>\n");
    }
    svg.Raw("</g>\n");
}

std::string Svg(const PlotOptions& options, const BodyId& body, float referenceTime, const std::vector<Panel>& panels,
                const std::vector<Series>& series) {
    double earliest = INFINITY;
    double latest = -INFINITY;
    for (const Series& one : series) {
        earliest = std::min(earliest, one.earliest);
        latest = std::max(latest, one.latest);
    }
    const Axis timeAxis = NiceAxis(earliest, latest, 0.0);
    SvgWriter svg;
    svg.Raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    svg.Raw("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(Layout::kWidth) + "\" height=\"" +
            Number(Layout::kHeight) + "\" viewBox=\"0 0 " + Number(Layout::kWidth) + " " + Number(Layout::kHeight) +
            "\" font-family=\"sans-serif\" font-size=\"12\">\n");
    svg.Raw("<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n");
    const std::string name = std::string(body.flexible ? "flexible body " : "rigid part ") + std::to_string(body.id);
    svg.Text(Layout::kLeft, 26.0, name + " of " + TextOf(std::filesystem::path(options.path).filename().string()),
             "font-size=\"15\" font-weight=\"bold\"");
    svg.Text(Layout::kLeft, 46.0,
             "Motion from the reference step (time " + FloatText(referenceTime) +
                 ") as the host receives it: translation, and z-x-z Euler angles" +
                 (options.noUnwrap ? "" : " unwrapped"),
             "fill=\"#404040\"");
    for (std::size_t p = 0; p < panels.size(); ++p) {
        DrawPanel(svg, p, panels[p], series[p], timeAxis);
    }
    const double axisY = Layout::kTop + static_cast<double>(Layout::kPanels) * Layout::kPanelHeight +
                         static_cast<double>(Layout::kPanels - 1) * Layout::kGap;
    for (long long tick = timeAxis.firstTick; tick <= timeAxis.lastTick; ++tick) {
        const double x = Layout::kLeft + (static_cast<double>(tick) * timeAxis.step - timeAxis.low) /
                                             (timeAxis.high - timeAxis.low) * Layout::kPlotWidth;
        svg.Line(x, axisY, x, axisY + 4.0, "stroke=\"#808080\"");
        svg.Text(x, axisY + 18.0, TickLabel(timeAxis, tick), "text-anchor=\"middle\"");
    }
    svg.Text(Layout::kLeft + Layout::kPlotWidth / 2.0, axisY + 40.0, "time [" + options.timeUnit + "]",
             "text-anchor=\"middle\"");
    svg.Raw("</svg>\n");
    return svg.Result();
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

std::optional<BodyId> FindBody(const kvd::KvdFile& file, const PlotOptions& options) {
    for (const BodyId& id : BodyIds(file)) {
        if (id.id == options.body && (options.kind.empty() || (options.kind == "flexible") == id.flexible)) {
            return id;
        }
    }
    return std::nullopt;
}

int RunPlot(const PlotOptions& options) {
    kvd::KvdFile file(options.path, false);
    if (!ReadableOrReported("plot", file)) {
        return kExitUnreadable;
    }
    const std::optional<BodyId> body = FindBody(file, options);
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
    const std::size_t count = SimulationCount(file);
    const std::size_t bucketSize = count > kPlainPoints ? (count + kBuckets - 1) / kBuckets : 1;
    std::vector<Series> series(panels.size(), Series(bucketSize));
    Unwrapper unwrap[3];
    Progress progress("kvd plot", count);
    SimulationValues simulation;
    for (std::size_t i = 0; i < count; ++i) {
        progress.Update(i);
        ReadSimulation(file, i, simulation);
        const BodyValues* values = nullptr;
        for (const BodyValues& candidate : simulation.bodies) {
            if (candidate.id == body->id && candidate.flexible == body->flexible) {
                values = &candidate;
                break;
            }
        }
        if (values == nullptr) {
            for (Series& one : series) {
                one.Break();
            }
            continue;
        }
        for (std::size_t c = 0; c < 3; ++c) {
            series[c].Add(i, simulation.time, values->translation[c]);
            const double angle = options.noUnwrap ? values->angles[c] : unwrap[c].Next(values->angles[c]);
            series[3 + c].Add(i, simulation.time, angle * 180.0 / std::numbers::pi);
        }
    }
    progress.Finish();
    for (Series& one : series) {
        one.Finish();
    }
    Output out("plot");
    if (!out.Open(options.out)) {
        return kExitUsage;
    }
    out.Write(Svg(options, *body, file.timeSteps.empty() ? 0.0f : file.timeSteps.front().time, panels, series));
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
    command->add_option("--out", options->out, "write the SVG to this file instead of standard output");
    command->add_flag("--no-unwrap", options->noUnwrap, "draw the angles as received, without removing full turns");
    command->add_option("--length-unit", options->lengthUnit, "the file's length unit, for the axis labels")
        ->capture_default_str();
    command->add_option("--time-unit", options->timeUnit, "the file's time unit, for the axis label")
        ->capture_default_str();
    command->footer("Exit status: 0 drawn, 2 usage (no such body, output not writable), 3 not readable as a Kvd file.");
    command->callback([options, &exitStatus] { exitStatus = RunPlot(*options); });
}

}  // namespace kvdtool
