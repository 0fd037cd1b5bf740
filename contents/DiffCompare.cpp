// The measures, the matchings and the block layouts kvd diff compares.
#include "contents/DiffCompare.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "contents/Names.h"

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
                                      double tolerance, const QuantityObserver& beyond) {
    const std::size_t countA = std::min(a.modalIndices.size(), a.modalValues.size());
    const std::size_t countB = std::min(b.modalIndices.size(), b.modalValues.size());
    std::optional<double> largest;
    auto add = [&](std::size_t ka, std::size_t kb) {
        const double difference = ValueDifference(a.modalValues[ka], b.modalValues[kb]);
        largest = std::max(largest.value_or(0.0), difference);
        if (beyond && difference > tolerance) {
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

std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : " ") + TextOf(word);
    }
    return text.empty() ? "(none)" : text;
}

std::vector<std::string> MemberIds(const kvd::EntityRecord& block) {
    std::vector<std::string> ids;
    ids.reserve(block.members.size());
    for (const kvd::EntityMember& member : block.members) {
        ids.push_back(std::to_string(member.id));
    }
    return ids;
}

bool SameMemberIds(const kvd::EntityRecord& a, const kvd::EntityRecord& b) {
    return std::equal(a.members.begin(), a.members.end(), b.members.begin(), b.members.end(),
                      [](const kvd::EntityMember& x, const kvd::EntityMember& y) { return x.id == y.id; });
}

std::string BlockLabel(std::size_t index, const kvd::EntityRecord& block) {
    return "block " + std::to_string(index) + " \"" + TextOf(block.name) + "\"";
}

}  // namespace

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
    const Quaternion p = QuaternionOfAngles(a);
    const Quaternion q = QuaternionOfAngles(b);
    // The relative rotation conj(p) q: its scalar part and the length of its vector part give the
    // angle through atan2, accurate for small and for half-turn angles alike.
    const double w = p.w * q.w + p.x * q.x + p.y * q.y + p.z * q.z;
    const double x = p.w * q.x - q.w * p.x - (p.y * q.z - p.z * q.y);
    const double y = p.w * q.y - q.w * p.y - (p.z * q.x - p.x * q.z);
    const double z = p.w * q.z - q.w * p.z - (p.x * q.y - p.y * q.x);
    return 2.0 * std::atan2(std::sqrt(x * x + y * y + z * z), std::fabs(w)) * kDegreesPerRadian;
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
    // Positions of the second file's bodies by kind and id, in order; each is taken once.
    std::map<std::pair<bool, std::int32_t>, std::vector<std::size_t>> positions;
    for (std::size_t k = b.size(); k-- > 0;) {
        positions[{b[k].flexible, b[k].id}].push_back(k);
    }
    BodyMatch match;
    std::vector<bool> taken(b.size(), false);
    for (std::size_t k = 0; k < a.size(); ++k) {
        std::vector<std::size_t>& left = positions[{a[k].flexible, a[k].id}];
        if (left.empty()) {
            match.onlyInA.push_back(a[k]);
            continue;
        }
        match.pairs.push_back({k, left.back()});
        taken[left.back()] = true;
        left.pop_back();
    }
    for (std::size_t k = 0; k < b.size(); ++k) {
        if (!taken[k]) {
            match.onlyInB.push_back(b[k]);
        }
    }
    return match;
}

std::vector<std::string> LayoutDifferences(const std::vector<kvd::EntityRecord>& a,
                                           const std::vector<kvd::EntityRecord>& b) {
    std::vector<std::string> differences;
    for (std::size_t k = 0; k < std::max(a.size(), b.size()); ++k) {
        if (k >= b.size()) {
            differences.push_back(BlockLabel(k, a[k]) + ": only in A");
            continue;
        }
        if (k >= a.size()) {
            differences.push_back(BlockLabel(k, b[k]) + ": only in B");
            continue;
        }
        const kvd::EntityRecord& x = a[k];
        const kvd::EntityRecord& y = b[k];
        const std::string label = BlockLabel(k, x);
        if (x.typeCode != y.typeCode) {
            differences.push_back(label + ": type code " + std::to_string(x.typeCode) + " in A, " +
                                  std::to_string(y.typeCode) + " in B");
        }
        if (x.name != y.name) {
            differences.push_back(label + ": named \"" + TextOf(y.name) + "\" in B");
        }
        if (x.componentNames != y.componentNames) {
            differences.push_back(label + ": components " + Joined(x.componentNames) + " in A, " +
                                  Joined(y.componentNames) + " in B");
        }
        if (!SameMemberIds(x, y)) {
            differences.push_back(label + ": member ids " + Joined(MemberIds(x)) + " in A, " + Joined(MemberIds(y)) +
                                  " in B");
        }
    }
    return differences;
}

void Accumulate(BodySummary& summary, float time, const BodyValues& a, const BodyValues& b,
                const DiffTolerances& tolerances, const QuantityObserver& beyond) {
    const double translation = TranslationDifference(a.translation, b.translation);
    const double angle = RotationDifferenceDegrees(a.angles, b.angles);
    KeepLargest(translation, time, summary.maxTranslation, summary.maxTranslationAt);
    KeepLargest(angle, time, summary.maxAngleDegrees, summary.maxAngleAt);
    const bool translationBeyond = translation > tolerances.translation;
    const bool angleBeyond = angle > tolerances.angleDegrees;
    if (beyond && translationBeyond) {
        beyond({Quantity::Translation, 0, a.translation, b.translation, translation});
    }
    if (beyond && angleBeyond) {
        beyond({Quantity::Rotation, 0, a.angles, b.angles, angle});
    }
    bool passed = translationBeyond || angleBeyond;
    if (a.flexible || b.flexible) {
        const std::optional<double> modal = ModalDifference(summary, a, b, tolerances.modal, beyond);
        if (modal) {
            KeepLargest(*modal, time, summary.maxModal, summary.maxModalAt);
            passed = passed || *modal > tolerances.modal;
        }
    }
    if (passed && !summary.firstBeyond) {
        summary.firstBeyond = time;
    }
}

}  // namespace kvdtool
