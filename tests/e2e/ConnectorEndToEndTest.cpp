// The connector's call surface end to end, as the scene conversion drives it: a sync session
// against the renderer stand-in (request, scene, cameras, lights, camera animation, a second
// sync after a removal), a refused request, and an archive export read back.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "SampleScene.h"
#include "files/FileUtils.h"
#include "orvel/connector/PluginConnector.h"
#include "orvel/testing/ArchiveReader.h"
#include "orvel/testing/LinkFixture.h"
#include "orvel/testing/TestEnvironment.h"
#include "session/OrvelSync.h"

using namespace orvel::connector;
using orvel::peers::ReceivedMessage;
using orvel::peers::ReceivedScene;
using namespace orvel::testing::sample;

namespace {

// Counts instances using the named mesh; each comparison adds 0 or 1.
std::size_t countInstancesOf(const ReceivedScene& scene, std::u16string_view mesh) {
    std::size_t n = 0;
    for (const auto& instance : scene.instances)
        n += instance.mesh == mesh;
    return n;
}

// The renderer's texts are UTF-16; they are converted to UTF-8 for nlohmann::json, whose parse
// throws on malformed text.
nlohmann::json parsed(const std::u16string& text) {
    return nlohmann::json::parse(wideToUtf8(text));
}

class ConnectorEndToEnd : public orvel::testing::LinkTest {
protected:
    // The connector goes before LinkTest's own teardown; a test that destroys it itself sets conn_
    // to nullptr first.
    void TearDown() override {
        PluginConnector::destroy(conn_);
        LinkTest::TearDown();
    }

    // Starts a sync session the way the conversion does.
    void beginSession() {
        conn_ = createConnector();
        ASSERT_NE(conn_, nullptr);
        // The scene name set here comes back as sceneName and as model_file_path in the lights
        // JSON.
        PluginConnector::setSceneName(conn_, u"E2E scene");
        PluginConnector::setMaterialVersion(conn_, 1);
        PluginConnector::setSendAllMaterials(conn_, true);
    }

    // One scene push: request, send, disconnect; the message the renderer recorded for it.
    ReceivedMessage pushScene() {
        // requestSync must report OK and open the link before syncScene; after disconnect the
        // renderer has recorded one message for the push.
        EXPECT_EQ(PluginConnector::requestSync(conn_), RendererStatus::OK);
        EXPECT_TRUE(PluginConnector::isConnected(conn_));
        PluginConnector::syncScene(conn_);
        PluginConnector::disconnect(conn_);
        EXPECT_FALSE(PluginConnector::isConnected(conn_));
        return nextMessage();
    }

    ReceivedMessage nextMessage() {
        // Waits for the seen_-th message, counting from one; on a timeout an empty ReceivedMessage
        // is returned so the caller fails on its checks instead of indexing past the end.
        EXPECT_TRUE(renderer_->waitForMessages(++seen_, std::chrono::seconds(10)));
        const auto messages = renderer_->messages();
        return messages.size() >= seen_ ? messages[seen_ - 1] : ReceivedMessage{};
    }

    PluginConnector* conn_ = nullptr;
    std::size_t seen_ = 0;
};

}  // namespace

