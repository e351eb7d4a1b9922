// Scalar loops of the kernels, element by element through the shared per-element formulas.
#include "mu/KernelReference.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mu::reference {
namespace {

#include "simd/ScalarFormulas.inl"

// Negative counts are treated as 0, so every loop below runs no iterations for them.
std::size_t countOf(int count) {
    return static_cast<std::size_t>(count < 0 ? 0 : count);
}

// Each word is below 2^32, so up to 2^32 words cannot overflow the 64-bit sum.
std::uint64_t sumWords32(const std::uint32_t* words, int count) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < countOf(count); ++i)
        sum += words[i];
    return sum;
}

bool allNearEqual(const float* a, const float* b, int count, float eps) {
    // The loop stops at the first mismatching pair; an empty range is equal.
    for (std::size_t i = 0; i < countOf(count); ++i) {
        if (nearMismatch(a[i], b[i], eps))
            return false;
    }
    return true;
}

void transformPoints(const float* m, const float3* src, float3* dst, int count) {
    // The last argument of transformRecord is true for points here and false in
    // transformDirections.
    for (std::size_t i = 0; i < countOf(count); ++i)
        transformRecord(m, &src[i].x, &dst[i].x, true);
}

void transformDirections(const float* m, const float3* src, float3* dst, int count) {
    for (std::size_t i = 0; i < countOf(count); ++i)
        transformRecord(m, &src[i].x, &dst[i].x, false);
}

template <class E, int N>
void bounds(const E* src, int count, E* outMin, E* outMax) {
    // A non-positive count returns without writing, so the caller's min and max keep their prior
    // values.
    if (count <= 0)
        return;
    E lo[N], hi[N];
    // The first record seeds both bounds, so no sentinel values are needed. The loop then folds
    // that record in again, which changes nothing.
    for (int c = 0; c < N; ++c)
        lo[c] = hi[c] = src[c];
    for (std::size_t i = 0; i < countOf(count); ++i) {
        for (int c = 0; c < N; ++c) {
            // Records are read as a flat array of N components each. For example, N = 3 with
            // records {1, 5, 2} and {3, 0, 4} gives min {1, 0, 2} and max {3, 5, 4}.
            lo[c] = foldMin(lo[c], src[i * N + c]);
            hi[c] = foldMax(hi[c], src[i * N + c]);
        }
    }
    // The outputs are written only after every record has been read.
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
    // u = 1 − t is computed once for the whole array instead of once per element.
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
        // a's w is read before the record is written, so it survives even when out is a. The
        // output keeps a's w, not an interpolated value.
        const float w = a[i].w;
        lerpNormalRecord(&a[i].x, &b[i].x, &out[i].x, t, u);
        out[i].w = w;
    }
}

// Sums of the vertex kernels, one array per component, zeroed.
struct Sums {
    // The sums are laid out as whole arrays one after another: array k of a component starts at k
    // × vertices.
    std::vector<float> values;
    std::size_t vertices;
    Sums(std::size_t vertexCount, std::size_t arrays)
        : values(vertexCount * arrays, 0.0f), vertices(vertexCount) {}
    // Returns the start of array k, so sums[k][v] is component k of vertex v.
    float* operator[](std::size_t array) { return values.data() + array * vertices; }
};

void computeVertexNormals(float3* normals, const float3* points, const std::int32_t* indices,
                          int triangleCount, int vertexCount) {
    // Three arrays hold the x, y and z sums of the face vectors.
    Sums sums(countOf(vertexCount), 3);
    for (std::size_t t = 0; t < countOf(triangleCount); ++t) {
        const std::int32_t* tri = indices + 3 * t;
        float face[3];
        // The triangle's face vector is added to each of its three corners. A vertex that appears
        // twice in one triangle receives it twice. Indices must already lie in [0, vertexCount).
        faceVector(&points[tri[0]].x, &points[tri[1]].x, &points[tri[2]].x, face);
        for (int corner = 0; corner < 3; ++corner) {
            for (std::size_t k = 0; k < 3; ++k)
                sums[k][static_cast<std::size_t>(tri[corner])] += face[k];
        }
    }
    for (std::size_t v = 0; v < countOf(vertexCount); ++v) {
        float x = sums[0][v], y = sums[1][v], z = sums[2][v];
        // Normalizing happens only after every triangle has been summed, so each face adds in
        // proportion to its vector.
        normalizeRecord(x, y, z);
        normals[v] = {x, y, z};
    }
}

void computeVertexTangents(float4* tangents, const float3* points, const float2* uvs,
                           const float3* normals, const std::int32_t* indices, int triangleCount,
                           int vertexCount) {
    // Six arrays: three for the tangent sums and three for the bitangent sums.
    Sums sums(countOf(vertexCount), 6);
    for (std::size_t t = 0; t < countOf(triangleCount); ++t) {
        const std::int32_t* tri = indices + 3 * t;
        float frame[6], angles[3];
        triangleTangentFrame(&points[tri[0]].x, &points[tri[1]].x, &points[tri[2]].x,
                             &uvs[tri[0]].x, &uvs[tri[1]].x, &uvs[tri[2]].x, frame, frame + 3,
                             angles);
        for (int corner = 0; corner < 3; ++corner) {
            for (std::size_t k = 0; k < 6; ++k)
                sums[k][static_cast<std::size_t>(tri[corner])] += frame[k] * angles[corner];
        }
    }
    for (std::size_t v = 0; v < countOf(vertexCount); ++v) {
        const float sumT[3] = {sums[0][v], sums[1][v], sums[2][v]};
        const float sumB[3] = {sums[3][v], sums[4][v], sums[5][v]};
        // The per-vertex tangent combines the vertex normal with both summed directions.
        vertexTangent(&normals[v].x, sumT, sumB, &tangents[v].x);
    }
}

