// The camera and light messages byte for byte, as the renderer reads them.
#include <gtest/gtest.h>

#include "orvel/testing/LinkFixture.h"
#include "session/OrvelSync.h"

using namespace orvel::connector;
using orvel::testing::ByteCapture;
using orvel::testing::hex;

namespace {

// The little-endian IEEE 754 bytes of the floats 1, 0 and 0.5, in the form each placement float
// and field of view takes inside a captured message.
constexpr const char* One = "00 00 80 3F";
constexpr const char* Zero = "00 00 00 00";
constexpr const char* Half = "00 00 00 3F";

// Joins the pieces with single spaces and puts no separator before the first one, so expected
// messages can be built from named pieces in the same spacing as the captured hex.
std::string join(std::initializer_list<std::string> parts) {
    std::string out;
    for (const auto& part : parts)
        out += (out.empty() ? "" : " ") + part;
    return out;
}

class PayloadTest : public orvel::testing::LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        startRenderer();  // a ready state block lets the messages past the guard
        // Every message that carries the session scene name carries this one-letter name, so "01
        // 00 00 00 53 00" (a count of one, then one UTF-16 unit) closes the view camera message
        // and "S" closes the lights JSON.
        sync_.setSceneName(u"S", 0);
    }
    // Points the link at a raw capture instead of the stand-in's port.
    std::string capture(const std::function<void()>& send) {
        ByteCapture bytes;
        // The port is not put back here, so every send made inside the lambda reaches this
        // capture, and the bytes are read only after send returns.
        LauncherState::instance().port = bytes.port();
        send();
        return hex(bytes.bytes());
    }
    OrvelSync sync_;
    // An identity placement, so its nine floats show up as the One/Zero/Zero pattern whatever
    // order the elements are written in.
    const float placement_[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

TEST_F(PayloadTest, ViewCameraCarriesPlacementFovAndSessionSceneName) {
    EXPECT_EQ(capture([&] { sync_.sendViewCamera(placement_, 0.5f); }),
              join({"05 00 00 00", One, Zero, Zero, Zero, One, Zero, Zero, Zero, One, Half,
                    "01 00 00 00 53 00"}));
}

TEST_F(PayloadTest, SceneCamerasCarryEveryViewAndEmptyThem) {
    sync_.addSceneCamera(u"7", u"Cam", placement_, 0.5f);
    // The layout is the code, the given name as a count and units, a view count of 1, and then for
    // each view its id, its name, nine placement floats and the field of view.
    EXPECT_EQ(capture([&] { sync_.sendSceneCameras(u"T"); }),
              join({"04 00 00 00", "01 00 00 00 54 00", "01 00 00 00", "01 00 00 00 37 00",
                    "03 00 00 00 43 00 61 00 6D 00", One, Zero, Zero, Zero, One, Zero, Zero, Zero,
                    One, Half}));
    // Sending uses up the queued views, so a second send would carry none.
    EXPECT_TRUE(sync_.cameraViews.empty());
}

TEST_F(PayloadTest, SceneCamerasWithoutSceneNameSendOnlyTheCodeAndKeepTheViews) {
    sync_.addSceneCamera(u"7", u"Cam", placement_, 0.5f);
    // With an empty name only the code goes out, and the views stay queued for a later send.
    EXPECT_EQ(capture([&] { sync_.sendSceneCameras(u""); }), "04 00 00 00");
    EXPECT_EQ(sync_.cameraViews.size(), 1u);
}

TEST_F(PayloadTest, LightsXmlCarriesTheGivenNameAndText) {
    EXPECT_EQ(capture([&] { sync_.sendLightsXml(u"T", u"<L/>"); }),
              "06 00 00 00 01 00 00 00 54 00 04 00 00 00 3C 00 4C 00 2F 00 3E 00");
}

TEST_F(PayloadTest, LightsJsonHasLightsGroupsAndScenePath) {
    auto light = std::make_unique<NamedEntity>();
    const std::int32_t on = 1;
    light->setIntParameter(u"On", &on);
    sync_.lights.insert(u"Key", std::move(light));
    sync_.lights.insert(u"Empty", std::make_unique<NamedEntity>());
    sync_.lightGroups.insert(u"g1", u"Group");
    // An entity with no parameters turns into null. Groups come before lights, and model_file_path
    // is present even when there are no lights or groups, as the bare session below shows.
    EXPECT_EQ(sync_.lightsJson(),
              u"{\"groups\":[{\"id\":\"g1\",\"name\":\"Group\"}],\"lights\":[{\"On\":1},null],"
              u"\"model_file_path\":\"S\"}");
    // substr(0, 23) keeps the first eight bytes, because eight bytes in spaced hex take 8 x 3 - 1
    // characters.
    const std::string bytes = capture([&] { sync_.sendLightsJson(); });
    EXPECT_EQ(bytes.substr(0, 23), "0E 00 00 00 56 00 00 00");  // code 14, 86 units of JSON
    EXPECT_EQ(sync_.lights.size(), 2u);                         // kept

    OrvelSync bare;
    bare.setSceneName(u"S", 0);
    EXPECT_EQ(bare.lightsJson(), u"{\"model_file_path\":\"S\"}");
}

TEST_F(PayloadTest, CameraAnimationsAreSentOnceAndEmptied) {
    EXPECT_EQ(sync_.cameraAnimationsJson(), u"{\"CameraAnimations\":[]}");
    sync_.cameraAnimations.insert(u"A", std::make_unique<OrvelAnimationEntity>());
    EXPECT_EQ(sync_.cameraAnimationsJson(), u"{\"CameraAnimations\":[{\"FrameData\":[]}]}");
    const std::string bytes = capture([&] { sync_.sendCameraAnimations(); });
    // The code is 0x12 and the length is 0x27 = 39 UTF-16 units, which is exactly the length of
    // the one-animation JSON checked above.
    EXPECT_EQ(bytes.substr(0, 23), "12 00 00 00 27 00 00 00");
    EXPECT_TRUE(sync_.cameraAnimations.empty());
}

}  // namespace
