// Transform maths. The grouping of every sum is part of the result: the parentheses below are
// the order of operations the rest of the system and its stored data were made with.
#include "mu/MatrixMath.h"

#include <cmath>

namespace mu {

// Sign of the determinant of the upper-left 3x3 part, taken as the triple product (c0 x c1) . c2
// of the first three columns (elements 0-2, 4-6 and 8-10). A zero determinant counts as positive,
// and a NaN one as negative because the comparison fails.
float determinantSign(const Matrix4x4& matrix) {
    const float* m = matrix.m;
    const float det = ((m[4] * m[2] - m[0] * m[6]) * m[9] + (m[6] * m[1] - m[2] * m[5]) * m[8]) +
                      (m[0] * m[5] - m[4] * m[1]) * m[10];
    return det >= 0.0f ? 1.0f : -1.0f;
}

// Each of the first three columns is scaled to unit length and multiplied by the determinant sign,
// so a mirrored matrix still gives a proper rotation. R[c][r] is column c, row r. For the
// identity, u = (1 + 1 + 1 + 1) * 0.25 = 1, so w = 1 and x = y = z = 0.
Quaternion extractRotation(const Matrix4x4& matrix) {
    const float* m = matrix.m;
    const float s = determinantSign(matrix);
    float R[3][3];
    for (int c = 0; c < 3; ++c) {
        const float* col = m + c * 4;
        const float k = 1.0f / std::sqrt(col[0] * col[0] + col[1] * col[1] + col[2] * col[2]);
        for (int r = 0; r < 3; ++r)
            R[c][r] = col[r] * k * s;
    }

    float x, y, z, w;
    // For a pure rotation u is w squared, a quarter of the trace plus one.
    const float u = ((R[1][1] + R[0][0]) + R[2][2] + 1.0f) * 0.25f;
    if (u > 0.0001f) {
        w = std::sqrt(u);
        const float f = 0.25f / w;
        x = (R[1][2] - R[2][1]) * f;
        y = (R[2][0] - R[0][2]) * f;
        z = (R[0][1] - R[1][0]) * f;
    } else if (R[0][0] > R[1][1] && R[0][0] > R[2][2]) {
        const float g = std::sqrt(((R[0][0] + 1.0f) - R[1][1]) - R[2][2]);
        const float f = 0.5f / g;
        x = 0.5f * g;
        y = (R[1][0] + R[0][1]) * f;
        z = (R[2][0] + R[0][2]) * f;
        w = (R[1][2] - R[2][1]) * f;
    } else if (R[1][1] > R[2][2]) {
        const float g = std::sqrt(((R[1][1] + 1.0f) - R[0][0]) - R[2][2]);
        const float f = 0.5f / g;
        x = (R[1][0] + R[0][1]) * f;
        y = 0.5f * g;
        z = (R[1][2] + R[2][1]) * f;
        w = (R[2][0] - R[0][2]) * f;
    } else {
        const float g = std::sqrt(((R[2][2] + 1.0f) - R[0][0]) - R[1][1]);
        const float f = 0.5f / g;
        x = (R[2][0] + R[0][2]) * f;
        y = (R[1][2] + R[2][1]) * f;
        z = 0.5f * g;
        w = (R[0][1] - R[1][0]) * f;
    }
    // Renormalising removes the drift left by scale, shear or rounding.
    const float n = 1.0f / std::sqrt((x * x + y * y) + (z * z + w * w));
    return {x * n, y * n, z * n, w * n};
}

// The negated test sends a NaN dot product into the flip as well. Flipping b makes the blend take
// the shorter arc. Above 0.95, sin(theta) is small, so a normalised linear blend is used instead.
// At t = 0 the slerp branch gives wb = 0 and wa = sin(theta), which yields a exactly.
Quaternion slerp(const Quaternion& a, const Quaternion& bIn, float t) {
    Quaternion b = bIn;
    float d = (b.w * a.w + b.z * a.z) + (b.x * a.x + b.y * a.y);
    if (!(d >= 0.0f)) {
        d = -d;
        b = {-b.x, -b.y, -b.z, -b.w};
    }
    if (d >= 0.95f) {
        const Quaternion r = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                              a.w + (b.w - a.w) * t};
        const float n = 1.0f / std::sqrt((r.x * r.x + r.y * r.y) + (r.z * r.z + r.w * r.w));
        return {r.x * n, r.y * n, r.z * n, r.w * n};
    }
    const float theta = acosf(d);
    const float k = 1.0f / sinf(theta);
    const float wa = sinf((1.0f - t) * theta);
    const float wb = sinf(theta * t);
    return {(a.x * wa + b.x * wb) * k, (a.y * wa + b.y * wb) * k, (a.z * wa + b.z * wb) * k,
            (a.w * wa + b.w * wb) * k};
}

// Entry i * 4 + j is the sum over k of a[i * 4 + k] * b[k * 4 + j], summed left to right. Every
// entry of the zeroed result is written.
Matrix4x4 matrixMultiply(const Matrix4x4& a, const Matrix4x4& b) {
    Matrix4x4 out{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            out.m[i * 4 + j] = a.m[i * 4 + 0] * b.m[0 * 4 + j] + a.m[i * 4 + 1] * b.m[1 * 4 + j] +
                               a.m[i * 4 + 2] * b.m[2 * 4 + j] + a.m[i * 4 + 3] * b.m[3 * 4 + j];
        }
    }
    return out;
}

}  // namespace mu
