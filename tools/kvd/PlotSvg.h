// kvd plot's SVG writer: stacked panels of curves on one time axis, byte-for-byte reproducible.
#pragma once

#include <string>
#include <vector>

#include "contents/PlotFigure.h"

namespace kvdtool {

// The document of panels stacked under one time axis, each with every run's curve: in the panel's
// colour for a single run, in a colour (and past the palette a dash pattern) per run and with a legend
// for several.
std::string Svg(const FigureTexts& texts, const std::vector<Panel>& panels, const std::vector<Run>& runs);

}  // namespace kvdtool
