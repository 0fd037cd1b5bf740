// Tests of the conversions between Euler parameters, rotation matrices, quaternions and angles.
#include "math/RotationConversions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "tests/fixture/ReferenceRotation.h"

namespace kvd {
namespace {

using Rows = std::array<std::array<float, 3>, 3>;

Matrix4 MakeMatrix(const Rows& rows) {
    Matrix4 matrix;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            matrix.m[r][c] = rows[r][c];
        }
    }
    return matrix;
}

Matrix4 Scaled(float factor) { return MakeMatrix({{{factor, 0, 0}, {0, factor, 0}, {0, 0, factor}}}); }

using kvdfixture::Multiply;
using kvdfixture::Rotation;
using kvdfixture::Rx;
using kvdfixture::Rz;

// The matrix whose angles are (a1, a2, a3): the transpose of Rz(a1) Rx(a2) Rz(a3), in single precision.
Matrix4 MatrixOfAngles(double a1, double a2, double a3) {
    const Rotation n = Multiply(Multiply(Rz(a1), Rx(a2)), Rz(a3));
    Matrix4 matrix;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            matrix.m[r][c] = static_cast<float>(n[c][r]);
        }
    }
    return matrix;
}

void ExpectSameFloat(float actual, float expected, const char* what) {
    EXPECT_EQ(actual, expected) << what;
    EXPECT_EQ(std::signbit(actual), std::signbit(expected)) << what << " sign";
}

TEST(RotationConstants, HaveTheirExactBitPatterns) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(kSkewTolerance), 0x33D6BF95u);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(kGimbalTolerance), 0x3E7AD7F2A0000000u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(kPi), 0x40490FDBu);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(kRadiansPerDegree), 0x3C8EFA35u);
}

TEST(Matrix4, StartsAsIdentityAndTransposesAllSixteenElements) {
    const Matrix4 identity;
    Matrix4 matrix;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(identity.m[r][c], r == c ? 1.0f : 0.0f);
            matrix.m[r][c] = static_cast<float>(10 * r + c);
        }
    }
    TransposeMatrix(matrix);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(matrix.m[r][c], static_cast<float>(10 * c + r)) << r << "," << c;
        }
    }
}

TEST(EulerParametersToMatrix, ExactCases) {
    struct Case {
        const char* name;
        float e0, e1, e2, e3, tolerance;
        Rows expected;
    };
    const Rows identity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    const Case cases[] = {
        {"unit scalar", 1, 0, 0, 0, 0, identity},
        // 2((ek^2 + e0^2) - 0.5) rather than 1 - 2(...): zero parameters give -1, not 1.
        {"all zero", 0, 0, 0, 0, 0, {{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}},
        {"half turn about x", 0, 1, 0, 0, 0, {{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}},
        {"tolerance above |e0|", 0, 1, 0, 0, 0.5f, identity},
        // e0 = -0.5 with (0.5, 0.5, 0.5): the turn that permutes the axes cyclically.
        {"tolerance equal to |e0|", -0.5f, 0.5f, 0.5f, 0.5f, 0.5f, {{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}}},
        {"tolerance just above |e0|", -0.5f, 0.5f, 0.5f, 0.5f, std::nextafter(0.5f, 1.0f), identity},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Matrix4 out = Scaled(5.0f);
        out.m[0][3] = out.m[3][0] = 7.0f;
        EulerParametersToMatrix(test.e0, test.e1, test.e2, test.e3, test.tolerance, out);
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                const float expected = (r < 3 && c < 3) ? test.expected[r][c] : (r == c ? 1.0f : 0.0f);
                EXPECT_EQ(out.m[r][c], expected) << r << "," << c;
            }
        }
    }
}

