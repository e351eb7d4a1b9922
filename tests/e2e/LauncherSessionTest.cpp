// A whole sync session through the call surface with the renderer started by the launcher
// stand-in of a stand-in installation, in its own process: the installed version picks the sync
// command, and the renderer must find every message well formed.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "SampleScene.h"
#include "files/FileUtils.h"
#include "orvel/connector/PluginConnector.h"
#include "orvel/testing/LauncherFixture.h"

using namespace orvel::connector;
using namespace orvel::testing::sample;
using orvel::peers::LauncherRecord;
using orvel::peers::StandInInstallation;

namespace {

// Fixture that keeps one connector per test in conn_. TearDown destroys it before the base
// fixture's own tear-down.
class LauncherSession : public orvel::testing::LauncherTest {
protected:
    void TearDown() override {
        PluginConnector::destroy(conn_);
        LauncherTest::TearDown();
    }

    // Waits until the renderer has recorded count messages; the record as it then is.
    static LauncherRecord receivedBy(const StandInInstallation& installation, std::size_t count) {
        // Polls the installation's record every 20 ms for up to 10 s. After the deadline it
        // returns the latest record even if it holds fewer than count messages, or an empty record
        // if none appeared; the caller's size checks then fail.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::optional<LauncherRecord> record;
        while (std::chrono::steady_clock::now() < end) {
            record = installation.record();
            if (record && record->received.size() >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return record.value_or(LauncherRecord{});
    }

    // Returns the command numbers in the order they were received. On the way it expects each
    // message's problem text to be empty, so a malformed message fails the test and names its
    // command.
    static std::vector<std::int32_t> commandsOf(const LauncherRecord& record) {
        std::vector<std::int32_t> commands;
        for (const auto& message : record.received) {
            commands.push_back(message.command);
            EXPECT_EQ(message.problem, "") << "command " << message.command;
        }
        return commands;
    }

    // Creates the connector and starts the renderer the way the start of a sync does.
    void beginSession() {
        // These ASSERTs return only from this helper, not from the test that called it.
        conn_ = createConnector();
        ASSERT_NE(conn_, nullptr);
        ASSERT_EQ(orvel::connector::startRenderer(u"/projects/demo scene.c4d"), RendererStatus::OK);
        PluginConnector::setSceneName(conn_, u"Launched scene");
        PluginConnector::setMaterialVersion(conn_, 1);
        PluginConnector::setSendAllMaterials(conn_, true);
        feedSampleScene(conn_);
    }

    // Each push ends with a disconnect, so the second push in the first test begins again from its
    // own requestSync.
    void pushScene() {
        ASSERT_EQ(PluginConnector::requestSync(conn_), RendererStatus::OK);
        PluginConnector::syncScene(conn_);
        PluginConnector::disconnect(conn_);
    }

    PluginConnector* conn_ = nullptr;
};

}  // namespace

TEST_F(LauncherSession, StartRequestSendCamerasLightsAnimationsAndASecondSync) {
    const auto installation = install("2.5.10.0");
    beginSession();
    char16_t version[16] = {};
    EXPECT_EQ(getInstallerVersion(version, 16), 9u);
    EXPECT_EQ(std::u16string(version), u"2.5.10.0");

    pushScene();
    // The same nine floats serve as the scene camera's view and the view camera, both with 0.8.
    const float view[9] = {0, 2, 10, 0, 0, -1, 0, 1, 0};
    PluginConnector::addSceneCamera(conn_, u"c1", u"Front", view, 0.8f);
    PluginConnector::sendSceneCameras(conn_, u"Launched scene");
    PluginConnector::sendViewCamera(conn_, view, 0.8f);
    PluginConnector::addLight(conn_, u"Sun");
    setFloatProperty(conn_, OBJECT_LIGHT, u"Sun", u"Intensity", 2.0f);
    PluginConnector::sendLightsJson(conn_);
    PluginConnector::addCameraAnimation(conn_, u"Fly");
    // addKeyFrame at time 0.0 returns the index of the key frame, which receives these five values
    // for PosY.
    const double key[5] = {1, 0, 1, 0, 1};
    PluginConnector::setKeyFrameValue(
        conn_, OBJECT_CAMERA_ANIMATION, u"Fly", u"PosY",
        PluginConnector::addKeyFrame(conn_, OBJECT_CAMERA_ANIMATION, u"Fly", 0.0), key);
    PluginConnector::sendCameraAnimations(conn_);
    // Floor is removed between the two pushes, so the second sync goes out after that removal.
    PluginConnector::removeObject(conn_, u"Floor");
    pushScene();
    // The connector is destroyed here and conn_ is nulled, so TearDown does not destroy it a
    // second time. The record is read only after this point.
    PluginConnector::destroy(conn_);
    conn_ = nullptr;

    const LauncherRecord record = receivedBy(installation, 7);
    EXPECT_EQ(record.arguments, (std::vector<std::string>{installation.launcherPath().string(),
                                                          "-pluginFile=/projects/demo scene.c4d"}));
    EXPECT_EQ(commandsOf(record), (std::vector<std::int32_t>{3, 11, 4, 5, 14, 18, 11}));
    // The size is ASSERTed before received[4] and received[5] are indexed, because commandsOf only
    // uses EXPECT.
    ASSERT_EQ(record.received.size(), 7u);
    // Message 4 is the lights JSON, which must carry the Sun's Intensity of 2.0 set above.
    EXPECT_EQ(nlohmann::json::parse(record.received[4].text)["lights"][0]["Intensity"], 2.0);
    EXPECT_EQ(nlohmann::json::parse(record.received[5].text)["CameraAnimations"][0]["Name"], "Fly");
}

TEST_F(LauncherSession, OlderRendererGetsTheSyncWithoutInstancePaths) {
    // The older installation gets the file message and a sync numbered 7. Without cameras or
    // lights there are exactly two messages.
    const auto installation = install("2.3.0.0");
    beginSession();
    pushScene();
    EXPECT_EQ(commandsOf(receivedBy(installation, 2)), (std::vector<std::int32_t>{3, 7}));
}
