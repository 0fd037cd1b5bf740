// The comparison behind kvd diff, checked without a file: the measures against an independent
// double-precision computation, the tolerance rule, the matching of times, bodies, modes and catalogues,
// and the running summary of a body.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

#include "contents/BlockCompare.h"
#include "contents/DiffCompare.h"
#include "tests/fixture/ReferenceRotation.h"

namespace difftest {
namespace {

using kvdtool::BodyId;
using kvdtool::BodyValues;
using kvdtool::RotationDifferenceDegrees;

// The comparisons treat a NaN as equal to another NaN, while == in C++ does not. Expected lists
// that hold kNan therefore go through SameTimes below instead of a plain vector comparison.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr double kInfinite = std::numeric_limits<double>::infinity();
// The float nearest to pi lies about 8.7e-8 above it, so a half turn written with kPi is really
// 5e-6 degrees past 180. The angle then reads about 179.999995, which is why the cases built on
// kPi carry small tolerances and not zero.
constexpr float kPi = std::numbers::pi_v<float>;

// Converts in double and rounds to float once at the end. Near pi, floats are 2.4e-7 apart, about
// 1.4e-5 degrees, so Radians(179.99999) lands about 8.7e-6 degrees short of the half turn instead
// of 1e-5. The seam case allows for that.
float Radians(double degrees) { return static_cast<float>(degrees * std::numbers::pi / 180.0); }

// The angle of R_a^T R_b from its trace: fine away from 0 and a half turn, where it loses digits.
double AngleByTrace(const float a[3], const float b[3]) {
    // The trace of a rotation matrix is 1 + 2 cos(angle), whatever the axis. A relative quarter
    // turn has trace 1, which gives cosine 0 and 90 degrees. Swapping a and b transposes the
    // product and leaves the trace alone, so this reference is symmetric.
    const kvdfixture::Rotation r =
        kvdfixture::Multiply(kvdfixture::Transposed(kvdfixture::RotationOfAngles(a)), kvdfixture::RotationOfAngles(b));
    // Rounding in the products can leave the cosine a few units in the last place outside [-1, 1],
    // where acos returns NaN. The clamp turns those into exactly 0 or 180 degrees.
    const double cosine = std::clamp((r[0][0] + r[1][1] + r[2][2] - 1.0) / 2.0, -1.0, 1.0);
    return std::acos(cosine) * 180.0 / std::numbers::pi;
}

// Compares the measure with AngleByTrace on pseudo-random triples. The generator starts from a
// fixed state, so a failure comes back on every run with the same n.
TEST(RotationDifference, AgreesWithTheAngleOfTheRelativeRotationMatrix) {
    // Triples spread over every range, a2 over the whole [0, pi] and beyond it.
    std::uint32_t state = 12345;
    // A linear congruential step that relies on unsigned wrap-around modulo 2^32. The low 8 bits,
    // the least random ones, are dropped; the remaining 24 fit a float exactly. Dividing by 2^24
    // gives [0, 1), and the scaling gives [-4, 4), which reaches beyond pi on both sides.
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / static_cast<float>(1u << 24) * 8.0f - 4.0f;
    };
    for (int n = 0; n < 2000; ++n) {
        // The elements of a braced list are evaluated from left to right, so the three draws fill
        // the triple in a defined order and the sequence is the same with any compiler.
        const float a[3] = {next(), next(), next()};
        const float b[3] = {next(), next(), next()};
        const double byTrace = AngleByTrace(a, b);
        // The reference is too coarse here: acos is infinitely steep at 1 and -1, so a rounding
        // error in the trace grows far beyond the 1e-9 asked below. Small angles and half turns
        // are covered by the table of the next test instead.
        if (byTrace < 1.0 || byTrace > 179.0) {
            continue;
        }
        EXPECT_NEAR(RotationDifferenceDegrees(a, b), byTrace, 1e-9) << n;
        EXPECT_NEAR(RotationDifferenceDegrees(b, a), byTrace, 1e-9) << n;
    }
}

// Triples that name the same rotation, or nearly, far apart as numbers.
TEST(RotationDifference, IsTheAngleBetweenRotationsNotBetweenAngleTriples) {
    // Each case carries its own tolerance, derived from the rounding of its inputs. For a whole
    // turn on a3, 2 * kPi is off by 1.0e-5 degrees and the float sum near 6.58 by up to 1.4e-5
    // more, which stays under 3e-5.
    const struct {
        const char* what;
        float a[3];
        float b[3];
        double degrees;  // the rotation between them
        // An absolute bound in degrees. With 0.0 EXPECT_NEAR accepts only the exact value, so the
        // same triple must give a true zero and no rounding residue.
        double within;
    } cases[] = {
        {"the same triple", {0.3f, 1.1f, -2.0f}, {0.3f, 1.1f, -2.0f}, 0.0, 0.0},
        {"a1 across the half-turn seam",
         {Radians(179.99999), 0.7f, 0.2f},
         {Radians(-179.99999), 0.7f, 0.2f},
         2e-5,
         2e-5},
        {"a3 a whole turn on", {0.5f, 0.4f, 0.3f}, {0.5f, 0.4f, 0.3f + 2.0f * kPi}, 0.0, 3e-5},
        {"a2 negative against its mirror form", {0.5f, -0.4f, 0.3f}, {0.5f + kPi, 0.4f, 0.3f - kPi}, 0.0, 3e-5},
        {"gimbal lock at a2 = 0: only a1 + a3 counts",
         {Radians(30), 0.0f, Radians(20)},
         {0.0f, 0.0f, Radians(50)},
         0.0,
         3e-6},
        {"gimbal lock at a2 = pi: only a1 - a3 counts",
         {Radians(70), kPi, Radians(20)},
         {Radians(50), kPi, 0.0f},
         0.0,
         3e-6},
        {"a tenth of a degree about z", {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, Radians(0.1)}, 0.1, 1e-7},
        {"a half turn", {0.0f, 0.0f, 0.0f}, {kPi, 0.0f, 0.0f}, 180.0, 1e-5},
        // Where acos of the trace would read 0: cos(1e-8) is 1 in double precision.
        {"1e-8 radians", {0.0f, 0.0f, 0.0f}, {0.0f, 1e-8f, 0.0f}, double{1e-8f} * 180.0 / std::numbers::pi, 1e-18},
    };
    for (const auto& c : cases) {
        // Both argument orders are checked because the measure must be symmetric, also where the
        // two triples look nothing alike. In the first gimbal case 30 + 20 and 0 + 50 are the same
        // turn; in the second 70 - 20 and 50 - 0 are.
        EXPECT_NEAR(RotationDifferenceDegrees(c.a, c.b), c.degrees, c.within) << c.what;
        EXPECT_NEAR(RotationDifferenceDegrees(c.b, c.a), c.degrees, c.within) << c.what;
    }
}

// No rotation can be computed from a NaN or infinite angle, so such triples are compared angle by
// angle: zero if all three agree, with NaN agreeing with NaN, and infinity otherwise. An infinite
// result exceeds any finite tolerance.
TEST(RotationDifference, NonFiniteAnglesEqualOnlyThemselves) {
    const float nanFirst[3] = {kNan, 0.1f, 0.2f};
    const float nanFirstToo[3] = {kNan, 0.1f, 0.2f};
    // Differs from nanFirst only in its finite third angle. A shared NaN must not hide that: the
    // result is infinite, not the 0.1 between the third angles.
    const float nanFirstOther[3] = {kNan, 0.1f, 0.3f};
    const float finite[3] = {0.0f, 0.1f, 0.2f};
    const float infinite[3] = {kInf, 0.1f, 0.2f};
    EXPECT_EQ(RotationDifferenceDegrees(nanFirst, nanFirstToo), 0.0);
    EXPECT_EQ(RotationDifferenceDegrees(nanFirst, nanFirstOther), kInfinite);
    EXPECT_EQ(RotationDifferenceDegrees(nanFirst, finite), kInfinite);
    EXPECT_EQ(RotationDifferenceDegrees(finite, nanFirst), kInfinite);
    EXPECT_EQ(RotationDifferenceDegrees(infinite, infinite), 0.0);
    EXPECT_EQ(RotationDifferenceDegrees(infinite, finite), kInfinite);
}

// The subtraction has to happen after widening to double. In float, 3e38 - (-3e38) would overflow
// to infinity and look like a non-finite mismatch, while in double it is a plain 6e38.
TEST(ValueDifference, IsInDoublePrecisionWithNonFiniteValuesEqualOnlyToThemselves) {
    const struct {
        float a;
        float b;
        double difference;
    } cases[] = {
        {1.5f, 1.5f, 0.0},
        {-0.0f, 0.0f, 0.0},
        {1.0f, 1.0f + 0x1p-23f, 0x1p-23},
        {3e38f, -3e38f, 2.0 * double{3e38f}},  // beyond the largest float, yet exact in double
        {kNan, kNan, 0.0},
        {kNan, 0.0f, kInfinite},
        {0.0f, kNan, kInfinite},
        {kInf, kInf, 0.0},
        {-kInf, kInf, kInfinite},
        {kInf, 1e30f, kInfinite},
    };
    for (const auto& c : cases) {
        // EXPECT_DOUBLE_EQ also accepts infinity against infinity, so one assertion serves the
        // finite and the infinite rows. A NaN result would fail in either, since NaN equals
        // nothing.
        EXPECT_DOUBLE_EQ(kvdtool::ValueDifference(c.a, c.b), c.difference) << c.a << " against " << c.b;
    }
    const float a[3] = {1.0f, 2.0f, 3.0f};
    const float b[3] = {4.0f, 6.0f, 3.0f};
    const float nanA[3] = {1.0f, kNan, 3.0f};
    const float nanB[3] = {4.0f, kNan, 3.0f};
    // The coordinates differ by 3, 4 and 0, which gives 5. With NaN in the middle of both points
    // that coordinate counts as 0 and leaves 3; with NaN on one side only, the whole distance is
    // infinite.
    EXPECT_DOUBLE_EQ(kvdtool::TranslationDifference(a, b), 5.0);
    EXPECT_DOUBLE_EQ(kvdtool::TranslationDifference(nanA, nanB), 3.0);
    EXPECT_EQ(kvdtool::TranslationDifference(a, nanB), kInfinite);
}

std::vector<kvd::TimeStepEntry> Index(const std::vector<float>& simulationTimes) {
    // The index opens with an entry that is no simulation time. The merge skips it: the pairs it
    // reports count from the first simulation time, which is why Walk can use them directly as
    // positions in a and b.
    std::vector<kvd::TimeStepEntry> index{{0.0f, 1, 0}};
    for (const float time : simulationTimes) {
        // The size is read before the entry is added, so the first simulation time gets number 2,
        // following the 1 of the opening entry, and the numbers run on without a gap.
        index.push_back({time, static_cast<std::int32_t>(index.size() + 1), 0});
    }
    return index;
}

// The outcome of one matching, filled either by Walk from the merge or by Greedy from the slow
// search. The pairs hold positions in the vectors as given, not in ascending order of time. Greedy
// leaves times empty.
struct Walked {
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    std::vector<float> times;
    std::vector<float> onlyInA;
    std::vector<float> onlyInB;
};

// Runs a merge to its end and checks on the way what must hold for any input, so that the tests
// below only compare results. The indexes and orders are named locals and therefore outlive the
// merge built on them.
Walked Walk(const std::vector<float>& a, const std::vector<float>& b, double tolerance = 0.0) {
    const std::vector<kvd::TimeStepEntry> indexA = Index(a);
    const std::vector<kvd::TimeStepEntry> indexB = Index(b);
    const kvd::TimeOrder orderA(indexA);
    const kvd::TimeOrder orderB(indexB);
    kvdtool::SimulationMerge merge(orderA, orderB, tolerance);
    Walked walked;
    kvdtool::SimulationPair pair;
    while (merge.Next(pair)) {
        walked.pairs.emplace_back(pair.a, pair.b);
        walked.times.push_back(pair.time);
        // The lookup with at() throws if the merge reports a position outside the input. The
        // comparison is exact, so it also fails if a NaN were ever paired, even with another NaN.
        EXPECT_EQ(pair.time, a.at(pair.a));
        // Under a tolerance the two times of a pair may differ, so B's is checked on its own. The
        // list of times above holds A's.
        EXPECT_EQ(pair.timeB, b.at(pair.b));
        EXPECT_LE(merge.Passed(), merge.Total());
    }
    // Progress must arrive at the total when the walk ends, also when times were left unpaired or
    // a side was empty; inside the loop it may only stay at or below it.
    EXPECT_EQ(merge.Passed(), merge.Total());
    EXPECT_EQ(merge.Matched(), walked.pairs.size());
    // The lists of unpaired times are read after this extra call, so the tests would also notice
    // if calling Next on a finished walk added to them.
    EXPECT_FALSE(merge.Next(pair)) << "a finished walk stays finished";
    walked.onlyInA = merge.OnlyInA();
    walked.onlyInB = merge.OnlyInB();
    return walked;
}

bool SameTimes(const std::vector<float>& a, const std::vector<float>& b) {
    // The four-iterator form of std::equal returns false for different lengths instead of reading
    // past the shorter one. The predicate pairs NaN with NaN, and x == y lets -0 stand for 0.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](float x, float y) { return (std::isnan(x) && std::isnan(y)) || x == y; });
}

// Runs with the default tolerance of 0, where only equal times pair. Input order does not matter
// for the walk but shows in the positions: in the out of order case 0.1 comes first and is at 1 in
// A and 2 in B, hence {1, 2}.
TEST(SimulationMerge, PairsEqualTimesInAscendingOrderAndListsTheRest) {
    using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;
    const struct {
        const char* what;
        std::vector<float> a;
        std::vector<float> b;
        Pairs pairs;
        std::vector<float> onlyInA;
        std::vector<float> onlyInB;
    } cases[] = {
        {"the same times", {0.1f, 0.2f, 0.3f}, {0.1f, 0.2f, 0.3f}, {{0, 0}, {1, 1}, {2, 2}}, {}, {}},
        {"missing on either side",
         {0.1f, 0.2f, 0.4f},
         {0.2f, 0.3f, 0.4f, 0.5f},
         {{1, 0}, {2, 2}},
         {0.1f},
         {0.3f, 0.5f}},
        {"out of order", {0.3f, 0.1f, 0.2f}, {0.2f, 0.3f, 0.1f}, {{1, 2}, {2, 0}, {0, 1}}, {}, {}},
        {"one time twice against once: the first of each pair",
         {0.1f, 0.2f, 0.2f},
         {0.2f, 0.1f},
         {{0, 1}, {1, 0}},
         {0.2f},
         {}},
        {"-0 equals 0", {-0.0f, 1.0f}, {0.0f, 1.0f}, {{0, 0}, {1, 1}}, {}, {}},
        {"times one float apart differ",
         {1.0f},
         {std::nextafter(1.0f, 2.0f)},
         {},
         {1.0f},
         {std::nextafter(1.0f, 2.0f)}},
        {"NaN never matches and comes last",
         {kNan, 0.5f, 0.1f},
         {0.1f, kNan, 0.7f},
         {{2, 0}},
         {0.5f, kNan},
         {0.7f, kNan}},
        {"one side empty", {}, {0.1f, 0.2f}, {}, {}, {0.1f, 0.2f}},
    };
    for (const auto& c : cases) {
        const Walked walked = Walk(c.a, c.b);
        EXPECT_EQ(walked.pairs, c.pairs) << c.what;
        // The walk has to go forward in time whatever the order of the inputs; comparing positions
        // alone would not show this at a glance when a case is edited.
        EXPECT_TRUE(std::is_sorted(walked.times.begin(), walked.times.end())) << c.what;
        EXPECT_TRUE(SameTimes(walked.onlyInA, c.onlyInA)) << c.what;
        EXPECT_TRUE(SameTimes(walked.onlyInB, c.onlyInB)) << c.what;
    }
}

// The times are mostly fractions such as 0.875 or 1.03125 that a float holds exactly, so ties and
// distances equal to the tolerance are real ones and not rounding accidents.
TEST(SimulationMerge, WithATimeTolerancePairsEachTimeOfAWithTheNearestUnpairedOfB) {
    using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;
    // Floats near 0.025 are about 1.9e-9 apart. That step lies between the tolerances 1e-9 and
    // 1e-8 of the first two cases, so one pairs the two times and the other lists both as
    // unpaired.
    const float shifted = std::nextafter(0.025f, 1.0f);  // 0.0250000022, one float step on
    const struct {
        const char* what;
        std::vector<float> a;
        std::vector<float> b;
        // The largest distance that still pairs. In the last case it admits all of B: 1024 - 1e-20
        // and 1024 - 2e-20 both round to 1024 in double, yet the second is smaller, so position 1
        // must win over position 0 and over 2048, exactly 1024 away.
        double tolerance;
        Pairs pairs;
        std::vector<float> onlyInA;
        std::vector<float> onlyInB;
    } cases[] = {
        {"one float step apart: within 1e-8", {0.025f, 0.05f}, {shifted, 0.05f}, 1e-8, {{0, 0}, {1, 1}}, {}, {}},
        {"one float step apart: beyond 1e-9", {0.025f, 0.05f}, {shifted, 0.05f}, 1e-9, {{1, 1}}, {0.025f}, {shifted}},
        {"the nearest, not the first within reach",
         {1.0f},
         {0.875f, 0.9375f, 1.125f},
         0.25,
         {{0, 1}},
         {},
         {0.875f, 1.125f}},
        {"two times of A near one of B: the first takes it, the second the next nearest",
         {0.96875f, 1.03125f},
         {1.0f, 1.0625f},
         0.0625,
         {{0, 0}, {1, 1}},
         {},
         {}},
        {"greedy: an earlier time of A keeps what a later one is nearer to",
         {1.0f, 1.03125f},
         {1.015625f},
         0.0625,
         {{0, 0}},
         {1.03125f},
         {}},
        {"equally near: the earlier B", {1.0f}, {0.75f, 1.25f}, 0.5, {{0, 0}}, {}, {1.25f}},
        {"equal times pair first with first", {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f}, 0.1, {{0, 0}, {1, 1}}, {0.5f}, {}},
        {"times passed over for a nearer one are taken by later times of A, in index order",
         {1.0f, 1.0f, 1.0f},
         {0.875f, 0.875f, 1.0f},
         0.25,
         {{0, 2}, {1, 0}, {2, 1}},
         {},
         {}},
        {"out of reach below and above", {2.0f}, {0.5f, 1.875f, 2.5f}, 0.25, {{0, 1}}, {}, {0.5f, 2.5f}},
        {"passed over and then out of reach: listed in ascending time",
         {1.0f, 3.0f},
         {0.75f, 0.875f, 1.0f, 2.0f, 3.0f},
         0.25,
         {{0, 2}, {1, 4}},
         {},
         {0.75f, 0.875f, 2.0f}},
        {"NaN pairs with nothing, whatever the tolerance", {kNan, 1.0f}, {1.0f, kNan}, 1e30, {{1, 0}}, {kNan}, {kNan}},
        {"a tolerance wider than every distance pairs in ascending time", {1.0f, 2.0f, 3.0f}, {10.0f, 20.0f}, 1e30,
         {{0, 0}, {1, 1}}, {3.0f}, {}},
        {"an infinite time pairs an infinite one only", {kInf, 1.0f}, {1.5f, kInf}, 1.0, {{1, 0}, {0, 1}}, {}, {}},
        {"-0 and 0 at no distance", {-0.0f}, {0.0f}, 0.5, {{0, 0}}, {}, {}},
        {"distances compared exactly, where in double precision they would round to one",
         {1024.0f},
         {1e-20f, 2e-20f, 2048.0f},
         1e4,
         {{0, 1}},
         {},
         {1e-20f, 2048.0f}},
    };
    for (const auto& c : cases) {
        const Walked walked = Walk(c.a, c.b, c.tolerance);
        EXPECT_EQ(walked.pairs, c.pairs) << c.what;
        // A's times stay ascending even where B's positions jump back, as in {0, 2}, {1, 0}, {2,
        // 1}: there the first 1.0 of A takes the equal time, and the later ones go back to the two
        // 0.875 passed over.
        EXPECT_TRUE(std::is_sorted(walked.times.begin(), walked.times.end())) << c.what;
        EXPECT_TRUE(SameTimes(walked.onlyInA, c.onlyInA)) << c.what;
        EXPECT_TRUE(SameTimes(walked.onlyInB, c.onlyInB)) << c.what;
    }
}

// The rule, searched the slow way: A's times in ascending order (equal ones by index), each taking
// the unpaired B nearest to it within the tolerance; of equally near ones the lower time, then the
// lower index.
Walked Greedy(const std::vector<float>& a, const std::vector<float>& b, double tolerance) {
    // Gives the positions of the times in ascending order without the NaNs. They have to go before
    // the sort: with NaN among the values, < is no valid ordering and the result of the sort would
    // be undefined.
    const auto ascending = [](const std::vector<float>& times) {
        std::vector<std::size_t> order;
        for (std::size_t k = 0; k < times.size(); ++k) {
            if (!std::isnan(times[k])) {
                order.push_back(k);
            }
        }
        // The stable sort keeps equal times in the order of their positions, which is what makes
        // the lower index win among equals.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return times[x] < times[y]; });
        return order;
    };
    Walked walked;
    // Marks the times of B already given away. A pair once made is never reopened, even if a later
    // time of A has no other partner.
    std::vector<bool> taken(b.size(), false);
    for (const std::size_t i : ascending(a)) {
        std::optional<std::size_t> best;
        for (const std::size_t j : ascending(b)) {
            const kvdtool::TimeGap distance = kvdtool::TimeDistance(a[i], b[j]);
            // The comparison with the best so far is strict, so among equally near candidates the
            // first one visited stays. For 1.0 against 0.75 and 1.25 within 0.5 that is 0.75,
            // since B is visited in ascending order.
            if (!taken[j] && WithinTolerance(distance, tolerance) &&
                (!best || distance < kvdtool::TimeDistance(a[i], b[*best]))) {
                best = j;
            }
        }
        if (best) {
            taken[*best] = true;
            walked.pairs.emplace_back(i, *best);
        } else {
            walked.onlyInA.push_back(a[i]);
        }
    }
    // Runs only after every time of A has chosen, since a time of B passed over early may still be
    // taken later. Walking in ascending order gives the list the order the merge reports.
    for (const std::size_t j : ascending(b)) {
        if (!taken[j]) {
            walked.onlyInB.push_back(b[j]);
        }
    }
    return walked;
}

// Holds the merge against Greedy on small random inputs. With at most 8 times a side the slow
// search costs little, and a failing run is short enough to follow by hand.
TEST(SimulationMerge, AgreesWithTheRuleSearchedTheSlowWay) {
    std::uint32_t state = 2024;
    // Draws a number from 0 up to but not including below, which must not be 0. The low 8 bits of
    // the state are dropped first because they repeat after a short period, and the remainder
    // would expose that.
    const auto next = [&state](std::uint32_t below) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % below;
    };
    // Times on a coarse grid, so that ties, repeated times and distances equal to the tolerance come up.
    const float grid[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.25f, 2.0f, kNan, kInf};
    // Zero demands equal times, the middle values are distances that occur on the grid and so test
    // the limit itself, and 1e30 is wider than any finite distance on it.
    const double tolerances[] = {0.0, 0.25, 0.5, 1.0, 1e30};
    for (int run = 0; run < 2000; ++run) {
        // Lengths run from 0 to 8, so empty sides and sides of unequal length come up as well.
        std::vector<float> a(next(9));
        std::vector<float> b(next(9));
        for (float& time : a) {
            time = grid[next(std::size(grid))];
        }
        for (float& time : b) {
            time = grid[next(std::size(grid))];
        }
        const double tolerance = tolerances[next(std::size(tolerances))];
        const Walked walked = Walk(a, b, tolerance);
        const Walked expected = Greedy(a, b, tolerance);
        // Stops at the first mismatch and prints both inputs with the tolerance, which is enough
        // to turn the run into a case of the table above.
        ASSERT_EQ(walked.pairs, expected.pairs) << "run " << run << ", tolerance " << tolerance << testing::PrintToString(a) << testing::PrintToString(b);
        std::vector<float> onlyInA = expected.onlyInA;
        std::vector<float> onlyInB = expected.onlyInB;
        // Greedy leaves NaN times out altogether, while the merge lists them after all others. As
        // many NaNs as the input holds are appended here to make the two comparable.
        onlyInA.insert(onlyInA.end(), static_cast<std::size_t>(std::count_if(a.begin(), a.end(), [](float t) { return std::isnan(t); })), kNan);
        onlyInB.insert(onlyInB.end(), static_cast<std::size_t>(std::count_if(b.begin(), b.end(), [](float t) { return std::isnan(t); })), kNan);
        ASSERT_TRUE(SameTimes(walked.onlyInA, onlyInA)) << "run " << run;
        ASSERT_TRUE(SameTimes(walked.onlyInB, onlyInB)) << "run " << run;
    }
}

