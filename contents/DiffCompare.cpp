// The measures, the tolerance rule and the matchings kvd diff compares with.
#include "contents/DiffCompare.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

namespace kvdtool {
namespace {

constexpr double kInfinite = std::numeric_limits<double>::infinity();
constexpr double kDegreesPerRadian = 57.295779513082320876798;

bool AllFinite(const float values[3]) {
    return std::isfinite(values[0]) && std::isfinite(values[1]) && std::isfinite(values[2]);
}

// Value for value the same, NaN equal to NaN.
bool SameValues(const float a[3], const float b[3]) {
    for (int c = 0; c < 3; ++c) {
        if (!(a[c] == b[c] || (std::isnan(a[c]) && std::isnan(b[c])))) {
            return false;
        }
    }
    return true;
}

struct Quaternion {
    double w;
    double x;
    double y;
    double z;
};

// The unit quaternion of Rz(a1) Rx(a2) Rz(a3), multiplied out.
Quaternion QuaternionOfAngles(const float angles[3]) {
    const double a1 = angles[0];
    const double a2 = angles[1];
    const double a3 = angles[2];
    const double c = std::cos(a2 / 2.0);
    const double s = std::sin(a2 / 2.0);
    const double sum = (a1 + a3) / 2.0;
    const double difference = (a1 - a3) / 2.0;
    return {c * std::cos(sum), s * std::cos(difference), s * std::sin(difference), c * std::sin(sum)};
}

// The angle in degrees of the rotation taking unit quaternion p to q: the relative rotation conj(p) q's
// scalar part and the length of its vector part give it through atan2, accurate for small and for
// half-turn angles alike.
double AngleBetween(const Quaternion& p, const Quaternion& q) {
    const double w = p.w * q.w + p.x * q.x + p.y * q.y + p.z * q.z;
    const double x = p.w * q.x - q.w * p.x - (p.y * q.z - p.z * q.y);
    const double y = p.w * q.y - q.w * p.y - (p.z * q.x - p.x * q.z);
    const double z = p.w * q.z - q.w * p.z - (p.x * q.y - p.y * q.x);
    return 2.0 * std::atan2(std::sqrt(x * x + y * y + z * z), std::fabs(w)) * kDegreesPerRadian;
}

void AddMode(std::vector<std::int64_t>& modes, std::int64_t mode) {
    const auto place = std::lower_bound(modes.begin(), modes.end(), mode);
    if (place == modes.end() || *place != mode) {
        modes.insert(place, mode);
    }
}

// Positions of a body's modal values, by mode number; repeated numbers keep their order.
std::vector<std::pair<std::int64_t, std::size_t>> ByMode(const BodyValues& body, std::size_t count) {
    std::vector<std::pair<std::int64_t, std::size_t>> modes;
    modes.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        modes.emplace_back(body.modalIndices[k], k);
    }
    std::sort(modes.begin(), modes.end());
    return modes;
}

// The largest modal difference over the mode numbers both records have, or nothing when they share
// none; mode numbers on one side only are added to the summary, and the modes beyond tolerance
// told to beyond.
std::optional<double> ModalDifference(BodySummary& summary, const BodyValues& a, const BodyValues& b,
                                      const DiffTolerances& tolerances, bool& passed, const QuantityObserver& beyond) {
    const std::size_t countA = std::min(a.modalIndices.size(), a.modalValues.size());
    const std::size_t countB = std::min(b.modalIndices.size(), b.modalValues.size());
    std::optional<double> largest;
    auto add = [&](std::size_t ka, std::size_t kb) {
        const float va = a.modalValues[ka];
        const float vb = b.modalValues[kb];
        const double difference = ValueDifference(va, vb);
        largest = std::max(largest.value_or(0.0), difference);
        if (Passes(difference, tolerances.modal, tolerances.relative, std::fabs(va), std::fabs(vb))) {
            return;
        }
        passed = true;
        if (beyond) {
            beyond({Quantity::Mode, a.modalIndices[ka], std::span(a.modalValues).subspan(ka, 1),
                    std::span(b.modalValues).subspan(kb, 1), difference});
        }
    };
    if (countA == countB &&
        std::equal(a.modalIndices.begin(), a.modalIndices.begin() + static_cast<std::ptrdiff_t>(countA),
                   b.modalIndices.begin())) {
        for (std::size_t k = 0; k < countA; ++k) {
            add(k, k);
        }
        return largest;
    }
    const auto modesA = ByMode(a, countA);
    const auto modesB = ByMode(b, countB);
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < modesA.size() || j < modesB.size()) {
        if (j == modesB.size() || (i < modesA.size() && modesA[i].first < modesB[j].first)) {
            AddMode(summary.modesOnlyInA, modesA[i++].first);
        } else if (i == modesA.size() || modesB[j].first < modesA[i].first) {
            AddMode(summary.modesOnlyInB, modesB[j++].first);
        } else {
            add(modesA[i++].second, modesB[j++].second);
        }
    }
    return largest;
}

