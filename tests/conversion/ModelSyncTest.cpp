// Model syncs of a live session against the in-process renderer stand-in (a file open, installed
// version 2.7.0.1): what the renderer rebuilds of the first pass, batches per material, what the
// walk sends, instances, and incremental syncs.
#include <gtest/gtest.h>

#include "ConversionFixture.h"
#include "SceneChecks.h"
#include "host/TextConvert.h"
#include "host/standin/Fixture.h"
#include "orvel/conversion/ModelSync.h"
#include "orvel/testing/LauncherFixture.h"
#include "session/OrvelSync.h"

using namespace orvel::conversion;
using orvel::peers::ReceivedScene;
namespace fixture = host::fixture;
using Floats = std::vector<float>;
using orvel::testing::exportName;
using orvel::testing::Identity;
using orvel::testing::instancesOf;
using orvel::testing::meshName;
using orvel::testing::objectMeshCount;

namespace {

host::BaseObject* addDeformer(host::BaseDocument& doc, const char* name,
                              host::BaseObject* parent = nullptr) {
    host::BaseObject* deformer = fixture::AddObject(doc, 5108, name, parent);
    deformer->SetInfo(host::OBJECT_MODIFIER);
    return deformer;
}

class ModelSync : public orvel::testing::LauncherTest {
protected:
    void SetUp() override {
        LauncherTest::SetUp();
        install("2.7.0.1");
        startRendererHere({});
        const auto folder = orvel::testing::makeTempFolder("scenes");
        orvel::testing::writeFile(folder / "shot.c4d", "x");
        doc_ = fixture::NewDocument(host::Filename(folder / "shot.c4d"));
        doc_->AddUniqueID(LabelRecordId, "shot", 4);
        host::SetActiveDocument(doc_.get());
    }
    void TearDown() override {
        session_.endSync();
        LauncherTest::TearDown();
    }

    // Syncs the document (the live sync starts at the first call) and returns the scene the
    // renderer rebuilt from it.
    ReceivedScene sync() {
        if (!session_.connector) {
            EXPECT_TRUE(session_.beginSync(doc_.get(), properties_));
        }
        const std::size_t before = renderer_->messageCount();
        EXPECT_TRUE(SyncModels(session_));
        EXPECT_TRUE(renderer_->waitForMessages(before + 1, std::chrono::seconds(20)));
        const auto messages = renderer_->messages();
        for (auto message = messages.rbegin(); message != messages.rend(); ++message) {
            if (message->scene)
                return *message->scene;
        }
        ADD_FAILURE() << "no scene received";
        return {};
    }

    std::int32_t counted(const char* key) const {
        return std::get<std::int32_t>(session_.statistics.at(key));
    }

    orvel::testing::ConversionHost host_;
    std::unique_ptr<host::BaseDocument> doc_;
    ConverterSession session_;
    TextParams properties_;
};

}  // namespace

TEST_F(ModelSync, FirstPassTriangleInMetres) {
    doc_->SetUnitScale(1.0, host::Unit::Metre);
    auto* tri = fixture::AddPolygon(*doc_, "Tri", fixture::TriangleMesh(1.0));
    tri->SetRelPos({1, 2, 3});
    fixture::AddNormalTag(*tri, {{{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}}});
    fixture::AddUVWTag(*tri);

    const ReceivedScene scene = sync();
    ASSERT_EQ(objectMeshCount(scene), 1u);
    const auto* mesh = scene.mesh(meshName(*tri, u"Tri"));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->positions, (Floats{300, 200, 200, 400, 100, 200, 300, 100, 200}));
    EXPECT_EQ(mesh->normals, (Floats{0, 0, 1, 0, 0, 1, 0, 0, 1}));
    EXPECT_EQ(mesh->uvs, (Floats{1, 0, 0, 1, 0, 0}));
    EXPECT_EQ(instancesOf(scene, mesh->name), (std::vector{Identity}));
    EXPECT_EQ(counted("mesh_number"), 1);
    EXPECT_EQ(session_.unitScale, 100.0);
    EXPECT_EQ(host::StatusPercent(), -1);  // the status bar is cleared at the end
}