// A body is known by its kind and number together: the flexible 1 of B does not pair with the
// rigid 1 of A. Repeated ones pair in order of appearance, so the first rigid 2 of A takes B's
// only one and the second is left over.
TEST(MatchBodies, PairsByKindAndIdOccurrenceByOccurrence) {
    const std::vector<BodyId> a = {{false, 1}, {false, 2}, {false, 2}, {true, 5}, {true, 6}, {false, 9}};
    const std::vector<BodyId> b = {{false, 2}, {true, 1}, {false, 1}, {true, 5}, {true, 5}};
    const kvdtool::BodyMatch match = kvdtool::MatchBodies(a, b);
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (const kvdtool::BodyMatch::Pair& pair : match.pairs) {
        pairs.emplace_back(pair.a, pair.b);
    }
    EXPECT_EQ(pairs, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}, {1, 0}, {3, 3}}));
    // Turns the bodies into standard pairs, which compare with == and which the test framework can
    // print on failure.
    const auto ids = [](const std::vector<BodyId>& bodies) {
        std::vector<std::pair<bool, std::int32_t>> list;
        for (const BodyId& body : bodies) {
            list.emplace_back(body.flexible, body.id);
        }
        return list;
    };
    EXPECT_EQ(ids(match.onlyInA), (std::vector<std::pair<bool, std::int32_t>>{{false, 2}, {true, 6}, {false, 9}}));
    EXPECT_EQ(ids(match.onlyInB), (std::vector<std::pair<bool, std::int32_t>>{{true, 1}, {true, 5}}));
}

