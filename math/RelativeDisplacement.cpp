// The rigid motion between two poses of a body, as a translation and z-x-z Euler angles.
#include "math/RelativeDisplacement.h"

#include "math/Matrix4.h"
#include "math/RotationConversions.h"

namespace kvd {

void RelativeDisplacement(const Pose& reference, const Pose& current, rxOrientation& record) {
    Matrix4 a;
    Matrix4 b;
    EulerParametersToMatrix(current.e0, current.e1, current.e2, current.e3, 0.0f, a);
    EulerParametersToMatrix(reference.e0, reference.e1, reference.e2, reference.e3, 0.0f, b);
    TransposeMatrix(a);

    // p = B A^T is the transpose of the relative rotation R = A B^T.
    Matrix4 p;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += b.m[r][k] * a.m[k][c];
            }
            p.m[r][c] = sum;
        }
    }

    const float referencePosition[3] = {reference.x, reference.y, reference.z};
    const float currentPosition[3] = {current.x, current.y, current.z};
    for (int c = 0; c < 3; ++c) {
        // Column c of p is row c of R, so this is p(current) - R p(reference).
        const float rotated = referencePosition[0] * p.m[0][c] + referencePosition[1] * p.m[1][c] +
                              referencePosition[2] * p.m[2][c] + p.m[3][c];
        record.translation[c] = currentPosition[c] - rotated;
    }

    // The record is reused across bodies: a refused rotation must not leave the previous body's
    // angles behind, so the angles start at 0 and are only replaced on success.
    float a1 = 0.0f;
    float a2 = 0.0f;
    float a3 = 0.0f;
    MatrixToEulerAngles(p, a1, a2, a3, false);
    record.angles[0] = a1;
    record.angles[1] = a2;
    record.angles[2] = a3;
}

}  // namespace kvd
