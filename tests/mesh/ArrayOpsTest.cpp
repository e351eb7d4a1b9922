// The mu wrappers: the edge cases callers rely on, and arrays split into several kernel calls
// giving exactly what one call gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "KernelTestSupport.h"
#include "mu/ArrayOps.h"
#include "mu/KernelBuilds.h"
#include "mu/Kernels.h"

namespace {

using mu::float2;
using mu::float3;
using mu::float4;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Fills n records with seeded floats by treating them as n * sizeof(T) / 4 floats; allowNaN is
// passed on, and tests that compare with min, max or exact values pass false.
template <class T>
std::vector<T> records(std::size_t n, std::uint32_t seed, bool allowNaN = true) {
    std::vector<T> v(n);
    mu::test::fillFloats(reinterpret_cast<float*>(v.data()), n * sizeof(T) / 4, seed, allowNaN);
    return v;
}

template <class T>
bool sameBits(const std::vector<T>& a, const std::vector<T>& b) {
    // Compares bytes, so NaNs and signed zeros must match exactly.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

TEST(ArrayOps, ChecksumSumsWholeWordsOnly) {
    const unsigned char bytes[7] = {1, 0, 0, 0, 9, 9, 9};
    // Only whole 4-byte words are summed: the first word reads as 1 and the three trailing bytes
    // of 9 are dropped.
    EXPECT_EQ(mu::dataChecksum(bytes, 7), 1u);
    EXPECT_EQ(mu::dataChecksum(bytes, 0), 0u);
    const std::vector<std::uint32_t> ones(1001, 0xFFFFFFFFu);
    // The sum is 64 bits wide: 1001 words of 0xFFFFFFFF must not wrap.
    EXPECT_EQ(mu::dataChecksum(ones.data(), ones.size() * 4), 1001ull * 0xFFFFFFFFull);
}

TEST(ArrayOps, NearEqualEdgeCases) {
    const std::vector<float3> a = {{1, 2, 3}, {4, 5, 6}};
    std::vector<float3> b = a;
    EXPECT_FALSE(mu::nearEqualArray(a.data(), b.data(), 2, 0.0f));  // eps 0: d = 0 is a mismatch
    EXPECT_TRUE(mu::nearEqualArray(a.data(), b.data(), 2, 0.001f));
    EXPECT_TRUE(mu::nearEqualArray(a.data(), b.data(), 0, 0.0f));
    // These expectations fit a rule where a component mismatches only when its difference is at
    // least eps: a NaN eps or a NaN difference never counts as a mismatch.
    EXPECT_TRUE(mu::nearEqualArray(a.data(), b.data(), 2, kNaN));
    b[1].z = kNaN;
    b[0].x = 100;
    // b[0].x differs by 99, above 0.5, so the arrays differ even though b[1].z is NaN.
    EXPECT_FALSE(mu::nearEqualArray(a.data(), b.data(), 2, 0.5f));
    b[0].x = kNaN;
    // With both differing components now NaN, no component mismatches.
    EXPECT_TRUE(mu::nearEqualArray(a.data(), b.data(), 2, 0.5f));
}

TEST(ArrayOps, TransformIgnoresTheProjectiveRow) {
    mu::Matrix4x4 m = mu::Matrix4x4::identity();
    // NaN in every projective entry would spread into the output if it were read, so bit-identical
    // output proves it is not.
    m.m[3] = m.m[7] = m.m[11] = m.m[15] = kNaN;
    std::vector<float3> src(37);
    for (std::size_t i = 0; i < src.size(); ++i) {
        src[i] = {static_cast<float>(i) * 0.37f + 1, -static_cast<float>(i + 1), 1e-3f * i + 2};
    }
    std::vector<float3> dst(src.size());
    mu::transformPointArray(m, src.data(), dst.data(), src.size());
    EXPECT_TRUE(sameBits(dst, src));
}

TEST(ArrayOps, BoundsEdgeCases) {
    float3 lo = {7, 7, 7}, hi = {8, 8, 8};
    const float3 one[1] = {{1, -2, 3}};
    // A count of 0 leaves lo and hi untouched at 7 and 8.
    mu::computeBounds(one, 0, lo, hi);
    EXPECT_EQ(lo, (float3{7, 7, 7}));
    EXPECT_EQ(hi, (float3{8, 8, 8}));
    // One point makes both bounds equal to that point.
    mu::computeBounds(one, 1, lo, hi);
    EXPECT_EQ(lo, one[0]);
    EXPECT_EQ(hi, one[0]);
    for (int n : {3, 4, 5, 17}) {
        // Sizes around and past four points, checked against a plain per-component min and max;
        // NaNs are excluded so min and max are well defined.
        const std::vector<float3> pts = records<float3>(n, n, false);
        mu::computeBounds(pts.data(), pts.size(), lo, hi);
        float3 wantLo = pts[0], wantHi = pts[0];
        for (const float3& p : pts) {
            wantLo = {std::min(wantLo.x, p.x), std::min(wantLo.y, p.y), std::min(wantLo.z, p.z)};
            wantHi = {std::max(wantHi.x, p.x), std::max(wantHi.y, p.y), std::max(wantHi.z, p.z)};
        }
        EXPECT_EQ(lo, wantLo) << n;
        EXPECT_EQ(hi, wantHi) << n;
    }
}

TEST(ArrayOps, MinMaxKernelEdgeCases) {
    const float2 pairs[2] = {{1, 5}, {3, -2}};
    float2 lo{}, hi{};
    // Bounds are per component: lo takes x from the first pair and y from the second.
    mu::BoundsFloat2(pairs, 2, &lo, &hi);
    EXPECT_EQ(lo, (float2{1, -2}));
    EXPECT_EQ(hi, (float2{3, 5}));
    const std::int32_t ints[2] = {-1, 1};
    std::int32_t ilo = 0, ihi = 0;
    mu::BoundsInt32(ints, 2, &ilo, &ihi);
    EXPECT_EQ(ilo, -1);
    EXPECT_EQ(ihi, 1);
    float flo = 42, fhi = 43;
    // A null pointer with a count of 0 is accepted and leaves both outputs untouched.
    mu::BoundsFloat(nullptr, 0, &flo, &fhi);
    EXPECT_EQ(flo, 42);
    EXPECT_EQ(fhi, 43);
}

TEST(ArrayOps, FlipNormaliseAndInterpolationEdgeCases) {
    std::vector<float4> v = records<float4>(21, 3);
    const std::vector<float4> before = v;
    mu::negateX(v.data(), v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        std::uint32_t x, xb;
        std::memcpy(&x, &v[i].x, 4);
        std::memcpy(&xb, &before[i].x, 4);
        // Only the sign bit of x flips, which also holds for NaN inputs; the remaining 12 bytes
        // stay the same.
        EXPECT_EQ(x, xb ^ 0x80000000u);
        EXPECT_EQ(std::memcmp(&v[i].y, &before[i].y, 12), 0);
    }

    std::vector<float3> n = {{3, 0, 4}, {0, 0, 0}};
    // (3, 0, 4) has length 5, giving (0.6, 0, 0.8); the zero vector becomes all NaN, as 0 / 0
    // gives.
    mu::normalizeArray(n.data(), n.size());
    EXPECT_NEAR(n[0].x, 0.6f, 2e-7f);
    EXPECT_NEAR(n[0].z, 0.8f, 2e-7f);
    EXPECT_EQ(n[0].y, 0.0f);
    EXPECT_TRUE(std::isnan(n[1].x) && std::isnan(n[1].y) && std::isnan(n[1].z));

    const std::vector<float2> a = records<float2>(19, 1, false), b = records<float2>(19, 2, false);
    std::vector<float2> out(a.size());
    // t = 0 must return a exactly and t = 1 must return b exactly wherever both inputs are finite.
    mu::lerpArray(out.data(), a.data(), b.data(), a.size(), 0.0f);
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::isfinite(a[i].x) && std::isfinite(b[i].x)) {
            EXPECT_EQ(out[i].x, a[i].x);
        }
    }
    mu::lerpArray(out.data(), a.data(), b.data(), a.size(), 1.0f);
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::isfinite(a[i].y) && std::isfinite(b[i].y)) {
            EXPECT_EQ(out[i].y, b[i].y);
        }
    }
    const float2 p0[1] = {{1, 2}}, p1[1] = {{2, 4}};
    float2 ex[1];
    // t = 2 extrapolates: 1 + 2 * (2 - 1) = 3 and 2 + 2 * (4 - 2) = 6.
    mu::lerpArray(ex, p0, p1, 1, 2.0f);
    EXPECT_EQ(ex[0], (float2{3, 6}));

    std::vector<float4> ta(20, float4{1, 0, 0, -1}), tb(20, float4{0, 1, 0, 1}), to(20);
    for (float t : {0.0f, 0.5f, 1.0f}) {
        // The inputs disagree in w (-1 and 1), yet every result keeps -1 for each t tried.
        mu::lerpTangents(to.data(), ta.data(), tb.data(), ta.size(), t);
        for (const float4& r : to)
            EXPECT_EQ(r.w, -1.0f);
    }
    const float3 up[1] = {{0, 1, 0}}, down[1] = {{0, -1, 0}};
    float3 mid[1];
    // Opposite normals at 0.5 meet at the zero vector, which normalises to NaN.
    mu::lerpNormals(mid, up, down, 1, 0.5f);
    EXPECT_TRUE(std::isnan(mid[0].x) && std::isnan(mid[0].y));
}

