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

// Area-weighted vertex normals of a triangle list (corners 3t, 3t+1, 3t+2 of indices): each face
// vector (P1 - P0) x (P2 - P0) is added to its three corners, the sums are normalised without a
// zero guard, so an unreferenced vertex or cancelling faces give NaN. All vertexCount normals are
// written. Every index must lie in [0, vertexCount); allocates one scratch block (std::bad_alloc).
void ComputeVertexNormals(float3* normals, const float3* points, const std::int32_t* indices,
                          int triangleCount, int vertexCount);

// Unit tangents (x, y, z) with handedness w = +1 or -1, from the UV gradient of each triangle
// weighted by |UV determinant| and by its corner angles, made orthogonal to the given normals
// (used as they are); degenerate frames take an axis-aligned fallback. A triangle with
// |det| <= 1e-8 gives no direction, a NaN corner angle weighs nothing. All vertexCount tangents
// are written. Every index must lie in [0, vertexCount); allocates one scratch block.
void ComputeVertexTangents(float4* tangents, const float3* points, const float2* uvs,
                           const float3* normals, const std::int32_t* indices, int triangleCount,
                           int vertexCount);

// Vertex format conversions: dst[i] from src[i] for i < count. dst and src must not overlap; no
// alignment is needed. Encoders clamp to the encoding's range first (NaN to its lower bound) and
// truncate toward zero.

// Nearest half; halfway cases away from zero in the SSE4 and AVX builds and to even in AVX-512.
// |f| >= 65520 gives infinity, NaN 0x7E00 with the sign (AVX-512: the processor's NaN); with
// flush-to-zero on, the SSE4 and AVX builds turn half denormals into signed zero.
void FloatToHalf(std::uint16_t* dst, const float* src, int count);
// Exact, denormals included; NaN payloads are kept (AVX-512: the processor's NaN).
void HalfToFloat(float* dst, const std::uint16_t* src, int count);
// trunc(clamp(f, -1, 1) * 127) and s * (1/127); -128 decodes to -1.007874.
void FloatToSnorm8(std::int8_t* dst, const float* src, int count);
void Snorm8ToFloat(float* dst, const std::int8_t* src, int count);
// trunc(clamp(f, 0, 1) * 255) and u * (1/255).
void FloatToUnorm8(std::uint8_t* dst, const float* src, int count);
void Unorm8ToFloat(float* dst, const std::uint8_t* src, int count);
// trunc((clamp(f, -1, 1) * 0.5 + 0.5) * 255) and 2 * u * (1/255) - 1.
void FloatToUnorm8Biased(std::uint8_t* dst, const float* src, int count);
void Unorm8BiasedToFloat(float* dst, const std::uint8_t* src, int count);
// trunc(clamp(f, -1, 1) * 32767) and s * (1/32767).
void FloatToSnorm16(std::int16_t* dst, const float* src, int count);
void Snorm16ToFloat(float* dst, const std::int16_t* src, int count);
// trunc(clamp(f, 0, 1) * 65535) and u * (1/65535).
void FloatToUnorm16(std::uint16_t* dst, const float* src, int count);
void Unorm16ToFloat(float* dst, const std::uint16_t* src, int count);
// Bytes 1 to 3 (little-endian) of the snorm32 value, 3 bytes per element, and back with the low
// byte zero.
void FloatToSnorm24(std::uint8_t* dst, const float* src, int count);
void Snorm24ToFloat(float* dst, const std::uint8_t* src, int count);
// trunc(double(clamp(f, -1, 1)) * 2147483647) and float(double(s) / 2147483647).
void FloatToSnorm32(std::int32_t* dst, const float* src, int count);
void Snorm32ToFloat(float* dst, const std::int32_t* src, int count);

}  // namespace mu
