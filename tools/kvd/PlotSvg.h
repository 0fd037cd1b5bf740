// kvd plot's SVG writer: stacked panels of curves on one time axis, byte-for-byte reproducible.
#pragma once

#include <string>
#include <vector>

#include "tools/kvd/PlotSeries.h"

namespace kvdtool {

struct Panel {
    std::string label;
    const char* colour;
    // Spans narrower than this are rounding noise of the values, and are drawn as flat.
    double minimumSpan;
};

// The words around the panels.
struct SvgTexts {
    std::string title;
    std::string subtitle;
    std::string timeLabel;
};

// The document of panels and their series, side by side, under one time axis.
std::string Svg(const SvgTexts& texts, const std::vector<Panel>& panels, const std::vector<Series>& series);

}  // namespace kvdtool