// Splitting into chunks of 64 records must give the bits of one call, whatever the build.
TEST(ArrayOps, ChunkedCallsEqualOneCall) {
    // 333 records: five full chunks of 64 plus a remainder of 13, so both the chunk loop and the
    // tail run.
    const std::size_t n = 64 * 5 + 13;
    const auto a3 = records<float3>(n, 11), b3 = records<float3>(n, 12);
    const auto a4 = records<float4>(n, 13), b4 = records<float4>(n, 14);
    const auto a2 = records<float2>(n, 15), b2 = records<float2>(n, 16);
    mu::Matrix4x4 m = mu::Matrix4x4::identity();
    m.m[0] = 0.5f;
    m.m[4] = 0.25f;
    m.m[13] = 3;

    struct Outputs {
        std::uint64_t sum;
        bool near3, near3Far;
        float3 lo, hi;
        std::vector<float3> points, dirs, flipped3, scaled, normalized, lerp3, normals;
        std::vector<float4> flipped4, lerp4, tangents;
        std::vector<float2> lerp2;
    };
    auto runAll = [&] {
        Outputs o;
        // The length is not a multiple of 4, so both runs must drop the same partial word.
        o.sum = mu::dataChecksum(a3.data(), n * sizeof(float3) - 2);
        o.near3 = mu::nearEqualArray(a3.data(), a3.data(), n, 0.5f);
        std::vector<float3> far = a3;
        // The only difference sits at index 330, inside the 13-record tail, so a chunked search
        // must reach the tail to find it.
        far[n - 3].y = 1e6f;
        o.near3Far = mu::nearEqualArray(a3.data(), far.data(), n, 0.5f);
        o.lo = o.hi = float3{0, 0, 0};
        const auto pts = records<float3>(n, 17, false);
        mu::computeBounds(pts.data(), n, o.lo, o.hi);
        o.points.resize(n);
        mu::transformPointArray(m, a3.data(), o.points.data(), n);
        o.dirs.resize(n);
        mu::transformDirectionArray(m, a3.data(), o.dirs.data(), n);
        o.flipped3 = a3;
        mu::negateX(o.flipped3.data(), n);
        o.flipped4 = a4;
        mu::negateX(o.flipped4.data(), n);
        o.scaled = a3;
        mu::scaleArray(o.scaled.data(), 1.5f, n);
        o.normalized = a3;
        mu::normalizeArray(o.normalized.data(), n);
        o.lerp2.resize(n);
        mu::lerpArray(o.lerp2.data(), a2.data(), b2.data(), n, 0.7f);
        o.lerp3.resize(n);
        mu::lerpArray(o.lerp3.data(), a3.data(), b3.data(), n, 0.7f);
        o.lerp4.resize(n);
        mu::lerpArray(o.lerp4.data(), a4.data(), b4.data(), n, 0.7f);
        o.normals.resize(n);
        mu::lerpNormals(o.normals.data(), a3.data(), b3.data(), n, 0.2f);
        o.tangents.resize(n);
        mu::lerpTangents(o.tangents.data(), a4.data(), b4.data(), n, 0.2f);
        return o;
    };
    const Outputs whole = runAll();
    // The first run used the default chunk; the previous value is restored afterwards so later
    // tests run with it.
    const std::size_t previous = mu::testing::setKernelChunkForTesting(64);
    const Outputs chunked = runAll();
    mu::testing::setKernelChunkForTesting(previous);

    // Every output must match exactly, not within a tolerance.
    EXPECT_EQ(chunked.sum, whole.sum);
    EXPECT_TRUE(whole.near3 && chunked.near3);
    EXPECT_FALSE(whole.near3Far || chunked.near3Far);
    EXPECT_EQ(chunked.lo, whole.lo);
    EXPECT_EQ(chunked.hi, whole.hi);
    EXPECT_TRUE(sameBits(chunked.points, whole.points));
    EXPECT_TRUE(sameBits(chunked.dirs, whole.dirs));
    EXPECT_TRUE(sameBits(chunked.flipped3, whole.flipped3));
    EXPECT_TRUE(sameBits(chunked.flipped4, whole.flipped4));
    EXPECT_TRUE(sameBits(chunked.scaled, whole.scaled));
    EXPECT_TRUE(sameBits(chunked.normalized, whole.normalized));
    EXPECT_TRUE(sameBits(chunked.lerp2, whole.lerp2));
    EXPECT_TRUE(sameBits(chunked.lerp3, whole.lerp3));
    EXPECT_TRUE(sameBits(chunked.lerp4, whole.lerp4));
    EXPECT_TRUE(sameBits(chunked.normals, whole.normals));
    EXPECT_TRUE(sameBits(chunked.tangents, whole.tangents));
}

}  // namespace
