// The call surface in sync mode 1 end to end: the renderer started through the launcher
// stand-in, the render-state query and the scene sends against the sync-server stand-in, which
// must end up holding the scene as it was handed in; later syncs send only what changed, and a
// failed send is reported and sent again whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "SampleScene.h"
#include "ms/Mesh.h"
#include "orvel/connector/PluginConnector.h"
#include "orvel/connector/testing/Internals.h"
#include "orvel/peers/SyncServerStandIn.h"
#include "orvel/testing/LauncherFixture.h"
#include "orvel/testing/LogCapture.h"
#include "orvel/testing/ScopedSyncMode.h"
#include "orvel/testing/SyncServerRecords.h"
#include "scenelink/OrvelSceneLink.h"
#include "scenelink/RenderState.h"
#include "scenelink/SceneLinkAdapter.h"

using namespace orvel::connector;
using namespace orvel::testing::sample;
using orvel::peers::SyncRequestRecord;
using orvel::peers::SyncServerScene;
using orvel::peers::SyncServerScript;
using orvel::peers::SyncServerStandIn;
using orvel::testing::acceptedRecords;
using orvel::testing::kinds;
using orvel::testing::sceneOf;
using orvel::testing::ScopedSyncMode;
using Texts = std::vector<std::string>;

namespace {

// Builds a server script whose query answers with this one state text. The status that requestSync
// returns follows from it, as RequestGivesTheServersState shows for "OK" and "RENDERING".
SyncServerScript answering(std::string state) {
    SyncServerScript script;
    script.queryTexts = {std::move(state)};
    return script;
}

// Flattens points into x, y, z runs so they can be compared with the positions as handed in. Since
// those come back unchanged, the ZXY order used when handing them in does not show in the stored
// values.
std::vector<float> flat(const mu::CopyOnWriteArray<mu::float3>& values) {
    std::vector<float> out;
    for (const auto& v : values)
        out.insert(out.end(), {v.x, v.y, v.z});
    return out;
}

template <class T>
std::vector<T> listOf(const mu::CopyOnWriteArray<T>& values) {
    return std::vector<T>(values.begin(), values.end());
}

// The cube's points are SteelPart then LegacyPart. SteelPart's 2 triangles give 18 floats and
// LegacyPart's 1 triangle gives 9, so 27 floats make 9 points.
std::vector<float> concat(const std::vector<float>& a, const std::vector<float>& b) {
    std::vector<float> out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Paths are sorted so the comparisons do not depend on the order in which entities were sent.
std::vector<std::string> pathsOf(const std::vector<std::shared_ptr<ms::Entity>>& entities) {
    std::vector<std::string> paths;
    for (const auto& entity : entities)
        paths.push_back(entity->path);
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Path to id map, used to check that ids the server gave stay the same across later syncs.
std::map<std::string, std::int32_t> idsOf(const SyncServerScene& scene) {
    std::map<std::string, std::int32_t> ids;
    for (const auto& [path, entity] : scene.entities)
        ids[path] = entity->id;
    return ids;
}

// A complete first send: an opening fence, three sets (the record, then meshes with material
// caches, then the instance) and a closing fence.
const Texts FirstRun = {"fence 1", "set", "set", "set", "fence 2"};

// The sync server, with the process-wide sender of mode 1 posting to it; every test switches
// to mode 1 itself, after the launcher's set-up has reset the mode.
class SceneLinkEndToEnd : public orvel::testing::LauncherTest {
protected:
    // The server starts out answering "OK". The sender's properties are cleared both here and in
    // TearDown, so no test sees properties left over by another.
    void SetUp() override {
        LauncherTest::SetUp();
        server_ = SyncServerStandIn::start(answering("OK"));
        ASSERT_TRUE(server_);
        orvel::testing::pointAt(sender_, *server_);
        sender_.properties.clear();
    }
    void TearDown() override {
        PluginConnector::destroy(conn_);
        sender_.properties.clear();
        LauncherTest::TearDown();
    }

    // Only creates and configures the connector. Each test switches mode, starts the renderer and
    // feeds the scene itself, in its own order.
    void beginSession() {
        conn_ = createConnector();
        ASSERT_NE(conn_, nullptr);
        PluginConnector::setSceneName(conn_, u"Launched scene");
        PluginConnector::setMaterialVersion(conn_, 1);
        PluginConnector::setSendAllMaterials(conn_, true);
    }

    // One scene push as the conversion makes it; the requests of its send.
    std::vector<SyncRequestRecord> pushScene(bool expectAccepted = true) {
        // Records are cleared after the request, so what comes back holds only the send made by
        // syncScene. With expectAccepted false, rejected requests are returned as well.
        EXPECT_EQ(PluginConnector::requestSync(conn_), RendererStatus::OK);
        server_->clearRecords();
        PluginConnector::syncScene(conn_);
        PluginConnector::disconnect(conn_);
        return expectAccepted ? acceptedRecords(*server_) : server_->records();
    }

    // The name of the material asset a face's id names in the server's scene.
    static std::string materialOf(const SyncServerScene& scene, std::int32_t id) {
        // An unknown id gives placeholder text rather than throwing, so a wrong id shows up in the
        // list comparison.
        const auto asset = scene.assets.find(id);
        return asset == scene.assets.end() ? "(no asset " + std::to_string(id) + ")"
                                           : asset->second->name;
    }

    // Bound when the fixture is constructed to the one sender that getRenderStateSender returns.
    RenderStateSender& sender_ = getRenderStateSender();
    std::unique_ptr<SyncServerStandIn> server_;
    PluginConnector* conn_ = nullptr;
};

}  // namespace

TEST_F(SceneLinkEndToEnd, ModeOneSessionSendsTheSceneAndThenOnlyItsChanges) {
    const auto installation = install("2.5.10.0");
    const ScopedSyncMode mode(SYNC_SCENELINK);
    beginSession();
    // With mode 1 set before createConnector, the connector's session and adapter are the
    // scene-link kinds.
    EXPECT_NE(dynamic_cast<OrvelSceneLink*>(orvel::testing::sessionOf(conn_)), nullptr);
    EXPECT_NE(dynamic_cast<SceneLinkAdapter*>(orvel::testing::adapterOf(conn_)), nullptr);
    ASSERT_EQ(orvel::connector::startRenderer(u"/projects/demo scene.c4d"), RendererStatus::OK);
    feedSampleScene(conn_);

    // The request announces the scene to the sync server and asks its state; no socket opens.
    EXPECT_EQ(PluginConnector::requestSync(conn_), RendererStatus::OK);
    EXPECT_FALSE(PluginConnector::isConnected(conn_));
    const auto request = acceptedRecords(*server_);
    // The request fences and queries the sync server. The fence's scene name is the file path
    // passed to startRenderer followed by [M_Realtime].
    ASSERT_EQ(kinds(request), (Texts{"check", "fence 1", "fence 2", "check", "query"}));
    EXPECT_EQ(dynamic_cast<const ms::FenceMessage&>(*request[1].message).sceneName,
              "/projects/demo scene.c4d[M_Realtime]");

    server_->clearRecords();
    PluginConnector::syncScene(conn_);
    EXPECT_TRUE(PluginConnector::lastSyncSucceeded(conn_));
    const auto first = acceptedRecords(*server_);
    ASSERT_EQ(kinds(first), FirstRun);
    EXPECT_EQ(sceneOf(first[1]).properties.size(), 1u);  // the record first
    EXPECT_EQ(pathsOf(sceneOf(first[2]).entities),
              (Texts{"/Cube", "/Floor", "/Legacy_mtlCache", "/Metal@Steel_mtlCache",
                     "/No Material_mtlCache"}));
    EXPECT_EQ(pathsOf(sceneOf(first[3]).entities), (Texts{"/Cube copy"}));
    // The instance set also carries three assets.
    EXPECT_EQ(sceneOf(first[3]).assets.size(), 3u);

    // The server holds what was handed in: positions as given, whatever the component order.
    const SyncServerScene scene = server_->scene();
    ASSERT_EQ(scene.entities.count("/Cube"), 1u);
    const auto& cube = dynamic_cast<const ms::Mesh&>(*scene.entities.at("/Cube"));
    EXPECT_EQ(flat(cube.points), concat(SteelPart.positions, LegacyPart.positions));
    EXPECT_EQ(flat(cube.normals), concat(SteelPart.normals, LegacyPart.normals));
    // Nine points are indexed 0 to 8 in three triangles of 3, with no points shared between
    // triangles.
    EXPECT_EQ(listOf(cube.indices), (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(listOf(cube.counts), (std::vector<std::int32_t>{3, 3, 3}));
    std::vector<std::string> faceMaterials;
    for (const std::int32_t id : cube.material_ids)
        faceMaterials.push_back(materialOf(scene, id));
    // Face materials follow the part order: Steel's two triangles, then Legacy's one. The slash in
    // "Metal/Steel" arrives as "@", both here and in the cache path.
    EXPECT_EQ(faceMaterials, (Texts{"Metal@Steel", "Metal@Steel", "Legacy"}));
    EXPECT_EQ(cube.objectFlags, -8);
    EXPECT_EQ(cube.refine_settings.flags, 0x1040u);

    ASSERT_EQ(scene.entities.count("/Floor"), 1u);
    const auto& floor = dynamic_cast<const ms::Mesh&>(*scene.entities.at("/Floor"));
    EXPECT_EQ(flat(floor.points), FloorPart.positions);
    // The floor's position {4, 0, -2} is the translation in elements 12 to 14 of Moved.
    EXPECT_EQ(floor.position, (mu::float3{4, 0, -2}));
    EXPECT_EQ(materialOf(scene, floor.material_ids[0]), "Legacy");

    ASSERT_EQ(scene.entities.count("/Cube copy"), 1u);
    const auto& copy = *scene.entities.at("/Cube copy");
    // The copy arrives as a plain transform that refers to /Cube and takes its position from the
    // same Moved matrix.
    EXPECT_EQ(copy.getType(), ms::Entity::TransformType);
    const auto& placed = dynamic_cast<const ms::Transform&>(copy);
    EXPECT_EQ(placed.referencePath, "/Cube");
    EXPECT_EQ(placed.position, (mu::float3{4, 0, -2}));
    EXPECT_EQ(placed.objectFlags, -8);

    ASSERT_EQ(scene.properties.count("DCC_CONFIG"), 1u);
    const auto& record = *scene.properties.at("DCC_CONFIG");
    // This record names the scene by setSceneName's "Launched scene", whereas the fence names it
    // by the file path.
    EXPECT_EQ(std::string(record.data.data(), record.data.size()),
              R"({"model_file_path":"Launched scene[M_Realtime]"})");
    // The ids are kept so the later syncs can be checked for leaving them unchanged.
    const auto ids = idsOf(scene);

    // The floor moves: only its transform goes, besides the record.
    PluginConnector::beginMesh(conn_, u"Floor", Identity, u"Floor", false);
    FloorPart.addTo(conn_, u"Legacy");
    PluginConnector::commitMeshes(conn_);
    const auto moved = pushScene();
    // After the floor is re-fed at Identity, only the record set and the floor's transform go.
    ASSERT_EQ(kinds(moved), (Texts{"fence 1", "set", "set", "fence 2"}));
    EXPECT_EQ(pathsOf(sceneOf(moved[2]).entities), (Texts{"/Floor"}));
    EXPECT_EQ(sceneOf(moved[2]).entities[0]->getType(), ms::Entity::TransformType);
    // The server merges the transform into the mesh it already holds: the entity stays a mesh and
    // its position becomes zero.
    EXPECT_EQ(server_->scene().entities.at("/Floor")->getType(), ms::Entity::MeshType);
    EXPECT_EQ(dynamic_cast<const ms::Transform&>(*server_->scene().entities.at("/Floor")).position,
              (mu::float3{0, 0, 0}));

    // The copy goes: one deletion.
    PluginConnector::removeObject(conn_, u"Cube copy");
    const auto removed = pushScene();
    ASSERT_EQ(kinds(removed), (Texts{"fence 1", "set", "delete", "fence 2"}));
    const auto& deletion = dynamic_cast<const ms::DeleteMessage&>(*removed[2].message);
    ASSERT_EQ(deletion.deletedEntities.size(), 1u);
    EXPECT_EQ(deletion.deletedEntities[0].path, "/Cube copy");
    // The deletion names the copy by its path, with id -1.
    EXPECT_EQ(deletion.deletedEntities[0].id, -1);
    EXPECT_EQ(server_->scene().entities.count("/Cube copy"), 0u);

    // Nothing changed: nothing goes.
    EXPECT_TRUE(pushScene().empty());
    EXPECT_TRUE(PluginConnector::lastSyncSucceeded(conn_));

    auto kept = ids;
    kept.erase("/Cube copy");
    // Every entity that remains keeps the id it was given on the first send.
    EXPECT_EQ(idsOf(server_->scene()), kept);
    // The renderer itself got the file to open and nothing else.
    const auto launched = installation.record();
    ASSERT_TRUE(launched);
    ASSERT_EQ(launched->received.size(), 1u);
    EXPECT_EQ(launched->received[0].command, 3);
}

// No installation and no startRenderer here: the request's status comes from the sync server's
// state alone.
TEST_F(SceneLinkEndToEnd, RequestGivesTheServersState) {
    const ScopedSyncMode mode(SYNC_SCENELINK);
    beginSession();
    for (const auto& [state, status] :
         {std::pair{"OK", RendererStatus::OK}, std::pair{"RENDERING", RendererStatus::RENDERING}}) {
        server_->setScript(answering(state));
        EXPECT_EQ(PluginConnector::requestSync(conn_), status) << state;
        EXPECT_FALSE(PluginConnector::isConnected(conn_));
    }
}

TEST_F(SceneLinkEndToEnd, FailedGeometryMessageIsReportedAndSentAgain) {
    const ScopedSyncMode mode(SYNC_SCENELINK);
    beginSession();
    feedSampleScene(conn_);
    SyncServerScript failing = answering("OK");
    // In FirstRun, the second set is the one carrying the meshes, and the send stops after it: no
    // third set and no closing fence.
    failing.nthRequests["set"][2].status = 500;  // the geometry message
    server_->setScript(failing);

    orvel::testing::LogCapture log;
    const auto broken = pushScene(false);
    ASSERT_EQ(kinds(broken), (Texts{"fence 1", "set", "set"}));
    EXPECT_FALSE(PluginConnector::lastSyncSucceeded(conn_));
    EXPECT_EQ(log.count("scene sent: broke off"), 1u);
    // Nothing from the broken send is held as an entity by the server.
    EXPECT_TRUE(server_->scene().entities.empty());

    server_->setScript(answering("OK"));
    // The next push sends the whole scene again in FirstRun's shape, not only changes, with the
    // same mesh paths the broken send tried.
    const auto again = pushScene();
    ASSERT_EQ(kinds(again), FirstRun);
    EXPECT_EQ(pathsOf(sceneOf(again[2]).entities), pathsOf(sceneOf(broken[2]).entities));
    EXPECT_EQ(pathsOf(sceneOf(again[3]).entities), (Texts{"/Cube copy"}));
    EXPECT_TRUE(PluginConnector::lastSyncSucceeded(conn_));
    // Each of the two sends logs its own outcome exactly once.
    EXPECT_EQ(log.count("scene sent: complete"), 1u);
    EXPECT_EQ(server_->scene().entities.count("/Cube"), 1u);
}
