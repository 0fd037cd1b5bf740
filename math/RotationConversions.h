// Conversions between Euler parameters, rotation matrices, quaternions and z-x-z Euler angles.
#pragma once

#include "math/Matrix4.h"

namespace kvd {

// Matrices skewed by more than this are rebuilt from their normalised quaternion first. Also the
// smallest |m02| for which the middle angle is taken from m02 / sin(a3) rather than m12 / cos(a3).
inline constexpr float kSkewTolerance = 1e-7f;
// The same single-precision 1e-7 widened to double: the gimbal test runs in double precision but
// must flip at exactly the single-precision threshold.
inline constexpr double kGimbalTolerance = 1.0000000116860974e-7;
static_assert(kGimbalTolerance == static_cast<double>(kSkewTolerance));
// Matrices further than this from orthonormal are refused rather than converted.
inline constexpr double kRefusalTolerance = 0.01;
// Single-precision values: with them pi / 2 and pi come out as exactly 90 and 180 degrees.
inline constexpr float kPi = 3.1415927f;
inline constexpr float kRadiansPerDegree = 0.017453292f;

// Fills `out` with the rotation of unit Euler parameters (e0 scalar, e1..e3 vector part), mapping
// body-fixed components to global ones. When tolerance > |e0| the result is the identity.
// The parameters are not normalised.
void EulerParametersToMatrix(float e0, float e1, float e2, float e3, float tolerance, Matrix4& out);

// Quaternion (x, y, z, w) of the upper-left 3x3 block, such that EulerParametersToMatrix(w, x, y, z)
// rebuilds the matrix. The overall sign is not normalised.
void MatrixToQuaternion(const Matrix4& matrix, float q[4]);

// z-x-z angles with M^T = Rz(a1) Rx(a2) Rz(a3) and a2 in [0, pi], in radians or, when `degrees`
// is set, in degrees. Returns 0 on success, 1 when the matrix is too far from orthonormal; then
// the outputs are left untouched. Within about 1e-2 of a3 = +-pi the middle angle, read from
// m02 / sin(a3), loses accuracy roughly as 1e-7 / |sin(a3)|.
int MatrixToEulerAngles(const Matrix4& matrix, float& a1, float& a2, float& a3, bool degrees);

}  // namespace kvd
