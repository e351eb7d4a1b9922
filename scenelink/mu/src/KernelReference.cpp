// Scalar loops of the kernels, element by element through the shared per-element formulas.
#include "mu/KernelReference.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace mu::reference {
namespace {

#include "simd/ScalarFormulas.inl"

std::size_t countOf(int count) {
    return static_cast<std::size_t>(count < 0 ? 0 : count);
}

std::uint64_t sumWords32(const std::uint32_t* words, int count) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < countOf(count); ++i)
        sum += words[i];
    return sum;
}

bool allNearEqual(const float* a, const float* b, int count, float eps) {
    for (std::size_t i = 0; i < countOf(count); ++i) {
        if (nearMismatch(a[i], b[i], eps))
            return false;
    }
    return true;
}

void transformPoints(const float* m, const float3* src, float3* dst, int count) {
    for (std::size_t i = 0; i < countOf(count); ++i)
        transformRecord(m, &src[i].x, &dst[i].x, true);
}

void transformDirections(const float* m, const float3* src, float3* dst, int count) {
    for (std::size_t i = 0; i < countOf(count); ++i)
        transformRecord(m, &src[i].x, &dst[i].x, false);
}

template <class E, int N>
void bounds(const E* src, int count, E* outMin, E* outMax) {
    if (count <= 0)
        return;
    E lo[N], hi[N];
    for (int c = 0; c < N; ++c)
        lo[c] = hi[c] = src[c];
    for (std::size_t i = 0; i < countOf(count); ++i) {
        for (int c = 0; c < N; ++c) {
            lo[c] = foldMin(lo[c], src[i * N + c]);
            hi[c] = foldMax(hi[c], src[i * N + c]);
        }
    }
    for (int c = 0; c < N; ++c)
        outMin[c] = lo[c];
    for (int c = 0; c < N; ++c)
        outMax[c] = hi[c];
}

void boundsFloat3(const float3* points, int count, float3* min, float3* max) {
    bounds<float, 3>(&points->x, count, &min->x, &max->x);
}
void boundsInt32(const std::int32_t* src, int count, std::int32_t* min, std::int32_t* max) {
    bounds<std::int32_t, 1>(src, count, min, max);
}
void boundsFloat(const float* src, int count, float* min, float* max) {
    bounds<float, 1>(src, count, min, max);
}
void boundsFloat2(const float2* src, int count, float2* min, float2* max) {
    bounds<float, 2>(&src->x, count, &min->x, &max->x);
}
void boundsFloat4(const float4* src, int count, float4* min, float4* max) {
    bounds<float, 4>(&src->x, count, &min->x, &max->x);
}

void flipXFloat3(float3* v, int count) {
    for (std::size_t i = 0; i < countOf(count); ++i)
        v[i].x = -v[i].x;
}
void flipXFloat4(float4* v, int count) {
    for (std::size_t i = 0; i < countOf(count); ++i)
        v[i].x = -v[i].x;
}

void scaleFloats(float* v, float s, int count) {
    for (std::size_t i = 0; i < countOf(count); ++i)
        v[i] = v[i] * s;
}

void normalizeFloat3(float3* v, int count) {
    for (std::size_t i = 0; i < countOf(count); ++i)
        normalizeRecord(v[i].x, v[i].y, v[i].z);
}

void lerpFloats(float* out, const float* a, const float* b, int count, float t) {
    const float u = 1.0f - t;
    for (std::size_t i = 0; i < countOf(count); ++i)
        out[i] = lerpValue(a[i], b[i], t, u);
}

void lerpNormals3(float3* out, const float3* a, const float3* b, int count, float t) {
    const float u = 1.0f - t;
    for (std::size_t i = 0; i < countOf(count); ++i)
        lerpNormalRecord(&a[i].x, &b[i].x, &out[i].x, t, u);
}

void lerpTangents4(float4* out, const float4* a, const float4* b, int count, float t) {
    const float u = 1.0f - t;
    for (std::size_t i = 0; i < countOf(count); ++i) {
        const float w = a[i].w;
        lerpNormalRecord(&a[i].x, &b[i].x, &out[i].x, t, u);
        out[i].w = w;
    }
}

}  // namespace

const KernelSet& kernelSet() {
    static const KernelSet set = {
        "scalar",     sumWords32,   allNearEqual,  transformPoints, transformDirections,
        boundsFloat3, flipXFloat3,  flipXFloat4,   scaleFloats,     normalizeFloat3,
        lerpFloats,   lerpNormals3, lerpTangents4, boundsInt32,     boundsFloat,
        boundsFloat2, boundsFloat4,
    };
    return set;
}

}  // namespace mu::reference
