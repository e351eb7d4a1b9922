// The mode-1 session's sends against the sync-server stand-in: the first send of a session, the
// configuration record, the registry's second-generation materials, a failing server and the
// callbacks a session leaves in the process-wide sender.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "material/OrvelMaterial.h"
#include "ms/Mesh.h"
#include "orvel/connector/ConnectorTypes.h"
#include "orvel/peers/SyncServerStandIn.h"
#include "orvel/testing/SyncServerRecords.h"
#include "scenelink/OrvelSceneLink.h"
#include "scenelink/RenderState.h"

namespace {

using orvel::connector::OrvelSceneLink;
using orvel::connector::RenderStateSender;
using orvel::peers::SyncRequestRecord;
using orvel::peers::SyncServerScript;
using orvel::peers::SyncServerStandIn;
using orvel::testing::acceptedRecords;
using orvel::testing::bytesOf;
using orvel::testing::kinds;
using orvel::testing::sceneOf;
using Texts = std::vector<std::string>;

// The process-wide sender pointed at a fresh stand-in; the sender keeps its properties from run
// to run, so each test starts and ends without any.
class SceneLinkSession : public ::testing::Test {
protected:
    void SetUp() override {
        server = SyncServerStandIn::start();
        ASSERT_TRUE(server);
        orvel::testing::pointAt(sender, *server);
        sender.properties.clear();
    }

    // The sender is shared by every fixture in the process, so a record left here would show up in
    // the next test's first send.
    void TearDown() override { sender.properties.clear(); }

    // One syncRaw; the requests it made, each accepted by the stand-in unless scripted not to.
    std::vector<SyncRequestRecord> sync(OrvelSceneLink& session, bool expectAccepted = true) {
        // Old records are cleared first so the returned list holds only the requests made by this
        // one syncRaw call.
        server->clearRecords();
        session.syncRaw(false);
        return expectAccepted ? acceptedRecords(*server) : server->records();
    }

    // The one configuration record of a property message, checked field by field; its text.
    static std::string configText(const SyncRequestRecord& record) {
        // A property message must carry exactly one property. If it has none, the function returns
        // an empty text after the EXPECT fails, so properties[0] is never read out of range.
        const auto& properties = sceneOf(record).properties;
        EXPECT_EQ(properties.size(), 1u);
        if (properties.empty())
            return {};
        // The remaining checks pin every field other than data to the values this record always
        // carries: both text slots and both 8-byte value arrays stay empty or zero.
        const ms::PropertyInfo& p = *properties[0];
        EXPECT_EQ(p.name, "DCC_CONFIG");
        EXPECT_EQ(p.type, 4);
        EXPECT_EQ(p.intValue, 1);
        EXPECT_EQ(p.text0, "");
        EXPECT_EQ(p.text1, "");
        EXPECT_EQ(p.text2, "");
        EXPECT_EQ(p.value0, (std::array<std::uint8_t, 8>{}));
        EXPECT_EQ(p.value1, (std::array<std::uint8_t, 8>{}));
        // The text is built from data with an explicit size, so it does not depend on a
        // terminating zero.
        return std::string(p.data.data(), p.data.size());
    }

