// Plain and smooth-angle polygon normals on hand-worked meshes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "MeshTestSupport.h"
#include "mu/PolygonNormals.h"

namespace {

using mu::float3;

void expectNear(const float3& got, const float3& want, const char* what, std::size_t i) {
    EXPECT_NEAR(got.x, want.x, 1e-6f) << what << " " << i;
    EXPECT_NEAR(got.y, want.y, 1e-6f) << what << " " << i;
    EXPECT_NEAR(got.z, want.z, 1e-6f) << what << " " << i;
}

// A cube of side 2 around the origin; point x + 2y + 4z sits at (2x - 1, 2y - 1, 2z - 1), and
// every quad runs counter-clockwise seen from outside.
struct Cube {
    std::vector<float3> points;
    std::vector<int> counts = {4, 4, 4, 4, 4, 4};
    std::vector<int> indices = {0, 2, 3, 1, 4, 5, 7, 6, 0, 1, 5, 4,
                                2, 6, 7, 3, 0, 4, 6, 2, 1, 3, 7, 5};
    std::vector<float3> faceNormals = {{0, 0, -1}, {0, 0, 1},  {0, -1, 0},
                                       {0, 1, 0},  {-1, 0, 0}, {1, 0, 0}};
    Cube() {
        for (int p = 0; p < 8; ++p)
            points.push_back({float(2 * (p & 1) - 1), float((p & 2) - 1), float((p & 4) / 2 - 1)});
    }
    // The direction from the centre to point p.
    float3 cornerDirection(int p) const {
        const float s = 1.0f / std::sqrt(3.0f);
        return {points[p].x * s, points[p].y * s, points[p].z * s};
    }
};

TEST(PolygonNormals, PlainNormalsComeFromEachFacesOwnFirstCorners) {
    // A line first: the quad's normal must come from the quad's corners, not from the line's.
    const std::vector<float3> points = {{0, 0, 0}, {0, 0, 5}, {0, 0, 1},
                                        {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    const std::vector<int> counts = {2, 4};
    const std::vector<int> indices = {0, 1, 2, 3, 4, 5};
    for (const bool flip : {false, true}) {
        SCOPED_TRACE(flip ? "flipped" : "as given");
        mu::CopyOnWriteArray<float3> normals;
        normals.push_back({7, 7, 7});  // old contents must not leak into the result
        EXPECT_TRUE(mu::generatePolygonNormals(normals, points, counts, indices, flip));
        ASSERT_EQ(normals.size(), points.size());
        const float z = flip ? -1.0f : 1.0f;
        for (std::size_t p = 2; p < 6; ++p)
            expectNear(normals[p], {0, 0, z}, "point", p);
        // The line's points take no face normal; normalising zero gives NaN.
        EXPECT_TRUE(std::isnan(normals[0].x) && std::isnan(normals[1].z));
    }
}

TEST(PolygonNormals, CubeAtAngle0And180AndPlain) {
    const Cube cube;
    mu::CopyOnWriteArray<float3> sharp, smooth, plain;
    mu::generatePolygonNormalsWithSmoothAngle(sharp, cube.points, cube.counts, cube.indices, 0.0f,
                                              false);
    mu::generatePolygonNormalsWithSmoothAngle(smooth, cube.points, cube.counts, cube.indices,
                                              180.0f, false);
    mu::generatePolygonNormals(plain, cube.points, cube.counts, cube.indices, false);
    ASSERT_EQ(sharp.size(), cube.indices.size());
    ASSERT_EQ(smooth.size(), cube.indices.size());
    ASSERT_EQ(plain.size(), cube.points.size());
    for (std::size_t corner = 0; corner < cube.indices.size(); ++corner) {
        const int p = cube.indices[corner];
        expectNear(sharp[corner], cube.faceNormals[corner / 4], "sharp corner", corner);
        expectNear(smooth[corner], cube.cornerDirection(p), "smooth corner", corner);
    }
    for (int p = 0; p < 8; ++p)
        expectNear(plain[static_cast<std::size_t>(p)], cube.cornerDirection(p), "plain point",
                   static_cast<std::size_t>(p));
}

TEST(PolygonNormals, SmoothAngleMergesFacesWithinTheAngle) {
    // Two triangles folded along the edge 0-1 by an angle whose cosine is `fold`; corner 0 of
    // the first triangle takes the second's normal exactly when they merge.
    struct Case {
        const char* name;
        float fold;  // cosine between the two face normals
        float angle;
        bool merged;
    };
    const Case cases[] = {
        {"within 0.001 of flat still merges at angle 0", 0.9995f, 0.0f, true},
        {"a fold of cosine 0.99 stays sharp at angle 0", 0.99f, 0.0f, false},
        {"the same fold merges at 10 degrees", 0.99f, 10.0f, true},
        {"a right angle stays sharp at 89 degrees", 0.0f, 89.0f, false},
        {"a right angle merges at 91 degrees", 0.0f, 91.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float s = std::sqrt(1.0f - c.fold * c.fold);
        // First triangle in the xy plane (normal +z); the second rotated about the x axis.
        const std::vector<float3> points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -c.fold, s}};
        const std::vector<int> counts = {3, 3};
        const std::vector<int> indices = {0, 1, 2, 1, 0, 3};
        mu::CopyOnWriteArray<float3> normals;
        mu::generatePolygonNormalsWithSmoothAngle(normals, points, counts, indices, c.angle, false);
        const float3 n0 = normals[0];
        const bool merged = std::fabs(n0.z - 1.0f) > 1e-7f;
        EXPECT_EQ(merged, c.merged) << "corner 0 normal " << n0.x << " " << n0.y << " " << n0.z;
        // Corner 2 belongs to the first face only and keeps its normal either way.
        expectNear(normals[2], {0, 0, 1}, "corner", 2);
    }
}

}  // namespace
