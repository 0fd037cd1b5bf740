// Bodies' curves against the host's values of each simulation (contents/HostValues.h): scaled, the angles
// made continuous, broken where a simulation shows no step, modes by number, and a long result kept as
// bucket extremes that hold every peak.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "contents/BodyCurves.h"
#include "contents/BodyList.h"
#include "contents/HostValues.h"
#include "file/KvdFile.h"
#include "tools/writer/KvdWriter.h"

namespace {

namespace writer = kvdwriter;
using kvdtool::Point;
using kvdtool::Series;
using writer::Endian;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
const std::vector<std::string> kPose = {"x", "y", "z", "e0", "e1", "e2", "e3"};

// A rigid part turning about z by 0.9 rad a step, so its angle wraps every few steps, and a flexible body
// with modes 2 and 5 whose values grow with the step; simulation nan shows no step.
writer::FileContent Turning(Endian endian, std::size_t steps, std::size_t nan) {
    writer::FileContent content;
    content.endian = endian;
    std::vector<std::string> flexible = kPose;
    flexible.insert(flexible.end(), {"q/5", "q/2"});
    content.blocks = {{-10000, "Parts", kPose, {{"Crank", 7}}}, {-9000, "Beam", flexible, {{"Ref", 12}}}};
    for (std::size_t k = 0; k < steps; ++k) {
        const double half = 0.45 * static_cast<double>(k);
        const auto c = static_cast<float>(std::cos(half));
        const auto s = static_cast<float>(std::sin(half));
        const float step = static_cast<float>(k);
        // A peak in the middle of every thousand steps, which bucket extremes must keep.
        const float x = k % 1000 == 500 ? 100.0f : 0.001f * step;
        writer::StepContent content_step{k == nan + 1 ? kNan : 0.25f * step, {x, 2, 3, c, 0, 0, s}};
        content_step.values.insert(content_step.values.end(), {1, 0, 0, 1, 0, 0, 0, 0.5f * step, -step});
        content.steps.push_back(content_step);
    }
    return content;
}

std::vector<Point> Points(const Series& series) {
    std::vector<Point> points;
    for (const std::vector<Point>& run : series.Runs()) {
        points.insert(points.end(), run.begin(), run.end());
    }
    return points;
}

TEST(BodyCurves, ArePerSimulationTheHostValuesScaledWithContinuousAngles) {
    constexpr std::size_t kSteps = 30;
    constexpr std::size_t kNanSimulation = 11;
    for (const Endian endian : {Endian::Little, Endian::Big}) {
        const writer::TempFile written(Turning(endian, kSteps, kNanSimulation));
        kvd::KvdFile file(written.Path(), false);
        ASSERT_TRUE(file.valid);
        const kvdtool::BodyList list(file.Plan());
        const std::vector<kvd::HostBody> bodies = {list.At(*list.Find(true, 12)), list.At(*list.Find(false, 7))};
        const kvdtool::CurveScales scales{1000.0, 2.0, true, true};
        const std::vector<kvdtool::BodyCurves> curves = kvdtool::ReadBodyCurves(file, bodies, scales, nullptr);
        ASSERT_EQ(curves.size(), 2u);
        EXPECT_TRUE(curves[0].body.flexible);
        const kvdtool::BodyCurves& crank = curves[1];
        // The simulation without a step splits every curve in two.
        for (const kvdtool::BodyCurves& body : curves) {
            for (const Series& series : body.series) {
                EXPECT_EQ(series.Runs().size(), 2u);
            }
        }
        ASSERT_EQ(curves[0].modes.size(), 2u);
        EXPECT_EQ(curves[0].modes.begin()->first, 2);
        EXPECT_EQ(curves[0].modes.rbegin()->first, 5);
        std::vector<std::vector<Point>> points;
        for (const Series& series : crank.series) {
            points.push_back(Points(series));
            ASSERT_EQ(points.back().size(), kSteps - 2);
        }
        const std::vector<Point> mode2 = Points(curves[0].modes.at(2));
        kvdtool::SimulationValues values;
        std::size_t p = 0;
        for (std::size_t i = 0; i < kvdtool::SimulationCount(file); ++i) {
            kvdtool::ReadSimulation(file, i, values);
            if (i == kNanSimulation) {
                EXPECT_TRUE(values.bodies.empty());
                continue;
            }
            ASSERT_EQ(values.bodies.size(), 2u);
            const kvdtool::BodyValues& host = values.bodies[0].flexible ? values.bodies[1] : values.bodies[0];
            for (std::size_t c = 0; c < 3; ++c) {
                EXPECT_EQ(points[c][p].time, values.time * 2.0);
                EXPECT_EQ(points[c][p].value, host.translation[c] * 1000.0);
                // The angle is the host's, in degrees, up to whole turns, and never jumps by half a turn.
                const double degrees = host.angles[c] * 180.0 / std::numbers::pi;
                const double turns = (points[3 + c][p].value - degrees) / 360.0;
                EXPECT_NEAR(turns, std::round(turns), 1e-9) << i;
                if (p > 0) {
                    EXPECT_LT(std::fabs(points[3 + c][p].value - points[3 + c][p - 1].value), 180.0) << i;
                }
            }
            EXPECT_EQ(mode2[p].value, -static_cast<double>(i + 1));
            ++p;
        }
        // A turn of 0.9 rad a step about z passes pi within a few steps: unwrapped, the angles end more than
        // a turn away; raw, they stay within half a turn.
        const kvdtool::CurveScales raw{1.0, 1.0, false, false};
        const kvdtool::BodyCurves wrapped = kvdtool::ReadBodyCurves(file, {&bodies[1], 1}, raw, nullptr)[0];
        double furthest = 0.0;
        for (std::size_t c = 3; c < 6; ++c) {
            furthest = std::max(furthest, std::fabs(points[c].back().value));
            for (const Point& point : Points(wrapped.series[c])) {
                EXPECT_LE(std::fabs(point.value), std::numbers::pi + 1e-6);
            }
        }
        EXPECT_GT(furthest, 360.0);
    }
}

TEST(BodyCurves, ALongResultKeepsEveryBucketsPeakInBoundedPoints) {
    constexpr std::size_t kSteps = 20001;
    const writer::TempFile written(Turning(Endian::Little, kSteps, kSteps));
    kvd::KvdFile file(written.Path(), false);
    ASSERT_TRUE(file.valid);
    const kvdtool::BodyList list(file.Plan());
    std::size_t reported = 0;
    const std::vector<kvdtool::BodyCurves> curves = kvdtool::ReadBodyCurves(
        file, {&list.At(*list.Find(false, 7)), 1}, {}, [&reported](std::size_t read, std::size_t simulations) {
            EXPECT_EQ(simulations, kSteps - 1);
            EXPECT_GE(read, reported);
            reported = read;
        });
    EXPECT_EQ(reported, kSteps - 1);
    const std::vector<Point> x = Points(curves[0].series[0]);
    EXPECT_LE(x.size(), 4 * kvdtool::kBuckets);
    // Each bucket's smallest and largest host value are points of the curve, so every peak is drawn.
    const std::size_t bucket = kvdtool::BucketSize(kSteps - 1);
    kvdtool::SimulationValues values;
    double highest = -INFINITY;
    for (std::size_t first = 0; first < kSteps - 1; first += bucket) {
        double low = INFINITY;
        double high = -INFINITY;
        for (std::size_t i = first; i < std::min(kSteps - 1, first + bucket); ++i) {
            kvdtool::ReadSimulation(file, i, values);
            low = std::min(low, double{values.bodies[0].translation[0]});
            high = std::max(high, double{values.bodies[0].translation[0]});
        }
        const auto has = [&x](double value) {
            return std::any_of(x.begin(), x.end(), [value](const Point& point) { return point.value == value; });
        };
        EXPECT_TRUE(has(low) && has(high)) << first;
        highest = std::max(highest, high);
    }
    EXPECT_GT(highest, 50.0);
    EXPECT_EQ(curves[0].series[0].high, highest);
}

}  // namespace
