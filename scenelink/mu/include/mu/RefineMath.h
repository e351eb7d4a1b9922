// Small value helpers of mesh refinement: UV flips, reflections across a plane, the inverse of
// an affine transform, bone-weight normalisation and a four-component near-equality.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mu/Vector.h"

namespace mu {

// One bone influence of a point.
struct BoneWeight {
    float weight;
    std::int32_t index;
};

// u = 1 - u, respectively v = 1 - v.
void flipU(float2* uv, std::size_t count);
void flipV(float2* uv, std::size_t count);

// Reflections across the plane dot(p, normal) = distance, normal of unit length. Points:
// p - normal * 2 * (dot(p, normal) - distance); directions: v - normal * 2 * dot(v, normal);
// tangents reflect x, y and z and keep w. A null array is left alone.
void mirrorPoints(float3* p, std::size_t count, const float3& normal, float distance);
void mirrorDirections(float3* v, std::size_t count, const float3& normal);
void mirrorTangents(float4* t, std::size_t count, const float3& normal);

// Inverse of a transform whose fourth row is (0, 0, 0, 1). A 3x3 part whose inverse would
// overflow (a cofactor not below |det| x 2^126 when |det| < 1), such as a singular one, gives
// the identity.
Matrix4x4 invertAffine(const Matrix4x4& m);

// Scales the weights to sum 1; a zero sum leaves them as they are.
void normalizeWeights(BoneWeight* weights, int count);

// Whether every component of a and b differs by less than eps (false for a NaN difference).
bool nearEqual(const float4& a, const float4& b, float eps);

}  // namespace mu
