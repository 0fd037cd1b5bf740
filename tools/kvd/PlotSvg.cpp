// The SVG of kvd plot: panels with their grid, ticks at 1, 2 or 5 times a power of ten and curves, and the
// time axis below them.
#include "tools/kvd/PlotSvg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace kvdtool {
namespace {

// Axis ticks at 1, 2 or 5 times a power of ten; the axis runs from the first tick to the last.
struct Axis {
    double low = 0.0;
    double high = 1.0;
    double step = 1.0;
    long long firstTick = 0;
    long long lastTick = 1;
    int exponent = 0;
};

// The axis from low to high, at least minimumSpan wide.
Axis NiceAxis(double low, double high, double minimumSpan) {
    // Written as a negation so that NaN is caught along with the infinite bounds, low above high,
    // that are left when no series had a point; both give an axis from 0 to 1.
    if (!(low <= high)) {
        low = 0.0;
        high = 1.0;
    }
    // Values that differ by less than minimumSpan are treated as constant at the nearest multiple
    // of it. Noise of 1e-9 around 0 becomes exactly 0 and gets an axis from -1 to 1. With a
    // minimumSpan of 0 the test fails, so there is no division by zero.
    if (high - low < minimumSpan) {
        low = high = std::round((low + high) / 2.0 / minimumSpan) * minimumSpan;
    }
    if (high == low) {
        // A constant value gets a tenth of its size on both sides, 5 becoming 4.5 to 5.5; zero has
        // no size to take a tenth of, so it gets 1.
        const double pad = low == 0.0 ? 1.0 : std::fabs(low) * 0.1;
        low -= pad;
        high += pad;
    }
    Axis axis;
    const double raw = (high - low) / 4.0;
    // The floor leaves fraction between 1 and 10, which the cut points 1.5, 3 and 7 round to 1, 2,
    // 5 or 10.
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
    // Ten times a power is one times the next, and the exponent must follow because TickLabel
    // takes its decimals from it. A raw step of 0.08 becomes 0.1 with exponent -1, labelled with
    // one decimal and not two.
    if (multiple == 10.0) {
        multiple = 1.0;
        ++axis.exponent;
    }
    axis.step = multiple * std::pow(10.0, axis.exponent);
    // The 1e-9 absorbs rounding in the division: 0.3 / 0.1 comes out just below 3, and a bare
    // floor would add an empty step below the data. The ceiling for the last tick has the same
    // allowance the other way.
    axis.firstTick = static_cast<long long>(std::floor(low / axis.step + 1e-9));
    axis.lastTick = static_cast<long long>(std::ceil(high / axis.step - 1e-9));
    // The drawing code divides by high minus low, so the axis must span at least one step.
    if (axis.lastTick == axis.firstTick) {
        ++axis.lastTick;
    }
    axis.low = static_cast<double>(axis.firstTick) * axis.step;
    axis.high = static_cast<double>(axis.lastTick) * axis.step;
    return axis;
}

// The text of a tick's value, with as many decimals as the tick step needs.
std::string TickLabel(const Axis& axis, long long tick) {
    const double value = static_cast<double>(tick) * axis.step + 0.0;
    char text[48];
    // Very large or small steps switch to three significant digits, so 40000000 reads 4e+07 and
    // does not fill the left margin with zeros.
    if (axis.exponent < -6 || axis.exponent > 6) {
        std::snprintf(text, sizeof text, "%.3g", value == 0.0 ? 0.0 : value);
    } else {
        std::snprintf(text, sizeof text, "%.*f", std::max(0, -axis.exponent), value == 0.0 ? 0.0 : value);
    }
    return text;
}

// Coordinates are written with two decimals, a hundredth of an SVG unit; adding 0.0 turns a
// negative zero into a plain one.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value + 0.0);
    return text;
}

// Works byte by byte in a single pass, so the ampersands it inserts are not escaped again. The
// cast to unsigned in the default case lets the bytes of multi-byte UTF-8 characters through,
// which a signed char would make negative.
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

