// Conversions between Euler parameters, rotation matrices, quaternions and z-x-z Euler angles.
#include "math/RotationConversions.h"

#include <cmath>

namespace kvd {

void EulerParametersToMatrix(float e0, float e1, float e2, float e3, float tolerance, Matrix4& out) {
    out = Matrix4{};
    if (tolerance > std::abs(e0)) {
        return;
    }
    // The diagonal is 2((ek^2 + e0^2) - 0.5), not 1 - 2(...): the two differ for parameters that
    // are not of unit length, and the results must match the former bit for bit.
    out.m[0][0] = 2.0f * ((e1 * e1 + e0 * e0) - 0.5f);
    out.m[0][1] = 2.0f * (e1 * e2 - e0 * e3);
    out.m[0][2] = 2.0f * (e1 * e3 + e0 * e2);
    out.m[1][0] = 2.0f * (e0 * e3 + e1 * e2);
    out.m[1][1] = 2.0f * ((e2 * e2 + e0 * e0) - 0.5f);
    out.m[1][2] = 2.0f * (e2 * e3 - e0 * e1);
    out.m[2][0] = 2.0f * (e1 * e3 - e0 * e2);
    out.m[2][1] = 2.0f * (e0 * e1 + e2 * e3);
    out.m[2][2] = 2.0f * ((e3 * e3 + e0 * e0) - 0.5f);
}

void MatrixToQuaternion(const Matrix4& matrix, float q[4]) {
    const auto& m = matrix.m;
    const float trace = m[0][0] + m[1][1] + m[2][2];
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f);
        const float f = 0.5f / s;
        q[3] = 0.5f * s;
        q[0] = (m[1][2] - m[2][1]) * f;
        q[1] = (m[2][0] - m[0][2]) * f;
        q[2] = (m[0][1] - m[1][0]) * f;
    } else {
        // Strict comparisons: on a tie the lower index wins.
        int i = 0;
        if (m[1][1] > m[0][0]) {
            i = 1;
        }
        if (m[2][2] > m[i][i]) {
            i = 2;
        }
        const int j = (i + 1) % 3;
        const int k = (j + 1) % 3;
        const float radicand = m[i][i] - (m[k][k] + m[j][j]);
        const float s = static_cast<float>(std::sqrt(static_cast<double>(radicand) + 1.0));
        // A NaN s takes the division too, so it propagates; only an exact zero gives factor 0.
        const float f = (s != 0.0f) ? 0.5f / s : s;
        q[i] = 0.5f * s;
        q[3] = (m[j][k] - m[k][j]) * f;
        q[j] = (m[i][j] + m[j][i]) * f;
        q[k] = (m[i][k] + m[k][i]) * f;
    }
    // The formulas above give the conjugate rotation; negating the scalar turns it into the
    // quaternion of M itself in the column-vector convention.
    q[3] = -q[3];
}

namespace {

float RowDot(const Matrix4& matrix, int a, int b) {
    return matrix.m[a][0] * matrix.m[b][0] + matrix.m[a][1] * matrix.m[b][1] + matrix.m[a][2] * matrix.m[b][2];
}

// Largest departure of the 3x3 block from orthonormality over all row pairs and row lengths.
float OrthonormalityDeviation(const Matrix4& matrix) {
    float deviation = 0.0f;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < i; ++j) {
            const float cross = std::abs(RowDot(matrix, i, j));
            if (cross > deviation) {
                deviation = cross;
            }
        }
        // In double, so the distance of a length near 1 is not rounded to the float grid near 1.
        const float length = static_cast<float>(std::abs(static_cast<double>(RowDot(matrix, i, i)) - 1.0));
        if (length > deviation) {
            deviation = length;
        }
    }
    return deviation;
}

}  // namespace

int MatrixToEulerAngles(const Matrix4& matrix, float& a1, float& a2, float& a3, bool degrees) {
    const float deviation = OrthonormalityDeviation(matrix);
    if (static_cast<double>(deviation) > kRefusalTolerance) {
        return 1;
    }

    float m00 = matrix.m[0][0];
    float m01 = matrix.m[0][1];
    float m02 = matrix.m[0][2];
    float m12 = matrix.m[1][2];
    float m20 = matrix.m[2][0];
    float m21 = matrix.m[2][1];
    float m22 = matrix.m[2][2];
    if (deviation > kSkewTolerance) {
        // A slightly skewed matrix is replaced by the rotation of its normalised quaternion, so
        // that the angles below are read from the elements of a true rotation.
        float q[4];
        MatrixToQuaternion(matrix, q);
        const float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        if (n != 0.0f) {
            for (float& component : q) {
                component /= n;
            }
        }
        const float x = q[0];
        const float y = q[1];
        const float z = q[2];
        const float w = q[3];
        m00 = 1.0f - 2.0f * (z * z + y * y);
        m01 = 2.0f * (x * y - z * w);
        m02 = 2.0f * (z * x + y * w);
        m12 = 2.0f * (y * z - w * x);
        m20 = 2.0f * (z * x - y * w);
        m21 = 2.0f * (w * x + y * z);
        m22 = 1.0f - 2.0f * (x * x + y * y);
    }

    float first = 0.0f;
    float middle = 0.0f;
    float last = 0.0f;
    if (1.0 - std::abs(static_cast<double>(m22)) < kGimbalTolerance) {
        // With the middle angle at 0 or pi only the sum (or difference) of the outer angles is
        // defined; all of it is put into the last one.
        if (m22 > 0.0f) {
            last = std::atan2(m01, m00);
        } else {
            middle = kPi;
            last = -std::atan2(m01, m00);
        }
    } else {
        first = std::atan2(m20, -m21);
        last = std::atan2(m02, m12);
        // sin(a2) is recovered from whichever of m02 = sin(a2) sin(a3), m12 = sin(a2) cos(a3)
        // does not risk a division by a vanishing sine.
        if (std::abs(m02) > kSkewTolerance) {
            middle = std::atan2(m02 / std::sin(last), m22);
        } else {
            middle = std::atan2(m12 / std::cos(last), m22);
        }
    }

    if (degrees) {
        first /= kRadiansPerDegree;
        middle /= kRadiansPerDegree;
        last /= kRadiansPerDegree;
    }
    a1 = first;
    a2 = middle;
    a3 = last;
    return 0;
}

}  // namespace kvd
