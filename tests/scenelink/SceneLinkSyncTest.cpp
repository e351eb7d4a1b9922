// A mode-1 sync end to end against the sync-server stand-in, with the managers wired to the
// process-wide sender as the session wires them: the render-state query, a first run with every
// object, a moved mesh, a removal, a refused set and its retry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/LauncherState.h"
#include "ms/AssetManager.h"
#include "ms/EntityManager.h"
#include "ms/Mesh.h"
#include "orvel/peers/SyncServerStandIn.h"
#include "orvel/testing/LogCapture.h"
#include "orvel/testing/SyncServerRecords.h"
#include "scenelink/RenderState.h"

namespace {

using orvel::connector::RendererStatus;
using orvel::connector::RenderStateSender;
using orvel::peers::SyncRequestRecord;
using orvel::peers::SyncServerScript;
using orvel::peers::SyncServerStandIn;
using orvel::testing::acceptedRecords;
using orvel::testing::bytesOf;
using orvel::testing::kinds;
using orvel::testing::sceneOf;
using Texts = std::vector<std::string>;

// Builds a unit quad in the XY plane at x offset `x`. Each corner gets a +Z normal and a UV equal
// to its x and y, and the quad is split into triangles 0,1,2 and 0,2,3.
std::shared_ptr<ms::Mesh> quad(const std::string& path, float x) {
    auto mesh = ms::Mesh::create();
    mesh->path = path;
    mesh->position = {x, 0, 0};
    for (const mu::float3 p : {mu::float3{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}) {
        mesh->points.push_back(p);
        mesh->normals.push_back({0, 0, 1});
        mesh->m_uv[0].push_back({p.x, p.y});
    }
    for (const int i : {0, 1, 2, 0, 2, 3})
        mesh->indices.push_back(i);
    return mesh;
}

// Builds a material with the given id, name and intValue, so two materials serialize to different
// bytes.
std::shared_ptr<ms::Material> material(std::int32_t id, const std::string& name,
                                       std::int32_t value) {
    auto m = ms::Material::create();
    m->id = id;
    m->name = name;
    m->intValue = value;
    return m;
}

// The managers of a session, wired to the process-wide sender, which posts to a fresh stand-in.
class SceneLinkSync : public ::testing::Test {
protected:
    void SetUp() override {
        server = SyncServerStandIn::start();
        ASSERT_TRUE(server);
        orvel::testing::pointAt(sender, *server);
        // Before each run, the sender pulls the managers' dirty transforms, geometries, assets and
        // deletions into its own lists.
        sender.prepareCallback = [this] {
            sender.transforms = entities.getDirtyTransforms();
            sender.geometries = entities.getDirtyGeometries();
            sender.materials = assets.getDirtyAssets();
            sender.deletedEntities = entities.getDeleted();
        };
        // Dirty flags are cleared only when a run succeeds, so after a failure the same objects
        // are picked up again by the next prepare.
        sender.successCallback = [this] {
            assets.clearDirtyFlags();
            entities.clearDirtyFlags();
        };
        // On error the callback only counts the failure and leaves the flags set, which is what
        // makes the retry resend everything.
        sender.errorCallback = [this] { ++failedRuns; };
    }

    void TearDown() override {
        // The test waits for any run in flight before dropping the callbacks. Otherwise a running
        // lambda could reach a fixture whose members are being destroyed.
        sender.wait();
        // The sender outlives the fixture, so its lambdas capturing `this` must be reset before
        // the fixture goes away.
        sender.prepareCallback = {};
        sender.successCallback = {};
        sender.errorCallback = {};
    }

    // One run; the records it left, each accepted by the stand-in.
    std::vector<SyncRequestRecord> sync() {
        // Old records are cleared so the result holds only this run's requests. kick then wait
        // makes the call synchronous.
        server->clearRecords();
        sender.kick();
        sender.wait();
        return acceptedRecords(*server);
    }

    RenderStateSender& sender = orvel::connector::getRenderStateSender();
    std::unique_ptr<SyncServerStandIn> server;
    ms::EntityManager entities;
    ms::AssetManager assets;
    int failedRuns = 0;
};

TEST_F(SceneLinkSync, QueryThenRunsSendWhatChanged) {
    orvel::testing::LogCapture log;
    auto& launcher = orvel::connector::LauncherState::instance();
    // The launcher is a process-wide singleton. Its path is set only for the query and cleared
    // right after, so no later test sees it.
    launcher.pluginFilePath = u"/scenes/room.c4d[M_Realtime]";
    SyncServerScript ready;
    ready.queryAnswers = {{"OK"}};
    server->setScript(ready);
    // Query messages draw their numbers from queryMessageCounter, separately from the run's
    // messageCounter.
    const std::int32_t firstQueryId = sender.queryMessageCounter;
    ASSERT_EQ(orvel::connector::queryRenderState(sender), RendererStatus::OK);
    launcher.pluginFilePath.clear();
    const auto queryRecords = server->records();

    // The first run: every mesh, transform and material, decoded equal to what was added.
    auto chair = quad("/chair", 1);
    auto table = quad("/table", 2);
    auto lamp = ms::Transform::create();
    lamp->path = "/lamp";
    lamp->position = {0, 3, 0};
    auto blank = material(0, "No Material", 0);
    auto red = material(1, "red", 7);
    // Chair and table are meshes and go into the geometry set in the order they were added. The
    // lamp is a plain transform and travels in the second set together with the materials.
    entities.add(chair);
    entities.add(lamp);
    entities.add(table);
    assets.add(blank);
    assets.add(red);
    const std::int32_t firstRunId = sender.messageCounter;
    const auto first = sync();
    ASSERT_EQ(kinds(first), (Texts{"fence 1", "set", "set", "fence 2"}));
    const auto& geometries = sceneOf(first[1]);
    ASSERT_EQ(geometries.entities.size(), 2u);
    EXPECT_EQ(bytesOf(*geometries.entities[0]), bytesOf(*chair)) << "registered first";
    EXPECT_EQ(bytesOf(*geometries.entities[1]), bytesOf(*table));
    const auto& rest = sceneOf(first[2]);
    ASSERT_EQ(rest.entities.size(), 1u);
    EXPECT_EQ(bytesOf(*rest.entities[0]), bytesOf(*lamp));
    ASSERT_EQ(rest.assets.size(), 2u);
    EXPECT_EQ(bytesOf(*rest.assets[0]), bytesOf(*blank));
    EXPECT_EQ(bytesOf(*rest.assets[1]), bytesOf(*red));

    // One session number for the query and the runs, a message counter each.
    const std::int32_t session = sender.getSessionId();
    // Records with no decoded message are skipped. Every one that has a message must carry the
    // sender's session number.
    for (std::size_t i = 0; i < queryRecords.size(); ++i) {
        if (!queryRecords[i].message)
            continue;
        EXPECT_EQ(queryRecords[i].message->sessionId, session);
    }
    ASSERT_EQ(queryRecords.size(), 5u);
    // Of the five query records, those at positions 1, 2 and 4 carry messages numbered
    // consecutively from the counter's value before the query.
    EXPECT_EQ(queryRecords[1].message->messageId, firstQueryId);
    EXPECT_EQ(queryRecords[2].message->messageId, firstQueryId + 1);
    EXPECT_EQ(queryRecords[4].message->messageId, firstQueryId + 2);
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].message->sessionId, session);
        // Run messages are numbered consecutively from messageCounter at the start of the run. For
        // example, with firstRunId 7 the four messages are 7, 8, 9 and 10.
        EXPECT_EQ(first[i].message->messageId, firstRunId + static_cast<std::int32_t>(i));
    }

    // Nothing changed: nothing is sent.
    EXPECT_TRUE(sync().empty());

    // The chair moved: one transform under its path.
    auto movedChair = quad("/chair", 5);
    // Adding a new quad under the existing path with only its position changed produces a
    // transform alone, with no geometry set and no assets.
    entities.add(movedChair);
    const auto moved = sync();
    ASSERT_EQ(kinds(moved), (Texts{"fence 1", "set", "fence 2"}));
    const auto& movedScene = sceneOf(moved[1]);
    EXPECT_TRUE(movedScene.assets.empty());
    ASSERT_EQ(movedScene.entities.size(), 1u);
    const auto& sentChair = *movedScene.entities[0];
    EXPECT_EQ(sentChair.getType(), ms::Entity::TransformType);
    EXPECT_EQ(sentChair.path, "/chair");
    EXPECT_EQ(sentChair.id, chair->id) << "the path keeps its number";
    EXPECT_EQ(dynamic_cast<const ms::Transform&>(sentChair).position.x, 5.0f);

    // The table went away.
    ASSERT_TRUE(entities.erase("/table"));
    // Erasing a path turns into a delete message in place of a set between the fences.
    const auto removal = sync();
    ASSERT_EQ(kinds(removal), (Texts{"fence 1", "delete", "fence 2"}));
    const auto& deletion = dynamic_cast<const ms::DeleteMessage&>(*removal[1].message);
    // The deletion names the path with the number -1.
    EXPECT_EQ(deletion.deletedEntities, (std::vector<ms::Identifier>{{"/table", -1}}));
    // The success callback cleared the deletion list, so the next run will not repeat it.
    EXPECT_TRUE(entities.getDeleted().empty());
    EXPECT_EQ(failedRuns, 0);
    EXPECT_EQ(log.count("render state: OK"), 1u);
}

