// The mode-1 adapter's registry route, switched on as only tests do, through the facade: refined
// objects, their instances and removals reach the native scene registry in its axes and units,
// after the session's converters; and the matrix that places them there.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ms/Entity.h"
#include "orvel/connector/PluginConnector.h"
#include "orvel/connector/testing/Internals.h"
#include "scenelink/SceneLinkAdapter.h"
#include "session/OrvelSync.h"

namespace {

using orvel::connector::PluginConnector;
using orvel::connector::SceneLinkAdapter;
using Floats = std::vector<float>;

constexpr float Identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Adapter-style triangles: every corner its own vertex, each with a normal and a UV.
struct Triangles {
    explicit Triangles(Floats points) : positions(std::move(points)) {
        for (std::size_t v = 0; v < positions.size() / 3; ++v) {
            const auto f = static_cast<float>(v);
            normals.insert(normals.end(), {0.6f, 0.0f, 0.8f});
            uvs.insert(uvs.end(), {f / 8, 1 - f / 8});
        }
    }
    std::uint32_t count() const { return static_cast<std::uint32_t>(positions.size() / 9); }
    Floats positions, normals, uvs;
};

// The unit cube's 12 triangles, counter-clockwise from outside.
Triangles cube() {
    const float c[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                           {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {2, 3, 7}, {2, 7, 6}, {1, 2, 6}, {1, 6, 5}, {0, 4, 7}, {0, 7, 3}};
    Floats points;
    for (const auto& face : faces) {
        for (const int corner : face)
            points.insert(points.end(), {c[corner][0], c[corner][1], c[corner][2]});
    }
    return Triangles(points);
}

// The native map of positions (-100 z, -100 x, 100 y) and of directions (-z, -x, y).
Floats nativePosition(const float* p) {
    return {-100 * p[2], -100 * p[0], 100 * p[1]};
}
Floats nativeDirection(const float* n) {
    return {-n[2], -n[0], n[1]};
}

void expectNear(const Floats& actual, const Floats& expected, const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-4f * (1 + std::fabs(expected[i])))
            << what << " element " << i;
}

class RegistryRoute : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(session(), nullptr);
        session()->setUsesSceneRegistry(true);
    }

    orvel::connector::OrvelSync* session() { return orvel::testing::sessionOf(&conn); }
    orvel::connector::SceneRegistry& registry() { return session()->registry(); }

    void sendObject(const char16_t* name, const Triangles& t, bool flag = true,
                    const float* matrix = Identity) {
        PluginConnector::beginMesh(&conn, name, matrix, u"", flag);
        PluginConnector::addTriangles(&conn, u"Red", t.count(), t.positions.data(),
                                      t.normals.data(), t.uvs.data(), 0);
        PluginConnector::commitMeshes(&conn);
    }

    PluginConnector conn{orvel::connector::SYNC_SCENELINK};
};

TEST_F(RegistryRoute, ObjectOpenedWithFlagFalseNeverReachesTheBase) {
    sendObject(u"Hidden", cube(), false);
    sendObject(u"Shown", cube());
    EXPECT_EQ(registry().meshes().size(), 1u);
    EXPECT_NE(registry().getMesh(u"/Shown_Red"), nullptr);
    ASSERT_EQ(registry().instances().size(), 1u);
    EXPECT_EQ(registry().instances()[0]->name, u"/Shown");
}

// Refinement with FlipFaces turns each triangle (a, b, c) into (a, c, b); walking the index
// buffer backwards then gives the triangles in reverse order as (b, c, a): their own winding.
TEST_F(RegistryRoute, RefinedCubeReachesTheBaseReversedInNativeAxes) {
    const Triangles t = cube();
    sendObject(u"Cube", t);
    ASSERT_EQ(registry().meshes().size(), 1u);
    const auto* mesh = registry().getMesh(u"/Cube_Red");
    ASSERT_NE(mesh, nullptr);
    Floats positions, normals, uvs;
    for (std::size_t tri = t.count(); tri-- > 0;) {
        for (const std::size_t corner : {1, 2, 0}) {
            const std::size_t v = 3 * tri + corner;
            const Floats p = nativePosition(&t.positions[3 * v]);
            const Floats n = nativeDirection(&t.normals[3 * v]);
            positions.insert(positions.end(), p.begin(), p.end());
            normals.insert(normals.end(), n.begin(), n.end());
            uvs.insert(uvs.end(), {t.uvs[2 * v], t.uvs[2 * v + 1]});
        }
    }
    expectNear(mesh->positions, positions, "positions");
    expectNear(mesh->normals, normals, "normals");
    expectNear(mesh->uvs, uvs, "uvs");
    ASSERT_EQ(registry().instances().size(), 1u);
    EXPECT_EQ(registry().instances()[0]->name, u"/Cube");
}