// Keeps the larger difference and the time of the first simulation that reached it.
void KeepLargest(double difference, float time, double& largest, std::optional<float>& at) {
    if (!at || difference > largest) {
        largest = difference;
        at = time;
    }
}

}  // namespace

bool Passes(double difference, double tolerance, double relative, double a, double b) {
    if (difference <= tolerance) {
        return true;
    }
    return std::isfinite(a) && std::isfinite(b) && difference <= relative * std::max(a, b);
}

double ValueDifference(float a, float b) {
    if (std::isfinite(a) && std::isfinite(b)) {
        return std::fabs(static_cast<double>(a) - static_cast<double>(b));
    }
    return a == b || (std::isnan(a) && std::isnan(b)) ? 0.0 : kInfinite;
}

double TranslationDifference(const float a[3], const float b[3]) {
    double sum = 0.0;
    for (int c = 0; c < 3; ++c) {
        const double d = ValueDifference(a[c], b[c]);
        sum += d * d;
    }
    return std::sqrt(sum);
}

double RotationDifferenceDegrees(const float a[3], const float b[3]) {
    if (!AllFinite(a) || !AllFinite(b)) {
        return SameValues(a, b) ? 0.0 : kInfinite;
    }
    return AngleBetween(QuaternionOfAngles(a), QuaternionOfAngles(b));
}

double RotationAngleDegrees(const float angles[3]) {
    static constexpr float kNone[3] = {0.0f, 0.0f, 0.0f};
    return RotationDifferenceDegrees(kNone, angles);
}

double OrientationDifferenceDegrees(const float a[4], const float b[4]) {
    double lengthA = 0.0;
    double lengthB = 0.0;
    bool finite = true;
    for (int c = 0; c < 4; ++c) {
        lengthA += static_cast<double>(a[c]) * a[c];
        lengthB += static_cast<double>(b[c]) * b[c];
        finite = finite && std::isfinite(a[c]) && std::isfinite(b[c]);
    }
    if (!finite || lengthA == 0.0 || lengthB == 0.0 || !std::isfinite(lengthA) || !std::isfinite(lengthB)) {
        bool same = true;
        for (int c = 0; c < 4; ++c) {
            same = same && (a[c] == b[c] || (std::isnan(a[c]) && std::isnan(b[c])));
        }
        return same ? 0.0 : kInfinite;
    }
    const Quaternion p{a[0] / std::sqrt(lengthA), a[1] / std::sqrt(lengthA), a[2] / std::sqrt(lengthA),
                       a[3] / std::sqrt(lengthA)};
    const Quaternion q{b[0] / std::sqrt(lengthB), b[1] / std::sqrt(lengthB), b[2] / std::sqrt(lengthB),
                       b[3] / std::sqrt(lengthB)};
    return AngleBetween(p, q);
}

TimeGap TimeDistance(float a, float b) {
    if (a == b) {
        return {};
    }
    if (!std::isfinite(a) || !std::isfinite(b)) {
        return {kInfinite, 0.0};
    }
    const double x = std::max<double>(a, b);
    const double y = -std::min<double>(a, b);
    // The sum and its rounding error (Knuth's two-sum): x + y = high + low exactly.
    const double high = x + y;
    const double yPart = high - x;
    const double low = (x - (high - yPart)) + (y - yPart);
    return {high, low};
}

SimulationMerge::SimulationMerge(const kvd::TimeOrder& a, const kvd::TimeOrder& b, double tolerance)
    : orderA(a), orderB(b), tolerance(tolerance) {}

bool SimulationMerge::Below(float time, std::size_t k) const {
    const float other = orderB.Time(k);
    return other < time && !WithinTolerance(TimeDistance(time, other), tolerance);
}

std::size_t SimulationMerge::RunEnd(std::size_t k) {
    if (k < cached.first || k >= cached.end) {
        const float time = orderB.Time(k);
        std::size_t end = k + 1;
        while (end < orderB.Size() && orderB.Time(end) == time) {
            ++end;
        }
        cached = {k, end};
    }
    return cached.end;
}

void SimulationMerge::ListB(std::size_t first, std::size_t end) {
    for (std::size_t k = first; k < end; ++k) {
        onlyInB.push_back(orderB.Time(k));
    }
}