// A layout difference as a line of the test: the block, the member or component it is about, and what.
std::string Line(const kvdtool::LayoutDifference& d) {
    std::string line = d.block;
    // Member and component are optional. A difference about a whole block has neither, and its
    // line starts with the block name alone, as in "Marker Force: only in A".
    if (d.member) {
        line += " member " + std::to_string(*d.member);
    }
    if (d.component) {
        line += " component " + *d.component;
    }
    // Handled first because it is the one kind where both files have the block; the return below
    // may then choose between A and B alone.
    if (d.what == kvdtool::LayoutDifference::TypeCode) {
        return line + ": type code " + std::to_string(d.typeCodeA) + " in A, " + std::to_string(d.typeCodeB) + " in B";
    }
    return line + (d.what == kvdtool::LayoutDifference::OnlyInA ? ": only in A" : ": only in B");
}

// Keeps the order of the differences, so the expected lists also fix that order: for a renamed
// block, what A has alone comes before what B has alone.
std::vector<std::string> Lines(const kvdtool::CatalogueMatch& match) {
    std::vector<std::string> lines;
    for (const kvdtool::LayoutDifference& d : match.layout) {
        lines.push_back(Line(d));
    }
    return lines;
}

// Each case changes a copy of one small catalogue and states the lines the change must produce.
// The unchanged catalogue is always A and the changed one B, so an added item reads "only in B"
// and a removed one "only in A".
TEST(MatchCatalogues, MatchesByBlockNameMemberIdAndComponentNameAndNamesWhatOneFileLacks) {
    const std::vector<kvd::EntityRecord> base = {
        {-10000, "Parts", {"x", "y", "z", "e0", "e1", "e2", "e3"}, {{"Crank", 7}, {"Slider", 8}}},
        {4, "Marker Force", {"fx", "ty"}, {{"J1", 21}}},
    };
    EXPECT_TRUE(kvdtool::MatchCatalogues(base, base).layout.empty());
    const struct {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; the conversion
        // also settles the type of their auto parameter.
        void (*change)(std::vector<kvd::EntityRecord>&);
        std::vector<std::string> lines;
    } cases[] = {
        {"member names are labels only", [](auto& blocks) { blocks[0].members[0].name = "Other"; }, {}},
        {"blocks, members and components in another order",
         [](auto& blocks) {
             // After this swap blocks[1] is "Parts", and the two swaps below rely on it: only that
             // block has a second member and a fifth component.
             std::swap(blocks[0], blocks[1]);
             std::swap(blocks[1].members[0], blocks[1].members[1]);
             std::swap(blocks[1].componentNames[0], blocks[1].componentNames[4]);
         },
         {}},
        {"type code", [](auto& blocks) { blocks[1].typeCode = 3; }, {"Marker Force: type code 4 in A, 3 in B"}},
        {"a renamed block is one in each file", [](auto& blocks) { blocks[1].name = "Forces"; },
         {"Marker Force: only in A", "Forces: only in B"}},
        {"a renamed component", [](auto& blocks) { blocks[1].componentNames[1] = "my"; },
         {"Marker Force component ty: only in A", "Marker Force component my: only in B"}},
        {"a member more", [](auto& blocks) { blocks[0].members.push_back({"Extra", 9}); }, {"Parts member 9: only in B"}},
        {"no members", [](auto& blocks) { blocks[1].members.clear(); }, {"Marker Force member 21: only in A"}},
        {"a block more", [](auto& blocks) { blocks.push_back({-20000, "Markers", {"x"}, {}}); },
         {"Markers: only in B"}},
        {"a block less", [](auto& blocks) { blocks.pop_back(); }, {"Marker Force: only in A"}},
        {"a repeated id pairs in order, its third one unmatched",
         [](auto& blocks) { blocks[0].members = {{"A", 7}, {"B", 8}, {"C", 7}}; }, {"Parts member 7: only in B"}},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so that no change carries over into the next.
        std::vector<kvd::EntityRecord> changed = base;
        c.change(changed);
        const kvdtool::CatalogueMatch match = kvdtool::MatchCatalogues(base, changed);
        EXPECT_EQ(Lines(match), c.lines) << c.what;
    }
    // Repeated block names and ids pair in file order; pairs follow A.
    const std::vector<kvd::EntityRecord> twice = {
        {-20000, "M", {"x"}, {{"P", 1}, {"Q", 1}}}, {-20000, "M", {"y", "x", "x"}, {{"R", 2}}}};
    // Against twice, the first block has its two members of id 1 the other way round by name, and
    // the second has its components in another order with "x" repeated. Names of members do not
    // count, so nothing of this is a layout difference.
    const std::vector<kvd::EntityRecord> swapped = {
        {-20000, "M", {"x"}, {{"Q", 1}, {"P", 1}}}, {-20000, "M", {"x", "x", "y"}, {{"R", 2}}}};
    const kvdtool::CatalogueMatch match = kvdtool::MatchCatalogues(twice, swapped);
    EXPECT_TRUE(match.layout.empty());
    // Must stop the test on failure, since the lines below index into the blocks; the same goes
    // for the member count further down.
    ASSERT_EQ(match.blocks.size(), 2u);
    EXPECT_EQ(match.blocks[0].b, 0u);
    EXPECT_EQ(match.blocks[1].b, 1u);
    ASSERT_EQ(match.blocks[0].members.size(), 2u);
    EXPECT_EQ(match.blocks[0].members[1].b, 1u) << "the second member of id 1 with the second";
    std::vector<std::pair<std::size_t, std::size_t>> components;
    for (const kvdtool::Matching::Pair& pair : match.blocks[1].components) {
        components.emplace_back(pair.a, pair.b);
    }
    // A has y, x, x and B has x, x, y. So y goes to position 2, the first x to 0 and the second x
    // to 1, listed in A's order.
    EXPECT_EQ(components, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}, {1, 0}, {2, 1}}));
}

