// Tests of the rigid motion between a reference pose and a current pose.
#include "math/RelativeDisplacement.h"

#include "math/Matrix4.h"
#include "math/RotationConversions.h"
#include "tests/fixture/ReferenceRotation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>

namespace kvd {
namespace {

using kvdfixture::Multiply;
using kvdfixture::Rotation;
using kvdfixture::Transposed;

Rotation AnglesToRotation(const float angles[3]) { return kvdfixture::RotationOfAngles(angles); }

Rotation MatrixOfPose(const Pose& pose) {
    Matrix4 matrix;
    EulerParametersToMatrix(pose.e0, pose.e1, pose.e2, pose.e3, 0.0f, matrix);
    Rotation rotation{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            rotation[r][c] = matrix.m[r][c];
        }
    }
    return rotation;
}

TEST(RelativeDisplacement, UnrotatedPosesGiveTheExactDifference) {
    struct Case {
        Pose reference;
        Pose current;
    };
    const Case cases[] = {
        {{0, 0, 0, 1, 0, 0, 0}, {0, 0, 0, 1, 0, 0, 0}},
        {{1.5f, -2.25f, 3.0f, 1, 0, 0, 0}, {0.1f, 0.2f, -0.3f, 1, 0, 0, 0}},
        // Large and nearly equal positions: any rounding on the way would show in the difference.
        {{123456.7f, -0.001f, 9.8765e-5f, 1, 0, 0, 0}, {123456.8f, 0.001f, -1e-30f, 1, 0, 0, 0}},
    };
    for (const Case& test : cases) {
        rxOrientation record;
        record.angles[0] = record.angles[1] = record.angles[2] = 5.0f;
        RelativeDisplacement(test.reference, test.current, record);
        EXPECT_EQ(record.translation[0], test.current.x - test.reference.x);
        EXPECT_EQ(record.translation[1], test.current.y - test.reference.y);
        EXPECT_EQ(record.translation[2], test.current.z - test.reference.z);
        for (float angle : record.angles) {
            EXPECT_EQ(angle, 0.0f);
        }
    }
}

TEST(RelativeDisplacement, KnownMotions) {
    // A turn by angle t about a unit axis u has e0 = cos(t/2), (e1, e2, e3) = sin(t/2) u.
    const auto turn = [](float x, float y, float z, double angle, double ux, double uy, double uz) {
        const double h = std::sin(angle / 2);
        return Pose{x,
                    y,
                    z,
                    static_cast<float>(std::cos(angle / 2)),
                    static_cast<float>(h * ux),
                    static_cast<float>(h * uy),
                    static_cast<float>(h * uz)};
    };
    struct Case {
        const char* name;
        Pose reference;
        Pose current;
        std::array<float, 3> translation;
        std::array<float, 3> angles;
    };
    const Case cases[] = {
        // Turning about the global z axis through the origin moves (1, 0, 2) to (0, 1, 2).
        {"quarter turn about z through the origin",
         turn(1, 0, 2, 0, 0, 0, 1),
         turn(0, 1, 2, 1.5707963267948966, 0, 0, 1),
         {0, 0, 0},
         {0, 0, 1.5707964f}},
        // Turning about the global x axis through (0, 1, 0): (0, 2, 0) goes to (0, 1, 1).
        {"quarter turn about x off the origin",
         turn(0, 2, 0, 0, 1, 0, 0),
         turn(0, 1, 1, 1.5707963267948966, 1, 0, 0),
         {0, 1, -1},
         {0, 1.5707964f, 0}},
        // The relative rotation does not depend on the common reference orientation.
        {"translation with an equal tilted orientation",
         turn(1, 2, 3, 0.8, 0.6, 0, 0.8),
         turn(4, 6, 8, 0.8, 0.6, 0, 0.8),
         {3, 4, 5},
         {0, 0, 0}},
        {"further turn about z from a tilted orientation",
         turn(0, 0, 0, 0.4, 0, 0, 1),
         turn(0, 0, 0, 1.4, 0, 0, 1),
         {0, 0, 0},
         {0, 0, 1.0f}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        rxOrientation record;
        RelativeDisplacement(test.reference, test.current, record);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(record.translation[i], test.translation[i], 2e-6) << i;
            EXPECT_NEAR(record.angles[i], test.angles[i], 2e-6) << i;
        }
    }
}

TEST(RelativeDisplacement, RefusedRotationWritesZeroAnglesAndTheComputedTranslation) {
    // Parameters of length 2 give 7 times the identity: far from orthonormal.
    const Pose reference{1.0f, -2.0f, 0.5f, 1, 0, 0, 0};
    const Pose current{10.0f, 20.0f, 30.0f, 2, 0, 0, 0};
    rxOrientation record;
    record.translation[0] = record.translation[1] = record.translation[2] = 99.0f;
    record.angles[0] = 0.1f;
    record.angles[1] = 0.2f;
    record.angles[2] = 0.3f;
    RelativeDisplacement(reference, current, record);
    EXPECT_EQ(record.translation[0], 10.0f - 7.0f * 1.0f);
    EXPECT_EQ(record.translation[1], 20.0f - 7.0f * -2.0f);
    EXPECT_EQ(record.translation[2], 30.0f - 7.0f * 0.5f);
    for (float angle : record.angles) {
        EXPECT_EQ(angle, 0.0f);
        EXPECT_FALSE(std::signbit(angle));
    }
}

TEST(RelativeDisplacement, RandomPosesAreCarriedOntoEachOther) {
    std::mt19937 generator(4101u);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_real_distribution<double> decade(-3.0, 4.0);
    const auto randomPose = [&]() {
        double e[4] = {normal(generator), normal(generator), normal(generator), normal(generator)};
        const double length = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2] + e[3] * e[3]);
        const double scale = std::pow(10.0, decade(generator));
        return Pose{static_cast<float>(scale * unit(generator)),
                    static_cast<float>(scale * unit(generator)),
                    static_cast<float>(scale * unit(generator)),
                    static_cast<float>(e[0] / length),
                    static_cast<float>(e[1] / length),
                    static_cast<float>(e[2] / length),
                    static_cast<float>(e[3] / length)};
    };
    const double epsilon = std::numeric_limits<float>::epsilon();
    for (int n = 0; n < 4000; ++n) {
        const Pose reference = randomPose();
        const Pose current = randomPose();
        rxOrientation record;
        RelativeDisplacement(reference, current, record);
        SCOPED_TRACE(n);

        // The angles meet 1e-5 except where the conversion is ill-conditioned: a2 is taken from
        // m02 / sin(a3), and with a3 near +-pi the single-precision a3 (spaced 2.4e-7 there) leaves
        // sin(a3) with a relative error of about eps / |sin(a3)|; near a2 = 0 or pi the outer
        // angles are read from elements of size sin(a2). The bound grows accordingly there.
        const double sinLast = std::abs(std::sin(static_cast<double>(record.angles[2])));
        const double sinMiddle = std::sin(static_cast<double>(record.angles[1]));
        const double rotationTolerance = std::max({1e-5, 16 * epsilon / sinLast, 16 * epsilon / sinMiddle});
        const Rotation expected = Multiply(MatrixOfPose(current), Transposed(MatrixOfPose(reference)));
        const Rotation fromAngles = AnglesToRotation(record.angles);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                ASSERT_NEAR(fromAngles[r][c], expected[r][c], rotationTolerance) << r << "," << c;
            }
        }
        ASSERT_GE(record.angles[1], 0.0f);
        ASSERT_LE(record.angles[1], kPi);

        const double referencePosition[3] = {reference.x, reference.y, reference.z};
        const double currentPosition[3] = {current.x, current.y, current.z};
        const double magnitude =
            std::abs(referencePosition[0]) + std::abs(referencePosition[1]) + std::abs(referencePosition[2]) +
            std::max({std::abs(currentPosition[0]), std::abs(currentPosition[1]), std::abs(currentPosition[2])});
        for (int r = 0; r < 3; ++r) {
            double carried = record.translation[r];
            for (int c = 0; c < 3; ++c) {
                carried += expected[r][c] * referencePosition[c];
            }
            ASSERT_NEAR(carried, currentPosition[r], 4 * epsilon * magnitude) << r;
        }
    }
}

}  // namespace
}  // namespace kvd
