// kvd plot's SVG writer: stacked panels of curves on one time axis, byte-for-byte reproducible.
#pragma once

#include <string>
#include <vector>

#include "contents/TimeSeries.h"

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

// One body of one file, a series for each panel; its legend names it where several are drawn.
struct Run {
    std::string legend;
    std::vector<Series> series;
};

// The document of panels stacked under one time axis, each with every run's curve: in the panel's
// colour for a single run, in a colour (and past the palette a dash pattern) per run and with a legend
// for several.
std::string Svg(const SvgTexts& texts, const std::vector<Panel>& panels, const std::vector<Run>& runs);

}  // namespace kvdtool