template <class D, class S, class Convert>
void convert(D* dst, const S* src, int count, Convert f) {
    // The formula's result is narrowed to the destination type by static_cast.
    for (std::size_t i = 0; i < countOf(count); ++i)
        dst[i] = static_cast<D>(f(src[i]));
}

void floatToHalf(std::uint16_t* dst, const float* src, int count) {
    convert(dst, src, count, halfOf);
}
void halfToFloat(float* dst, const std::uint16_t* src, int count) {
    convert(dst, src, count, floatOfHalf);
}
void floatToSnorm8(std::int8_t* dst, const float* src, int count) {
    // The encoding takes a lower bound of -1 with scale 127. The unsigned forms below use 0 with
    // 255 or 65535.
    convert(dst, src, count, [](float v) { return encodeUnit(v, -1.0f, 127.0f); });
}
void snorm8ToFloat(float* dst, const std::int8_t* src, int count) {
    convert(dst, src, count, [](std::int8_t v) { return static_cast<float>(v) * kSnorm8Factor; });
}
void floatToUnorm8(std::uint8_t* dst, const float* src, int count) {
    convert(dst, src, count, [](float v) { return encodeUnit(v, 0.0f, 255.0f); });
}
void unorm8ToFloat(float* dst, const std::uint8_t* src, int count) {
    convert(dst, src, count, [](std::uint8_t v) { return static_cast<float>(v) * kUnorm8Factor; });
}
void floatToUnorm8Biased(std::uint8_t* dst, const float* src, int count) {
    convert(dst, src, count, encodeBiased);
}
void unorm8BiasedToFloat(float* dst, const std::uint8_t* src, int count) {
    convert(dst, src, count, decodeBiased);
}
void floatToSnorm16(std::int16_t* dst, const float* src, int count) {
    convert(dst, src, count, [](float v) { return encodeUnit(v, -1.0f, 32767.0f); });
}
void snorm16ToFloat(float* dst, const std::int16_t* src, int count) {
    convert(dst, src, count, [](std::int16_t v) { return static_cast<float>(v) * kSnorm16Factor; });
}
void floatToUnorm16(std::uint16_t* dst, const float* src, int count) {
    convert(dst, src, count, [](float v) { return encodeUnit(v, 0.0f, 65535.0f); });
}
void unorm16ToFloat(float* dst, const std::uint16_t* src, int count) {
    convert(dst, src, count,
            [](std::uint16_t v) { return static_cast<float>(v) * kUnorm16Factor; });
}
void floatToSnorm24(std::uint8_t* dst, const float* src, int count) {
    // Each value goes through the 32-bit signed encoding and is then stored in 3 bytes at dst + 3
    // × i. The decode below reverses those two steps.
    for (std::size_t i = 0; i < countOf(count); ++i)
        storeSnorm24Value(dst + 3 * i, encodeSnorm32(src[i]));
}
void snorm24ToFloat(float* dst, const std::uint8_t* src, int count) {
    for (std::size_t i = 0; i < countOf(count); ++i)
        dst[i] = decodeSnorm32(snorm24Value(src + 3 * i));
}
void floatToSnorm32(std::int32_t* dst, const float* src, int count) {
    convert(dst, src, count, encodeSnorm32);
}
void snorm32ToFloat(float* dst, const std::int32_t* src, int count) {
    convert(dst, src, count, decodeSnorm32);
}

}  // namespace

const KernelSet& kernelSet() {
    // The table is built on first use and initialized once even under concurrent calls. Each
    // kernel is bound to its field by name.
    static const KernelSet set = {
        .name = "scalar",
        .sumWords32 = sumWords32,
        .allNearEqual = allNearEqual,
        .transformPoints = transformPoints,
        .transformDirections = transformDirections,
        .boundsFloat3 = boundsFloat3,
        .flipXFloat3 = flipXFloat3,
        .flipXFloat4 = flipXFloat4,
        .scaleFloats = scaleFloats,
        .normalizeFloat3 = normalizeFloat3,
        .lerpFloats = lerpFloats,
        .lerpNormals3 = lerpNormals3,
        .lerpTangents4 = lerpTangents4,
        .boundsInt32 = boundsInt32,
        .boundsFloat = boundsFloat,
        .boundsFloat2 = boundsFloat2,
        .boundsFloat4 = boundsFloat4,
        .computeVertexNormals = computeVertexNormals,
        .computeVertexTangents = computeVertexTangents,
        .floatToHalf = floatToHalf,
        .halfToFloat = halfToFloat,
        .floatToSnorm8 = floatToSnorm8,
        .snorm8ToFloat = snorm8ToFloat,
        .floatToUnorm8 = floatToUnorm8,
        .unorm8ToFloat = unorm8ToFloat,
        .floatToUnorm8Biased = floatToUnorm8Biased,
        .unorm8BiasedToFloat = unorm8BiasedToFloat,
        .floatToSnorm16 = floatToSnorm16,
        .snorm16ToFloat = snorm16ToFloat,
        .floatToUnorm16 = floatToUnorm16,
        .unorm16ToFloat = unorm16ToFloat,
        .floatToSnorm24 = floatToSnorm24,
        .snorm24ToFloat = snorm24ToFloat,
        .floatToSnorm32 = floatToSnorm32,
        .snorm32ToFloat = snorm32ToFloat,
    };
    return set;
}

float cornerAngle(float cosine) {
    // Exposes the shared arc-cosine formula for a single cosine.
    return arcCosine(cosine);
}

}  // namespace mu::reference
