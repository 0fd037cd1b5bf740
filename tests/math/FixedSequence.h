// The rotation code's single-precision arithmetic, one operation at a time: each product, sum and
// difference is formed in double and rounded to float, which is exactly the float operation and can
// never be fused with the next one. What the reader computes must match it bit for bit.
#pragma once

#include "math/Matrix4.h"
#include "math/RelativeDisplacement.h"
#include "math/RotationConversions.h"
#include "rxOrientation.h"

namespace fixedsequence {

inline float Mul(float a, float b) { return static_cast<float>(static_cast<double>(a) * static_cast<double>(b)); }
inline float Add(float a, float b) { return static_cast<float>(static_cast<double>(a) + static_cast<double>(b)); }
inline float Sub(float a, float b) { return static_cast<float>(static_cast<double>(a) - static_cast<double>(b)); }

inline kvd::Matrix4 EulerParametersToMatrix(float e0, float e1, float e2, float e3) {
    kvd::Matrix4 out;
    out.m[0][0] = Mul(2.0f, Sub(Add(Mul(e1, e1), Mul(e0, e0)), 0.5f));
    out.m[0][1] = Mul(2.0f, Sub(Mul(e1, e2), Mul(e0, e3)));
    out.m[0][2] = Mul(2.0f, Add(Mul(e1, e3), Mul(e0, e2)));
    out.m[1][0] = Mul(2.0f, Add(Mul(e0, e3), Mul(e1, e2)));
    out.m[1][1] = Mul(2.0f, Sub(Add(Mul(e2, e2), Mul(e0, e0)), 0.5f));
    out.m[1][2] = Mul(2.0f, Sub(Mul(e2, e3), Mul(e0, e1)));
    out.m[2][0] = Mul(2.0f, Sub(Mul(e1, e3), Mul(e0, e2)));
    out.m[2][1] = Mul(2.0f, Add(Mul(e0, e1), Mul(e2, e3)));
    out.m[2][2] = Mul(2.0f, Sub(Add(Mul(e3, e3), Mul(e0, e0)), 0.5f));
    return out;
}

// RelativeDisplacement with every product and sum rounded on its own. The angles come from the
// reader's MatrixToEulerAngles, given the relative rotation computed here.
inline rxOrientation RelativeDisplacement(const kvd::Pose& reference, const kvd::Pose& current) {
    kvd::Matrix4 a = EulerParametersToMatrix(current.e0, current.e1, current.e2, current.e3);
    const kvd::Matrix4 b = EulerParametersToMatrix(reference.e0, reference.e1, reference.e2, reference.e3);
    kvd::TransposeMatrix(a);
    kvd::Matrix4 p;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum = Add(sum, Mul(b.m[r][k], a.m[k][c]));
            }
            p.m[r][c] = sum;
        }
    }
    rxOrientation record{};
    const float from[3] = {reference.x, reference.y, reference.z};
    const float to[3] = {current.x, current.y, current.z};
    for (int c = 0; c < 3; ++c) {
        const float rotated =
            Add(Add(Add(Mul(from[0], p.m[0][c]), Mul(from[1], p.m[1][c])), Mul(from[2], p.m[2][c])), p.m[3][c]);
        record.translation[c] = Sub(to[c], rotated);
    }
    float a1 = 0.0f;
    float a2 = 0.0f;
    float a3 = 0.0f;
    kvd::MatrixToEulerAngles(p, a1, a2, a3, false);
    record.angles[0] = a1;
    record.angles[1] = a2;
    record.angles[2] = a3;
    return record;
}

}  // namespace fixedsequence
