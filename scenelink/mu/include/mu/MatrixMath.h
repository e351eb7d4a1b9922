// Decomposition and composition of transforms: determinant sign, rotation extraction, rotation
// interpolation and matrix product, each with a fixed order of operations.
#pragma once

#include "mu/Vector.h"

namespace mu {

// +1 when the upper 3x3 has a determinant >= 0, else -1 (also for a NaN determinant).
float determinantSign(const Matrix4x4& m);

// The rotation of a transform with the scale divided out of its columns; a negative determinant
// takes the rotation of the negated columns. A zero-length column gives NaN.
Quaternion extractRotation(const Matrix4x4& m);

// Spherical interpolation along the shorter arc; t is not clamped.
Quaternion slerp(const Quaternion& a, const Quaternion& b, float t);

// The product b * a in column-major terms: a point is transformed by a first, then by b.
Matrix4x4 matrixMultiply(const Matrix4x4& a, const Matrix4x4& b);

}  // namespace mu