    // The sender is a reference to the one process-wide object, not a copy. Every test and every
    // session works on the same callbacks, counters and property list.
    RenderStateSender& sender = orvel::connector::getRenderStateSender();
    std::unique_ptr<SyncServerStandIn> server;
};

// A session's first send is an opening fence, then three sets in this order: the configuration
// record, the cache-mesh geometry and the materials, then a closing fence.
const Texts FirstSend = {"fence 1", "set", "set", "set", "fence 2"};

// A session with nothing added still sends the default "No Material" asset and one cache mesh for
// it. The cache mesh's path is "/", then the material name, then "_mtlCache".
TEST_F(SceneLinkSession, FirstSendCarriesRecordCacheMeshAndDefaultMaterial) {
    OrvelSceneLink session;
    const auto first = sync(session);
    ASSERT_EQ(kinds(first), FirstSend);
    // The record's text is the literal "null" when neither scene-info parameters nor a scene name
    // were given.
    EXPECT_EQ(configText(first[1]), "null") << "no scene-info parameters, no scene name";
    const auto& geometry = sceneOf(first[2]);
    ASSERT_EQ(geometry.entities.size(), 1u);
    EXPECT_EQ(geometry.entities[0]->path, "/No Material_mtlCache");
    const auto& materials = sceneOf(first[3]);
    ASSERT_EQ(materials.assets.size(), 1u);
    EXPECT_TRUE(materials.entities.empty());
    // The material sent must serialize to the same bytes as the asset held in the session's record
    // 0.
    EXPECT_EQ(bytesOf(*materials.assets[0]), bytesOf(*session.assetManager().getRecord(0).asset));
    EXPECT_TRUE(session.lastSendSucceeded());

    // The server holds what was sent.
    const auto scene = server->scene();
    ASSERT_EQ(scene.assets.count(0), 1u);
    EXPECT_EQ(scene.assets.at(0)->name, "No Material");
    ASSERT_EQ(scene.entities.count("/No Material_mtlCache"), 1u);
    // Casting a reference throws std::bad_cast if the stored entity is not a Mesh, which fails the
    // test rather than reading a wrong type.
    EXPECT_EQ(
        dynamic_cast<const ms::Mesh&>(*scene.entities.at("/No Material_mtlCache")).objectFlags, -8);
    ASSERT_EQ(scene.properties.count("DCC_CONFIG"), 1u);

    // Nothing changed: the record alone is no work, whichever sync entry point asks.
    EXPECT_TRUE(sync(session).empty());
    // Records are not cleared between these two calls, so the single empty check below covers both
    // entry points.
    session.syncRawWithPaths(true);
    session.syncMerged(false);
    EXPECT_TRUE(server->records().empty());
    EXPECT_TRUE(session.lastSendSucceeded());
    // The record stays in the sender after a successful send, yet on its own it does not trigger a
    // run.
    EXPECT_EQ(sender.properties.size(), 1u);
}

TEST_F(SceneLinkSession, RecordNamesTheScene) {
    OrvelSceneLink session;
    // With SYNC_SCENELINK, a scene name of "Kitchen" becomes
    // {"model_file_path":"Kitchen[M_Realtime]"} in the record text.
    session.setSceneName(u"Kitchen", orvel::connector::SYNC_SCENELINK);
    const auto first = sync(session);
    ASSERT_EQ(kinds(first), FirstSend);
    EXPECT_EQ(configText(first[1]), R"({"model_file_path":"Kitchen[M_Realtime]"})");
}

// Each session's first send carries one record, its own: the sender never empties its
// properties, and an earlier scene's record must not ride along.
TEST_F(SceneLinkSession, LaterSessionSendsOneRecordOfItsOwn) {
    {
        // The braces destroy the earlier session before the later one is created, so the later
        // session starts against a sender that still holds the earlier record.
        OrvelSceneLink earlier;
        earlier.setSceneName(u"Hall", orvel::connector::SYNC_SCENELINK);
        ASSERT_EQ(kinds(sync(earlier)), FirstSend);
    }
    OrvelSceneLink later;
    later.setSceneName(u"Kitchen", orvel::connector::SYNC_SCENELINK);
    const auto first = sync(later);
    ASSERT_EQ(kinds(first), FirstSend);
    EXPECT_EQ(configText(first[1]), R"({"model_file_path":"Kitchen[M_Realtime]"})");
    // A count of one shows that the later record replaced the earlier one instead of joining it.
    EXPECT_EQ(sender.properties.size(), 1u);
}

// A session whose first run has nothing to send attaches its record again at the next sync: it
// replaces the one already waiting in the sender.
TEST_F(SceneLinkSession, EmptyRunsAddNoSecondRecord) {
    OrvelSceneLink session;
    // The managers' pending work is finished and their dirty flags cleared first, so the first
    // syncs find nothing to send.
    session.entityManager().waitTasks();
    session.assetManager().clearDirtyFlags();
    session.entityManager().clearDirtyFlags();
    EXPECT_TRUE(sync(session).empty());
    EXPECT_TRUE(sync(session).empty());
    EXPECT_TRUE(session.lastSendSucceeded());
    // Both empty syncs re-attached the record, but the sender still holds a single one.
    ASSERT_EQ(sender.properties.size(), 1u);

    // One cache mesh under material id 1 makes the next run carry only the record and a geometry
    // set. No asset is dirty, so no materials set is sent.
    session.addMaterialCacheMesh(1, "Oak");
    const auto later = sync(session);
    ASSERT_EQ(kinds(later), (Texts{"fence 1", "set", "set", "fence 2"}));
    EXPECT_EQ(configText(later[1]), "null");
}

TEST_F(SceneLinkSession, RegistryMaterialsAreConvertedAtTheSync) {
    OrvelSceneLink session;
    ASSERT_EQ(kinds(sync(session)), FirstSend);
    const float quarter = 0.25f;
    // Registry entries are second-generation materials and are converted only at the next sync.
    // "Legacy" goes through the older XML path.
    session.registry().addMaterial(u"Oak");
    auto* steel = session.registry().addMaterial(u"Metal@Steel");
    ASSERT_NE(steel, nullptr);
    // Template index 1 shows up after conversion as the "type" parameter "template_transparent".
    steel->setTemplateIndex(1);
    steel->setFloatParameter(u"Roughness", &quarter);
    session.addMaterial(u"Legacy", u"<Material><Name>Legacy</Name></Material>");

    const auto second = sync(session);
    ASSERT_EQ(kinds(second), FirstSend) << "record, cache meshes, materials";
    // After the sync the registry is empty because each entry was turned into a session material.
    EXPECT_TRUE(session.registry().materials().empty());
    // The numbers continue after the default material's 0. The XML material added directly takes
    // 1, then the registry entries follow in the order they were added. The slash form
    // "Metal/Steel" finds the material whose path uses "Metal@Steel".
    const std::int32_t legacy = session.materialId(u"Legacy");
    const std::int32_t oak = session.materialId(u"Oak");
    const std::int32_t metal = session.materialId(u"Metal/Steel");
    EXPECT_EQ(legacy, 1);
    EXPECT_EQ(oak, 2) << "in registry order";
    EXPECT_EQ(metal, 3);

    const auto& geometry = sceneOf(second[2]);
    Texts paths;
    for (const auto& entity : geometry.entities)
        paths.push_back(entity->path);
    EXPECT_EQ(paths, (Texts{"/Legacy_mtlCache", "/Oak_mtlCache", "/Metal@Steel_mtlCache"}));
    const auto& materials = sceneOf(second[3]);
    ASSERT_EQ(materials.assets.size(), 3u);
    EXPECT_EQ(materials.assets[0]->id, legacy);
    EXPECT_EQ(materials.assets[1]->id, oak);
    EXPECT_EQ(materials.assets[1]->name, "Oak");
    EXPECT_EQ(materials.assets[2]->id, metal);
    const auto& converted = dynamic_cast<const ms::Material&>(*materials.assets[2]);
    ASSERT_NE(converted.findParam("type"), nullptr);
    // The parameter bytes are read as a zero-terminated C string.
    EXPECT_EQ(std::string(converted.findParam("type")->data.data()), "template_transparent");
    ASSERT_NE(converted.findParam("Roughness"), nullptr);

    const auto scene = server->scene();
    // Four of each: the default material and its cache mesh, plus the three new materials and
    // their cache meshes.
    EXPECT_EQ(scene.assets.size(), 4u);
    EXPECT_EQ(scene.entities.size(), 4u);
    EXPECT_TRUE(sync(session).empty()) << "converted once";
}

// A first-generation record that reached the registry only gets its number.
TEST_F(SceneLinkSession, FirstGenerationRegistryRecordOnlyGetsItsId) {
    OrvelSceneLink session;
    ASSERT_EQ(kinds(sync(session)), FirstSend);
    // Switching the registry flag on only around addMaterial sends this XML record into the
    // registry instead of straight into the session.
    session.setUsesSceneRegistry(true);
    session.addMaterial(u"Metal/Steel", u"<Material><Name>Metal/Steel</Name></Material>");
    session.setUsesSceneRegistry(false);
    // The sync converts nothing and sends nothing for this record. It still leaves the registry
    // empty, and the record takes number 1 under the "@" spelling.
    EXPECT_TRUE(sync(session).empty());
    EXPECT_TRUE(session.registry().materials().empty());
    EXPECT_EQ(session.materialName(1), u"Metal@Steel");
}

TEST_F(SceneLinkSession, FailedOpeningFenceKeepsEverythingForTheNextRun) {
    OrvelSceneLink session;
    SyncServerScript refusing;
    // Every request to the "fence" target is answered with status 500 until the script is
    // replaced.
    refusing.targets["fence"].status = 500;
    server->setScript(refusing);
    const auto refused = sync(session, false);
    // The run stops at the refused opening fence, so no set is posted.
    ASSERT_EQ(kinds(refused), (Texts{"fence 1"})) << "nothing posted after the refused fence";
    EXPECT_FALSE(session.lastSendSucceeded());

    server->setScript({});
    const auto retried = sync(session);
    // The retry sends the whole first send again, record included, so nothing was marked as sent
    // by the failed run.
    ASSERT_EQ(kinds(retried), FirstSend);
    EXPECT_EQ(configText(retried[1]), "null");
    EXPECT_EQ(sceneOf(retried[2]).entities.size(), 1u);
    EXPECT_EQ(sceneOf(retried[3]).assets.size(), 1u);
    EXPECT_TRUE(session.lastSendSucceeded());
}

TEST_F(SceneLinkSession, UnreachableServerIsAFailedSend) {
    OrvelSceneLink session;
    const std::uint16_t port = server->port();
    server.reset();
    sender.clientSettings.port = port;
    session.syncRaw(false);
    EXPECT_FALSE(session.lastSendSucceeded());
}

TEST_F(SceneLinkSession, DestroyedSessionLeavesNoCallbacks) {
    // Both sessions install their callbacks in the shared sender, and the later one's callbacks
    // are the ones left in place.
    auto first = std::make_unique<OrvelSceneLink>();
    auto second = std::make_unique<OrvelSceneLink>();
    ASSERT_EQ(kinds(sync(*first)), FirstSend);
    ASSERT_EQ(kinds(sync(*second)), FirstSend);
    first.reset();
    // Destroying the earlier session does not clear callbacks that belong to the later one.
    EXPECT_TRUE(sender.prepareCallback) << "the later session's callbacks stay";
    second.reset();
    EXPECT_FALSE(sender.prepareCallback);
    EXPECT_FALSE(sender.sendStartCallback);
    EXPECT_FALSE(sender.successCallback);
    EXPECT_FALSE(sender.errorCallback);
    EXPECT_FALSE(sender.completeCallback);

    // A run after the sessions are gone reaches none of them.
    auto lamp = ms::Transform::create();
    lamp->path = "/lamp";
    sender.transforms.push_back(lamp);
    server->clearRecords();
    sender.kick();
    sender.wait();
    // Four messages come back, and the fixture accepts them without any session being reached.
    EXPECT_EQ(kinds(server->records()), (Texts{"fence 1", "set", "set", "fence 2"}));
}

}  // namespace
