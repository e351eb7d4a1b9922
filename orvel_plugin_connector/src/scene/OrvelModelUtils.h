// Geometry helpers of the connector: whether an instance matrix can be sent as it is, baking a
// matrix into points and normals, and merging single-use meshes per material.
#pragma once

#include <vector>

#include "scene/SceneRegistry.h"

namespace orvel::connector {

struct OrvelModelUtils {
    // True when the three axes are pairwise orthogonal (each |dot| strictly below 1e-8); false
    // also when a product is not a number.
    static bool isOrthogonal(const Matrix4& m);

    // True when an axis is shorter than 0.001 or longer than 100 (a NaN length is in range).
    static bool hasExtremeScale(const Matrix4& m);

    // The points (whole x, y, z triples) moved to world space by the matrix.
    static std::vector<float> calcWorldVertex(const std::vector<float>& points, const Matrix4& m);

    // The normals (whole triples) transformed by the cofactor matrix of the 3x3 part and
    // normalised; a zero-length result stays (0, 0, 0). A mirroring matrix flips them.
    static std::vector<float> calcWorldNormal(const std::vector<float>& normals, const Matrix4& m);

    // Replaces every group of two or more instances that share a material and are each the only
    // user of their mesh by one world-space mesh named after the material with "_orvel_merged"
    // and one instance at the identity. A group whose merged arrays would fail the mesh checks
    // stays as it is. Meshes left without instances stay until removeUnusedMeshes.
    static void mergeByMaterial(SceneRegistry& registry);
};

}  // namespace orvel::connector
