// The three instruction-set builds of the kernels as tables of entry points, so that tests and
// benchmarks can run any build the processor supports directly, beside the dispatch entries.
#pragma once

#include <cstdint>
#include <span>

#include "mu/CpuLevel.h"
#include "mu/Vector.h"

namespace mu {

enum class KernelBuild { SSE4, AVX, AVX512 };

// One build's members of every kernel, with the dispatch entries' parameter lists.
struct KernelSet {
    const char* name;
    std::uint64_t (*sumWords32)(const std::uint32_t*, int);
    bool (*allNearEqual)(const float*, const float*, int, float);
    void (*transformPoints)(const float*, const float3*, float3*, int);
    void (*transformDirections)(const float*, const float3*, float3*, int);
    void (*boundsFloat3)(const float3*, int, float3*, float3*);
    void (*flipXFloat3)(float3*, int);
    void (*flipXFloat4)(float4*, int);
    void (*scaleFloats)(float*, float, int);
    void (*normalizeFloat3)(float3*, int);
    void (*lerpFloats)(float*, const float*, const float*, int, float);
    void (*lerpNormals3)(float3*, const float3*, const float3*, int, float);
    void (*lerpTangents4)(float4*, const float4*, const float4*, int, float);
    void (*boundsInt32)(const std::int32_t*, int, std::int32_t*, std::int32_t*);
    void (*boundsFloat)(const float*, int, float*, float*);
    void (*boundsFloat2)(const float2*, int, float2*, float2*);
    void (*boundsFloat4)(const float4*, int, float4*, float4*);
    void (*computeVertexNormals)(float3*, const float3*, const std::int32_t*, int, int);
    void (*computeVertexTangents)(float4*, const float3*, const float2*, const float3*,
                                  const std::int32_t*, int, int);
    void (*floatToHalf)(std::uint16_t*, const float*, int);
    void (*halfToFloat)(float*, const std::uint16_t*, int);
    void (*floatToSnorm8)(std::int8_t*, const float*, int);
    void (*snorm8ToFloat)(float*, const std::int8_t*, int);
    void (*floatToUnorm8)(std::uint8_t*, const float*, int);
    void (*unorm8ToFloat)(float*, const std::uint8_t*, int);
    void (*floatToUnorm8Biased)(std::uint8_t*, const float*, int);
    void (*unorm8BiasedToFloat)(float*, const std::uint8_t*, int);
    void (*floatToSnorm16)(std::int16_t*, const float*, int);
    void (*snorm16ToFloat)(float*, const std::int16_t*, int);
    void (*floatToUnorm16)(std::uint16_t*, const float*, int);
    void (*unorm16ToFloat)(float*, const std::uint16_t*, int);
    void (*floatToSnorm24)(std::uint8_t*, const float*, int);
    void (*snorm24ToFloat)(float*, const std::uint8_t*, int);
    void (*floatToSnorm32)(std::int32_t*, const float*, int);
    void (*snorm32ToFloat)(float*, const std::int32_t*, int);
};

// The stored side of a vertex format conversion.
enum class Encoding { Half, Snorm8, Unorm8, Unorm8Biased, Snorm16, Unorm16, Snorm24, Snorm32 };

// Bytes per stored element, and whether the stored value is signed (a half counts as its
// unsigned bit pattern).
int storedBytes(Encoding e);
bool storedSigned(Encoding e);

// One format conversion of a kernel table, with its arrays untyped so that tests and benchmarks
// can run all sixteen alike: encodes from floats to the encoding, or decodes back.
struct Conversion {
    const char* name;
    Encoding encoding;
    bool encodes;
    void (*run)(const KernelSet& set, void* dst, const void* src, int count);
};

// The sixteen conversions, encoder then decoder per encoding.
std::span<const Conversion> conversions();

// The build the dispatch entries run on a processor of this level; aborts the process for
// levels without SSE4.1.
KernelBuild buildForLevel(CpuLevel level);

// The build's kernels when the running processor supports them, else null.
const KernelSet* supportedKernelSet(KernelBuild build);

}  // namespace mu
