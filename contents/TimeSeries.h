// A quantity over time as a curve is drawn from it: runs of points, bounded in number however long the
// result, keeping every peak.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <vector>

namespace kvdtool {

// Series of more points than this are kept as per-bucket extremes, so a curve keeps every peak while
// the memory behind it, and what is drawn of it, stay bounded.
constexpr std::size_t kPlainPoints = 4000;
constexpr std::size_t kBuckets = 1000;

// The points a bucket of a series of count points holds: 1 up to kPlainPoints, else count / kBuckets.
inline std::size_t BucketSize(std::size_t count) {
    return count > kPlainPoints ? (count + kBuckets - 1) / kBuckets : 1;
}

struct Point {
    double time;
    double value;
};

// A quantity over time: runs of points broken where it has no value, built bucket by bucket; of each bucket
// its first, smallest, largest and last point are kept, in time order.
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
    // A point without a value ends the current run.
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

}  // namespace kvdtool
