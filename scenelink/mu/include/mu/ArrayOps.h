// The scene model's entry to the kernels: whole arrays of mu records with size_t counts. Arrays
// of any length are accepted: counts beyond the kernels' 32-bit range are processed in chunks
// whose results are combined exactly as one call would combine them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mu/Vector.h"

namespace mu {

// Sum of the whole 32-bit words of size bytes; a trailing 1 to 3 bytes are not summed.
std::uint64_t dataChecksum(const void* data, std::size_t size);

// False when some component differs by eps or more (NaN differences never count).
bool nearEqualArray(const float2* a, const float2* b, std::size_t count, float eps);
bool nearEqualArray(const float3* a, const float3* b, std::size_t count, float eps);
bool nearEqualArray(const float4* a, const float4* b, std::size_t count, float eps);

void transformPointArray(const Matrix4x4& m, const float3* src, float3* dst, std::size_t count);
void transformDirectionArray(const Matrix4x4& m, const float3* src, float3* dst, std::size_t count);

// With count 0, min and max keep the caller's values.
void computeBounds(const float3* points, std::size_t count, float3& min, float3& max);

void negateX(float3* v, std::size_t count);
void negateX(float4* v, std::size_t count);

void scaleArray(float3* v, float s, std::size_t count);

void normalizeArray(float3* v, std::size_t count);

void lerpArray(float2* out, const float2* a, const float2* b, std::size_t count, float t);
void lerpArray(float3* out, const float3* a, const float3* b, std::size_t count, float t);
void lerpArray(float4* out, const float4* a, const float4* b, std::size_t count, float t);

void lerpNormals(float3* out, const float3* a, const float3* b, std::size_t count, float t);
void lerpTangents(float4* out, const float4* a, const float4* b, std::size_t count, float t);

// Area-weighted vertex normals of a triangle list (ComputeVertexNormals). Checks first: a
// negative count or an index outside [0, vertexCount) returns false with normals untouched.
bool generateTriangleNormals(float3* normals, const float3* points, const std::int32_t* indices,
                             int triangleCount, int vertexCount);

// Vertex tangents with handedness (ComputeVertexTangents), checked as generateTriangleNormals.
bool generateTriangleTangents(float4* tangents, const float3* points, const float2* uvs,
                              const float3* normals, const std::int32_t* indices, int triangleCount,
                              int vertexCount);

namespace testing {
// Records (or words) per kernel call; a multiple of 64 keeps every build's blocks where one
// call would have them. Returns the previous value.
std::size_t setKernelChunkForTesting(std::size_t records);
}  // namespace testing

}  // namespace mu