bool SimulationMerge::Next(SimulationPair& pair) {
    constexpr TimeGap kOutOfReach{kInfinite, 0.0};
    for (; i < orderA.Size(); ++i) {
        const float time = orderA.Time(i);
        // Times of B too far below this one are out of reach of every later time of A too. Every held
        // time lies below the next one of B, so the times ahead are out of reach only when no held
        // one is left.
        while (!held.empty() && Below(time, held.front().first)) {
            ListB(held.front().first, held.front().end);
            held.pop_front();
        }
        for (; held.empty() && next < orderB.Size() && Below(time, next); ++next) {
            onlyInB.push_back(orderB.Time(next));
        }
        // The nearest held time is the last (all lie below this time); the nearest ahead is found run
        // by run while a later run is strictly nearer (the exact distances fall, then rise), the runs
        // passed over held.
        const TimeGap behind = held.empty() ? kOutOfReach : TimeDistance(time, orderB.Time(held.back().first));
        TimeGap ahead = kOutOfReach;
        std::size_t at = next;
        const bool reached = next < orderB.Size() && WithinTolerance(TimeDistance(time, orderB.Time(next)), tolerance);
        if (reached) {
            ahead = TimeDistance(time, orderB.Time(next));
            while (ahead > TimeGap{}) {
                const std::size_t end = RunEnd(at);
                const TimeGap further = end < orderB.Size() ? TimeDistance(time, orderB.Time(end)) : kOutOfReach;
                if (!(further < ahead)) {
                    break;
                }
                held.push_back({at, end});
                at = end;
                ahead = further;
            }
            next = at;
        }
        std::size_t b = 0;
        if (!held.empty() && behind <= ahead && WithinTolerance(behind, tolerance)) {
            // Of equally near ones the earlier. Runs passed over just now lie nearer than those held
            // before them, and the run ahead nearer still: behind wins only when none was passed
            // over, so the last run is the one it was measured on.
            Run& run = held.back();
            b = run.first++;
            if (run.first == run.end) {
                held.pop_back();
            }
        } else if (reached) {
            b = next++;
        } else {
            onlyInA.push_back(time);
            continue;
        }
        pair = {orderA.Entry(i) - 1, orderB.Entry(b) - 1, time, orderB.Time(b)};
        ++i;
        ++matched;
        return true;
    }
    if (!finished) {
        finished = true;
        for (const Run& run : held) {
            ListB(run.first, run.end);
        }
        held.clear();
        ListB(next, orderB.Size());
        next = orderB.Size();
        onlyInA.insert(onlyInA.end(), orderA.Untimed(), std::numeric_limits<float>::quiet_NaN());
        onlyInB.insert(onlyInB.end(), orderB.Untimed(), std::numeric_limits<float>::quiet_NaN());
    }
    return false;
}

BodyMatch MatchBodies(const std::vector<BodyId>& a, const std::vector<BodyId>& b) {
    const auto keys = [](const std::vector<BodyId>& bodies) {
        std::vector<std::pair<bool, std::int32_t>> list;
        list.reserve(bodies.size());
        for (const BodyId& body : bodies) {
            list.emplace_back(body.flexible, body.id);
        }
        return list;
    };
    const Matching match = MatchInOrder(keys(a), keys(b));
    BodyMatch bodies;
    for (const Matching::Pair& pair : match.pairs) {
        bodies.pairs.push_back({pair.a, pair.b});
    }
    for (const std::size_t k : match.onlyInA) {
        bodies.onlyInA.push_back(a[k]);
    }
    for (const std::size_t k : match.onlyInB) {
        bodies.onlyInB.push_back(b[k]);
    }
    return bodies;
}

void Accumulate(BodySummary& summary, float time, const BodyValues& a, const BodyValues& b,
                const DiffTolerances& tolerances, const QuantityObserver& beyond) {
    const double translation = TranslationDifference(a.translation, b.translation);
    const double angle = RotationDifferenceDegrees(a.angles, b.angles);
    KeepLargest(translation, time, summary.maxTranslation, summary.maxTranslationAt);
    KeepLargest(angle, time, summary.maxAngleDegrees, summary.maxAngleAt);
    static constexpr float kOrigin[3] = {0.0f, 0.0f, 0.0f};
    const bool translationBeyond =
        !Passes(translation, tolerances.translation, tolerances.relative, TranslationDifference(kOrigin, a.translation),
                TranslationDifference(kOrigin, b.translation));
    const bool angleBeyond = !Passes(angle, tolerances.angleDegrees, tolerances.relative, RotationAngleDegrees(a.angles),
                                     RotationAngleDegrees(b.angles));
    if (beyond && translationBeyond) {
        beyond({Quantity::Translation, 0, a.translation, b.translation, translation});
    }
    if (beyond && angleBeyond) {
        beyond({Quantity::Rotation, 0, a.angles, b.angles, angle});
    }
    bool passed = translationBeyond || angleBeyond;
    if (a.flexible || b.flexible) {
        const std::optional<double> modal = ModalDifference(summary, a, b, tolerances, passed, beyond);
        if (modal) {
            KeepLargest(*modal, time, summary.maxModal, summary.maxModalAt);
        }
    }
    if (passed && !summary.firstBeyond) {
        summary.firstBeyond = time;
    }
}

}  // namespace kvdtool
