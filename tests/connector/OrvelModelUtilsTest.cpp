// Matrix tests, world-space transforms and the per-material merge.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scene/OrvelModelUtils.h"

using namespace orvel::connector;

namespace {

// Builds a Matrix4 with the three axis rows in elements 0-2, 4-6 and 8-10, the translation in
// 12-14 and 0, 0, 0, 1 down the last column, so a point maps as p·M; for example, a translation of
// (5, 0, 0) takes (1, 2, 3) to (6, 2, 3).
Matrix4 axes(std::array<float, 3> x, std::array<float, 3> y, std::array<float, 3> z,
             std::array<float, 3> t = {0, 0, 0}) {
    return {x[0], x[1], x[2], 0, y[0], y[1], y[2], 0, z[0], z[1], z[2], 0, t[0], t[1], t[2], 1};
}

// A diagonal scale with no translation; negative factors mirror and a zero factor collapses an
// axis.
Matrix4 scaled(float sx, float sy, float sz) {
    return axes({sx, 0, 0}, {0, sy, 0}, {0, 0, sz});
}

}  // namespace

// The cases pin both bounds: axis lengths of exactly 100 and exactly 0.001 pass, and the nearest
// floats beyond them are extreme. A mirrored axis of length 1 is not extreme, so only the
// magnitude counts. An axis dot of 5e-9 still passes as orthogonal and 2e-8 does not, for the z-x
// pair and a negative sign too.
TEST(OrvelModelUtils, OrthogonalityAndScaleRangeBoundaries) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One matrix with both expected answers; what is streamed into each failure so that it names
    // the case.
    struct Case {
        const char* what;
        Matrix4 m;
        bool orthogonal;
        bool extreme;
    };
    const Case cases[] = {
        {"identity", IdentityMatrix, true, false},
        {"uniform 200", scaled(200, 200, 200), true, true},
        {"shear", axes({1, 0, 0}, {0.5f, 1, 0}, {0, 0, 1}), false, false},
        {"axis exactly 100", scaled(100, 1, 1), true, false},
        {"axis just above 100", scaled(std::nextafter(100.0f, 200.0f), 1, 1), true, true},
        {"axis exactly 0.001", scaled(1, 0.001f, 1), true, false},
        {"axis just below 0.001", scaled(1, 1, std::nextafter(0.001f, 0.0f)), true, true},
        {"collapsed axis", scaled(1, 1, 0), true, true},
        {"mirror", scaled(-1, 1, 1), true, false},
        {"dot 5e-9", axes({1, 0, 0}, {5e-9f, 1, 0}, {0, 0, 1}), true, false},
        {"dot 2e-8", axes({1, 0, 0}, {2e-8f, 1, 0}, {0, 0, 1}), false, false},
        {"dot -2e-8 between z and x", axes({1, 0, 0}, {0, 1, 0}, {-2e-8f, 0, 1}), false, false},
        {"not a number", axes({1, 0, 0}, {0, 1, 0}, {nan, 0, 1}), false, false},
        {"translation ignored", axes({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1e9f, 0, 0}), true, false},
    };
    // Both predicates are checked on every case, so a NaN entry must fail orthogonality without
    // being reported as extreme.
    for (const auto& c : cases) {
        EXPECT_EQ(OrvelModelUtils::isOrthogonal(c.m), c.orthogonal) << c.what;
        EXPECT_EQ(OrvelModelUtils::hasExtremeScale(c.m), c.extreme) << c.what;
    }
}