TEST_F(SceneLinkSync, RefusedSetKeepsTheObjectsForTheNextRun) {
    auto shelf = quad("/shelf", 0);
    auto green = material(2, "green", 3);
    entities.add(shelf);
    assets.add(green);

    SyncServerScript refusing;
    // Only the "set" target is refused, so the opening fence still goes through.
    refusing.targets["set"].status = 500;
    server->setScript(refusing);
    const auto refused = sync();
    // No closing fence follows a refused set, and the error callback fires once.
    ASSERT_EQ(kinds(refused), (Texts{"fence 1", "set"})) << "the run ends at the refused set";
    EXPECT_EQ(failedRuns, 1);

    server->setScript({});
    // No success callback ran, so the dirty flags survived and the same shelf and material are
    // sent again byte for byte.
    const auto retried = sync();
    ASSERT_EQ(kinds(retried), (Texts{"fence 1", "set", "set", "fence 2"}));
    const auto& geometries = sceneOf(retried[1]);
    ASSERT_EQ(geometries.entities.size(), 1u);
    EXPECT_EQ(bytesOf(*geometries.entities[0]), bytesOf(*shelf));
    const auto& materials = sceneOf(retried[2]);
    ASSERT_EQ(materials.assets.size(), 1u);
    EXPECT_EQ(bytesOf(*materials.assets[0]), bytesOf(*green));

    // Once the retry succeeds, the cleared flags leave nothing for a third run.
    EXPECT_TRUE(sync().empty()) << "sent once it went through";
}

}  // namespace