TEST_F(ModelSync, QuadWindingMirroredNormalsAndMissingNormalsOrUvs) {
    // Quad a (-1,0,-1), b (-1,0,1), c (1,0,1), d (1,0,-1): triangles c, b, a and d, c, a, each
    // point as (z, x, y).
    const Floats quadPositions = {1, 1, 0, 1, -1, 0, -1, -1, 0, -1, 1, 0, 1, 1, 0, -1, -1, 0};
    auto* quad = fixture::AddPolygon(*doc_, "Quad", fixture::QuadMesh(2.0));

    auto* mirrored = fixture::AddPolygon(*doc_, "Mirrored", fixture::TriangleMesh(1.0));
    mirrored->SetMl(host::Matrix{{}, {-1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    fixture::AddNormalTag(*mirrored, {{{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}}});

    auto* smooth = fixture::AddPolygon(*doc_, "Smooth", fixture::QuadMesh(2.0));
    smooth->SetPhongNormals(std::vector<host::Vector>(4, host::Vector(0, 0, 2)));

    const ReceivedScene scene = sync();
    const auto* quadMesh = scene.mesh(meshName(*quad, u"Quad"));
    ASSERT_NE(quadMesh, nullptr);
    EXPECT_EQ(quadMesh->positions, quadPositions);
    EXPECT_TRUE(quadMesh->normals.empty());
    EXPECT_EQ(quadMesh->uvs, Floats(12, 0.0f));

    // The cofactor keeps the normal's side: (1, 0, 0) stays (1, 0, 0), sent as (0, 1, 0).
    const auto* mirroredMesh = scene.mesh(meshName(*mirrored, u"Mirrored"));
    ASSERT_NE(mirroredMesh, nullptr);
    EXPECT_EQ(mirroredMesh->normals, (Floats{0, 1, 0, 0, 1, 0, 0, 1, 0}));

    // Smooth-shading normals stand in for a normal tag, normalised.
    const auto* smoothMesh = scene.mesh(meshName(*smooth, u"Smooth"));
    ASSERT_NE(smoothMesh, nullptr);
    Floats up;
    for (int i = 0; i < 6; ++i)
        up.insert(up.end(), {1, 0, 0});
    EXPECT_EQ(smoothMesh->normals, up);
}

TEST_F(ModelSync, BatchesPerMaterialName) {
    auto* red = fixture::AddMaterial(*doc_, "Red");
    auto* blue = fixture::AddMaterial(*doc_, "Blue");
    auto* green = fixture::AddMaterial(*doc_, "Green");
    const auto grid = fixture::GridMesh(4, 1);  // four quads, eight triangles

    auto* plain = fixture::AddPolygon(*doc_, "Plain", grid);
    auto* restricted = fixture::AddPolygon(*doc_, "Restricted", grid);
    fixture::AddTextureTag(*restricted, red, {.restriction = "Nowhere"});
    // Two tags on one selection: the later takes its polygons, the rest keeps the object's name.
    auto* split = fixture::AddPolygon(*doc_, "Split", grid);
    fixture::AddSelectionTag(*split, "Front", {0, 1});
    fixture::AddTextureTag(*split, red, {.restriction = "Front"});
    fixture::AddTextureTag(*split, blue, {.restriction = "Front"});
    // A range past the polygon count is left out whole; the rest goes to the unrestricted tag.
    auto* ranged = fixture::AddPolygon(*doc_, "Ranged", grid);
    fixture::AddSelectionTag(*ranged, "Sel", {0, 3, 4, 5});
    fixture::AddTextureTag(*ranged, green);
    fixture::AddTextureTag(*ranged, red, {.restriction = "Sel"});
    // A parent's unrestricted tag applies to its child.
    auto* parent = fixture::AddObject(*doc_, host::Onull, "Parent");
    fixture::AddTextureTag(*parent, green);
    auto* child = fixture::AddPolygon(*doc_, "Child", grid, parent);

    const ReceivedScene scene = sync();
    const auto triangles = [&](const host::BaseObject& op, std::u16string_view material) {
        const auto* mesh = scene.mesh(meshName(op, material));
        return mesh ? static_cast<int>(mesh->positions.size() / 9) : 0;
    };
    EXPECT_EQ(triangles(*plain, u"Plain"), 8);
    EXPECT_EQ(triangles(*restricted, u""), 8);
    EXPECT_EQ(triangles(*split, exportName(*blue)), 4);
    EXPECT_EQ(triangles(*split, exportName(*red)), 0);
    EXPECT_EQ(triangles(*split, u"Split"), 4);
    EXPECT_EQ(triangles(*ranged, exportName(*red)), 2);
    EXPECT_EQ(triangles(*ranged, exportName(*green)), 6);
    EXPECT_EQ(triangles(*child, exportName(*green)), 8);
    EXPECT_EQ(objectMeshCount(scene), 7u);

    // The batch name is the key of the material record the renderer receives.
    std::set<std::u16string> materials;
    for (const auto& material : scene.materials)
        materials.insert(material.name);
    for (const host::BaseMaterial* material : {red, blue, green})
        EXPECT_EQ(materials.count(exportName(*material)), 1u) << material->GetName().ToUtf8();
}

TEST_F(ModelSync, CachesControlObjectsAndInstancingGenerators) {
    auto* generator = fixture::AddObject(*doc_, 5159, "Generator");
    generator->SetCache(fixture::MakePolygon("Made", fixture::TriangleMesh()));
    auto* input = fixture::AddPolygon(*doc_, "Input", fixture::QuadMesh(), generator);
    input->SetControlObject(true);
    auto* deformed = fixture::AddPolygon(*doc_, "Deformed", fixture::QuadMesh());
    deformed->SetCache(fixture::MakePolygon("Generated", fixture::QuadMesh()));
    deformed->SetDeformCache(fixture::MakePolygon("Bent", fixture::TriangleMesh()));

    const struct {
        host::Int32 type;
        host::Int32 parameter;
        int value;
        bool meshed;
    } generators[] = {
        {host::Ocloner, 1025, 1, false},
        {host::Ocloner, 1025, 0, true},
        {host::Oarray, 1005, 1, false},
        {host::Oarray, 1005, 0, true},
    };
    std::vector<host::BaseObject*> made;
    for (const auto& g : generators) {
        host::BaseObject* op = fixture::AddObject(*doc_, g.type, "Copies");
        op->SetParameter(g.parameter, host::GeData(g.value));
        op->SetCache(fixture::MakePolygon("Copy", fixture::TriangleMesh()));
        made.push_back(op);
    }

    const ReceivedScene scene = sync();
    // The cache in the generator's place, under the visited object's name.
    const auto* generated = scene.mesh(meshName(*generator, u"Generator"));
    ASSERT_NE(generated, nullptr);
    EXPECT_EQ(generated->positions.size(), 9u);
    EXPECT_EQ(scene.mesh(meshName(*input, u"Input")), nullptr);
    const auto* bent = scene.mesh(meshName(*deformed, u"Deformed"));
    ASSERT_NE(bent, nullptr);
    EXPECT_EQ(bent->positions.size(), 9u);  // the deform cache's triangle, not a quad
    for (std::size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(scene.mesh(meshName(*made[i], u"Copies")) != nullptr, generators[i].meshed);
    }
}

TEST_F(ModelSync, InstancesRelativeToTheirSourceInRendererAxes) {
    auto* cube = fixture::AddPolygon(*doc_, "Cube", fixture::CubeMesh(10.0));
    cube->SetRelPos({100, 0, 0});
    auto* inst = fixture::AddInstance(*doc_, "Inst", cube);
    inst->SetRelPos({200, 0, 0});
    auto* flat = fixture::AddPolygon(*doc_, "Flat", fixture::QuadMesh(10.0));
    flat->SetMl(host::Matrix{{100, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    auto* flatInst = fixture::AddInstance(*doc_, "FlatInst", flat);
    flatInst->SetRelPos({200, 0, 0});

    const ReceivedScene scene = sync();
    EXPECT_EQ(instancesOf(scene, meshName(*cube, u"Cube")),
              (std::vector<std::array<float, 16>>{
                  Identity, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 100, 0, 1}}));
    // A singular source: the instance's own matrix.
    const auto flatInstances = instancesOf(scene, meshName(*flat, u"Flat"));
    ASSERT_EQ(flatInstances.size(), 2u);
    EXPECT_EQ(flatInstances[1],
              (std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 200, 0, 1}));
    EXPECT_EQ(session_.instanceRegistry.size(), 2u);
    EXPECT_EQ(counted("instance_number"), 2);
}

TEST_F(ModelSync, InstanceChainsCyclesAndDeformersInInstancedHierarchies) {
    auto* cube = fixture::AddPolygon(*doc_, "Cube", fixture::CubeMesh());
    addDeformer(*doc_, "Bend", cube);
    auto* i1 = fixture::AddInstance(*doc_, "I1", cube);
    fixture::AddInstance(*doc_, "I2", i1);
    auto* a = fixture::AddInstance(*doc_, "A", nullptr);
    auto* b = fixture::AddInstance(*doc_, "B", a);
    a->SetParameter(host::INSTANCEOBJECT_LINK, host::GeData(host::BaseLink(b)));

    const ReceivedScene scene = sync();
    // The source and I1 once, though the chain from I2 passes through I1 too.
    EXPECT_EQ(instancesOf(scene, meshName(*cube, u"Cube")).size(), 2u);
    std::vector<std::string> lines;
    for (const auto& line : host::RecordedDiagnostics())
        lines.push_back(line.text.ToUtf8());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "I1->Bend"), 1)
        << testing::PrintToString(lines);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Instance links form a cycle: A -> B -> A"),
              1);
}

TEST_F(ModelSync, UnchangedMovedAndDeletedObjects) {
    auto* first = fixture::AddPolygon(*doc_, "First", fixture::TriangleMesh());
    auto* moved = fixture::AddPolygon(*doc_, "Moved", fixture::TriangleMesh());
    auto* last = fixture::AddPolygon(*doc_, "Last", fixture::TriangleMesh());
    const ReceivedScene initial = sync();
    ASSERT_EQ(objectMeshCount(initial), 3u);
    const std::int32_t begun = counted("mesh_number");
    EXPECT_EQ(begun, 3);

    const ReceivedScene again = sync();
    EXPECT_EQ(counted("mesh_number"), begun);
    ASSERT_EQ(objectMeshCount(again), 3u);
    for (const auto& mesh : initial.meshes) {
        const auto* same = again.mesh(mesh.name);
        ASSERT_NE(same, nullptr);
        EXPECT_EQ(same->positions, mesh.positions);
    }

    moved->SetRelPos({0, 10, 0});
    const ReceivedScene afterMove = sync();
    EXPECT_EQ(afterMove.mesh(meshName(*moved, u"Moved"))->positions,
              (Floats{0, 1, 10, 1, 0, 10, 0, 0, 10}));
    // The moved object itself, then it and what follows it; nothing before it.
    EXPECT_EQ(counted("mesh_number"), begun + 3);
    EXPECT_NE(afterMove.mesh(meshName(*first, u"First")), nullptr);

    const std::u16string lastName = meshName(*last, u"Last");
    last->Remove();
    const ReceivedScene afterDelete = sync();
    EXPECT_EQ(afterDelete.mesh(lastName), nullptr);
    EXPECT_EQ(objectMeshCount(afterDelete), 2u);
}

TEST_F(ModelSync, HidingEverythingEmptiesTheScene) {
    auto* one = fixture::AddPolygon(*doc_, "One", fixture::TriangleMesh());
    auto* two = fixture::AddPolygon(*doc_, "Two", fixture::TriangleMesh());
    fixture::AddInstance(*doc_, "Copy", two);
    ASSERT_FALSE(sync().instances.empty());

    for (host::BaseObject* op : host::Siblings<host::BaseObject>(doc_->GetFirstObject()))
        op->SetEditorMode(host::MODE_OFF);
    const ReceivedScene hidden = sync();
    EXPECT_TRUE(hidden.instances.empty());
    EXPECT_TRUE(hidden.meshes.empty());
    EXPECT_TRUE(session_.meshRegistry.empty());

    one->SetEditorMode(host::MODE_UNDEF);
    EXPECT_NE(sync().mesh(meshName(*one, u"One")), nullptr);
}

TEST_F(ModelSync, UnitChangesResendEverythingAboveTheTolerance) {
    auto* parent = fixture::AddPolygon(*doc_, "Parent", fixture::TriangleMesh());
    auto* child = fixture::AddPolygon(*doc_, "Child", fixture::TriangleMesh(), parent);
    sync();
    const std::int32_t begun = counted("mesh_number");

    doc_->SetUnitScale(1.0 + 1e-9, host::Unit::Centimetre);
    sync();
    EXPECT_EQ(counted("mesh_number"), begun);

    doc_->SetUnitScale(1.0, host::Unit::Metre);
    const ReceivedScene scene = sync();
    EXPECT_EQ(counted("mesh_number"), begun + 2);
    for (const host::BaseObject* op :
         {static_cast<host::BaseObject*>(parent), static_cast<host::BaseObject*>(child)}) {
        const auto* mesh = scene.mesh(meshName(*op, op->GetName().Units()));
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->positions, (Floats{0, 100, 0, 100, 0, 0, 0, 0, 0}));
    }
}