// The arguments are the difference, the absolute tolerance, the relative one and the two
// magnitudes. Meeting either limit is enough: 500 between 500 and 1000 is far over 1e-6, but
// passes at 0.6 * 1000 = 600 and fails at 0.4 * 1000 = 400.
TEST(Passes, AtMostTheToleranceOrTheRelativeShareOfTheLargerMagnitude) {
    using kvdtool::Passes;
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(Passes(0.5, 0.5, 0.0, 1.0, 1.5)) << "equal to its tolerance";
    EXPECT_FALSE(Passes(0.5, 0.4, 0.0, 1.0, 1.5));
    EXPECT_TRUE(Passes(500.0, 1e-6, 0.6, 500.0, 1000.0)) << "a doubled value within 0.6 of the larger";
    EXPECT_FALSE(Passes(500.0, 1e-6, 0.4, 500.0, 1000.0));
    EXPECT_TRUE(Passes(0.0, 0.0, 0.0, 0.0, 0.0));
    // A plain product would give 1e9 * infinity = infinity, and an infinite difference would pass
    // as being at most that. The relative share must therefore not apply when a magnitude is
    // infinite, nor when it is NaN as in the next line.
    EXPECT_FALSE(Passes(kInfinity, 1.0, 1e9, 1.0, kInfinity)) << "an infinite magnitude loosens nothing";
    EXPECT_FALSE(Passes(kInfinity, 1.0, 1e9, kNotANumber, 1.0));
    EXPECT_TRUE(Passes(0.0, 0.0, 1.0, kInfinity, kInfinity)) << "the same value passes";
    EXPECT_TRUE(Passes(kInfinity, kInfinity, 0.0, 1.0, kInfinity)) << "an infinite tolerance ignores its measure";
}