TEST_F(ConnectorEndToEnd, SyncSessionSendsSceneCamerasLightsAndAnimations) {
    startRenderer();
    beginSession();
    feedSampleScene(conn_);

    // Without an installation the version reads empty, which counts as new enough for paths.
    const ReceivedMessage sync = pushScene();
    // An empty problem means the renderer found nothing wrong with the message.
    EXPECT_EQ(sync.problem, "");
    EXPECT_EQ(sync.command, 11);
    EXPECT_EQ(sync.sceneName, u"E2E scene");
    ASSERT_TRUE(sync.scene && sync.scene->complete);
    const ReceivedScene& scene = *sync.scene;
    // Metal@Steel arrives with generated XML that includes Roughness; Legacy's XML is passed
    // through as fed.
    ASSERT_EQ(scene.materials.size(), 2u);
    EXPECT_EQ(scene.materials[0].name, u"Metal@Steel");
    EXPECT_NE(scene.materials[0].xml.find(u"Roughness"), std::u16string::npos);
    EXPECT_EQ(scene.materials[1].xml, u"<Material><Name>Legacy</Name></Material>");
    // Cube (two parts), floor, copy of the cube (two parts), one carrier per material.
    EXPECT_EQ(scene.instances.size(), 7u);
    // Carriers count among the seven; the archive export below has none, 5 instances there.
    EXPECT_EQ(countInstancesOf(scene, CarrierMeshName), 2u);
    const auto* floor = scene.mesh(u"Floor_Legacy");
    ASSERT_NE(floor, nullptr);
    // Positions arrive in reorderedPositions() order, not the order they were fed in.
    EXPECT_EQ(floor->positions, FloorPart.reorderedPositions());
    const auto* steel = scene.mesh(u"Cube_Metal/Steel");
    ASSERT_NE(steel, nullptr) << "meshes: " << scene.meshes.size();
    EXPECT_EQ(steel->positions, SteelPart.reorderedPositions());
    // The cube and its copy share the one Steel mesh.
    EXPECT_EQ(countInstancesOf(scene, u"Cube_Metal/Steel"), 2u);
    ASSERT_TRUE(scene.instancePathsJson);
    // Instance paths join the object and the material, Cube/Metal@Steel.
    EXPECT_EQ(parsed(*scene.instancePathsJson)["instance_paths"][0], "Cube/Metal@Steel");

    // Each view is nine floats; the second view's first value, 5, comes back as placement[0] of
    // the view message.
    const float views[2][9] = {{0, 0, 10, 0, 0, -1, 0, 1, 0}, {5, 5, 5, -1, -1, -1, 0, 1, 0}};
    PluginConnector::addSceneCamera(conn_, u"c1", u"Front", views[0], 0.8f);
    PluginConnector::addSceneCamera(conn_, u"c2", u"Corner", views[1], 1.2f);
    PluginConnector::sendSceneCameras(conn_, u"E2E scene");
    const ReceivedMessage cameras = nextMessage();
    EXPECT_EQ(cameras.command, 4);
    ASSERT_EQ(cameras.cameras.size(), 2u);
    EXPECT_EQ(cameras.cameras[1].name, u"Corner");
    EXPECT_EQ(cameras.cameras[1].fov, 1.2f);

    PluginConnector::sendViewCamera(conn_, views[1], 0.5f);
    const ReceivedMessage view = nextMessage();
    // The view message carries the scene name set in beginSession though none is passed here.
    EXPECT_EQ(view.command, 5);
    EXPECT_EQ(view.placement[0], 5.0f);
    EXPECT_EQ(view.fov, 0.5f);
    EXPECT_EQ(view.sceneName, u"E2E scene");

    PluginConnector::addLight(conn_, u"Sun");
    setIntProperty(conn_, OBJECT_LIGHT, u"Sun", u"Type", 1);
    setFloatProperty(conn_, OBJECT_LIGHT, u"Sun", u"Intensity", 3.5f);
    // Group is set as a string and stays one in the JSON.
    PluginConnector::setStringProperty(conn_, OBJECT_LIGHT, u"Sun", u"Group", u"7");
    setIntProperty(conn_, OBJECT_LIGHT, u"Moon", u"Type", 2);  // never added: ignored
    PluginConnector::addLightGroup(conn_, u"7", u"Daylight");
    PluginConnector::sendLightsJson(conn_);
    const ReceivedMessage lights = nextMessage();
    EXPECT_EQ(lights.command, 14);
    EXPECT_EQ(lights.problem, "");
    // Only the added Sun appears, with the group list and the scene name as model_file_path.
    EXPECT_EQ(parsed(lights.text), nlohmann::json::parse(R"({
        "lights": [{"Type": 1, "Intensity": 3.5, "Group": "7"}],
        "groups": [{"id": "7", "name": "Daylight"}],
        "model_file_path": "E2E scene"})"));

    PluginConnector::sendLightsXml(conn_, u"E2E scene", u"<Lights/>");
    const ReceivedMessage lightsXml = nextMessage();
    EXPECT_EQ(lightsXml.command, 6);
    EXPECT_EQ(lightsXml.text, u"<Lights/>");

    PluginConnector::addCameraAnimation(conn_, u"Fly");
    const double key[5] = {1.5, 0, 1.5, 0, 1.5};
    for (const double time : {0.0, 1.0}) {
        // addKeyFrame returns the new key's index, which setKeyFrameValue needs.
        const std::int32_t index =
            PluginConnector::addKeyFrame(conn_, OBJECT_CAMERA_ANIMATION, u"Fly", time);
        PluginConnector::setKeyFrameValue(conn_, OBJECT_CAMERA_ANIMATION, u"Fly", u"PosX", index,
                                          key);
    }
    PluginConnector::sendCameraAnimations(conn_);
    const ReceivedMessage animation = nextMessage();
    EXPECT_EQ(animation.command, 18);
    const auto animations = parsed(animation.text)["CameraAnimations"];
    ASSERT_EQ(animations.size(), 1u);
    EXPECT_EQ(animations[0]["Name"], "Fly");
    EXPECT_EQ(animations[0]["FrameData"].size(), 2u);
    // The first element of key, 1.5, is read back as V of the second frame's first PosX entry.
    EXPECT_EQ(animations[0]["FrameData"][1]["PosX"][0]["V"], 1.5);

    // The second push leaves the removed object out, and its mesh with it.
    PluginConnector::removeObject(conn_, u"Floor");
    // Six instances and no Floor_Legacy mesh after removeObject; the cube meshes stay.
    const ReceivedMessage second = pushScene();
    ASSERT_TRUE(second.scene && second.scene->complete) << second.problem;
    EXPECT_EQ(second.scene->instances.size(), 6u);
    EXPECT_EQ(second.scene->mesh(u"Floor_Legacy"), nullptr);
    EXPECT_EQ(countInstancesOf(*second.scene, u"Cube_Metal/Steel"), 2u);

    // Set to nullptr so TearDown does not destroy it a second time.
    PluginConnector::destroy(conn_);
    conn_ = nullptr;
    // Every message of the session, both pushes included, is checked for problems.
    for (const auto& message : renderer_->messages())
        EXPECT_EQ(message.problem, "") << orvel::peers::describe(message);
}