TEST(OrvelModelUtils, WorldVertexMatchesIndependentTransform) {
    EXPECT_EQ(OrvelModelUtils::calcWorldVertex({1, 2, 3},
                                               axes({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 0, 0})),
              (std::vector<float>{6, 2, 3}));
    // An empty array yields an empty result, not an error.
    EXPECT_TRUE(OrvelModelUtils::calcWorldVertex({}, IdentityMatrix).empty());

    // Rotation of 90 degrees about z, scale 2 and a translation: x goes to y, y to -x.
    const Matrix4 m = axes({0, 2, 0}, {-2, 0, 0}, {0, 0, 2}, {10, 20, 30});
    // Traced: (1, 2, 3) gives (0, 2, 0) + (-4, 0, 0) + (0, 0, 6) + (10, 20, 30) = (6, 22, 36);
    // (-1, 0, 0.5) gives (0, -2, 0) + (0, 0, 1) + (10, 20, 30) = (10, 18, 31).
    EXPECT_EQ(OrvelModelUtils::calcWorldVertex({1, 2, 3, -1, 0, 0.5f}, m),
              (std::vector<float>{6, 22, 36, 10, 18, 31}));

    // A general matrix against double-precision arithmetic.
    const Matrix4 g =
        axes({0.3f, -1.2f, 0.7f}, {2.5f, 0.1f, -0.4f}, {-0.9f, 1.7f, 3.1f}, {-4.25f, 8.5f, 0.125f});
    const std::vector<float> points = {1.5f, -2.25f, 3.75f, -7, 0.5f, 11};
    const auto out = OrvelModelUtils::calcWorldVertex(points, g);
    for (std::size_t i = 0; i < points.size(); i += 3) {
        for (std::size_t j = 0; j < 3; ++j) {
            // The row-vector reference in double; the 1e-4 tolerance leaves room for float
            // rounding in the result.
            const double expected = double(points[i]) * g[j] + double(points[i + 1]) * g[4 + j] +
                                    double(points[i + 2]) * g[8 + j] + g[12 + j];
            EXPECT_NEAR(out[i + j], expected, 1e-4) << i << "," << j;
        }
    }
}

TEST(OrvelModelUtils, WorldVertexSumsInTheStatedOrder) {
    // ((y·1e8 + x·1) + z·-1e8) + 0 = 0 in float: 1e8 + 1 rounds back to 1e8. Grouping the axis
    // terms any other way gives 1.
    const Matrix4 m = axes({1, 0, 0}, {1e8f, 0, 0}, {-1e8f, 0, 0});
    // Exact comparison: the sum must be evaluated in that order, with no reassociation or fused
    // shortcuts.
    EXPECT_EQ(OrvelModelUtils::calcWorldVertex({1, 1, 1}, m)[0], 0.0f);
}

namespace {

// The normal transform computed another way: the inverse transpose of the 3x3 part in double,
// turned by the sign of the determinant, normalised.
std::array<double, 3> referenceNormal(const Matrix4& m, const float* n) {
    // a to k are the rows of the 3x3 part; the translation row plays no part in normals.
    const double a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9],
                 k = m[10];
    // Determinant by cofactor expansion along the first row; its sign says whether the transform
    // mirrors.
    const double det = a * (e * k - f * h) - b * (d * k - f * g) + c * (d * h - e * g);
    // Inverse of the row matrix M (point' = p·M); normals go as n' = n·(M^-1)^T.
    const double inv[3][3] = {
        {(e * k - f * h) / det, (c * h - b * k) / det, (b * f - c * e) / det},
        {(f * g - d * k) / det, (a * k - c * g) / det, (c * d - a * f) / det},
        {(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det}};
    std::array<double, 3> out{};
    for (int j = 0; j < 3; ++j) {
        // Flipping by the determinant's sign turns the normal round for mirrored matrices,
        // matching the reversed winding.
        out[j] = (det < 0 ? -1 : 1) * (n[0] * inv[j][0] + n[1] * inv[j][1] + n[2] * inv[j][2]);
    }
    // A zero normal would divide by zero here; the loop below feeds only nonzero normals, and the
    // zero case is checked on its own.
    const double length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
    for (auto& v : out)
        v /= length;
    return out;
}

}  // namespace