TEST(OrientationDifference, IsTheAngleBetweenTheRotationsOfTwoSetsOfEulerParameters) {
    using kvdtool::OrientationDifferenceDegrees;
    // Euler parameters of a turn about z: the cosine of half the angle first, the sine times the
    // axis after it. Dividing by 360 instead of 180 takes the half, so about(10) uses 5 degrees.
    const auto about = [](double degrees) {
        const double half = degrees * std::numbers::pi / 360.0;
        return std::array<float, 4>{static_cast<float>(std::cos(half)), 0.0f, 0.0f, static_cast<float>(std::sin(half))};
    };
    // The arrays returned by about are temporaries, but they live until the whole expression is
    // evaluated, so the pointers are valid during the call.
    EXPECT_NEAR(OrientationDifferenceDegrees(about(10).data(), about(40).data()), 30.0, 1e-5);
    // The half angles are 85 and -85 degrees and the product of the two sets is cos(170), which is
    // negative. Without regard to its sign the angle would read 340 degrees instead of 20.
    EXPECT_NEAR(OrientationDifferenceDegrees(about(170).data(), about(-170).data()), 20.0, 1e-4)
        << "across the half turn";
    std::array<float, 4> negated = about(25);
    for (float& e : negated) {
        e = -e;
    }
    EXPECT_NEAR(OrientationDifferenceDegrees(about(25).data(), negated.data()), 0.0, 1e-5) << "q and -q are one rotation";
    std::array<float, 4> longer = about(25);
    for (float& e : longer) {
        e *= 2.0f;
    }
    EXPECT_NEAR(OrientationDifferenceDegrees(about(25).data(), longer.data()), 0.0, 1e-5) << "taken by direction";
    const std::array<float, 4> none{};
    // Four zeros have no direction and name no rotation. Like NaN they equal only themselves: zero
    // against the same, infinity against a real orientation, however small its turn.
    EXPECT_EQ(OrientationDifferenceDegrees(none.data(), none.data()), 0.0) << "a block without Euler parameters";
    EXPECT_EQ(OrientationDifferenceDegrees(none.data(), about(1).data()), kInfinite);
    const std::array<float, 4> nan{kNan, 0.0f, 0.0f, 1.0f};
    EXPECT_EQ(OrientationDifferenceDegrees(nan.data(), nan.data()), 0.0);
    EXPECT_EQ(OrientationDifferenceDegrees(nan.data(), about(1).data()), kInfinite);
}

