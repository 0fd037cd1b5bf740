// The rigid motion between two poses of a body, as a translation and z-x-z Euler angles.
#pragma once

#include "rxOrientation.h"

namespace kvd {

// A position and the Euler parameters (e0 scalar, e1..e3 vector part) of a body's orientation.
struct Pose {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float e0 = 1.0f;
    float e1 = 0.0f;
    float e2 = 0.0f;
    float e3 = 0.0f;
};

// Fills `record` with the motion X -> R X + t that carries the body from `reference` to
// `current`: t in `translation`, R = Rz(a1) Rx(a2) Rz(a3) in `angles` (radians). When the
// relative rotation is too far from orthonormal to convert, the angles are written as 0.
void RelativeDisplacement(const Pose& reference, const Pose& current, rxOrientation& record);

}  // namespace kvd