TEST(EulerParametersToMatrix, MapsBodyAxesToTheRotatedGlobalAxes) {
    // A turn by angle t about the unit axis u has e0 = cos(t/2), (e1, e2, e3) = sin(t/2) u;
    // its matrix, applied to column vectors, is Rodrigues' formula.
    const double axis[3] = {2.0 / 7.0, -3.0 / 7.0, 6.0 / 7.0};
    const double angle = 2.2;
    const double h = std::sin(angle / 2);
    Matrix4 out;
    EulerParametersToMatrix(static_cast<float>(std::cos(angle / 2)), static_cast<float>(h * axis[0]),
                            static_cast<float>(h * axis[1]), static_cast<float>(h * axis[2]), 0.0f, out);
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double cross[3][3] = {{0, -axis[2], axis[1]}, {axis[2], 0, -axis[0]}, {-axis[1], axis[0], 0}};
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) {
            const double expected = (r == k ? c : 0.0) + s * cross[r][k] + (1 - c) * axis[r] * axis[k];
            EXPECT_NEAR(out.m[r][k], expected, 1e-6) << r << "," << k;
        }
    }
}

TEST(MatrixToQuaternion, ExactCases) {
    struct Case {
        const char* name;
        Rows rows;
        std::array<float, 4> expected;  // x, y, z, w
    };
    const Case cases[] = {
        {"identity", {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {0, 0, 0, -1}},
        {"half turn about x", {{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}, {1, 0, 0, -0.0f}},
        {"half turn about y", {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}, {0, 1, 0, -0.0f}},
        {"half turn about z", {{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}, {0, 0, 1, -0.0f}},
        // m00 = m11 = 0: the lower index is kept.
        {"half turn about (1,1,0), tie", {{{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}}, {0.70710677f, 0.70710677f, 0, -0.0f}},
        // Ties whose components differ in sign: taking the higher index would flip the overall sign.
        {"half turn about (1,-1,0), tie",
         {{{0, -1, 0}, {-1, 0, 0}, {0, 0, -1}}},
         {0.70710677f, -0.70710677f, 0, -0.0f}},
        {"half turn about (0,1,-1), tie",
         {{{-1, 0, 0}, {0, 0, -1}, {0, -1, 0}}},
         {0, 0.70710677f, -0.70710677f, -0.0f}},
        // The radicand is 0x1.804006p+1; adding 1 in single precision would round it up one step
        // and give x = 0x1.001002p+0 instead.
        {"radicand plus one in double", {{{0x1.00800cp+0f, 0, 0}, {0, -1, 0}, {0, 0, -1}}}, {0x1.001p+0f, 0, 0, -0.0f}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        float q[4] = {9, 9, 9, 9};
        MatrixToQuaternion(MakeMatrix(test.rows), q);
        ExpectSameFloat(q[0], test.expected[0], "x");
        ExpectSameFloat(q[1], test.expected[1], "y");
        ExpectSameFloat(q[2], test.expected[2], "z");
        ExpectSameFloat(q[3], test.expected[3], "w");
    }
}

TEST(MatrixToQuaternion, PropagatesNaN) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    float q[4] = {};
    MatrixToQuaternion(MakeMatrix({{{nan, 0, 0}, {0, -1, 0}, {0, 0, -1}}}), q);
    for (float component : q) {
        EXPECT_TRUE(std::isnan(component));
    }
}

TEST(MatrixToQuaternion, RebuildsRandomRotationsInBothBranches) {
    std::mt19937 generator(20261221u);
    std::normal_distribution<double> normal;
    int smallTraces = 0;
    for (int n = 0; n < 3000; ++n) {
        double e[4] = {normal(generator), normal(generator), normal(generator), normal(generator)};
        const double length = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2] + e[3] * e[3]);
        Matrix4 rotation;
        EulerParametersToMatrix(static_cast<float>(e[0] / length), static_cast<float>(e[1] / length),
                                static_cast<float>(e[2] / length), static_cast<float>(e[3] / length), 0.0f, rotation);
        float q[4];
        MatrixToQuaternion(rotation, q);
        const float trace = rotation.m[0][0] + rotation.m[1][1] + rotation.m[2][2];
        if (trace > 0.0f) {
            EXPECT_LT(q[3], 0.0f);
        } else {
            ++smallTraces;
            EXPECT_GE(std::max({q[0], q[1], q[2]}), 0.0f);
        }
        Matrix4 rebuilt;
        EulerParametersToMatrix(q[3], q[0], q[1], q[2], 0.0f, rebuilt);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                ASSERT_NEAR(rebuilt.m[r][c], rotation.m[r][c], 2e-6) << "sample " << n << " at " << r << "," << c;
            }
        }
    }
    // A uniform rotation turns by at least 2 pi / 3, so has a trace of at most 0, about 61% of the time.
    EXPECT_GT(smallTraces, 1500);
}