TEST(OrvelModelUtils, WorldNormalMatchesInverseTranspose) {
    // Four normals; the last has length sqrt(0.83), so the output must be normalised whatever the
    // input length.
    const std::vector<float> normals = {1, 0, 0, 0, 1, 0, 0.6f, 0, 0.8f, -0.3f, 0.5f, 0.7f};
    // Uniform and non-uniform scale, a mirror, rotation with scale and translation, a shear and a
    // general matrix.
    const Matrix4 matrices[] = {
        scaled(2, 2, 2),
        scaled(2, 1, 1),
        scaled(-1, 1, 1),
        axes({0, 2, 0}, {-2, 0, 0}, {0, 0, 2}, {10, 20, 30}),
        axes({1, 0, 0}, {0.5f, 1, 0}, {0, 0, 1}),
        axes({0.3f, -1.2f, 0.7f}, {2.5f, 0.1f, -0.4f}, {-0.9f, 1.7f, 3.1f}),
    };
    for (const auto& m : matrices) {
        const auto out = OrvelModelUtils::calcWorldNormal(normals, m);
        ASSERT_EQ(out.size(), normals.size());
        for (std::size_t i = 0; i < normals.size(); i += 3) {
            const auto expected = referenceNormal(m, &normals[i]);
            for (std::size_t j = 0; j < 3; ++j)
                EXPECT_NEAR(out[i + j], expected[j], 1e-6);
        }
    }
    // Scale (-1, 1, 1) mirrors: the normal along y turns round with the winding.
    EXPECT_EQ(OrvelModelUtils::calcWorldNormal({0, 1, 0}, scaled(-1, 1, 1)),
              (std::vector<float>{0, -1, 0}));
    // A zero normal comes back as zeros rather than the NaNs that normalising it would give.
    EXPECT_EQ(OrvelModelUtils::calcWorldNormal({0, 0, 0}, scaled(2, 2, 2)),
              (std::vector<float>{0, 0, 0}));
}

// Whole-array results must equal per-triple results bit for bit, so however the large input is
// split up, no element may round differently.
TEST(OrvelModelUtils, ParallelTransformEqualsOneTripleAtATime) {
    const Matrix4 m =
        axes({0.3f, -1.2f, 0.7f}, {2.5f, 0.1f, -0.4f}, {-0.9f, 1.7f, 3.1f}, {-4.25f, 8.5f, 0.125f});
    std::vector<float> values(3 * 20000);
    // 60000 values in [-50, 50], used both as points and as normals.
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = std::sin(float(i)) * 50;
    const auto points = OrvelModelUtils::calcWorldVertex(values, m);
    const auto normals = OrvelModelUtils::calcWorldNormal(values, m);
    for (std::size_t i = 0; i < values.size(); i += 3) {
        const std::vector<float> one(values.begin() + i, values.begin() + i + 3);
        const auto p = OrvelModelUtils::calcWorldVertex(one, m);
        const auto n = OrvelModelUtils::calcWorldNormal(one, m);
        ASSERT_TRUE(std::equal(p.begin(), p.end(), points.begin() + i)) << i;
        ASSERT_TRUE(std::equal(n.begin(), n.end(), normals.begin() + i)) << i;
    }
}

namespace {

// Each test starts with a registry holding the materials Wood and Iron.
struct MergeTest : ::testing::Test {
    MergeTest() {
        registry.addMaterialRecord(u"Wood", std::make_shared<Material>(u"Wood", u"<w/>"));
        registry.addMaterialRecord(u"Iron", std::make_shared<Material>(u"Iron", u"<i/>"));
    }
    // Registers an unindexed mesh: one index per vertex, uvs of 0.5 for every vertex and, if
    // asked, the normal (0, 0, 1) per vertex; returns the registry's pointer.
    Mesh* mesh(std::u16string name, std::vector<float> positions, bool withNormals = true) {
        // Integer division drops any trailing partial triple.
        const std::size_t vertices = positions.size() / 3;
        Mesh m{std::move(name),
               std::move(positions),
               {},
               std::vector<float>(vertices * 2, 0.5f),
               {},
               {}};
        if (withNormals) {
            for (std::size_t v = 0; v < vertices; ++v)
                m.normals.insert(m.normals.end(), {0, 0, 1});
        }
        for (std::size_t v = 0; v < vertices; ++v)
            m.indices.push_back(std::int32_t(v));
        return registry.addMesh(std::move(m));
    }
    SceneRegistry registry;
};

}  // namespace

