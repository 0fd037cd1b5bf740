// The 4x4 single-precision matrix of the rotation conversions, and its in-place transpose.
#pragma once

namespace kvd {

struct Matrix4 {
    // Row by row: m[r][c] is row r, column c. Rotations act on column vectors (v' = M v).
    float m[4][4] = {
        {1.0f, 0.0f, 0.0f, 0.0f},
        {0.0f, 1.0f, 0.0f, 0.0f},
        {0.0f, 0.0f, 1.0f, 0.0f},
        {0.0f, 0.0f, 0.0f, 1.0f},
    };
};

inline void TransposeMatrix(Matrix4& matrix) {
    Matrix4 transposed;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            transposed.m[r][c] = matrix.m[c][r];
        }
    }
    matrix = transposed;
}

}  // namespace kvd