TEST(MatrixToEulerAngles, ExactCases) {
    struct Case {
        const char* name;
        Matrix4 matrix;
        bool degrees;
        float a1, a2, a3;
    };
    const float justBelowOne = 1.0f - 0x1p-24f;  // the closest float below 1
    const float twoBelowOne = 1.0f - 0x1p-23f;   // two steps below 1
    const auto turnAboutX = [](float c) {
        const float s = static_cast<float>(std::sqrt(1.0 - static_cast<double>(c) * c));
        return MakeMatrix({{{1, 0, 0}, {0, c, s}, {0, -s, c}}});
    };
    const float skew = 1e-7f;
    const float moreSkew = std::nextafter(skew, 1.0f);
    const Case cases[] = {
        {"identity", Scaled(1.0f), false, 0, 0, 0},
        {"half turn about x", MakeMatrix({{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}), false, 0, kPi, -0.0f},
        {"half turn about x, degrees", MakeMatrix({{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}), true, 0, 180.0f, -0.0f},
        {"half turn about z", MakeMatrix({{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}), false, 0, 0, kPi},
        {"quarter turn about x, degrees", MakeMatrix({{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}}), true, 0, 90.0f, 0},
        // atan2(0.8, 0.6) / 0.017453292; multiplying by 180 / pi in single precision is one step off.
        {"turn about z, degrees", MakeMatrix({{{0.6f, 0.8f, 0}, {-0.8f, 0.6f, 0}, {0, 0, 1}}}), true, 0, 0,
         0x1.a90a74p+5f},
        // Skewed by 0.002001: rebuilt from the quaternion (0, 0, 0, -1).
        {"1.001 times identity", Scaled(1.001f), false, 0, 0, 0},
        // Row 0 . row 1 = t decides whether the matrix is rebuilt: as is, a3 = atan2(t, 1) = t;
        // rebuilt, the quaternion halves the skew and a3 = t / 2.
        {"skew at the repair threshold", MakeMatrix({{{1, skew, 0}, {0, 1, 0}, {0, 0, 1}}}), false, 0, 0, skew},
        {"skew above the repair threshold", MakeMatrix({{{1, moreSkew, 0}, {0, 1, 0}, {0, 0, 1}}}), false, 0, 0,
         moreSkew / 2},
        // 1 - |m22| = 2^-24 is inside the gimbal band; the small turn about x is dropped.
        {"m22 just below 1", turnAboutX(justBelowOne), false, 0, 0, 0},
        {"m22 just above -1", turnAboutX(-justBelowOne), false, 0, kPi, -0.0f},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        float a1 = 9;
        float a2 = 9;
        float a3 = 9;
        EXPECT_EQ(MatrixToEulerAngles(test.matrix, a1, a2, a3, test.degrees), 0);
        ExpectSameFloat(a1, test.a1, "a1");
        ExpectSameFloat(a2, test.a2, "a2");
        ExpectSameFloat(a3, test.a3, "a3");
    }

    // 1 - |m22| = 2^-23 is outside the band: the turn about x is kept.
    for (const float c : {twoBelowOne, -twoBelowOne}) {
        SCOPED_TRACE(c);
        float a1 = 9;
        float a2 = 9;
        float a3 = 9;
        EXPECT_EQ(MatrixToEulerAngles(turnAboutX(c), a1, a2, a3, false), 0);
        EXPECT_EQ(a1, 0.0f);
        EXPECT_NEAR(a2, std::acos(static_cast<double>(c)), 1e-6);
        EXPECT_EQ(a3, 0.0f);
    }
}

TEST(MatrixToEulerAngles, RecoversKnownAngles) {
    const double degree = 3.14159265358979323846 / 180.0;
    const double single = 4e-6;  // a few steps of single precision at these magnitudes
    Matrix4 skewed = MatrixOfAngles(0.3, 1.2, -0.7);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            skewed.m[r][c] *= 1.001f;
        }
    }
    struct Case {
        const char* name;
        Matrix4 matrix;
        bool degrees;
        float a1, a2, a3;
        double tolerance;
    };
    const Case cases[] = {
        {"turn about z", MatrixOfAngles(0, 0, 0.5), false, 0, 0, 0.5f, single},
        {"general", MatrixOfAngles(0.3, 1.2, -0.7), false, 0.3f, 1.2f, -0.7f, single},
        {"general, degrees", MatrixOfAngles(0.3, 1.2, -0.7), true, static_cast<float>(0.3 / degree),
         static_cast<float>(1.2 / degree), static_cast<float>(-0.7 / degree), single / degree},
        {"middle angle beyond a quarter turn", MatrixOfAngles(-2.5, 2.8, 1.9), false, -2.5f, 2.8f, 1.9f, single},
        // m02 = 0: the middle angle must come from m12, as sin(a3) is 0.
        {"turn about x", MatrixOfAngles(0, 1.0, 0), false, 0, 1.0f, 0, single},
        // m12 = 0: the middle angle must come from m02, as cos(a3) is about 0.
        {"last angle a quarter turn",
         MakeMatrix({{{0, std::cos(1.0f), std::sin(1.0f)}, {-1, 0, 0}, {0, -std::sin(1.0f), std::cos(1.0f)}}}), false,
         0, 1.0f, 1.5707964f, single},
        // Skewed by 0.002: read through the normalised quaternion the angles stay within about the
        // skew (a2 is off by 3.4e-4); the unnormalised quaternion would put a2 off by 1.2e-3.
        {"general rotation times 1.001", skewed, false, 0.3f, 1.2f, -0.7f, 5e-4},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        float a1 = 9;
        float a2 = 9;
        float a3 = 9;
        EXPECT_EQ(MatrixToEulerAngles(test.matrix, a1, a2, a3, test.degrees), 0);
        EXPECT_NEAR(a1, test.a1, test.tolerance);
        EXPECT_NEAR(a2, test.a2, test.tolerance);
        EXPECT_NEAR(a3, test.a3, test.tolerance);
    }
}

TEST(MatrixToEulerAngles, RefusesMatricesFarFromOrthonormal) {
    const float cosine = std::sqrt(0.75f);
    const float limit = 0.01f;
    const float beyond = std::nextafter(limit, 1.0f);
    const auto withRowDot = [](float dot) {
        return MakeMatrix({{{1, 0, 0}, {dot, std::sqrt(1.0f - dot * dot), 0}, {0, 0, 1}}});
    };
    struct Case {
        const char* name;
        Matrix4 matrix;
        bool refused;
    };
    const Case cases[] = {
        {"1.02 times identity", Scaled(1.02f), true},
        {"unit rows with dot product -0.5", MakeMatrix({{{1, 0, 0}, {-0.5f, cosine, 0}, {0, 0, 1}}}), true},
        {"dot product at the limit", withRowDot(limit), false},
        {"dot product just beyond the limit", withRowDot(beyond), true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        float a1 = 7;
        float a2 = 8;
        float a3 = 9;
        EXPECT_EQ(MatrixToEulerAngles(test.matrix, a1, a2, a3, false), test.refused ? 1 : 0);
        if (test.refused) {
            EXPECT_EQ(a1, 7.0f);
            EXPECT_EQ(a2, 8.0f);
            EXPECT_EQ(a3, 9.0f);
        }
    }
}

TEST(RotationConversions, ReadOnlyTheUpperLeftBlock) {
    Matrix4 matrix = MatrixOfAngles(0.3, 1.2, -0.7);
    const Matrix4 clean = matrix;
    for (int i = 0; i < 4; ++i) {
        matrix.m[i][3] = 50.0f + static_cast<float>(i);
        matrix.m[3][i] = -20.0f - static_cast<float>(i);
    }
    float q[4];
    float cleanQ[4];
    MatrixToQuaternion(matrix, q);
    MatrixToQuaternion(clean, cleanQ);
    float a[3] = {};
    float cleanA[3] = {};
    EXPECT_EQ(MatrixToEulerAngles(matrix, a[0], a[1], a[2], false), 0);
    EXPECT_EQ(MatrixToEulerAngles(clean, cleanA[0], cleanA[1], cleanA[2], false), 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(q[i], cleanQ[i]);
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a[i], cleanA[i]);
    }
}

}  // namespace
}  // namespace kvd
