// The measures, the matchings and the block layouts kvd diff compares.
#include "tools/kvd/DiffCompare.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

namespace kvdtool {
namespace {

// Measures how far two results lie apart and pairs up what is to be measured. SimulationMerge
// walks two time orders and yields simulations of equal time, MatchBodies pairs bodies by kind and
// id, and Accumulate folds one such pair of body values into a running BodySummary.
// LayoutDifferences stands apart from these and describes in words where two block lists disagree.
// Values that cannot be subtracted, such as NaN against a number, count as infinitely far apart,
// so they exceed any finite tolerance.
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
    // The outer angles enter only as half their sum and half their difference. When the middle
    // angle is 0, s is 0 and just the sum counts: (0.2, 0, 0.3) and (0.5, 0, 0) give the same
    // quaternion up to rounding, so two spellings of one orientation do not show as a rotation.
    const double sum = (a1 + a3) / 2.0;
    const double difference = (a1 - a3) / 2.0;
    return {c * std::cos(sum), s * std::cos(difference), s * std::sin(difference), c * std::sin(sum)};
}

// The list has to be sorted on entry and stays sorted. The same body comes back for each
// simulation, so a mode already listed is not added again.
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
    // Pairs sort by mode number, then by position: the mode numbers 7, 3, 7 become (3,1), (7,0),
    // (7,2).
    std::sort(modes.begin(), modes.end());
    return modes;
}

// The largest modal difference over the mode numbers both records have, or nothing when they share
// none; mode numbers on one side only are added to the summary.
std::optional<double> ModalDifference(BodySummary& summary, const BodyValues& a, const BodyValues& b) {
    // An index without a value, or a value without an index, is left out of the comparison; the
    // shorter list sets the count.
    const std::size_t countA = std::min(a.modalIndices.size(), a.modalValues.size());
    const std::size_t countB = std::min(b.modalIndices.size(), b.modalValues.size());
    std::optional<double> largest;
    // The first call sets the optional even when the difference is 0, which keeps "compared and
    // equal" apart from "no mode in common".
    auto add = [&largest](float va, float vb) { largest = std::max(largest.value_or(0.0), ValueDifference(va, vb)); };
    // With identical mode lists, values are paired by position. This gives what the merge below
    // would give, repeated numbers included, without building and sorting two lists.
    if (countA == countB &&
        std::equal(a.modalIndices.begin(), a.modalIndices.begin() + static_cast<std::ptrdiff_t>(countA),
                   b.modalIndices.begin())) {
        for (std::size_t k = 0; k < countA; ++k) {
            add(a.modalValues[k], b.modalValues[k]);
        }
        return largest;
    }
    const auto modesA = ByMode(a, countA);
    const auto modesB = ByMode(b, countB);
    std::size_t i = 0;
    std::size_t j = 0;
    // Merges the two sorted lists. Modes 1, 2, 4 against 2, 3, 4: 1 is only in A, 2 is compared, 3
    // is only in B, 4 is compared. A number repeated more often on one side has its surplus listed
    // as being on that side only.
    while (i < modesA.size() || j < modesB.size()) {
        // The end of B's list is tested first, so modesB[j] is not read past its end; the next
        // branch does the same for A.
        if (j == modesB.size() || (i < modesA.size() && modesA[i].first < modesB[j].first)) {
            AddMode(summary.modesOnlyInA, modesA[i++].first);
        } else if (i == modesA.size() || modesB[j].first < modesA[i].first) {
            AddMode(summary.modesOnlyInB, modesB[j++].first);
        } else {
            add(a.modalValues[modesA[i++].second], b.modalValues[modesB[j++].second]);
        }
    }
    return largest;
}

// Keeps the larger difference and the time of the first simulation that reached it.
void KeepLargest(double difference, float time, double& largest, std::optional<float>& at) {
    // The first call is kept even at difference 0, so the time is set once anything was compared.
    // The strict comparison keeps the earlier of equals: 0, 0.5, 0.5 at times 1, 2, 3 leaves time
    // 2.
    if (!at || difference > largest) {
        largest = difference;
        at = time;
    }
}

std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : " ") + word;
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

// Order counts: the same ids in another sequence are a difference, and so are lists of unequal
// length.
bool SameMemberIds(const kvd::EntityRecord& a, const kvd::EntityRecord& b) {
    return std::equal(a.members.begin(), a.members.end(), b.members.begin(), b.members.end(),
                      [](const kvd::EntityMember& x, const kvd::EntityMember& y) { return x.id == y.id; });
}

std::string BlockLabel(std::size_t index, const kvd::EntityRecord& block) {
    return "block " + std::to_string(index) + " \"" + block.name + "\"";
}

}  // namespace