TEST_F(RegistryRoute, ConvertersOfTheSceneSettingsRunBeforeTheBase) {
    // Unit 100: no scaling; mode 3: the handedness mirror (-x, y, z), then the up axis
    // (x, z, -y).
    const float unit = 100.0f;
    session()->setSceneSettings(&unit, 3, 0);
    const Triangles t(Floats{1, 2, 3, 4, 5, 6, 7, 8, 9});
    sendObject(u"Tri", t);
    const auto* mesh = registry().getMesh(u"/Tri_Red");
    ASSERT_NE(mesh, nullptr);
    Floats expected;
    for (const std::size_t v : {1, 2, 0}) {
        const float* p = &t.positions[3 * v];
        const float converted[3] = {-p[0], p[2], -p[1]};
        const Floats native = nativePosition(converted);
        expected.insert(expected.end(), native.begin(), native.end());
    }
    expectNear(mesh->positions, expected, "positions");
}

TEST_F(RegistryRoute, InstanceLandsWithItsMatrixAndRemovalQueuesTheInstances) {
    sendObject(u"Cube", cube());
    float moved[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    PluginConnector::addInstance(&conn, u"Cube", u"Cube.1", moved, u"", true);
    ASSERT_EQ(registry().instances().size(), 2u);
    const auto& instance = *registry().instances()[1];
    EXPECT_EQ(instance.name, u"/Cube.1");
    EXPECT_EQ(instance.mesh, registry().instances()[0]->mesh);
    const Floats matrix(instance.matrix.begin(), instance.matrix.end());
    expectNear(matrix, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -300, -100, 200, 1}, "matrix");

    PluginConnector::removeObject(&conn, u"Cube");
    EXPECT_EQ(session()->removalSet.size(), 1u);
    EXPECT_EQ(session()->removalSet.count(registry().instances()[0].get()), 1u);
    PluginConnector::removeObject(&conn, u"Cube.1");
    EXPECT_EQ(session()->removalSet.size(), 2u);
    EXPECT_EQ(session()->removalSet.count(registry().instances()[1].get()), 1u);
}

TEST(SceneLinkNativeMatrix, PositionGoesToCentimetresInNativeAxes) {
    auto t = ms::Transform::create();
    t->position = {1, 2, 3};
    t->rotation = {0, 0, 0, 1};
    t->scale = {1, 1, 1};
    const mu::Matrix4x4 m = SceneLinkAdapter::toNativeMatrix(t);
    const Floats actual(m.m, m.m + 16);
    EXPECT_EQ(actual, (Floats{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -300, -100, 200, 1}));
}

// Column-major 3x3 helpers for the reference A R A-transposed diag(s.z, s.x, s.y).
using M3 = std::array<float, 9>;  // m[c * 3 + r]

M3 multiply(const M3& a, const M3& b) {
    M3 out{};
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 3; ++k)
                out[c * 3 + r] += a[k * 3 + r] * b[c * 3 + k];
        }
    }
    return out;
}

M3 transposed(const M3& a) {
    M3 out{};
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r)
            out[c * 3 + r] = a[r * 3 + c];
    }
    return out;
}

TEST(SceneLinkNativeMatrix, RotationAndScaleAreConjugatedByTheAxisMap) {
    // A unit quaternion of no special angle, and a scale with three different factors.
    const float len = std::sqrt(0.3f * 0.3f + 0.5f * 0.5f + 0.4f * 0.4f + 0.7f * 0.7f);
    const mu::Quaternion q{0.3f / len, -0.5f / len, 0.4f / len, 0.7f / len};
    auto t = ms::Transform::create();
    t->position = {0, 0, 0};
    t->rotation = q;
    t->scale = {2, 3, 4};
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    // The rotation matrix of q, column-major.
    const M3 r = {1 - 2 * (y * y + z * z), 2 * (x * y + w * z),     2 * (x * z - w * y),
                  2 * (x * y - w * z),     1 - 2 * (x * x + z * z), 2 * (y * z + w * x),
                  2 * (x * z + w * y),     2 * (y * z - w * x),     1 - 2 * (x * x + y * y)};
    // A maps (x, y, z) to (-z, -x, y).
    const M3 a = {0, -1, 0, 0, 0, 1, -1, 0, 0};
    const M3 s = {4, 0, 0, 0, 2, 0, 0, 0, 3};
    const M3 expected = multiply(multiply(multiply(a, r), transposed(a)), s);
    const mu::Matrix4x4 m = SceneLinkAdapter::toNativeMatrix(t);
    for (int c = 0; c < 3; ++c) {
        for (int row = 0; row < 3; ++row)
            EXPECT_NEAR(m.m[c * 4 + row], expected[c * 3 + row], 1e-5f) << c << row;
        EXPECT_EQ(m.m[c * 4 + 3], 0.0f);
    }
    EXPECT_EQ(m.m[15], 1.0f);
}

}  // namespace
