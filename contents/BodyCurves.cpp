// The curves of the drawn bodies, from their own bytes of each step (records/HostHistory.h) a run of
// simulations at a time.
#include "contents/BodyCurves.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "contents/HostValues.h"
#include "contents/ReadFailure.h"
#include "records/HostHistory.h"

namespace kvdtool {
namespace {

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

// A flexible body's modal coordinates by mode number, each its own curve; a mode a simulation lacks
// breaks its curve there.
class ModalSeries {
public:
    explicit ModalSeries(std::size_t bucketSize) : bucketSize(bucketSize) {}

    void Add(const BodyValues& values, std::size_t index, double time) {
        ++seen;
        if (values.modalFound) {
            for (std::size_t m = 0; m < values.modalIndices.size() && m < values.modalValues.size(); ++m) {
                Series& one = modes.try_emplace(values.modalIndices[m], bucketSize).first->second;
                one.Add(index, time, values.modalValues[m]);
                last[values.modalIndices[m]] = seen;
            }
        }
        for (auto& [mode, one] : modes) {
            if (last[mode] != seen) {
                one.Break();
            }
        }
    }
    void Break() {
        for (auto& [mode, one] : modes) {
            one.Break();
        }
    }
    // The curves by mode number, finished.
    std::map<std::int64_t, Series> Finish() {
        for (auto& [mode, one] : modes) {
            one.Finish();
        }
        return std::move(modes);
    }

private:
    std::size_t bucketSize;
    std::size_t seen = 0;
    std::map<std::int64_t, Series> modes;
    std::map<std::int64_t, std::size_t> last;  // the count of simulations seen when the mode last had a value
};

// One body's curves, built a simulation at a time.
class CurveMaker {
public:
    CurveMaker(const CurveScales& scales, const kvd::HostBody& body, std::size_t bucketSize)
        : scales(&scales), curves{body, std::vector<Series>(6, Series(bucketSize)), {}}, modal(bucketSize) {}

    // The simulation's point on every curve, or a break where the body has no record (values null).
    void Add(const BodyValues* values, std::size_t index, float simulationTime) {
        if (values == nullptr) {
            for (Series& one : curves.series) {
                one.Break();
            }
            modal.Break();
            return;
        }
        const double time = simulationTime * scales->time;
        for (std::size_t c = 0; c < 3; ++c) {
            curves.series[c].Add(index, time, values->translation[c] * scales->length);
            const double angle = scales->unwrap ? unwrap[c].Next(values->angles[c]) : values->angles[c];
            curves.series[3 + c].Add(index, time, scales->degrees ? angle * 180.0 / std::numbers::pi : angle);
        }
        if (curves.body.flexible) {
            modal.Add(*values, index, time);
        }
    }
    BodyCurves Finish() {
        for (Series& one : curves.series) {
            one.Finish();
        }
        curves.modes = modal.Finish();
        return std::move(curves);
    }

private:
    const CurveScales* scales;
    BodyCurves curves;
    Unwrapper unwrap[3];
    ModalSeries modal;
};

}  // namespace

std::vector<BodyCurves> ReadBodyCurves(kvd::KvdFile& file, std::span<const kvd::HostBody> bodies,
                                       const CurveScales& scales,
                                       const std::function<void(std::size_t read, std::size_t simulations)>& progress) {
    const std::size_t count = SimulationCount(file);
    std::vector<CurveMaker> makers;
    makers.reserve(bodies.size());
    for (const kvd::HostBody& body : bodies) {
        makers.emplace_back(scales, body, BucketSize(count));
    }
    kvd::HostHistory history(file);
    std::vector<kvd::SimulationRecords> records;
    SimulationValues simulation;
    constexpr std::size_t kRun = 4096;
    for (std::size_t first = 0; first < count; first += kRun) {
        if (progress) {
            progress(first, count);
        }
        const std::size_t runCount = std::min(kRun, count - first);
        history.Read(bodies, first, runCount, records);
        ThrowIfChanged(file, {first + 1, first + runCount + 1, true});
        for (const kvd::SimulationRecords& read : records) {
            ValuesOf(read, bodies, simulation);
            for (std::size_t b = 0; b < makers.size(); ++b) {
                makers[b].Add(b < simulation.bodies.size() ? &simulation.bodies[b] : nullptr, simulation.index,
                              simulation.time);
            }
        }
    }
    if (progress) {
        progress(count, count);
    }
    std::vector<BodyCurves> curves;
    curves.reserve(makers.size());
    for (CurveMaker& maker : makers) {
        curves.push_back(maker.Finish());
    }
    return curves;
}

}  // namespace kvdtool