// Builds the values of one body at one time, with only the first coordinate and the third angle
// set by the caller. The angle is in radians, while the differences and tolerances are in degrees.
BodyValues Body(bool flexible, float x, float a3, std::vector<std::int64_t> modes = {},
                std::vector<float> values = {}) {
    BodyValues body;
    body.flexible = flexible;
    body.id = 4;
    body.translation[0] = x;
    body.angles[2] = a3;
    // Has to be read before the modes are moved away below. A body given no modes counts as one
    // without modal coordinates, whether it is flexible or not.
    body.modalFound = !modes.empty();
    body.modalIndices = std::move(modes);
    body.modalValues = std::move(values);
    return body;
}

// Feeds five times in ascending order and checks what is kept. The translation differs by 0, 0.5,
// 0.25, 0.5 and 1.0, the rotation by 0, 5, 9, 12 and 1 degrees, against tolerances of 0.5 and 10.
TEST(BodySummary, KeepsEachLargestDifferenceWithTheFirstTimeItWasReached) {
    kvdtool::BodySummary summary;
    summary.body = {false, 4};
    const kvdtool::DiffTolerances tolerances{0.5, 10.0, 1e-6};
    const struct {
        float time;
        float xA;
        float xB;
        float a3B;  // degrees
    } steps[] = {
        {0.1f, 1.0f, 1.0f, 0.0f},  // equal
        {0.2f, 1.0f, 1.5f, 5.0f},  // at the tolerances: not beyond
        {0.3f, 1.0f, 1.25f, 9.0f},
        {0.4f, 2.0f, 2.5f, 12.0f},  // rotation beyond; the translation's largest was reached before
        {0.5f, 2.0f, 3.0f, 1.0f},   // translation beyond
    };
    for (const auto& step : steps) {
        Accumulate(summary, step.time, Body(false, step.xA, 0.0f), Body(false, step.xB, Radians(step.a3B)), tolerances);
        // Exact comparison of floats is fine here, as the times come from the same literals. It
        // checks the summary midway, before the later steps set firstBeyond.
        if (step.time == 0.2f || step.time == 0.3f) {
            EXPECT_FALSE(summary.firstBeyond) << "a difference equal to its tolerance passes";
        }
    }
    EXPECT_DOUBLE_EQ(summary.maxTranslation, 1.0);
    EXPECT_EQ(summary.maxTranslationAt, 0.5f);
    EXPECT_NEAR(summary.maxAngleDegrees, 12.0, 1e-5);
    EXPECT_EQ(summary.maxAngleAt, 0.4f);
    // The rotation passed its tolerance at 0.4, the translation only at 0.5. The earlier time
    // stays, although the translation's own maximum is reached later.
    EXPECT_EQ(summary.firstBeyond, 0.4f);
    EXPECT_FALSE(summary.maxModalAt) << "a rigid part has no modal coordinates";
    EXPECT_TRUE(summary.Differs());

    kvdtool::BodySummary same;
    Accumulate(same, 0.1f, Body(false, 1.0f, 0.0f), Body(false, 1.0f, 0.0f), tolerances);
    Accumulate(same, 0.2f, Body(false, 1.0f, 0.0f), Body(false, 1.0f, 0.0f), tolerances);
    EXPECT_EQ(same.maxTranslation, 0.0);
    // A difference of 0 is not larger than an initial 0, so the first step has to record its time
    // without that comparison; the second, equal one must not replace it.
    EXPECT_EQ(same.maxTranslationAt, 0.1f) << "all equal: the first time";
    EXPECT_FALSE(same.Differs());
}