TEST_F(ConnectorEndToEnd, RefusedRequestLeavesTheConnectorUnlinked) {
    orvel::peers::RendererScript script;
    // A sync reply of 2 makes requestSync report RENDERING and leaves the connector unlinked.
    script.syncReply = 2;
    startRenderer(script);
    beginSession();
    feedSampleScene(conn_);
    EXPECT_EQ(PluginConnector::requestSync(conn_), RendererStatus::RENDERING);
    EXPECT_FALSE(PluginConnector::isConnected(conn_));
    // Disconnecting the unlinked connector still gives the renderer a message, one without a
    // scene, which nextMessage consumes to keep seen_ in step.
    PluginConnector::disconnect(conn_);
    EXPECT_FALSE(nextMessage().scene);

    // With reply 0 the same connector, still holding the fed scene, pushes it in full.
    renderer_->setSyncReply(0);
    const ReceivedMessage accepted = pushScene();
    ASSERT_TRUE(accepted.scene && accepted.scene->complete) << accepted.problem;
    EXPECT_EQ(accepted.scene->instances.size(), 7u);
}

TEST_F(ConnectorEndToEnd, ExportedArchiveHoldsTheSceneHandedToTheFacade) {
    // No renderer is started: the archive is written from the fed scene alone.
    conn_ = createConnector();
    PluginConnector::setSceneName(conn_, u"Export scene");
    PluginConnector::setMaterialVersion(conn_, 1);
    const auto maps = orvel::testing::makeTempFolder("maps");
    orvel::testing::writeFile(maps / "steel.png", "\x89PNG\r\n\x1A\nsteel pixels");
    feedSampleScene(conn_);
    const std::u16string texture = utf8ToWide((maps / "steel.png").string());
    // The PNG path set as the material's parameter becomes the archive entry textures/steel.png.
    PluginConnector::setMaterialStringParameter(conn_, u"Metal/Steel", u"BaseColorMap",
                                                texture.c_str());

    const auto folder = orvel::testing::makeTempFolder("out");
    const auto target = folder / "scene.orvela";
    ASSERT_TRUE(PluginConnector::exportArchive(conn_, utf8ToWide(target.string()).c_str()));
    const auto entries = orvel::testing::readArchive(target);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(orvel::testing::findEntry(entries, "textures/steel.png")->bytes,
              "\x89PNG\r\n\x1A\nsteel pixels");
    const auto scene = orvel::testing::SceneFileReader::parse(
        orvel::testing::findEntry(entries, "1.orvelmesh")->bytes);
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->instances.size(), 5u);  // no carriers in an archive
    ASSERT_NE(scene->mesh(u"Floor_Legacy"), nullptr);
    EXPECT_EQ(scene->mesh(u"Floor_Legacy")->positions, FloorPart.reorderedPositions());
    const auto info = nlohmann::json::parse(orvel::testing::findEntry(entries, "info.json")->bytes);
    // The id array matches the instance count, with no carriers.
    EXPECT_EQ(info["instanceIdArray"].size(), 5u);
    // The output folder holds only the archive afterwards.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1);

    // A missing target folder and a null path both make exportArchive return false.
    EXPECT_FALSE(PluginConnector::exportArchive(conn_, u"/no/such/folder/scene.orvela"));
    EXPECT_FALSE(PluginConnector::exportArchive(conn_, nullptr));
}
