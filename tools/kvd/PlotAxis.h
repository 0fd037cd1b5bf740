// kvd plot's axes: ticks at 1, 2 or 5 times a power of ten, and their labels.
#pragma once

#include <string>

namespace kvdtool {

// Axis ticks at 1, 2 or 5 times a power of ten; the axis runs from the first tick to the last.
struct Axis {
    double low = 0.0;
    double high = 1.0;
    double step = 1.0;
    long long firstTick = 0;
    long long lastTick = 1;
    int exponent = 0;
};

Axis NiceAxis(double low, double high, double minimumSpan);

// The text of a tick's value, with as many decimals as the tick step needs.
std::string TickLabel(const Axis& axis, long long tick);

}  // namespace kvdtool