// Sizes are in SVG units, with y growing downwards. The plot area is 880 - 100 - 24 = 756 wide,
// and the panels share it so that their time grids line up.
struct Layout {
    static constexpr double kWidth = 880.0;
    static constexpr double kLeft = 100.0;
    static constexpr double kRight = 24.0;
    static constexpr double kTop = 70.0;
    static constexpr double kPanelHeight = 100.0;
    static constexpr double kGap = 24.0;
    static constexpr double kBottom = 56.0;
    static constexpr double kPlotWidth = kWidth - kLeft - kRight;
    // Where the time axis runs below the panels.
    static constexpr double kLegendRow = 16.0;
    // Where the panels begin: below the legend when there is one.
    static double Top(std::size_t runs) {
        // Three runs put the first panel at 70 + 3 * 16 + 8 = 126; a single run has no legend and
        // starts at 70.
        return runs > 1 ? kTop + kLegendRow * static_cast<double>(runs) + 8.0 : kTop;
    }
    // The bottom edge of the last panel: five panels from 70 end at 70 + 500 + 4 * 24 = 666. The
    // count is unsigned, so there must be at least one panel.
    static double AxisY(double top, std::size_t panels) {
        return top + static_cast<double>(panels) * kPanelHeight + static_cast<double>(panels - 1) * kGap;
    }
};

// Collects the document as one string in call order, which is also the painting order: what is
// added later covers what came before. Text escapes its content, while attributes, styles and Raw
// go in as they are and must already be valid markup.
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

// Colours of the runs where several are drawn, told apart in print and by most colour-blind readers.
constexpr const char* kRunColours[] = {"#1f5fa8", "#c0501a", "#2a7f3f", "#7b3fa0",
                                       "#8c6d1f", "#1a8a8a", "#b0306a", "#505050"};

const char* RunColour(std::size_t run) { return kRunColours[run % std::size(kRunColours)]; }

// Beyond the palette the colours come round again, told apart by a dash pattern of their own.
constexpr const char* kRunDashes[] = {"", " stroke-dasharray=\"6 3\"", " stroke-dasharray=\"2 3\"",
                                      " stroke-dasharray=\"8 3 2 3\""};

// Runs 0 to 7 are solid, 8 to 15 take the first dash pattern, and colour and dash together repeat
// from run 32. The patterns start with a space because they are appended directly after a closing
// quote.
const char* RunDash(std::size_t run) { return kRunDashes[run / std::size(kRunColours) % std::size(kRunDashes)]; }

// The two mappings from data to SVG coordinates come from the caller, so the curve uses the same
// axes as the panel's grid. Gaps between the series' runs stay open because a new path starts for
// each.
void DrawCurve(SvgWriter& svg, const Series& series, const char* colour, const char* dash, const auto& timeX,
               const auto& valueY) {
    for (const std::vector<Point>& run : series.Runs()) {
        // Series::Break opens a new run ahead of the next value, so the last one stays empty when
        // no value follows.
        if (run.empty()) {
            continue;
        }
        // A path with a lone move command paints nothing, so an isolated value is drawn as a dot.
        if (run.size() == 1) {
            svg.Raw("<circle cx=\"" + Number(timeX(run[0].time)) + "\" cy=\"" + Number(valueY(run[0].value)) +
                    "\" r=\"2\" fill=\"" + colour + "\"/>\n");
            continue;
        }
        std::string path = "<path fill=\"none\" stroke=\"" + std::string(colour) +
                           "\" stroke-width=\"1.5\" stroke-linejoin=\"round\"" + dash + " d=\"";
        for (std::size_t k = 0; k < run.size(); ++k) {
            path += (k == 0 ? "M" : " L") + Number(timeX(run[k].time)) + "," + Number(valueY(run[k].value));
        }
        svg.Raw(path + "\"/>\n");
    }
}

// Draws the frame and grid first and the curves last, so the curves lie on top. The index selects
// both the panel's position and the series within each run, so a run needs one series per panel,
// in the panels' order.
void DrawPanel(SvgWriter& svg, double panelsTop, std::size_t index, const Panel& panel, const std::vector<Run>& runs,
               const Axis& timeAxis) {
    const double top = panelsTop + static_cast<double>(index) * (Layout::kPanelHeight + Layout::kGap);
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
    // The value range is taken over all runs, so their curves share one axis and can be compared.
    double low = INFINITY;
    double high = -INFINITY;
    for (const Run& run : runs) {
        if (!run.series[index].Empty()) {
            low = std::min(low, run.series[index].low);
            high = std::max(high, run.series[index].high);
        }
    }
    // With no finite value in any run there is no value axis to build; the group must still be
    // closed before returning.
    if (!(low <= high)) {
        svg.Text(Layout::kLeft + Layout::kPlotWidth / 2.0, top + Layout::kPanelHeight / 2.0,
                 "no value in any simulation", "text-anchor=\"middle\" fill=\"#808080\"");
        svg.Raw("</g>\n");
        return;
    }
    const Axis valueAxis = NiceAxis(low, high, panel.minimumSpan);
    // Subtracts from the bottom edge because SVG's y grows downwards: on an axis from 0 to 10 with
    // bottom at 170, 10 lands at 70 and 2.5 at 145.
    const auto valueY = [&](double value) {
        return bottom - (value - valueAxis.low) / (valueAxis.high - valueAxis.low) * Layout::kPanelHeight;
    };
    for (long long tick = valueAxis.firstTick; tick <= valueAxis.lastTick; ++tick) {
        const double y = valueY(static_cast<double>(tick) * valueAxis.step);
        svg.Line(Layout::kLeft, y, right, y, "stroke=\"#e0e0e0\"");
        svg.Line(Layout::kLeft - 4.0, y, Layout::kLeft, y, "stroke=\"#808080\"");
        svg.Text(Layout::kLeft - 7.0, y + 4.0, TickLabel(valueAxis, tick), "text-anchor=\"end\"");
    }
    for (std::size_t r = 0; r < runs.size(); ++r) {
        // A lone run takes the panel's own colour; several take their run colour, the one the
        // legend shows.
        DrawCurve(svg, runs[r].series[index], runs.size() == 1 ? panel.colour : RunColour(r), RunDash(r), timeX,
                  valueY);
    }
    svg.Raw("</g>\n");
}

