// The SIMD kernels over whole arrays, one dispatch entry each: the first call probes the
// processor, every call runs the SSE4, AVX or AVX-512 build it supports. Counts are signed 32-bit
// counts of the kernel's own elements; a count of 0 reads and writes nothing. Scene code calls
// the mu wrappers (ArrayOps.h), which also accept larger arrays.
#pragma once

#include <cstdint>

#include "mu/Vector.h"

namespace mu {

// Exact 64-bit sum of count 32-bit words.
std::uint64_t SumWords32(const std::uint32_t* words, int count);

// False as soon as eps <= |a[i] - b[i]| (never for a NaN difference or eps); true otherwise.
bool AllNearEqual(const float* a, const float* b, int count, float eps);

// dst[i] = upper 3x4 of the column-major m times (src[i], 1); dst may be src.
void TransformPoints(const float* m, const float3* src, float3* dst, int count);

// dst[i] = upper 3x3 of m times src[i], not renormalised; dst may be src.
void TransformDirections(const float* m, const float3* src, float3* dst, int count);

// Component-wise minimum and maximum; with count 0 min and max keep the caller's values.
void BoundsFloat3(const float3* points, int count, float3* min, float3* max);

// x = -x in every record; y, z and w keep their bits.
void FlipXFloat3(float3* v, int count);
void FlipXFloat4(float4* v, int count);

// v[i] *= s.
void ScaleFloats(float* v, float s, int count);

// Each record times the Newton-refined reciprocal of its length; zero length gives NaN.
void NormalizeFloat3(float3* v, int count);

// out[i] = b[i] * t + a[i] * (1 - t); out may be a or b.
void LerpFloats(float* out, const float* a, const float* b, int count, float t);

// Interpolated and normalised records; opposite normals at t = 0.5 give NaN.
void LerpNormals3(float3* out, const float3* a, const float3* b, int count, float t);

// As LerpNormals3 on x, y, z; w is copied bit for bit from a.
void LerpTangents4(float4* out, const float4* a, const float4* b, int count, float t);

// Smallest and largest value (per component); with count 0 nothing is written.
void BoundsInt32(const std::int32_t* src, int count, std::int32_t* min, std::int32_t* max);
void BoundsFloat(const float* src, int count, float* min, float* max);
void BoundsFloat2(const float2* src, int count, float2* min, float2* max);
void BoundsFloat4(const float4* src, int count, float4* min, float4* max);

}  // namespace mu