TEST_F(ModelSync, ChangedDeformerResendsItsParentOnly) {
    auto* top = addDeformer(*doc_, "TopBend");
    auto* body = fixture::AddPolygon(*doc_, "Body", fixture::TriangleMesh());
    auto* bend = addDeformer(*doc_, "Bend", body);
    sync();
    const std::int32_t begun = counted("mesh_number");

    // A deformer at the top has no parent to resend.
    top->SetDirty(host::DIRTYFLAGS_DATA);
    EXPECT_NE(sync().mesh(meshName(*body, u"Body")), nullptr);
    EXPECT_EQ(counted("mesh_number"), begun);

    bend->SetDirty(host::DIRTYFLAGS_DATA);
    EXPECT_NE(sync().mesh(meshName(*body, u"Body")), nullptr);
    EXPECT_EQ(counted("mesh_number"), begun + 1);
}

namespace {

// FNV-1a over the bytes of a mesh's vertex arrays.
std::uint64_t recordHash(const orvel::peers::ReceivedMesh& mesh) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const Floats* array : {&mesh.positions, &mesh.normals, &mesh.uvs}) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(array->data());
        for (std::size_t i = 0; i < array->size() * sizeof(float); ++i)
            hash = (hash ^ bytes[i]) * 1099511628211ull;
    }
    return hash;
}

