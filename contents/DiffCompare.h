// The comparison behind kvd diff: the measures between two host records, the pairing of
// simulations by time, of bodies by kind and id and of modal coordinates by mode number, the block
// layouts, and each body's running summary. Nothing here reads a file or writes a report.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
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

// Absolute tolerances; a difference counts when it is larger than its tolerance.
struct DiffTolerances {
    double translation = 1e-6;  // in the file's length unit
    double angleDegrees = 1e-4;
    double modal = 1e-6;
};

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

// What sets two catalogues apart in the way values are laid out and treated: the number of blocks,
// and block by block its type code, its name (the reader treats a block by its name too), its
// component names in order and its member ids in order. Member names are labels and not compared.
// Each difference is one line of text.
std::vector<std::string> LayoutDifferences(const std::vector<kvd::EntityRecord>& a,
                                           const std::vector<kvd::EntityRecord>& b);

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

// A measure of one body at one simulation that passed its tolerance: translation (the two
// translations), rotation (the two z-x-z triples, radians; the difference in degrees) or one mode
// number's modal coordinate.
enum class Quantity { Translation, Rotation, Mode };
struct QuantityDifference {
    Quantity quantity = Quantity::Translation;
    std::int64_t mode = 0;  // the mode number, for Quantity::Mode
    std::span<const float> a;
    std::span<const float> b;
    double difference = 0.0;
};
using QuantityObserver = std::function<void(const QuantityDifference&)>;

// Adds the records of one body at one time to its summary; beyond, when given, is told each measure
// that passed its tolerance, modal coordinates mode number by mode number, in the order they are compared.
void Accumulate(BodySummary& summary, float time, const BodyValues& a, const BodyValues& b,
                const DiffTolerances& tolerances, const QuantityObserver& beyond = {});

}  // namespace kvdtool