// a and b are the only Wood meshes used once, so only they merge; shared has two instances and
// lone is the only Iron mesh.
TEST_F(MergeTest, SingleUseMeshesOfOneMaterialBecomeOneWorldSpaceMesh) {
    mesh(u"a", {0, 0, 0, 1, 0, 0, 0, 1, 0});
    mesh(u"b", {0, 0, 0, 0, 0, 1, 0, 1, 0});
    mesh(u"shared", {0, 0, 0, 1, 0, 0, 0, 1, 0});
    mesh(u"lone", {0, 0, 0, 1, 0, 0, 0, 1, 0});
    registry.addInstance(u"a", u"Wood", IdentityMatrix, u"a");
    registry.addInstance(u"b", u"Wood", axes({0, 2, 0}, {-2, 0, 0}, {0, 0, 2}, {5, 0, 0}), u"b");
    registry.addInstance(u"shared", u"Wood", IdentityMatrix, u"s1");
    registry.addInstance(u"shared", u"Wood", IdentityMatrix, u"s2");
    registry.addInstance(u"lone", u"Iron", IdentityMatrix, u"lone");

    OrvelModelUtils::mergeByMaterial(registry);

    // Five instances become four: a and b collapse into one.
    ASSERT_EQ(registry.instances().size(), 4u);
    std::vector<std::u16string> names;
    for (const auto& instance : registry.instances())
        names.push_back(instance->name);
    // Unmerged instances keep their order and the merged one is appended last, with an empty name.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"s1", u"s2", u"lone", u""}));

    const Instance& merged = *registry.instances().back();
    EXPECT_EQ(merged.matrix, IdentityMatrix);
    EXPECT_EQ(merged.material, registry.getMaterial(u"Wood"));
    ASSERT_EQ(merged.mesh, registry.getMesh(u"Wood_orvel_merged"));
    EXPECT_EQ(merged.mesh->positions,
              (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 0, 0, 5, 0, 2, 3, 0, 0}));
    EXPECT_EQ(merged.mesh->normals,
              (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}));
    EXPECT_EQ(merged.mesh->uvs, std::vector<float>(12, 0.5f));
    // b's indices are offset by a's three vertices.
    EXPECT_EQ(merged.mesh->indices, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5}));
    // The merged-away meshes stay until the unused ones are swept.
    EXPECT_TRUE(registry.hasMesh(u"a"));
    // Only meshes left without instances are removed; shared and lone keep theirs.
    registry.removeUnusedMeshes();
    EXPECT_FALSE(registry.hasMesh(u"a"));
    EXPECT_FALSE(registry.hasMesh(u"b"));
    EXPECT_TRUE(registry.hasMesh(u"shared"));
    EXPECT_TRUE(registry.hasMesh(u"lone"));
}

// The merged name is taken already, so that mesh is reused for the merged instance.
TEST_F(MergeTest, MergedNameAlreadyRegisteredIsReused) {
    mesh(u"Wood_orvel_merged", {9, 9, 9});
    mesh(u"a", {0, 0, 0, 1, 0, 0, 0, 1, 0});
    mesh(u"b", {0, 0, 0, 0, 0, 1, 0, 1, 0});
    registry.addInstance(u"a", u"Wood", IdentityMatrix, u"a");
    registry.addInstance(u"b", u"Wood", IdentityMatrix, u"b");

    OrvelModelUtils::mergeByMaterial(registry);

    ASSERT_EQ(registry.instances().size(), 1u);
    EXPECT_EQ(registry.instances()[0]->mesh, registry.getMesh(u"Wood_orvel_merged"));
    // The existing mesh's data is left as it was, not overwritten with the merged arrays.
    EXPECT_EQ(registry.getMesh(u"Wood_orvel_merged")->positions, (std::vector<float>{9, 9, 9}));
}

// Only a has normals, so the merged normal array could not cover every vertex.
TEST_F(MergeTest, GroupWhoseMergedArraysFailTheChecksStaysUnmerged) {
    mesh(u"a", {0, 0, 0, 1, 0, 0, 0, 1, 0}, true);
    mesh(u"b", {0, 0, 0, 0, 0, 1, 0, 1, 0}, false);
    Instance* a = registry.addInstance(u"a", u"Wood", IdentityMatrix, u"a");
    Instance* b = registry.addInstance(u"b", u"Wood", IdentityMatrix, u"b");

    OrvelModelUtils::mergeByMaterial(registry);

    // The same instance objects remain, in their order, and no merged mesh is registered.
    ASSERT_EQ(registry.instances().size(), 2u);
    EXPECT_EQ(registry.instances()[0].get(), a);
    EXPECT_EQ(registry.instances()[1].get(), b);
    EXPECT_FALSE(registry.hasMesh(u"Wood_orvel_merged"));
}