// Corner data that differs from corner to corner and polygon to polygon.
std::vector<host::CornerData> variedCorners(std::size_t polygons, double scale) {
    std::vector<host::CornerData> corners(polygons);
    for (std::size_t i = 0; i < polygons; ++i) {
        const double k = static_cast<double>(i % 97) * scale;
        corners[i] = {{0.1 + k, 1.0, 0.3 - k},
                      {-0.7, 0.2 + k, 1.0},
                      {k, -1.0, 0.5},
                      {1.0 / (1.0 + k), 0.25, -k}};
    }
    return corners;
}

}  // namespace

// The records of a synced scene, byte for byte: a large object under a rotated, scaled and
// moved matrix (filled in parallel), with varied normals and UVs, triangles among its quads and
// a corner past its points; then small objects filled after it into the same batch storage, and
// a second sync that resends one of them.
TEST_F(ModelSync, RecordsStayByteForByteOnEverySync) {
    auto grid = fixture::GridMesh(120, 80, 3.5);
    grid.polygons[7].d = grid.polygons[7].c;                            // a triangle
    grid.polygons[9].b = static_cast<host::Int32>(grid.points.size());  // past the points
    auto* large = fixture::AddPolygon(*doc_, "Large", grid);
    large->SetRelPos({12.5, -3.25, 7.0});
    large->SetRelRot({0.3, -0.7, 1.1});
    large->SetRelScale({1.5, 0.75, 2.0});
    fixture::AddNormalTag(*large, variedCorners(grid.polygons.size(), 0.013));
    fixture::AddUVWTag(*large, variedCorners(grid.polygons.size(), 0.021));

    auto* small = fixture::AddPolygon(*doc_, "Small", fixture::GridMesh(3, 2, 0.7));
    small->SetRelRot({-0.2, 0.4, 0.0});
    fixture::AddNormalTag(*small, variedCorners(6, 0.3));
    auto* smooth = fixture::AddPolygon(*doc_, "Smooth", fixture::QuadMesh(2.0));
    smooth->SetRelScale({2.0, 1.0, 0.5});
    smooth->SetPhongNormals({{0, 0, 2}, {0.5, 1, 0}, {1, 1, 1}, {-1, 0.25, 0}});

    const auto hashOf = [](const ReceivedScene& scene, const host::BaseObject& op,
                           std::u16string_view material) {
        const auto* mesh = scene.mesh(meshName(op, material));
        return mesh != nullptr ? recordHash(*mesh) : 0;
    };
    // The hashes of the records this scene has always synced to: a change of one byte in the
    // fill's arithmetic or in what its kept storage lets through shows here.
    ReceivedScene scene = sync();
    EXPECT_EQ(hashOf(scene, *large, u"Large"), 0xd9737dfda907a4fcull);
    EXPECT_EQ(hashOf(scene, *small, u"Small"), 0x07551dd0977b7006ull);
    EXPECT_EQ(hashOf(scene, *smooth, u"Smooth"), 0x063ef4b4f99a0c71ull);
    small->SetRelPos({0, 1, 0});
    scene = sync();
    EXPECT_EQ(hashOf(scene, *small, u"Small"), 0x85fcb0bec1916179ull);
}

