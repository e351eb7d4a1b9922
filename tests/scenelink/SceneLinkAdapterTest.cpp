// The mode-1 adapter against its session's entity manager: the meshes and instance transforms
// it registers for the conversion's calls, matrices kept or baked, the refine flags, removals,
// calls without an open object, and objects built on several threads and adapters at once.
#include <gtest/gtest.h>

#include <barrier>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "ms/Mesh.h"
#include "orvel/testing/LogCapture.h"
#include "scenelink/OrvelSceneLink.h"
#include "scenelink/SceneLinkAdapter.h"

namespace {

using orvel::connector::OrvelSceneLink;
using orvel::connector::SceneLinkAdapter;
using Floats = std::vector<float>;

// The column-major 4x4 identity, used as the default matrix to open with and as the expected
// placement of meshes whose matrix is baked.
constexpr float Identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// The refine flags a mesh is expected to carry in the default orientation; the orientation-1 case
// expects 0x1000 instead.
constexpr std::uint32_t FlipFacesAndTangents = 0x1040;

// n triangles, vertex v at (v, 2v + seed, -v), normal (0, 0, 1) turned a little per vertex, uv
// (v / 8, seed).
struct Batch {
    // Builds 3n separate vertices with no sharing. For example, Two(2, 0.5f) holds 6 vertices and
    // 18 position floats, and its vertex 1 is at (1, 2.5, -1) with normal (0.125, 0, 1) and uv
    // (0.125, 0.5).
    Batch(std::uint32_t triangles, float seed) : n(triangles) {
        for (std::uint32_t v = 0; v < 3 * n; ++v) {
            const auto f = static_cast<float>(v);
            positions.insert(positions.end(), {f, 2 * f + seed, -f});
            normals.insert(normals.end(), {0.125f * f, 0, 1});
            uvs.insert(uvs.end(), {f / 8, seed});
        }
    }
    std::uint32_t n;
    Floats positions, normals, uvs;
};

// Flattens a float3 array into an x, y, z run so it can be compared with a Batch's own arrays.
Floats flat(const mu::CopyOnWriteArray<mu::float3>& values) {
    Floats out;
    for (const auto& v : values)
        out.insert(out.end(), {v.x, v.y, v.z});
    return out;
}

Floats flat(const mu::CopyOnWriteArray<mu::float2>& values) {
    Floats out;
    for (const auto& v : values)
        out.insert(out.end(), {v.x, v.y});
    return out;
}

// Copies the array into a std::vector so that EXPECT_EQ can compare it and print both sides.
template <class T>
std::vector<T> listOf(const mu::CopyOnWriteArray<T>& values) {
    return std::vector<T>(values.begin(), values.end());
}

Floats concat(std::initializer_list<Floats> parts) {
    Floats out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Floats zeros(std::size_t count) {
    return Floats(count, 0.0f);
}

// Points and directions through a column-major matrix, as the bake must give them.
Floats transformed(const Floats& values, const float m[16], bool points) {
    Floats out;
    for (std::size_t i = 0; i < values.size(); i += 3) {
        for (int r = 0; r < 3; ++r) {
            float sum = m[r] * values[i] + m[4 + r] * values[i + 1] + m[8 + r] * values[i + 2];
            out.push_back(points ? sum + m[12 + r] : sum);
        }
    }
    return out;
}

// The columns c1 x c2, c2 x c0, c0 x c1 of the upper 3x3.
std::vector<float> cofactor(const float m[16]) {
    const auto cross = [](const float* a, const float* b) {
        return Floats{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                      a[0] * b[1] - a[1] * b[0]};
    };
    const Floats n0 = cross(m + 4, m + 8), n1 = cross(m + 8, m), n2 = cross(m, m + 4);
    return {n0[0], n0[1], n0[2], 0, n1[0], n1[1], n1[2], 0, n2[0], n2[1], n2[2], 0, 0, 0, 0, 1};
}

// The tolerance grows with the expected value. A size mismatch ends only this helper, not the
// calling test, so the later checks still run.
void expectNear(const Floats& actual, const Floats& expected, const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-3f * (1 + std::abs(expected[i])))
            << what << " element " << i;
}

// Each test gets one session and an adapter bound to it. Most tests read the session's entity
// manager to see what the adapter produced.
class SceneLinkAdapterTest : public ::testing::Test {
protected:
    // A linear search that returns the first entity with that exact path, or null if none has it.
    std::shared_ptr<ms::Entity> entity(const std::string& path) {
        for (const auto& found : session.entityManager().getAllEntities()) {
            if (found->path == path)
                return found;
        }
        return nullptr;
    }
    std::shared_ptr<ms::Mesh> mesh(const std::string& path) {
        // The result is null both when the path is absent and when the entity there is not a mesh.
        return std::dynamic_pointer_cast<ms::Mesh>(entity(path));
    }
    std::int32_t id(const std::u16string& material) { return session.materialId(material); }

