// UV flips, reflections, bone-weight normalisation, the affine inverse and four-component
// near-equality on small tables.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "mu/MatrixMath.h"
#include "mu/RefineMath.h"

namespace {

using mu::float2;
using mu::float3;
using mu::float4;
using mu::Matrix4x4;

// flipU maps each u to 1 - u and flipV each v to 1 - v, leaving the other component as is and
// clamping nothing: 0.25 becomes 0.75, 1.5 becomes -0.5 and -2 becomes 3.
TEST(RefineMath, FlipUAndFlipV) {
    std::vector<float2> u = {{0.25f, 0.75f}, {0, 1}, {1.5f, -2}};
    std::vector<float2> v = u;
    mu::flipU(u.data(), u.size());
    mu::flipV(v.data(), v.size());
    EXPECT_EQ(u, (std::vector<float2>{{0.75f, 0.75f}, {1, 1}, {-0.5f, -2}}));
    EXPECT_EQ(v, (std::vector<float2>{{0.25f, 0.25f}, {0, 0}, {1.5f, 3}}));
}

// Each case reflects across the plane of points x with n·x = distance, so a point moves by -2(n·p
// - distance)n: for n = (0.6, 0.8, 0) and p = (1, 0, 0), n·p = 0.6 and p becomes (1 - 0.72, -0.96,
// 0) = (0.28, -0.96, 0). Directions use n·d alone, so across y = 1 the point (5, 3, 0) goes to (5,
// -1, 0) but the direction to (5, -3, 0).
TEST(RefineMath, Mirrors) {
    struct Case {
        const char* name;
        float3 normal;
        float distance;
        float3 point, mirroredPoint, mirroredDirection;
    };
    const Case cases[] = {
        {"across x = 0", {1, 0, 0}, 0, {2, 3, 4}, {-2, 3, 4}, {-2, 3, 4}},
        {"across y = 1: points move, directions ignore the distance",
         {0, 1, 0},
         1,
         {5, 3, 0},
         {5, -1, 0},
         {5, -3, 0}},
        {"a point on the plane stays", {0, 0, 1}, 2, {1, 1, 2}, {1, 1, 2}, {1, 1, -2}},
        {"an oblique unit normal",
         {0.6f, 0.8f, 0},
         0,
         {1, 0, 0},
         {0.28f, -0.96f, 0},
         {0.28f, -0.96f, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The direction and the tangent start from the point's own coordinates, so both must come
        // out as mirroredDirection; the tangent's w of -1 is checked afterwards to stay as it was.
        float3 p = c.point, d = c.point;
        float4 t = {c.point.x, c.point.y, c.point.z, -1};
        mu::mirrorPoints(&p, 1, c.normal, c.distance);
        mu::mirrorDirections(&d, 1, c.normal);
        mu::mirrorTangents(&t, 1, c.normal);
        const float3 tangentXyz = {t.x, t.y, t.z};
        // The tangent's xyz is held to the direction's result, so tangents reflect like directions
        // and ignore the plane distance.
        for (const auto& [got, want] :
             {std::pair{p, c.mirroredPoint}, std::pair{d, c.mirroredDirection},
              std::pair{tangentXyz, c.mirroredDirection}}) {
            EXPECT_NEAR(got.x, want.x, 1e-6f);
            EXPECT_NEAR(got.y, want.y, 1e-6f);
            EXPECT_NEAR(got.z, want.z, 1e-6f);
        }
        EXPECT_EQ(t.w, -1.0f);
    }
    // A missing array is left alone.
    mu::mirrorPoints(nullptr, 3, {1, 0, 0}, 0);
    mu::mirrorDirections(nullptr, 3, {1, 0, 0});
    mu::mirrorTangents(nullptr, 3, {1, 0, 0});
}

// Each BoneWeight is built as {weight, index}: weights are divided by their sum, so {1, 3} with
// sum 4 gives 0.25 and 0.75, exact in binary and hence compared with EXPECT_EQ; a sum of zero,
// including one that cancels, leaves every weight unchanged.
TEST(RefineMath, NormalizeWeights) {
    struct Case {
        const char* name;
        std::vector<mu::BoneWeight> in;
        std::vector<float> out;
    };
    const Case cases[] = {
        {"scaled to sum 1", {{1, 4}, {3, 9}}, {0.25f, 0.75f}},
        {"one weight becomes 1", {{4, 2}}, {1}},
        {"a zero sum is left alone", {{0, 1}, {0, 2}}, {0, 0}},
        {"a sum that cancels to zero is left alone", {{2, 1}, {-2, 2}}, {2, -2}},
        {"no weights", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<mu::BoneWeight> w = c.in;
        mu::normalizeWeights(w.data(), static_cast<int>(w.size()));
        ASSERT_EQ(w.size(), c.out.size());
        for (std::size_t i = 0; i < w.size(); ++i) {
            EXPECT_EQ(w[i].weight, c.out[i]);
            // Normalising must never reorder or touch the bone indices.
            EXPECT_EQ(w[i].index, c.in[i].index);
        }
    }
}

// Fills elements 0-2, 4-6 and 8-10 with c0, c1 and c2, elements 12-14 with t, and sets only
// element 15 of the last row to 1.
Matrix4x4 affine(float3 c0, float3 c1, float3 c2, float3 t) {
    return {{c0.x, c0.y, c0.z, 0, c1.x, c1.y, c1.z, 0, c2.x, c2.y, c2.z, 0, t.x, t.y, t.z, 1}};
}

TEST(RefineMath, InvertAffine) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Matrix4x4 id = Matrix4x4::identity();
    struct Case {
        const char* name;
        Matrix4x4 m;
        Matrix4x4 inverse;
    };
    // Worked: scale (2, 4, 0.5) inverts to (0.5, 0.25, 2), and the translation becomes -(0.5·1,
    // 0.25·2, 2·3) = (-0.5, -0.5, -6). In the threshold pair the diagonal entry's cofactor is 1:
    // at det 2^-126 that equals |det| × 2^126, while at 2^-125 it is half of it, giving 2^125 and
    // translation -(2^125 × 2^-125) = -1.
    const Case cases[] = {
        {"identity", id, id},
        {"|det| >= 1: scale 2, 4, 0.5 and a translation",
         affine({2, 0, 0}, {0, 4, 0}, {0, 0, 0.5f}, {1, 2, 3}),
         affine({0.5f, 0, 0}, {0, 0.25f, 0}, {0, 0, 2}, {-0.5f, -0.5f, -6})},
        {"|det| < 1: scale 0.5", affine({0.5f, 0, 0}, {0, 0.5f, 0}, {0, 0, 0.5f}, {1, 1, 1}),
         affine({2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {-2, -2, -2})},
        {"a zero column gives the identity", affine({1, 0, 0}, {0, 0, 0}, {0, 0, 1}, {5, 6, 7}),
         id},
        {"a cofactor at |det| x 2^126 gives the identity",
         affine({0x1p-126f, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}), id},
        {"a cofactor just below |det| x 2^126 is inverted",
         affine({0x1p-125f, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0x1p-125f, 0, 0}),
         affine({0x1p125f, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0})},
        {"a NaN gives the identity", affine({nan, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}), id},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Matrix4x4 got = mu::invertAffine(c.m);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(got.m[i], c.inverse.m[i]) << "element " << i;
    }

    // A general transform, both sides of |det| = 1: the inverse undoes it.
    for (const float scale : {3.0f, 0.7f}) {
        SCOPED_TRACE(scale);
        const Matrix4x4 m = affine({0.8f * scale, 0.6f, 0}, {-0.6f, 0.8f * scale, 0.3f},
                                   {0.1f, 0, scale}, {4, -2, 9});
        const Matrix4x4 product = mu::matrixMultiply(m, mu::invertAffine(m));
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(product.m[i], id.m[i], 1e-5f) << "element " << i;
    }
}

// Four-component equality holds only when every component differs by strictly less than eps: a gap
// of exactly 0.5 fails, w is checked like x, y and z, and NaN never equals itself.
TEST(RefineMath, NearEqual) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float4 a, b;
        bool equal;
    };
    const Case cases[] = {
        {"equal", {1, 2, 3, 4}, {1, 2, 3, 4}, true},
        {"every difference below eps", {1, 2, 3, 4}, {1.25f, 1.75f, 3.25f, 3.75f}, true},
        {"a difference of exactly eps", {1, 2, 3, 4}, {1, 2, 3, 4.5f}, false},
        {"w alone differs", {0, 0, 0, 0}, {0, 0, 0, 1}, false},
        {"NaN", {nan, 0, 0, 0}, {nan, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mu::nearEqual(c.a, c.b, 0.5f), c.equal);
    }
}

}  // namespace
