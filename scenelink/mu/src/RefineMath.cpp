// UV flips, reflections, affine inverse and weight normalisation.
#include "mu/RefineMath.h"

#include <cmath>

namespace mu {
namespace {

// The factor 2 * (dot(v, n) - d) by which v moves back along n.
float reflectionScale(float x, float y, float z, const float3& n, float d) {
    return 2.0f * (x * n.x + y * n.y + z * n.z - d);
}

// Reflects across the plane dot(n, v) = d, a true mirror only when n has unit length. Any w
// component is left as it is. Example: with n = (0,1,0) and d = 2, a point at y = 5 gives s = 6
// and moves to y = -1.
template <class V>
void reflect(V* v, std::size_t count, const float3& n, float d) {
    if (v == nullptr)
        return;
    for (std::size_t i = 0; i < count; ++i) {
        const float s = reflectionScale(v[i].x, v[i].y, v[i].z, n, d);
        v[i].x -= n.x * s;
        v[i].y -= n.y * s;
        v[i].z -= n.z * s;
    }
}

}  // namespace

void flipU(float2* uv, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        uv[i].x = 1.0f - uv[i].x;
}

void flipV(float2* uv, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        uv[i].y = 1.0f - uv[i].y;
}

void mirrorPoints(float3* p, std::size_t count, const float3& normal, float distance) {
    reflect(p, count, normal, distance);
}

// Directions are mirrored across the parallel plane through the origin.
void mirrorDirections(float3* v, std::size_t count, const float3& normal) {
    reflect(v, count, normal, 0.0f);
}

void mirrorTangents(float4* t, std::size_t count, const float3& normal) {
    reflect(t, count, normal, 0.0f);
}

// The 3x3 part is inverted as its adjugate divided by the determinant. The new translation is the
// inverse applied to the old one, negated. The bottom row is taken as 0 0 0 1, and a singular or
// NaN part gives the identity.
Matrix4x4 invertAffine(const Matrix4x4& m) {
    // a[r][c] is row r, column c of the 3x3 part; adj is its adjugate (cofactor transpose).
    float a[3][3], adj[3][3];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            a[r][c] = m.at(c, r);
    }
    adj[0][0] = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    adj[0][1] = a[0][2] * a[2][1] - a[0][1] * a[2][2];
    adj[0][2] = a[0][1] * a[1][2] - a[0][2] * a[1][1];
    adj[1][0] = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    adj[1][1] = a[0][0] * a[2][2] - a[0][2] * a[2][0];
    adj[1][2] = a[0][2] * a[1][0] - a[0][0] * a[1][2];
    adj[2][0] = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    adj[2][1] = a[0][1] * a[2][0] - a[0][0] * a[2][1];
    adj[2][2] = a[0][0] * a[1][1] - a[0][1] * a[1][0];
    const float det = a[0][0] * adj[0][0] + a[0][1] * adj[1][0] + a[0][2] * adj[2][0];

    float inv[3][3];
    const float magnitude = std::fabs(det);
    // With a magnitude of 1 or more, the reciprocal cannot overflow.
    if (magnitude >= 1.0f) {
        const float scale = 1.0f / det;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                inv[r][c] = adj[r][c] * scale;
        }
    } else {
        // 1 / det may overflow here; dividing each cofactor is safe once it is below
        // |det| x 2^126. The negated test also sends a NaN determinant to the identity.
        const float bound = magnitude * 0x1p126f;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                if (!(std::fabs(adj[r][c]) < bound))
                    return Matrix4x4::identity();
                inv[r][c] = adj[r][c] / det;
            }
        }
    }

    Matrix4x4 result = Matrix4x4::identity();
    const float t[3] = {m.m[12], m.m[13], m.m[14]};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            result.at(c, r) = inv[r][c];
        // Element 12 + r of the result receives the negated, inverted translation component r.
        result.at(3, r) = -(inv[r][0] * t[0] + inv[r][1] * t[1] + inv[r][2] * t[2]);
    }
    return result;
}

// The weights are scaled to sum to 1, so 1 and 3 become 0.25 and 0.75. A zero sum, or a count of 0
// or less, leaves them unchanged.
void normalizeWeights(BoneWeight* weights, int count) {
    float sum = 0.0f;
    for (int i = 0; i < count; ++i)
        sum += weights[i].weight;
    if (sum == 0.0f)
        return;
    const float scale = 1.0f / sum;
    for (int i = 0; i < count; ++i)
        weights[i].weight *= scale;
}

// The test is strict, so an eps of 0 never matches, and any NaN component fails.
bool nearEqual(const float4& a, const float4& b, float eps) {
    return std::fabs(a.x - b.x) < eps && std::fabs(a.y - b.y) < eps && std::fabs(a.z - b.z) < eps &&
           std::fabs(a.w - b.w) < eps;
}

}  // namespace mu
