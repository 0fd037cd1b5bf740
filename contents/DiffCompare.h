// The comparison behind kvd diff: the measures between two values, the rule of tolerances, the pairing
// of simulations by time, of bodies by kind and id and of modal coordinates by mode number, and each
// host body's running summary. Nothing here reads a file or writes a report.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "file/EntityRecord.h"
#include "file/TimeOrder.h"
#include "file/TimeStepEntry.h"
#include "contents/HostValues.h"

namespace kvdtool {

// A tolerance per quantity, and one relative to the values' size: a difference passes when it is at most
// max(T, relative * max(|a|, |b|)), T its quantity's tolerance (see Passes).
struct DiffTolerances {
    double translation = 1e-6;   // lengths: the host's translations and the blocks' positions
    double angleDegrees = 1e-4;  // rotations: the host's and the blocks' orientations
    double modal = 1e-6;         // modal coordinates
    double force = 1e-6;         // the marker forces
    double moment = 1e-6;        // the marker moments
    double value = 1e-6;         // every other component
    double relative = 0.0;
};

// Whether a difference of two values of magnitudes a and b (each at least 0) passes tolerance T: when it
// is at most T, or at most relative * max(a, b). A magnitude that is not finite loosens nothing, so a
// value against an infinite or NaN one passes only when they are the same (difference 0) or T is infinite.
bool Passes(double difference, double tolerance, double relative, double a, double b);

// The difference of two values: |a - b| in double precision. A value that is not finite equals only
// itself (NaN equals NaN, inf equals inf); against anything else the difference is infinite.
double ValueDifference(float a, float b);

// The length of the difference of two translations, with non-finite components as above.
double TranslationDifference(const float a[3], const float b[3]);

// The angle in degrees of the rotation that takes Rz(a1) Rx(a2) Rz(a3) of one triple (radians) to
// that of the other, computed in double precision, so that every triple of the same rotation
// compares equal. Triples holding a non-finite angle differ by 0 when they are the same value for
// value (NaN equal to NaN), and by an infinite angle otherwise.
double RotationDifferenceDegrees(const float a[3], const float b[3]);

// The angle in degrees of the host's rotation Rz(a1) Rx(a2) Rz(a3) (radians): its angle from the
// reference step. Infinite when an angle is not finite.
double RotationAngleDegrees(const float angles[3]);

// The angle in degrees of the rotation between two orientations given as Euler parameters (e0 the scalar
// part), each taken as the unit quaternion of its direction, in double precision. Orientations that are
// not finite or of length 0 (a block without Euler parameters) differ by 0 when they are the same value
// for value (NaN equal to NaN), and by an infinite angle otherwise.
double OrientationDifferenceDegrees(const float a[4], const float b[4]);

// Two simulations, one of each file, paired by their times: equal ones, or with a time tolerance
// times that differ by up to it.
struct SimulationPair {
    std::size_t a = 0;  // simulation indices (simulation i shows index entry i + 1)
    std::size_t b = 0;
    float time = 0.0f;   // A's time, by which the report names the pair
    float timeB = 0.0f;  // B's time
};

// The distance of two times, exactly: |a - b| = high + low, high being |a - b| rounded to the
// nearest double and low what that left out. Equal times (-0 equal to 0, an infinity equal to
// itself) are 0 apart, an infinite and another time infinitely. Ordered as the exact distances are.
struct TimeGap {
    double high = 0.0;
    double low = 0.0;
    auto operator<=>(const TimeGap&) const = default;
};
// Of two times that are not NaN.
TimeGap TimeDistance(float a, float b);
// Whether the exact distance is at most tolerance.
inline bool WithinTolerance(const TimeGap& gap, double tolerance) { return gap <= TimeGap{tolerance, 0.0}; }

// Walks the simulations of two files in ascending time and pairs them one to one. Without a
// tolerance, equal times pair, compared as floats (so -0 equals 0). With a tolerance T, A's
// simulations are taken in ascending time and each is paired with the nearest still unpaired
// simulation of B whose time is within T of its own (the exact difference of the two float times at
// most T): greedy, never revised. Of
// equally near ones, the earlier B is taken: the lower time, and of equal times the first in index
// order (so among k simulations of one time in one file and m in the other, the first min(k, m) of
// each are paired in index order, as without a tolerance). NaN times pair with nothing. The times
// met on one side only are collected in ascending order, NaN times last.
//
// The walk is linear in the number of simulations. B's simulations passed over for a nearer one are
// held, a pair of positions per time, until a later time of A takes them or moves out of reach of
// them, when they are listed as only in B.
class SimulationMerge {
public:
    // Each file's simulations in the reader's own time order (NaN times left out); tolerance is finite
    // and at least 0 (an infinite one would make every distance to an infinite time equal).
    SimulationMerge(const kvd::TimeOrder& a, const kvd::TimeOrder& b, double tolerance = 0.0);

