// Transform maths against hand-worked cases, including both sides of every threshold.
#include <gtest/gtest.h>

#include <cmath>

#include "mu/MatrixMath.h"

namespace {

using mu::Matrix4x4;
using mu::Quaternion;

// Fills m[0..2], m[4..6] and m[8..10] with c0, c1 and c2, zeros m[3], m[7] and m[11], and sets the
// last group to 0, 0, 0, 1, so these matrices carry no translation.
Matrix4x4 columns(mu::float3 c0, mu::float3 c1, mu::float3 c2) {
    return {{c0.x, c0.y, c0.z, 0, c1.x, c1.y, c1.z, 0, c2.x, c2.y, c2.z, 0, 0, 0, 0, 1}};
}

// Rotation by angle (radians) about a unit axis, as a column-major matrix.
Matrix4x4 rotation(mu::float3 axis, double angle) {
    // Axis-angle formula evaluated in double with t = 1 - cos, and each entry rounded to float
    // once; the axis must have unit length.
    const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    const double x = axis.x, y = axis.y, z = axis.z;
    auto f = [](double v) { return static_cast<float>(v); };
    return columns({f(t * x * x + c), f(t * x * y + s * z), f(t * x * z - s * y)},
                   {f(t * x * y - s * z), f(t * y * y + c), f(t * y * z + s * x)},
                   {f(t * x * z + s * y), f(t * y * z - s * x), f(t * z * z + c)});
}

// Quaternion in x, y, z, w order: the axis scaled by the sine of half the angle, and w as the
// cosine of half the angle.
Quaternion axisAngle(mu::float3 axis, double angle) {
    const double s = std::sin(angle / 2);
    return {static_cast<float>(axis.x * s), static_cast<float>(axis.y * s),
            static_cast<float>(axis.z * s), static_cast<float>(std::cos(angle / 2))};
}

// Same rotation: q and -q are one rotation.
void expectSameRotation(const Quaternion& got, const Quaternion& want, float tolerance) {
    // A negative dot product puts got in the opposite hemisphere, so it is negated first;
    // otherwise a correct -q would fail every check.
    const float sign =
        (got.x * want.x + got.y * want.y + got.z * want.z + got.w * want.w) < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(got.x * sign, want.x, tolerance);
    EXPECT_NEAR(got.y * sign, want.y, tolerance);
    EXPECT_NEAR(got.z * sign, want.z, tolerance);
    EXPECT_NEAR(got.w * sign, want.w, tolerance);
}

TEST(MatrixMath, DeterminantSign) {
    const Matrix4x4 id = Matrix4x4::identity();
    EXPECT_EQ(mu::determinantSign(id), 1.0f);
    EXPECT_EQ(mu::determinantSign(columns({1, 0, 0}, {0, -1, 0}, {0, 0, 1})), -1.0f);
    // A zero column makes the determinant zero, which must report 1, while a NaN entry must report
    // -1.
    EXPECT_EQ(mu::determinantSign(columns({1, 0, 0}, {0, 0, 0}, {0, 0, 1})), 1.0f);
    EXPECT_EQ(mu::determinantSign(columns({NAN, 0, 0}, {0, 1, 0}, {0, 0, 1})), -1.0f);
}

TEST(MatrixMath, ExtractRotationCases) {
    const mu::float3 axis = {0.48f, 0.6f, 0.64f};  // unit length
    struct Case {
        const char* name;
        Matrix4x4 m;
        Quaternion expected;
        float tolerance;
    };
    // Scales the three columns by 2, 3 and 4, so extractRotation must divide each column by its
    // own length to recover the quaternion.
    Matrix4x4 scaled = rotation(axis, 1.1);
    for (int r = 0; r < 3; ++r) {
        scaled.m[r] *= 2;
        scaled.m[4 + r] *= 3;
        scaled.m[8 + r] *= 4;
    }
    Matrix4x4 translated = rotation(axis, 0.3);
    translated.m[12] = 100;
    translated.m[13] = -5;
    // A tolerance of 0 demands an exact match. The 180-degree matrices have trace -1 and w = 0, so
    // the result has to come from a diagonal entry; the last two cases put w at 0.0102 and 0.0098.
    const Case cases[] = {
        {"identity", Matrix4x4::identity(), {0, 0, 0, 1}, 0},
        {"180 degrees about x takes the first large-diagonal branch",
         columns({1, 0, 0}, {0, -1, 0}, {0, 0, -1}),
         {1, 0, 0, 0},
         0},
        {"180 degrees about y takes the second branch",
         columns({-1, 0, 0}, {0, 1, 0}, {0, 0, -1}),
         {0, 1, 0, 0},
         0},
        {"180 degrees about z takes the third branch",
         columns({-1, 0, 0}, {0, -1, 0}, {0, 0, 1}),
         {0, 0, 1, 0},
         0},
        {"negative determinant negates the columns",
         columns({-1, 0, 0}, {0, 1, 0}, {0, 0, 1}),
         {1, 0, 0, 0},
         0},
        {"scale is divided out", scaled, axisAngle(axis, 1.1), 2e-6f},
        {"translation is ignored", translated, axisAngle(axis, 0.3), 2e-6f},
        {"w just above 0.01 uses the square-root branch", rotation(axis, 2 * std::acos(0.0102)),
         axisAngle(axis, 2 * std::acos(0.0102)), 2e-5f},
        {"w just below 0.01 uses the diagonal branches", rotation(axis, 2 * std::acos(0.0098)),
         axisAngle(axis, 2 * std::acos(0.0098)), 2e-5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Quaternion q = mu::extractRotation(c.m);
        if (c.tolerance == 0) {
            EXPECT_EQ(q, c.expected);
        } else {
            expectSameRotation(q, c.expected, c.tolerance);
        }
    }
    // A zero-length column cannot be normalised, and the result must carry NaN in x and w.
    const Quaternion zeroColumn = mu::extractRotation(columns({0, 0, 0}, {0, 1, 0}, {0, 0, 1}));
    EXPECT_TRUE(std::isnan(zeroColumn.x) && std::isnan(zeroColumn.w));
}

TEST(MatrixMath, SlerpCases) {
    const mu::float3 axis = {0.0f, 0.6f, 0.8f};
    const Quaternion q = axisAngle(axis, 0.7);
    const Quaternion minusQ = {-q.x, -q.y, -q.z, -q.w};
    // -q is the same rotation as q, so every t, including 1.5 past the end, must return q.
    for (float t : {0.0f, 0.25f, 0.5f, 1.0f, 1.5f}) {
        SCOPED_TRACE(t);
        const Quaternion r = mu::slerp(q, minusQ, t);  // the arc is empty after the sign flip
        EXPECT_NEAR(r.x, q.x, 1e-6f);
        EXPECT_NEAR(r.y, q.y, 1e-6f);
        EXPECT_NEAR(r.z, q.z, 1e-6f);
        EXPECT_NEAR(r.w, q.w, 1e-6f);
    }
    EXPECT_EQ(mu::slerp(q, q, 0.3f), mu::slerp(q, q, 0.3f));

    const Quaternion a = {0, 0, 0, 1};
    const Quaternion b = axisAngle({0, 0, 1}, 2.0);
    expectSameRotation(mu::slerp(a, b, 0.0f), a, 1e-6f);
    expectSameRotation(mu::slerp(a, b, 1.0f), b, 1e-6f);
    // b is 2 rad about z, so its dot product with the identity is cos 1 ≈ 0.54, which is on the
    // arc branch.
    expectSameRotation(mu::slerp(a, b, 0.5f), axisAngle({0, 0, 1}, 1.0), 1e-6f);

    // d exactly 0.95 interpolates linearly and renormalises; just below it follows the arc.
    const Quaternion linearEnd = {0, 0, std::sqrt(1 - 0.95f * 0.95f), 0.95f};
    const Quaternion mid = mu::slerp(a, linearEnd, 0.5f);
    // Worked by hand as a + (b - a) * t with a.z = 0 and a.w = 1: rz ≈ 0.156 and rw = 0.975.
    const float rz = linearEnd.z * 0.5f, rw = 1 + (0.95f - 1) * 0.5f;
    // The grouping is written out because EXPECT_EQ compares bit for bit, and a different order of
    // addition can change the last bit.
    const float n = 1.0f / std::sqrt((0.0f + 0.0f) + (rz * rz + rw * rw));
    EXPECT_EQ(mid, (Quaternion{0, 0, rz * n, rw * n}));

    // This is the largest float below 0.95, so it is the first input that must take the arc.
    const float below = std::nextafter(0.95f, 0.0f);
    const Quaternion arcEnd = {0, 0, std::sqrt(1 - below * below), below};
    const Quaternion arcMid = mu::slerp(a, arcEnd, 0.5f);
    const float theta = acosf(below);
    const float k = 1.0f / sinf(theta);
    // At t = 0.5, both sin((1 - t) theta) and sin(t theta) reduce to sin(theta / 2), where theta ≈
    // 0.318.
    const float wa = sinf(0.5f * theta), wb = sinf(theta * 0.5f);
    EXPECT_EQ(arcMid.z, (0.0f * wa + arcEnd.z * wb) * k);
    EXPECT_EQ(arcMid.w, (1.0f * wa + arcEnd.w * wb) * k);
}

TEST(MatrixMath, MultiplyScaleThenRotation) {
    const Matrix4x4 rot = rotation({0.48f, 0.6f, 0.64f}, 0.9);
    Matrix4x4 scale = Matrix4x4::identity();
    scale.m[0] = 2;
    scale.m[5] = 3;
    scale.m[10] = 4;
    const Matrix4x4 out = mu::matrixMultiply(scale, rot);
    const float factors[3] = {2, 3, 4};
    // Each at(c, r) must be the rotation's entry times factor c; at(c, 3) stays 0 and at(3, 3)
    // stays 1.
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(out.at(c, r), rot.at(c, r) * factors[c]);
        EXPECT_EQ(out.at(c, 3), 0.0f);
    }
    EXPECT_EQ(out.at(3, 3), 1.0f);

    Matrix4x4 move = Matrix4x4::identity();
    // With move as the first argument, its translation of 5 comes out scaled by 2, so the first
    // argument's transform acts first.
    move.m[12] = 5;
    // translate first, then scale: the translation is scaled too
    EXPECT_EQ(mu::matrixMultiply(move, scale).m[12], 10.0f);
}

}  // namespace