    // The transform the session sends for a matrix taken as it is.
    static ms::Transform placedBy(const float m[16]) {
        ms::Transform t;
        mu::Matrix4x4 matrix;
        std::copy(m, m + 16, matrix.m);
        t.assignMatrix(matrix);
        return t;
    }
    // The components are compared exactly, not within a tolerance, so the adapter must arrive at
    // the same position, rotation and scale bit for bit.
    static void expectPlacement(const ms::Transform& actual, const float m[16]) {
        const ms::Transform expected = placedBy(m);
        EXPECT_EQ(actual.position, expected.position);
        EXPECT_EQ(actual.rotation, expected.rotation);
        EXPECT_EQ(actual.scale, expected.scale);
    }

    // The session is declared before the adapter, so it is constructed before the adapter receives
    // it and destroyed after it.
    OrvelSceneLink session;
    SceneLinkAdapter adapter{session};
};

// The seeds differ, so vertices from different batches differ in y and in the uv's second value.
// This lets concatenated expectations tell the batches apart.
const Batch Two(2, 0.5f), One(1, 7.0f), Three(3, -1.0f);

// What "/Cube" must hold after a case has fed the adapter.
struct MeshCase {
    std::string name;
    std::function<void(SceneLinkAdapter&, OrvelSceneLink&)> feed;
    Floats points, normals, uvs;
    std::vector<std::int32_t> indices;
    std::vector<std::u16string> materials;  // per face
    // Compared with expectPlacement. Baked cases leave it at Identity because the matrix goes into
    // the geometry instead.
    const float* placement = Identity;      // the transform the mesh carries
    // When null, the check expects transform1 to be the identity.
    const float* baked = nullptr;           // the matrix stored as transform1, or none
    std::uint32_t flags = FlipFacesAndTangents;
    // -1 is what an object opened with flag true is expected to carry; keptCase sets -8 for false.
    std::int32_t objectFlags = -1;
};

void addBatch(SceneLinkAdapter& a, const std::u16string& material, const Batch& b,
              bool withNormals = true, bool withUvs = true) {
    // A dropped array is passed as null. The trailing 4 is passed unchanged by every call in this
    // file.
    a.addTriangles(material, b.n, b.positions.data(), withNormals ? b.normals.data() : nullptr,
                   withUvs ? b.uvs.data() : nullptr, 4);
}

// Axis x 200 long, translated.
constexpr float LongAxis[16] = {200, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
// y leans towards x.
constexpr float Shear[16] = {1, 0, 0, 0, 0.5f, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// A rotation by a quarter turn about z that rounding left 1e-7 off square.
constexpr float RoundedRotation[16] = {0, 1, 0, 0, -1, 1e-7f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Axes of exactly the shortest and longest kept lengths.
constexpr float ScaleLimits[16] = {0.001f, 0, 0, 0, 0, 100, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1};
// An exact quarter turn about z. Being column-major, it sends x to (0, 1, 0).
constexpr float Rotated[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The object name and the third argument are both "Cube", and the object is looked up afterwards
// at "/Cube".
void beginCube(SceneLinkAdapter& a, const float* matrix = Identity, bool flag = true) {
    a.beginMesh(u"Cube", matrix, u"Cube", flag);
}

using Feed = std::function<void(SceneLinkAdapter&, OrvelSceneLink&)>;

// Opens the cube with the matrix, adds the batch in Red and finishes it.
Feed redCube(const float* m, const Batch& batch, bool flag = true) {
    // The batch is captured by reference. Every batch passed here is a namespace-level constant
    // that outlives the lambda.
    return [m, &batch, flag](SceneLinkAdapter& a, OrvelSceneLink&) {
        beginCube(a, m, flag);
        addBatch(a, u"Red", batch);
        a.commitMeshes();
    };
}

// The index list for unshared vertices: 0, 1, ..., count-1.
std::vector<std::int32_t> sequence(std::size_t count) {
    std::vector<std::int32_t> out(count);
    std::iota(out.begin(), out.end(), 0);
    return out;
}

// A cube of one Red batch whose matrix stays its transform.
MeshCase keptCase(std::string name, const float* m, const Batch& batch, bool flag = true) {
    // Expects the batch unchanged, one Red id per triangle and the matrix as the placement.
    // Aggregate order puts m into placement, so baked stays null.
    MeshCase c{std::move(name),
               redCube(m, batch, flag),
               batch.positions,
               batch.normals,
               batch.uvs,
               sequence(3 * batch.n),
               std::vector<std::u16string>(batch.n, u"Red"),
               m};
    // An object opened with flag false is expected to carry -8 instead of -1.
    c.objectFlags = flag ? -1 : -8;
    return c;
}

// A cube of one Red batch whose matrix is baked into its points and normals.
MeshCase bakedCase(std::string name, const float* m) {
    // Points go through m, normals through its cofactor, and uvs pass unchanged. Placement stays
    // Identity while the matrix itself is expected as transform1.
    MeshCase c{std::move(name),
               redCube(m, Two),
               transformed(Two.positions, m, true),
               transformed(Two.normals, cofactor(m).data(), false),
               Two.uvs,
               sequence(6),
               {u"Red", u"Red"}};
    c.baked = m;
    return c;
}

// A cube of one Red batch, with calls that must add nothing before and after it.
MeshCase oneRedBatchAmong(std::string name, std::function<void(SceneLinkAdapter&)> addsNothing) {
    // Only the feed is replaced. The surrounding calls must leave exactly One's single triangle,
    // as plain keptCase expects.
    MeshCase c = keptCase(std::move(name), Identity, One);
    // addsNothing is captured by value because the case outlives the call that built it.
    c.feed = [addsNothing](SceneLinkAdapter& a, OrvelSceneLink&) {
        beginCube(a);
        addsNothing(a);
        addBatch(a, u"Red", One);
        addsNothing(a);
        a.commitMeshes();
    };
    return c;
}

std::vector<MeshCase> meshCases() {
    return {
        keptCase("CubeWithRed", Identity, Two),
        {"SecondBatchContinuesAtSix",
         [](SceneLinkAdapter& a, OrvelSceneLink&) {
             beginCube(a);
             addBatch(a, u"Red", Two);
             // The expected id is the session's id for "Metal@Steel", so the slash in the name
             // passed here is expected to come out as '@'.
             addBatch(a, u"Metal/Steel", One);
             a.commitMeshes();
         },
         concat({Two.positions, One.positions}),
         concat({Two.normals, One.normals}),
         concat({Two.uvs, One.uvs}),
         sequence(9),
         {u"Red", u"Red", u"Metal@Steel"}},
        bakedCase("AxisOfLength200Baked", LongAxis),
        bakedCase("ShearBaked", Shear),
        bakedCase("RoundedRotationBaked", RoundedRotation),
        keptCase("IdentityAndLimitScalesKept", ScaleLimits, One),
        keptCase("RotationKept", Rotated, One),
        keptCase("FlagFalseHides", Identity, One, false),
        {"OrientationOneKeepsTheWinding",
         [](SceneLinkAdapter& a, OrvelSceneLink& s) {
             const float unit = 1.0f;
             // The third argument, 1, is the orientation the case name refers to. Under it the
             // expected flags become 0x1000 rather than FlipFacesAndTangents.
             s.setSceneSettings(&unit, 0, 1);
             beginCube(a);
             addBatch(a, u"Red", One);
             a.commitMeshes();
         },
         One.positions,
         One.normals,
         One.uvs,
         {0, 1, 2},
         {u"Red"},
         Identity,
         nullptr,
         0x1000},
        {"NineVerticesWithoutIndicesAreThreeTriangles",
         [](SceneLinkAdapter& a, OrvelSceneLink&) {
             beginCube(a);
             // Nine vertices with an index count of 0 and null indices are taken three at a time,
             // giving triangles 0-1-2, 3-4-5 and 6-7-8.
             a.addIndexedTriangles(u"Red", 9, Three.positions.data(), Three.normals.data(),
                                   Three.uvs.data(), 0, nullptr, 4);
             a.commitMeshes();
         },
         Three.positions,
         Three.normals,
         Three.uvs,
         {0, 1, 2, 3, 4, 5, 6, 7, 8},
         {u"Red", u"Red", u"Red"}},
        {"IndexedBatchAfterAPlainOne",
         [](SceneLinkAdapter& a, OrvelSceneLink&) {
             beginCube(a);
             addBatch(a, u"Red", One);
             // These indices refer to the first 4 of Two's vertices. After One's 3 vertices they
             // shift by 3 to {3,4,5,5,4,6}, and only those 4 vertices (12 position floats, 8 uv
             // floats) are appended.
             const std::int32_t quad[6] = {0, 1, 2, 2, 1, 3};
             a.addIndexedTriangles(u"Blue", 4, Two.positions.data(), Two.normals.data(),
                                   Two.uvs.data(), 6, quad, 4);
             a.commitMeshes();
         },
         concat({One.positions, Floats(Two.positions.begin(), Two.positions.begin() + 12)}),
         concat({One.normals, Floats(Two.normals.begin(), Two.normals.begin() + 12)}),
         concat({One.uvs, Floats(Two.uvs.begin(), Two.uvs.begin() + 8)}),
         {0, 1, 2, 3, 4, 5, 5, 4, 6},
         {u"Red", u"Blue", u"Blue"}},
        // Mended: refused batches leave the object as it was.
        oneRedBatchAmong("IndexedBatchesThatDoNotFitAreRefused",
                         [](SceneLinkAdapter& a) {
                             // Three batches that do not fit: a count of 4 is not a multiple of 3,
                             // index 3 lies past 3 vertices, and -1 is negative.
                             const std::int32_t four[4] = {0, 1, 2, 0};
                             const std::int32_t past[3] = {0, 1, 3};
                             const std::int32_t negative[3] = {0, -1, 2};
                             for (const std::int32_t* indices : {four, past, negative}) {
                                 a.addIndexedTriangles(u"Blue", 3, Two.positions.data(),
                                                       Two.normals.data(), Two.uvs.data(),
                                                       indices == four ? 4 : 3, indices, 4);
                             }
                         }),
        // Empty batches, with or without arrays, on an empty object or not, add nothing.
        oneRedBatchAmong(
            "EmptyBatchesAddNothing",
            [](SceneLinkAdapter& a) {
                const std::int32_t indices[3] = {0, 1, 2};
                a.addTriangles(u"Blue", 0, nullptr, nullptr, nullptr, 4);
                a.addIndexedTriangles(u"Blue", 0, nullptr, nullptr, nullptr, 0, nullptr, 4);
                a.addIndexedTriangles(u"Blue", 0, nullptr, nullptr, nullptr, 0, indices, 4);
                // Two vertices with no indices make no whole triangle, so this also adds nothing.
                a.addIndexedTriangles(u"Blue", 2, One.positions.data(), One.normals.data(), nullptr,
                                      0, nullptr, 4);
            }),
        // Mended: normals that do not count the points are dropped, as mode 0 does.
        {"BatchWithoutNormalsDropsThem",
         [](SceneLinkAdapter& a, OrvelSceneLink&) {
             beginCube(a);
             // One's 3 points have no normals while Two's 6 do. The normals therefore do not count
             // all 9 points, and the whole set is expected to be empty.
             addBatch(a, u"Red", One, false);
             addBatch(a, u"Red", Two);
             a.commitMeshes();
         },
         concat({One.positions, Two.positions}),
         {},
         concat({One.uvs, Two.uvs}),
         {0, 1, 2, 3, 4, 5, 6, 7, 8},
         {u"Red", u"Red", u"Red"}},
        {"NoBatchWithNormals",
         [](SceneLinkAdapter& a, OrvelSceneLink&) {
             // LongAxis is still baked into the points when no batch has normals, and it is
             // recorded as transform1.
             beginCube(a, LongAxis);
             addBatch(a, u"Red", One, false);
             a.commitMeshes();
         },
         transformed(One.positions, LongAxis, true),
         {},
         One.uvs,
         {0, 1, 2},
         {u"Red"},
         Identity,
         LongAxis},
        // Mended: the uv set is empty or counts the points.
        {"UvsFromTheMiddleOn",
         [](SceneLinkAdapter& a, OrvelSceneLink&) {
             // Once any batch has uvs, the batches without them get zero uvs: 3 vertices times 2
             // floats gives the zeros(6) on each side.
             beginCube(a);
             addBatch(a, u"Red", One, true, false);
             addBatch(a, u"Red", Two);
             addBatch(a, u"Red", One, true, false);
             a.commitMeshes();
         },
         concat({One.positions, Two.positions, One.positions}),
         concat({One.normals, Two.normals, One.normals}),
         concat({zeros(6), Two.uvs, zeros(6)}),
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
         {u"Red", u"Red", u"Red", u"Red"}},
        {"NoUvs",
         [](SceneLinkAdapter& a, OrvelSceneLink&) {
             beginCube(a);
             // No batch has uvs, so the uv set stays empty rather than being zero-filled.
             addBatch(a, u"Red", One, true, false);
             a.commitMeshes();
         },
         One.positions,
         One.normals,
         {},
         {0, 1, 2},
         {u"Red"}},
        // Every slot of the adapter opens the same way; hints of 0 or less reserve as for 1.
        {"SizedOpensWithAnyHint",
         [](SceneLinkAdapter& a, OrvelSceneLink&) {
             // Only "/Cube" is checked. It was opened with false, which is why this case expects
             // -8.
             a.begin(u"Cube", Identity, -5, false);
             addBatch(a, u"Red", One);
             a.commitMeshes();
             a.beginMesh(u"Other", Identity, 0, u"ignored", true);
             a.commitMeshes();
             a.beginMesh(u"Other", Identity, 1000, u"ignored", true);
             a.commitMeshes();
             a.begin(u"Other", Identity);
             a.commitMeshes();
         },
         One.positions,
         One.normals,
         One.uvs,
         {0, 1, 2},
         {u"Red"},
         Identity,
         nullptr,
         FlipFacesAndTangents,
         -8},
    };
}

// Each case runs against its own fresh session and adapter, not the fixture's. SCOPED_TRACE tags
// any failure with the case name.
TEST_F(SceneLinkAdapterTest, BuildsTheObjectItWasHanded) {
    for (const MeshCase& c : meshCases()) {
        SCOPED_TRACE(c.name);
        OrvelSceneLink caseSession;
        SceneLinkAdapter caseAdapter(caseSession);
        c.feed(caseAdapter, caseSession);
        std::shared_ptr<ms::Mesh> cube;
        // If several entities share the path, the last one seen is the one checked.
        for (const auto& found : caseSession.entityManager().getAllEntities()) {
            if (found->path == "/Cube")
                cube = std::dynamic_pointer_cast<ms::Mesh>(found);
        }
        ASSERT_TRUE(cube);
        expectNear(flat(cube->points), c.points, "points");
        expectNear(flat(cube->normals), c.normals, "normals");
        // Uvs pass through untouched, so they are compared exactly.
        EXPECT_EQ(flat(cube->m_uv[0]), c.uvs);
        EXPECT_EQ(listOf(cube->indices), c.indices);
        std::vector<std::int32_t> ids;
        for (const auto& material : c.materials)
            ids.push_back(caseSession.materialId(material));
        EXPECT_EQ(listOf(cube->material_ids), ids);
        // Every face has exactly 3 corners.
        EXPECT_EQ(listOf(cube->counts), std::vector<std::int32_t>(c.materials.size(), 3));
        EXPECT_EQ(cube->refine_settings.flags, c.flags);
        expectPlacement(*cube, c.placement);
        // Identity unless the case bakes a matrix.
        mu::Matrix4x4 transform1 = mu::Matrix4x4::identity();
        if (c.baked != nullptr)
            std::copy(c.baked, c.baked + 16, transform1.m);
        EXPECT_EQ(cube->refine_settings.transform1, transform1);
        EXPECT_EQ(cube->objectFlags, c.objectFlags);
        // A mesh carries no reference path; only instances point at a source.
        EXPECT_EQ(cube->referencePath, "");
    }
}

TEST_F(SceneLinkAdapterTest, InstancesReferToTheirSourceAndRemovalsAreListed) {
    beginCube(adapter);
    addBatch(adapter, u"Red", One);
    adapter.commitMeshes();
    // The source takes no batches of its own. The expected flags differ by call: -1 for
    // addInstance with true, -8 for addInstanceUnnamed.
    adapter.addInstance(u"Cube", u"Cube.1", Shear, u"ignored", true);
    adapter.addInstanceUnnamed(u"Cube", u"Cube.2", Rotated);

    const auto first = entity("/Cube.1");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getType(), ms::Entity::TransformType);
    const auto& copy = dynamic_cast<const ms::Transform&>(*first);
    EXPECT_EQ(copy.referencePath, "/Cube");
    EXPECT_EQ(copy.objectFlags, -1);
    expectPlacement(copy, Shear);  // instances are never baked
    const auto second = std::dynamic_pointer_cast<ms::Transform>(entity("/Cube.2"));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->referencePath, "/Cube");
    EXPECT_EQ(second->objectFlags, -8);
    expectPlacement(*second, Rotated);

    adapter.removeObject(u"Cube");
    // Removing a name that never existed adds no entry to the deleted list, so the count stays 1.
    adapter.removeObject(u"Never there");
    EXPECT_FALSE(entity("/Cube"));
    ASSERT_EQ(session.entityManager().getDeleted().size(), 1u);
    EXPECT_EQ(session.entityManager().getDeleted()[0].path, "/Cube");
    EXPECT_EQ(session.entityManager().getDeleted()[0].id, -1);
}

TEST_F(SceneLinkAdapterTest, OpenObjectDropsSecondOpensAndInstances) {
    // While "Cube" is open, the second beginMesh and the instance are dropped, but the batch added
    // afterwards still goes into "Cube".
    beginCube(adapter);
    adapter.beginMesh(u"Other", Identity, u"Other", true);
    adapter.addInstance(u"Cube", u"Cube.1", Identity, u"Cube.1", true);
    addBatch(adapter, u"Red", One);
    adapter.commitMeshes();
    EXPECT_TRUE(mesh("/Cube"));
    EXPECT_FALSE(entity("/Other"));
    EXPECT_FALSE(entity("/Cube.1"));
}

// Mended: the calls that need an open object log a warning and change nothing.
TEST_F(SceneLinkAdapterTest, CallsWithoutAnOpenObjectDoNothing) {
    // Collects log lines while it lives. Each of the four calls below is expected to log exactly
    // one warning, and only the first and last are checked.
    orvel::testing::LogCapture log;
    const std::size_t before = session.entityManager().getAllEntities().size();
    addBatch(adapter, u"Red", One);
    adapter.addTriangle(u"Red", One.positions.data(), One.normals.data(), One.uvs.data(), 4);
    const std::int32_t indices[3] = {0, 1, 2};
    adapter.addIndexedTriangles(u"Red", 3, One.positions.data(), nullptr, nullptr, 3, indices, 4);
    adapter.commitMeshes();
    // No entity is added by any of the calls.
    EXPECT_EQ(session.entityManager().getAllEntities().size(), before);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], "commitMeshes: no object is open on this thread; the call is ignored");
    EXPECT_EQ(lines[0], "addTriangles: no object is open on this thread; the call is ignored");
}

// Mended: what one adapter leaves open on a thread is its own and goes with it.
TEST_F(SceneLinkAdapterTest, ObjectLeftOpenOnOneAdapterNeverSwallowsAnother) {
    {
        // This adapter is destroyed at the end of the block with "Cancelled" still open on the
        // same thread the fixture adapter works on.
        SceneLinkAdapter abandoned(session);
        abandoned.beginMesh(u"Cancelled", Identity, u"Cancelled", true);
        addBatch(abandoned, u"Red", One);

        beginCube(adapter);
        addBatch(adapter, u"Red", Two);
        adapter.commitMeshes();
    }
    // A new adapter on the same session and thread must start with nothing open.
    SceneLinkAdapter next(session);
    next.beginMesh(u"Next", Identity, u"Next", true);
    addBatch(next, u"Red", One);
    next.commitMeshes();

    EXPECT_FALSE(entity("/Cancelled"));
    ASSERT_TRUE(mesh("/Cube"));
    // Six points are Two's alone, so nothing from the abandoned One batch leaked into "/Cube".
    EXPECT_EQ(mesh("/Cube")->points.size(), 6u);
    ASSERT_TRUE(mesh("/Next"));
    EXPECT_EQ(mesh("/Next")->points.size(), 3u);
}

TEST_F(SceneLinkAdapterTest, ThreadsBuildTheirOwnObjectsAtOnce) {
    // Both objects are open together between each step.
    std::barrier step(2);
    // Both threads share the fixture's single adapter. Each thread's object is expected to be kept
    // apart by the thread it was opened on.
    const auto build = [&](const std::u16string& name, const Batch& batch, const float* matrix) {
        adapter.beginMesh(name, matrix, name, true);
        step.arrive_and_wait();
        addBatch(adapter, u"Red", batch);
        step.arrive_and_wait();
        // The second batch uses the object's own name as its material, so a batch landing in the
        // wrong mesh would show up in material_ids.
        addBatch(adapter, name, batch);
        step.arrive_and_wait();
        adapter.commitMeshes();
    };
    std::thread left(build, u"Left", Two, Identity);
    std::thread right(build, u"Right", Three, LongAxis);
    left.join();
    right.join();

    const auto leftMesh = mesh("/Left");
    const auto rightMesh = mesh("/Right");
    ASSERT_TRUE(leftMesh && rightMesh);
    // Left gets Two twice with no bake. Right gets Three twice, baked through LongAxis.
    expectNear(flat(leftMesh->points), concat({Two.positions, Two.positions}), "left");
    expectNear(flat(rightMesh->points),
               transformed(concat({Three.positions, Three.positions}), LongAxis, true), "right");
    // 12 is 2 batches of 2 triangles times 3 corners; 18 is 2 batches of 3 triangles times 3
    // corners.
    EXPECT_EQ(leftMesh->indices.size(), 12u);
    EXPECT_EQ(rightMesh->indices.size(), 18u);
    // Index 2 is Left's first triangle of its second batch, since Two has 2 triangles. Index 3 is
    // Right's, since Three has 3.
    EXPECT_EQ(leftMesh->material_ids[2], id(u"Left"));
    EXPECT_EQ(rightMesh->material_ids[3], id(u"Right"));
}

// A thread that ends with an object open leaves nothing behind for the threads after it, even
// one that is given the ended thread's identifier.
TEST_F(SceneLinkAdapterTest, EndedThreadsLeaveNothingOpen) {
    // This thread ends with its object open. The next thread may be given the same identifier, yet
    // only its own "/Cube" must appear.
    std::thread([&] { adapter.beginMesh(u"Left open", Identity, u"Left open", true); }).join();
    std::thread([&] {
        beginCube(adapter);
        addBatch(adapter, u"Red", One);
        adapter.commitMeshes();
    }).join();
    EXPECT_TRUE(mesh("/Cube"));
    EXPECT_FALSE(entity("/Left open"));
}

}  // namespace
