// Dispatch entries: one cached-level read and a few comparisons pick the build of every call.
#include <cstdlib>

#include "mu/CpuLevel.h"
#include "mu/KernelBuilds.h"
#include "mu/Kernels.h"

namespace mu {
namespace simd {
namespace sse4 {
const KernelSet& kernelSet();
}
namespace avx {
const KernelSet& kernelSet();
}
namespace avx512 {
const KernelSet& kernelSet();
}
}  // namespace simd

namespace {

// SSE4, and any value outside the three named builds, maps to the SSE4 table.
const KernelSet& setOf(KernelBuild build) {
    switch (build) {
        case KernelBuild::AVX512:
            return simd::avx512::kernelSet();
        case KernelBuild::AVX:
            return simd::avx::kernelSet();
        case KernelBuild::SSE4:
            break;
    }
    return simd::sse4::kernelSet();
}

const KernelSet& active() {
    // Each call makes sure a level is cached and then maps it again. A testing reset therefore
    // takes effect on the next kernel call.
    ensureCpuLevel();
    return setOf(buildForLevel(cachedCpuLevel()));
}

}  // namespace

// The thresholds compare the enum's integer values. Levels of 5 and up use the AVX512 build,
// levels 2 to 4 use the AVX build, and level 1 uses SSE4. Any lower level aborts, because no build
// serves it.
KernelBuild buildForLevel(CpuLevel level) {
    const int l = static_cast<int>(level);
    if (l >= 5)
        return KernelBuild::AVX512;
    if (l >= 2)
        return KernelBuild::AVX;
    if (l == 1)
        return KernelBuild::SSE4;
    std::abort();
}

const KernelSet* supportedKernelSet(KernelBuild build) {
    ensureCpuLevel();
    const int l = static_cast<int>(cachedCpuLevel());
    // These thresholds must stay in step with buildForLevel. A build is offered only when the
    // cached level would also reach it through that mapping.
    const int needed = build == KernelBuild::AVX512 ? 5 : build == KernelBuild::AVX ? 2 : 1;
    // A null result means the processor cannot run that build. A build the processor can run is
    // returned even when it is not the one dispatch would pick.
    return l >= needed ? &setOf(build) : nullptr;
}

// Bytes per stored value: Snorm24 packs 3 bytes per value. The 8-bit encodings, and any value
// outside the listed ones, fall through to 1.
int storedBytes(Encoding e) {
    switch (e) {
        case Encoding::Half:
        case Encoding::Snorm16:
        case Encoding::Unorm16:
            return 2;
        case Encoding::Snorm24:
            return 3;
        case Encoding::Snorm32:
            return 4;
        case Encoding::Snorm8:
        case Encoding::Unorm8:
        case Encoding::Unorm8Biased:
            break;
    }
    return 1;
}

bool storedSigned(Encoding e) {
    return e == Encoding::Snorm8 || e == Encoding::Snorm16 || e == Encoding::Snorm24 ||
           e == Encoding::Snorm32;
}

// Each entry holds a name, its encoding, a flag that is true for float-to-encoded and false for
// the reverse, and a call that casts the untyped pointers to the types the kernel takes. count is
// in values, not bytes. The static array is built once and outlives the returned span.
std::span<const Conversion> conversions() {
    static const Conversion list[] = {
        {"FloatToHalf", Encoding::Half, true,
         [](const KernelSet& k, void* d, const void* s, int count) {
             k.floatToHalf(static_cast<std::uint16_t*>(d), static_cast<const float*>(s), count);
         }},
        {"HalfToFloat", Encoding::Half, false,
         [](const KernelSet& k, void* d, const void* s, int count) {
             k.halfToFloat(static_cast<float*>(d), static_cast<const std::uint16_t*>(s), count);
         }},
        {"FloatToSnorm8", Encoding::Snorm8, true,
         [](const KernelSet& k, void* d, const void* s, int count) {
             k.floatToSnorm8(static_cast<std::int8_t*>(d), static_cast<const float*>(s), count);
         }},
        {"Snorm8ToFloat", Encoding::Snorm8, false,
         [](const KernelSet& k, void* d, const void* s, int count) {
             k.snorm8ToFloat(static_cast<float*>(d), static_cast<const std::int8_t*>(s), count);
         }},
        {"FloatToUnorm8", Encoding::Unorm8, true,
         [](const KernelSet& k, void* d, const void* s, int count) {
             k.floatToUnorm8(static_cast<std::uint8_t*>(d), static_cast<const float*>(s), count);
         }},
        {"Unorm8ToFloat", Encoding::Unorm8, false,
         [](const KernelSet& k, void* d, const void* s, int count) {
             k.unorm8ToFloat(static_cast<float*>(d), static_cast<const std::uint8_t*>(s), count);
         }},
        {"FloatToUnorm8Biased", Encoding::Unorm8Biased, true,
         [](const KernelSet& k, void* d, const void* s, int count) {
             k.floatToUnorm8Biased(static_cast<std::uint8_t*>(d), static_cast<const float*>(s),
                                   count);
         }},
        {"Unorm8BiasedToFloat", Encoding::Unorm8Biased, false,
         [](const KernelSet& k, void* d, const void* s, int count) {
             k.unorm8BiasedToFloat(static_cast<float*>(d), static_cast<const std::uint8_t*>(s),
                                   count);
         }},
        {"FloatToSnorm16", Encoding::Snorm16, true,
         [](const KernelSet& k, void* d, const void* s, int count) {
             k.floatToSnorm16(static_cast<std::int16_t*>(d), static_cast<const float*>(s), count);
         }},
        {"Snorm16ToFloat", Encoding::Snorm16, false,
         [](const KernelSet& k, void* d, const void* s, int count) {
             k.snorm16ToFloat(static_cast<float*>(d), static_cast<const std::int16_t*>(s), count);
         }},
        {"FloatToUnorm16", Encoding::Unorm16, true,
         [](const KernelSet& k, void* d, const void* s, int count) {
             k.floatToUnorm16(static_cast<std::uint16_t*>(d), static_cast<const float*>(s), count);
         }},
        {"Unorm16ToFloat", Encoding::Unorm16, false,
         [](const KernelSet& k, void* d, const void* s, int count) {
             k.unorm16ToFloat(static_cast<float*>(d), static_cast<const std::uint16_t*>(s), count);
         }},
        {"FloatToSnorm24", Encoding::Snorm24, true,
         [](const KernelSet& k, void* d, const void* s, int count) {
             // Snorm24 values are written as raw bytes, so dst must hold 3 × count bytes.
             k.floatToSnorm24(static_cast<std::uint8_t*>(d), static_cast<const float*>(s), count);
         }},
        {"Snorm24ToFloat", Encoding::Snorm24, false,
         [](const KernelSet& k, void* d, const void* s, int count) {
             // The decode reads 3 × count bytes from s.
             k.snorm24ToFloat(static_cast<float*>(d), static_cast<const std::uint8_t*>(s), count);
         }},
        {"FloatToSnorm32", Encoding::Snorm32, true,
         [](const KernelSet& k, void* d, const void* s, int count) {
             k.floatToSnorm32(static_cast<std::int32_t*>(d), static_cast<const float*>(s), count);
         }},
        {"Snorm32ToFloat", Encoding::Snorm32, false,
         [](const KernelSet& k, void* d, const void* s, int count) {
             k.snorm32ToFloat(static_cast<float*>(d), static_cast<const std::int32_t*>(s), count);
         }},
    };
    // The span views the static array, so it stays valid for the whole run.
    return list;
}

std::uint64_t SumWords32(const std::uint32_t* words, int count) {
    // Every public entry goes through active(), so one relaxed load plus a few comparisons pick
    // the build on each call.
    return active().sumWords32(words, count);
}
bool AllNearEqual(const float* a, const float* b, int count, float eps) {
    return active().allNearEqual(a, b, count, eps);
}
void TransformPoints(const float* m, const float3* src, float3* dst, int count) {
    active().transformPoints(m, src, dst, count);
}
void TransformDirections(const float* m, const float3* src, float3* dst, int count) {
    active().transformDirections(m, src, dst, count);
}
void BoundsFloat3(const float3* points, int count, float3* min, float3* max) {
    // What min and max hold when count ≤ 0 depends on the build; the scalar build leaves them
    // unwritten.
    active().boundsFloat3(points, count, min, max);
}
void FlipXFloat3(float3* v, int count) {
    active().flipXFloat3(v, count);
}
void FlipXFloat4(float4* v, int count) {
    active().flipXFloat4(v, count);
}
void ScaleFloats(float* v, float s, int count) {
    active().scaleFloats(v, s, count);
}
void NormalizeFloat3(float3* v, int count) {
    active().normalizeFloat3(v, count);
}
void LerpFloats(float* out, const float* a, const float* b, int count, float t) {
    active().lerpFloats(out, a, b, count, t);
}
void LerpNormals3(float3* out, const float3* a, const float3* b, int count, float t) {
    active().lerpNormals3(out, a, b, count, t);
}
void LerpTangents4(float4* out, const float4* a, const float4* b, int count, float t) {
    active().lerpTangents4(out, a, b, count, t);
}
void BoundsInt32(const std::int32_t* src, int count, std::int32_t* min, std::int32_t* max) {
    active().boundsInt32(src, count, min, max);
}
void BoundsFloat(const float* src, int count, float* min, float* max) {
    active().boundsFloat(src, count, min, max);
}
void BoundsFloat2(const float2* src, int count, float2* min, float2* max) {
    active().boundsFloat2(src, count, min, max);
}
void BoundsFloat4(const float4* src, int count, float4* min, float4* max) {
    active().boundsFloat4(src, count, min, max);
}

void ComputeVertexNormals(float3* normals, const float3* points, const std::int32_t* indices,
                          int triangleCount, int vertexCount) {
    // Indices are not checked here; callers such as generateTriangleNormals validate them first.
    active().computeVertexNormals(normals, points, indices, triangleCount, vertexCount);
}
void ComputeVertexTangents(float4* tangents, const float3* points, const float2* uvs,
                           const float3* normals, const std::int32_t* indices, int triangleCount,
                           int vertexCount) {
    active().computeVertexTangents(tangents, points, uvs, normals, indices, triangleCount,
                                   vertexCount);
}
void FloatToHalf(std::uint16_t* dst, const float* src, int count) {
    active().floatToHalf(dst, src, count);
}
void HalfToFloat(float* dst, const std::uint16_t* src, int count) {
    active().halfToFloat(dst, src, count);
}
void FloatToSnorm8(std::int8_t* dst, const float* src, int count) {
    active().floatToSnorm8(dst, src, count);
}
void Snorm8ToFloat(float* dst, const std::int8_t* src, int count) {
    active().snorm8ToFloat(dst, src, count);
}
void FloatToUnorm8(std::uint8_t* dst, const float* src, int count) {
    active().floatToUnorm8(dst, src, count);
}
void Unorm8ToFloat(float* dst, const std::uint8_t* src, int count) {
    active().unorm8ToFloat(dst, src, count);
}
void FloatToUnorm8Biased(std::uint8_t* dst, const float* src, int count) {
    active().floatToUnorm8Biased(dst, src, count);
}
void Unorm8BiasedToFloat(float* dst, const std::uint8_t* src, int count) {
    active().unorm8BiasedToFloat(dst, src, count);
}
void FloatToSnorm16(std::int16_t* dst, const float* src, int count) {
    active().floatToSnorm16(dst, src, count);
}
void Snorm16ToFloat(float* dst, const std::int16_t* src, int count) {
    active().snorm16ToFloat(dst, src, count);
}
void FloatToUnorm16(std::uint16_t* dst, const float* src, int count) {
    active().floatToUnorm16(dst, src, count);
}
void Unorm16ToFloat(float* dst, const std::uint16_t* src, int count) {
    active().unorm16ToFloat(dst, src, count);
}
void FloatToSnorm24(std::uint8_t* dst, const float* src, int count) {
    active().floatToSnorm24(dst, src, count);
}
void Snorm24ToFloat(float* dst, const std::uint8_t* src, int count) {
    active().snorm24ToFloat(dst, src, count);
}
void FloatToSnorm32(std::int32_t* dst, const float* src, int count) {
    active().floatToSnorm32(dst, src, count);
}
void Snorm32ToFloat(float* dst, const std::int32_t* src, int count) {
    active().snorm32ToFloat(dst, src, count);
}

}  // namespace mu
