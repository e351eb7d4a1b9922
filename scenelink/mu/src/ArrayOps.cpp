// Wrappers: record counts become the kernels' element counts, one kernel call per chunk.
#include "mu/ArrayOps.h"

#include <algorithm>
#include <atomic>

#include "mu/Kernels.h"

namespace mu {
namespace {

// 2^26 records of at most 16 bytes stay below 2^31 bytes and 2^31 floats per call, and the
// count is a multiple of every build's block.
std::atomic<std::size_t> chunkRecords{std::size_t{1} << 26};

// Calls fn(first, n) over [0, count) in chunks; n fits the kernels' int.
template <class Fn>
void forEachChunk(std::size_t count, Fn fn) {
    // The chunk size is read once per call, so a test that swaps it with setKernelChunkForTesting
    // during a walk cannot change the step partway through. A count of 0 makes no call. For
    // example, count 150,000,000 with the default 2^26 (67,108,864) gives three calls: n =
    // 67,108,864, then 67,108,864, then 15,782,272.
    const std::size_t chunk = chunkRecords.load(std::memory_order_relaxed);
    for (std::size_t first = 0; first < count; first += chunk) {
        // The smaller of chunk and the remainder is at most chunk, so the narrowing to int holds
        // as long as the chunk setting itself fits in int.
        fn(first, static_cast<int>(std::min(chunk, count - first)));
    }
}

template <class V>
bool nearEqualFloats(const V* a, const V* b, std::size_t count, float eps) {
    // N is the number of floats in one record, so n records become n × N floats for the flat
    // kernel; for float3 that is 3 floats per record.
    constexpr int N = sizeof(V) / sizeof(float);
    bool equal = true;
    forEachChunk(count, [&](std::size_t first, int n) {
        // Once a chunk mismatches, the && skips the kernel for every later chunk. An empty array
        // compares equal.
        equal = equal && AllNearEqual(&a[first].x, &b[first].x, n * N, eps);
    });
    return equal;
}

template <class V>
void lerpFloats(V* out, const V* a, const V* b, std::size_t count, float t) {
    constexpr int N = sizeof(V) / sizeof(float);
    forEachChunk(count, [&](std::size_t first, int n) {
        // Interpolation treats every component alike, so whole records run through the flat float
        // kernel.
        LerpFloats(&out[first].x, &a[first].x, &b[first].x, n * N, t);
    });
}

// Both counts non-negative and every one of the 3 x triangleCount indices in [0, vertexCount).
bool validTriangleList(const std::int32_t* indices, int triangleCount, int vertexCount) {
    // Negative counts are rejected before 3 × triangleCount is formed as a size_t, where a
    // negative value would wrap.
    if (triangleCount < 0 || vertexCount < 0)
        return false;
    bool valid = true;
    // The product is taken in size_t so that a triangle count above INT_MAX / 3 does not overflow
    // int. The chunking then keeps each kernel call within int.
    forEachChunk(3 * static_cast<std::size_t>(triangleCount), [&](std::size_t first, int n) {
        std::int32_t lo = 0, hi = 0;
        BoundsInt32(indices + first, n, &lo, &hi);
        // A chunk's smallest and largest index decide the whole chunk. For example, indices {0, 2,
        // 5} with vertexCount 5 give hi = 5 and fail. The kernel still runs for later chunks after
        // a failure. Zero triangles give true.
        valid = valid && lo >= 0 && hi < vertexCount;
    });
    return valid;
}

}  // namespace

std::uint64_t dataChecksum(const void* data, std::size_t size) {
    const auto* words = static_cast<const std::uint32_t*>(data);
    std::uint64_t sum = 0;
    // Only whole 32-bit words are summed, so the last size % 4 bytes are left out. For example,
    // size 10 sums 2 words and skips 2 bytes. The total wraps modulo 2^64.
    forEachChunk(size / 4, [&](std::size_t first, int n) { sum += SumWords32(words + first, n); });
    return sum;
}

bool nearEqualArray(const float2* a, const float2* b, std::size_t count, float eps) {
    return nearEqualFloats(a, b, count, eps);
}
bool nearEqualArray(const float3* a, const float3* b, std::size_t count, float eps) {
    return nearEqualFloats(a, b, count, eps);
}
bool nearEqualArray(const float4* a, const float4* b, std::size_t count, float eps) {
    return nearEqualFloats(a, b, count, eps);
}

void transformPointArray(const Matrix4x4& m, const float3* src, float3* dst, std::size_t count) {
    forEachChunk(count, [&](std::size_t first, int n) {
        TransformPoints(m.m, src + first, dst + first, n);
    });
}

void transformDirectionArray(const Matrix4x4& m, const float3* src, float3* dst,
                             std::size_t count) {
    forEachChunk(count, [&](std::size_t first, int n) {
        TransformDirections(m.m, src + first, dst + first, n);
    });
}

void computeBounds(const float3* points, std::size_t count, float3& min, float3& max) {
    forEachChunk(count, [&](std::size_t first, int n) {
        // The first chunk writes min and max directly, so they need no seed. Later chunks fold
        // into them component by component. With count 0 no chunk runs, and min and max keep
        // whatever the caller passed.
        if (first == 0) {
            BoundsFloat3(points, n, &min, &max);
            return;
        }
        float3 lo, hi;
        BoundsFloat3(points + first, n, &lo, &hi);
        min = {min.x < lo.x ? min.x : lo.x, min.y < lo.y ? min.y : lo.y,
               min.z < lo.z ? min.z : lo.z};
        max = {max.x > hi.x ? max.x : hi.x, max.y > hi.y ? max.y : hi.y,
               max.z > hi.z ? max.z : hi.z};
    });
}

void negateX(float3* v, std::size_t count) {
    forEachChunk(count, [&](std::size_t first, int n) { FlipXFloat3(v + first, n); });
}
void negateX(float4* v, std::size_t count) {
    forEachChunk(count, [&](std::size_t first, int n) { FlipXFloat4(v + first, n); });
}

void scaleArray(float3* v, float s, std::size_t count) {
    // Scaling is per float, so n records are passed as n × 3 floats.
    forEachChunk(count, [&](std::size_t first, int n) { ScaleFloats(&v[first].x, s, n * 3); });
}

void normalizeArray(float3* v, std::size_t count) {
    forEachChunk(count, [&](std::size_t first, int n) { NormalizeFloat3(v + first, n); });
}

void lerpArray(float2* out, const float2* a, const float2* b, std::size_t count, float t) {
    lerpFloats(out, a, b, count, t);
}
void lerpArray(float3* out, const float3* a, const float3* b, std::size_t count, float t) {
    lerpFloats(out, a, b, count, t);
}
void lerpArray(float4* out, const float4* a, const float4* b, std::size_t count, float t) {
    lerpFloats(out, a, b, count, t);
}

void lerpNormals(float3* out, const float3* a, const float3* b, std::size_t count, float t) {
    forEachChunk(count, [&](std::size_t first, int n) {
        // Normals go through their own kernel rather than the flat lerp of lerpArray.
        LerpNormals3(out + first, a + first, b + first, n, t);
    });
}

void lerpTangents(float4* out, const float4* a, const float4* b, std::size_t count, float t) {
    forEachChunk(count, [&](std::size_t first, int n) {
        // Tangents go through their own kernel; in the scalar build the output w is a's w, not an
        // interpolation.
        LerpTangents4(out + first, a + first, b + first, n, t);
    });
}

bool generateTriangleNormals(float3* normals, const float3* points, const std::int32_t* indices,
                             int triangleCount, int vertexCount) {
    // The kernel indexes points by each index without checking. It runs only after every index is
    // shown to be in range, and on failure normals is left untouched.
    if (!validTriangleList(indices, triangleCount, vertexCount))
        return false;
    ComputeVertexNormals(normals, points, indices, triangleCount, vertexCount);
    return true;
}

bool generateTriangleTangents(float4* tangents, const float3* points, const float2* uvs,
                              const float3* normals, const std::int32_t* indices, int triangleCount,
                              int vertexCount) {
    // The same index check guards the tangent kernel, which indexes points and uvs by each corner.
    if (!validTriangleList(indices, triangleCount, vertexCount))
        return false;
    ComputeVertexTangents(tangents, points, uvs, normals, indices, triangleCount, vertexCount);
    return true;
}

namespace testing {
std::size_t setKernelChunkForTesting(std::size_t records) {
    // The previous chunk size is returned so that a test can restore it afterward.
    return chunkRecords.exchange(records, std::memory_order_relaxed);
}
}  // namespace testing

}  // namespace mu
