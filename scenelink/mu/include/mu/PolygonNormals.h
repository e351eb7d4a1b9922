// Normals of a polygon mesh given as face sizes and corner indices. Faces are walked as
// checkTopology describes; a skipped face contributes nothing. Normalisation has no zero guard:
// a point or corner that receives no face normal comes out NaN.
#pragma once

#include <span>

#include "mu/CopyOnWriteArray.h"
#include "mu/Vector.h"

namespace mu {

// One normal per point: the sum over the faces of 3 or more corners that use the point of
// (p1 - p0) x (p2 - p0) from the face's corners 0, 1, 2 (0, 2, 1 with flip), normalised.
// Returns true.
bool generatePolygonNormals(CopyOnWriteArray<float3>& normals, std::span<const float3> points,
                            std::span<const int> counts, std::span<const int> indices, bool flip);

// One normal per corner: for a corner of face f at point p, the sum of the unit normals of the
// faces around p (f included) whose dot product with f's exceeds cos(angle) - 0.001, normalised.
// Corners of faces with fewer than 3 corners get no face normal.
void generatePolygonNormalsWithSmoothAngle(CopyOnWriteArray<float3>& normals,
                                           std::span<const float3> points,
                                           std::span<const int> counts,
                                           std::span<const int> indices, float angle, bool flip);

}  // namespace mu