TEST(BodySummary, ComparesModalCoordinatesByModeNumber) {
    const kvdtool::DiffTolerances tolerances;
    {
        kvdtool::BodySummary summary;
        // The same modes in another order; mode 3 on one side only, mode 9 on the other.
        Accumulate(summary, 0.1f, Body(true, 0.0f, 0.0f, {1, 2, 3}, {0.5f, 0.25f, 7.0f}),
                   Body(true, 0.0f, 0.0f, {9, 2, 1}, {8.0f, 0.125f, 0.5f}), tolerances);
        EXPECT_DOUBLE_EQ(summary.maxModal, 0.125);
        EXPECT_EQ(summary.maxModalAt, 0.1f);
        // A mode that one side lacks is listed but adds nothing to the maximum: the 7.0 of mode 3
        // and the 8.0 of mode 9 would otherwise outweigh 0.125.
        EXPECT_EQ(summary.modesOnlyInA, std::vector<std::int64_t>{3});
        EXPECT_EQ(summary.modesOnlyInB, std::vector<std::int64_t>{9});
        EXPECT_EQ(summary.firstBeyond, 0.1f);
        Accumulate(summary, 0.2f, Body(true, 0.0f, 0.0f, {1, 2, 3}, {0.5f, 0.25f, 7.0f}),
                   Body(true, 0.0f, 0.0f, {9, 2, 1}, {8.0f, 0.25f, 0.5f}), tolerances);
        EXPECT_EQ(summary.modesOnlyInA, std::vector<std::int64_t>{3}) << "each mode listed once";
    }
    {
        kvdtool::BodySummary summary;
        // B has no modes at all here, so no difference can be measured and no time is beyond a
        // tolerance. The body still differs, because mode 1 exists on one side only; Differs must
        // not rest on firstBeyond alone.
        Accumulate(summary, 0.1f, Body(true, 0.0f, 0.0f, {1}, {0.5f}), Body(true, 0.0f, 0.0f), tolerances);
        EXPECT_FALSE(summary.maxModalAt) << "no mode number on both sides";
        EXPECT_FALSE(summary.firstBeyond);
        EXPECT_TRUE(summary.Differs());
    }
    {
        kvdtool::BodySummary summary;
        Accumulate(summary, 0.1f, Body(true, 0.0f, 0.0f, {1, 2}, {kNan, 0.5f}),
                   Body(true, 0.0f, 0.0f, {1, 2}, {kNan, 0.5f}), tolerances);
        EXPECT_FALSE(summary.Differs()) << "NaN against NaN is equal";
        // Mode 1 goes from NaN on both sides to NaN against 0, which counts as infinite. It
        // replaces the maximum of 0 and passes the tolerance at once, so both times read 0.2.
        Accumulate(summary, 0.2f, Body(true, 0.0f, 0.0f, {1, 2}, {kNan, 0.5f}),
                   Body(true, 0.0f, 0.0f, {1, 2}, {0.0f, 0.5f}), tolerances);
        EXPECT_EQ(summary.maxModal, kInfinite);
        EXPECT_EQ(summary.maxModalAt, 0.2f);
        EXPECT_EQ(summary.firstBeyond, 0.2f);
    }
}

}  // namespace
}  // namespace difftest