    // The next pair, in ascending time of A; false when none is left, and from then on the lists
    // below are complete.
    bool Next(SimulationPair& pair);
    // Simulations passed so far, of both files together, out of Total().
    std::size_t Passed() const { return i + next; }
    std::size_t Total() const { return orderA.Size() + orderB.Size(); }
    std::size_t Matched() const { return matched; }
    const std::vector<float>& OnlyInA() const { return onlyInA; }
    const std::vector<float>& OnlyInB() const { return onlyInB; }
    // The lists handed over, so a long one is not held twice.
    std::vector<float> TakeOnlyInA() { return std::move(onlyInA); }
    std::vector<float> TakeOnlyInB() { return std::move(onlyInB); }

private:
    // Positions [first, end) of B's order that share one time.
    struct Run {
        std::size_t first;
        std::size_t end;
    };

    // Whether B's simulation at position k lies further below time than the tolerance reaches.
    bool Below(float time, std::size_t k) const;
    // One past the last position of B's order with the time of position k.
    std::size_t RunEnd(std::size_t k);
    void ListB(std::size_t first, std::size_t end);

    const kvd::TimeOrder& orderA;
    const kvd::TimeOrder& orderB;
    double tolerance;
    std::size_t i = 0;     // A's next position
    std::size_t next = 0;  // B's first position not yet passed; every one from here on is unpaired
    std::deque<Run> held;  // unpaired runs of B before next, ascending
    Run cached{0, 0};      // the last run RunEnd found, so a long run is walked once
    std::size_t matched = 0;
    bool finished = false;
    std::vector<float> onlyInA;
    std::vector<float> onlyInB;
};

// Two lists matched by key: the k-th element of a key in one goes with the k-th of the same key in the
// other, so repeated keys pair in list order. Pairs are in the first list's order; the rest of each list
// is left over, in its own order.
struct Matching {
    struct Pair {
        std::size_t a = 0;
        std::size_t b = 0;
    };
    std::vector<Pair> pairs;
    std::vector<std::size_t> onlyInA;
    std::vector<std::size_t> onlyInB;
};
template <typename Key>
Matching MatchInOrder(const std::vector<Key>& a, const std::vector<Key>& b) {
    // Positions of the second list's elements by key, last first, so each key's next one is at the back.
    std::map<Key, std::vector<std::size_t>> positions;
    for (std::size_t k = b.size(); k-- > 0;) {
        positions[b[k]].push_back(k);
    }
    Matching match;
    std::vector<bool> taken(b.size(), false);
    for (std::size_t k = 0; k < a.size(); ++k) {
        const auto found = positions.find(a[k]);
        if (found == positions.end() || found->second.empty()) {
            match.onlyInA.push_back(k);
            continue;
        }
        match.pairs.push_back({k, found->second.back()});
        taken[found->second.back()] = true;
        found->second.pop_back();
    }
    for (std::size_t k = 0; k < b.size(); ++k) {
        if (!taken[k]) {
            match.onlyInB.push_back(k);
        }
    }
    return match;
}

// Bodies matched by kind and id; the k-th body of a kind and id in one file goes with the k-th of
// the same kind and id in the other. Pairs are in the order of the first file's bodies.
struct BodyMatch {
    struct Pair {
        std::size_t a = 0;  // position in the first file's body list
        std::size_t b = 0;
    };
    std::vector<Pair> pairs;
    std::vector<BodyId> onlyInA;
    std::vector<BodyId> onlyInB;
};
BodyMatch MatchBodies(const std::vector<BodyId>& a, const std::vector<BodyId>& b);

// One matched body over the simulations compared so far. Each largest difference keeps the time of
// the first simulation that reached it; a time stays empty while nothing was compared.
struct BodySummary {
    BodyId body;
    double maxTranslation = 0.0;
    std::optional<float> maxTranslationAt;
    double maxAngleDegrees = 0.0;
    std::optional<float> maxAngleAt;
    double maxModal = 0.0;
    std::optional<float> maxModalAt;   // empty too while no mode number was on both sides
    std::optional<float> firstBeyond;  // the first simulation where a difference passed its tolerance
    // Mode numbers of the body found on one side only, ascending; such a body differs.
    std::vector<std::int64_t> modesOnlyInA;
    std::vector<std::int64_t> modesOnlyInB;

    bool Differs() const { return firstBeyond.has_value() || !modesOnlyInA.empty() || !modesOnlyInB.empty(); }
};

// A measure that passed its tolerance. Of a host body at one simulation: translation (the two
// translations), rotation (the two z-x-z triples, radians; the difference in degrees) or one mode
// number's modal coordinate. Of a block's member at one step: position (x y z), orientation (the Euler
// parameters; the difference in degrees), or one component: a modal coordinate, a force or moment
// coordinate of the marker-force block, or any other value.
enum class Quantity { Translation, Rotation, Mode, Position, Orientation, Modal, Force, Moment, Value };
struct QuantityDifference {
    Quantity quantity = Quantity::Translation;
    std::int64_t mode = 0;  // the mode number, for Quantity::Mode
    std::span<const float> a;
    std::span<const float> b;
    double difference = 0.0;
};
using QuantityObserver = std::function<void(const QuantityDifference&)>;

// Adds the records of one body at one time to its summary; beyond, when given, is told each measure
// that did not pass its tolerance, modal coordinates mode number by mode number, in the order they are compared.
void Accumulate(BodySummary& summary, float time, const BodyValues& a, const BodyValues& b,
                const DiffTolerances& tolerances, const QuantityObserver& beyond = {});

}  // namespace kvdtool
