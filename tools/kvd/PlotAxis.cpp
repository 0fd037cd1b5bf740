// Axes at 1, 2 or 5 times a power of ten, and their tick labels.
#include "tools/kvd/PlotAxis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kvdtool {

// Aims for about four steps across the range, rounds the raw step to 1, 2 or 5 times a power of
// ten, then moves both ends outward to whole ticks. A range of 0 to 10 has a raw step of 2.5, so
// the step is 2 and the ticks run from 0 to 5.
Axis NiceAxis(double low, double high, double minimumSpan) {
    if (!(low <= high)) {
        low = 0.0;
        high = 1.0;
    }
    // A range narrower than minimumSpan collapses to the nearest multiple of it, and the padding
    // below then sets the width, so tiny noise is not stretched over the whole axis.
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
    // The exponent sets the decimals: a step of 0.05 has exponent -2, so tick 3 reads 0.15.
    if (axis.exponent < -6 || axis.exponent > 6) {
        std::snprintf(text, sizeof text, "%.3g", value == 0.0 ? 0.0 : value);
    } else {
        std::snprintf(text, sizeof text, "%.*f", std::max(0, -axis.exponent), value == 0.0 ? 0.0 : value);
    }
    return text;
}

}  // namespace kvdtool