// A chain I0 -> I1 -> ... -> Plane of 20,000 links: each link one instance of its target, as
// when every chain was followed whole (the walk that did took minutes for a chain this long).
TEST_F(ModelSync, LongInstanceChainPlacesEachLinkOnce) {
    constexpr int Links = 20000;
    std::vector<host::BaseObject*> chain;
    for (int i = 0; i < Links; ++i)
        chain.push_back(
            fixture::AddInstance(*doc_, host::String("I") + host::StringFromInt(i), nullptr));
    auto* plane = fixture::AddPolygon(*doc_, "Plane", fixture::TriangleMesh());
    chain.push_back(plane);
    for (int i = 0; i < Links; ++i)
        chain[i]->SetParameter(host::INSTANCEOBJECT_LINK,
                               host::GeData(host::BaseLink(chain[i + 1])));

    const ReceivedScene scene = sync();
    EXPECT_EQ(counted("instance_number"), Links);
    ASSERT_EQ(session_.instanceRegistry.size(), static_cast<std::size_t>(Links));
    for (int i = 1; i <= Links; ++i) {
        const auto placed = session_.instanceRegistry.find(chain[i]->GetGUID());
        ASSERT_NE(placed, session_.instanceRegistry.end()) << i;
        EXPECT_EQ(placed->second.size(), 1u) << i;
    }
    // The plane's own mesh and the instance of the last link; the instances of instances place
    // meshes without triangles, which the connector leaves out.
    EXPECT_EQ(instancesOf(scene, meshName(*plane, u"Plane")).size(), 2u);
}
