// kvd plot's curves: one panel's series of points, bucketed for long files, angles unwrapped, and the
// axes with their ticks. Nothing here knows SVG.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

namespace kvdtool {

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

Axis NiceAxis(double low, double high, double minimumSpan);

// The text of a tick's value, with as many decimals as the tick step needs.
std::string TickLabel(const Axis& axis, long long tick);

}  // namespace kvdtool