// The runs' colours and names, a row each, between the subtitle and the panels.
void DrawLegend(SvgWriter& svg, const std::vector<Run>& runs) {
    svg.Raw("<g>\n");
    for (std::size_t r = 0; r < runs.size(); ++r) {
        // y is the text's baseline, so the colour sample is drawn 4 units higher, near the middle
        // of the letters.
        const double y = Layout::kTop + Layout::kLegendRow * static_cast<double>(r);
        const std::string style = "stroke=\"" + std::string(RunColour(r)) + "\" stroke-width=\"2\"" + RunDash(r);
        svg.Line(Layout::kLeft, y - 4.0, Layout::kLeft + 24.0, y - 4.0, style.c_str());
        svg.Text(Layout::kLeft + 30.0, y, runs[r].legend, "fill=\"#202020\"");
    }
    svg.Raw("</g>\n");
}

}  // namespace

std::string Svg(const FigureTexts& texts, const std::vector<Panel>& panels, const std::vector<Run>& runs) {
    double earliest = INFINITY;
    double latest = -INFINITY;
    for (const Run& run : runs) {
        for (const Series& one : run.series) {
            earliest = std::min(earliest, one.earliest);
            latest = std::max(latest, one.latest);
        }
    }
    // Empty series keep their infinite bounds and do not affect the minimum and maximum. One time
    // axis serves all panels, and the minimum span of 0 leaves even a very short recording at its
    // true range.
    const Axis timeAxis = NiceAxis(earliest, latest, 0.0);
    SvgWriter svg;
    svg.Raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    const double top = Layout::Top(runs.size());
    const double axisY = Layout::AxisY(top, panels.size());
    // The height is needed before anything is drawn, because the root element states it and
    // WritePng sizes its image from it.
    const double height = axisY + Layout::kBottom;
    svg.Raw("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(Layout::kWidth) + "\" height=\"" +
            Number(height) + "\" viewBox=\"0 0 " + Number(Layout::kWidth) + " " + Number(height) +
            "\" font-family=\"sans-serif\" font-size=\"12\">\n");
    // Without this background the PNG would stay transparent, as a new cairo ARGB image is.
    svg.Raw("<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n");
    svg.Text(Layout::kLeft, 26.0, texts.title, "font-size=\"15\" font-weight=\"bold\"");
    svg.Text(Layout::kLeft, 46.0, texts.subtitle, "fill=\"#404040\"");
    if (runs.size() > 1) {
        DrawLegend(svg, runs);
    }
    for (std::size_t p = 0; p < panels.size(); ++p) {
        DrawPanel(svg, top, p, panels[p], runs, timeAxis);
    }
    for (long long tick = timeAxis.firstTick; tick <= timeAxis.lastTick; ++tick) {
        // The same mapping as timeX in DrawPanel; the two must agree for the tick marks to meet
        // the grid lines above.
        const double x = Layout::kLeft + (static_cast<double>(tick) * timeAxis.step - timeAxis.low) /
                                             (timeAxis.high - timeAxis.low) * Layout::kPlotWidth;
        svg.Line(x, axisY, x, axisY + 4.0, "stroke=\"#808080\"");
        svg.Text(x, axisY + 18.0, TickLabel(timeAxis, tick), "text-anchor=\"middle\"");
    }
    svg.Text(Layout::kLeft + Layout::kPlotWidth / 2.0, axisY + 40.0, texts.timeLabel, "text-anchor=\"middle\"");
    svg.Raw("</svg>\n");
    return svg.Result();
}

}  // namespace kvdtool