double ValueDifference(float a, float b) {
    if (std::isfinite(a) && std::isfinite(b)) {
        // Widened before subtracting: 3e38 and -3e38 lie 6e38 apart, which overflows a float but
        // not a double.
        return std::fabs(static_cast<double>(a) - static_cast<double>(b));
    }
    // Equal infinities and two NaNs count as no difference. The result is never NaN, which callers
    // rely on when they compare it with a maximum or a tolerance.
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
    // The sine or cosine of a non-finite angle is NaN, and a NaN result would pass the tolerance
    // test, since NaN > tolerance is false. Such triples are therefore compared value for value.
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
    // A quaternion and its negative are the same rotation, so the sign of w is dropped and the
    // angle stays within 0 to 180 degrees. A first angle of 2 pi against 0 gives w near -1, which
    // would otherwise read as about 360 degrees instead of about 0.
    return 2.0 * std::atan2(std::sqrt(x * x + y * y + z * z), std::fabs(w)) * kDegreesPerRadian;
}

SimulationMerge::SimulationMerge(const kvd::TimeOrder& a, const kvd::TimeOrder& b) : orderA(a), orderB(b) {}

// Relies on both orders being ascending in time, and pairs exactly equal times one to one. With
// times 0, 1, 2 in A and 0, 2 in B, the first call yields 0 and the second puts 1 into onlyInA and
// yields 2. The onlyIn lists are complete only once it has returned false.
bool SimulationMerge::Next(SimulationPair& pair) {
    while (i < orderA.Size() && j < orderB.Size()) {
        const float ta = orderA.Time(i);
        const float tb = orderB.Time(j);
        if (ta < tb) {
            onlyInA.push_back(ta);
            ++i;
        } else if (tb < ta) {
            onlyInB.push_back(tb);
            ++j;
        } else {
            // Entries run one ahead of the indices a pair holds, so entry 1 becomes 0.
            pair = {orderA.Entry(i) - 1, orderB.Entry(j) - 1, ta};
            ++i;
            ++j;
            ++matched;
            return true;
        }
    }
    // What is left over is collected once; without the flag, a further call after the end would
    // add the NaN entries again.
    if (!finished) {
        finished = true;
        for (; i < orderA.Size(); ++i) {
            onlyInA.push_back(orderA.Time(i));
        }
        for (; j < orderB.Size(); ++j) {
            onlyInB.push_back(orderB.Time(j));
        }
        // Simulations counted as untimed do not take part in the merge, so each is listed as
        // unpaired with NaN for its time.
        onlyInA.insert(onlyInA.end(), orderA.Untimed(), std::numeric_limits<float>::quiet_NaN());
        onlyInB.insert(onlyInB.end(), orderB.Untimed(), std::numeric_limits<float>::quiet_NaN());
    }
    return false;
}

BodyMatch MatchBodies(const std::vector<BodyId>& a, const std::vector<BodyId>& b) {
    // Positions of the second file's bodies by kind and id, in order; each is taken once.
    std::map<std::pair<bool, std::int32_t>, std::vector<std::size_t>> positions;
    // Filled from the last body to the first, so that back() is the earliest one left. With one id
    // at positions 1 and 4 of B, the list holds 4, 1, and A's first such body gets 1, its second
    // 4.
    for (std::size_t k = b.size(); k-- > 0;) {
        positions[{b[k].flexible, b[k].id}].push_back(k);
    }
    BodyMatch match;
    std::vector<bool> taken(b.size(), false);
    for (std::size_t k = 0; k < a.size(); ++k) {
        // A key that B lacks gets an empty list here, which reads the same as one whose bodies
        // have all been taken.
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
    // Blocks are compared by position, not by name. With "P", "Q" in A and just "Q" in B, block 0
    // is reported as named "Q" in B and block 1 as only in A.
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
        // The four tests are independent, so one pair of blocks can add up to four lines, each
        // labelled with A's name for the block.
        if (x.typeCode != y.typeCode) {
            differences.push_back(label + ": type code " + std::to_string(x.typeCode) + " in A, " +
                                  std::to_string(y.typeCode) + " in B");
        }
        if (x.name != y.name) {
            differences.push_back(label + ": named \"" + y.name + "\" in B");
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

// Expects the pairs of one body in the order in which "first" is meant, since the times it keeps
// are those of the earliest call that reached a maximum or passed a tolerance.
void Accumulate(BodySummary& summary, float time, const BodyValues& a, const BodyValues& b,
                const DiffTolerances& tolerances) {
    const double translation = TranslationDifference(a.translation, b.translation);
    const double angle = RotationDifferenceDegrees(a.angles, b.angles);
    KeepLargest(translation, time, summary.maxTranslation, summary.maxTranslationAt);
    KeepLargest(angle, time, summary.maxAngleDegrees, summary.maxAngleAt);
    // Strictly greater, so a difference equal to its tolerance still passes.
    bool beyond = translation > tolerances.translation || angle > tolerances.angleDegrees;
    if (a.flexible || b.flexible) {
        const std::optional<double> modal = ModalDifference(summary, a, b);
        // Without a common mode there is nothing to judge: the modal maximum and its time stay as
        // they were, and modes on one side only do not mark the body as beyond tolerance here.
        if (modal) {
            KeepLargest(*modal, time, summary.maxModal, summary.maxModalAt);
            beyond = beyond || *modal > tolerances.modal;
        }
    }
    if (beyond && !summary.firstBeyond) {
        summary.firstBeyond = time;
    }
}

}  // namespace kvdtool
