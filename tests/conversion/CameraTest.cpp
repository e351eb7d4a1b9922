// Cameras as the renderer stand-in receives them: the view camera with its field of view,
// placement and pitch snap, the scene cameras in walk order, and the sampled camera animation
// with its refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <numbers>

#include "SceneSendFixture.h"
#include "host/Plugins.h"
#include "orvel/conversion/Cameras.h"
#include "orvel/conversion/ResourceIds.h"

using namespace orvel::conversion;
using orvel::testing::CAMERA_ANIMATIONS;
using orvel::testing::SCENE_CAMERAS;
using orvel::testing::utf8;
using orvel::testing::VIEW_CAMERA;
namespace fixture = host::fixture;
using json = nlohmann::json;

namespace {

// Converts degrees to the radians that SetRelRot takes. 30 * Degree is the -0.5235987755982988 the
// rotation test expects back, with its sign flipped.
constexpr double Degree = std::numbers::pi / 180.0;
// Track target for the x component of the relative position. Every keyed camera in these tests is
// animated on this one channel.
const host::DescID PositionX{host::DescLevel(host::ID_BASEOBJECT_REL_POSITION),
                             host::DescLevel(host::VECTOR_X)};

class Cameras : public orvel::testing::SceneSendTest {
protected:
    // The camera animations of the next message.
    json animations() {
        // The message text is UTF-8 JSON. The EXPECT reports a missing key first, because
        // operator[] on a non-const json would quietly insert a null instead of failing.
        const auto message = nextMessage(CAMERA_ANIMATIONS);
        const json sent = json::parse(utf8(message.text));
        EXPECT_TRUE(sent.contains("CameraAnimations"));
        return sent["CameraAnimations"];
    }

    // Marks that an action sent nothing: the next message is the scene cameras sent now.
    void expectNothingSent() {
        // Sends a fresh scene cameras message and takes the next message as that kind. Anything an
        // earlier action had queued would come out ahead of it instead.
        SyncSceneCameras(session_);
        nextMessage(SCENE_CAMERAS);
    }

    // "Cam" with position-x keys at frames 10 (0) and 20 (100); 25 fps, frames 0 to 30, render
    // size 1920 x 1080, the time at frame 5.
    host::CameraObject* animatedCamera(const char* name = "Cam") {
        // The keys at frames 10 and 20 lie inside the 0 to 30 range. The current time, frame 5,
        // lies before the first key, so tests can check that sampling puts the time back.
        fixture::SetTimeRange(*doc_, 25, 0, 30);
        doc_->SetTime(host::BaseTime::FromFrame(5, 25));
        fixture::AddRenderData(*doc_, 1920, 1080);
        host::CameraObject* cam = fixture::AddCamera(*doc_, name);
        fixture::AddTrack(*cam, PositionX, {{10, 0.0}, {20, 100.0}}, 25);
        return cam;
    }

    // Dialogs in the fixture's "kind:text" form. A plain "message:" prefix means a message box
    // without the exclamation icon.
    std::vector<std::string> shown() { return orvel::testing::shownDialogs(); }
    static std::string noKeysMessage() {
        return "message:" + orvel::testing::resourceText(IDS_CAMERA_WITHOUT_KEYS);
    }
};

TEST_F(Cameras, ViewCameraSendsTheFieldOfViewOfItsCameraAndDefaultsTo36) {
    host::CameraObject* cam = fixture::AddCamera(*doc_, "Cam");
    fixture::AddView(*doc_, cam);
    EXPECT_TRUE(SyncViewCamera(session_));
    const auto withCamera = nextMessage(VIEW_CAMERA);
    // The field of view is sent as a float, so the literal is narrowed the same way and compared
    // exactly.
    EXPECT_EQ(withCamera.fov, static_cast<float>(53.13010235415598));
    EXPECT_EQ(withCamera.sceneName, ScenePath);

    // A view whose camera is a null object rather than a camera falls back to 36 degrees.
    fixture::AddView(*doc_, fixture::AddObject(*doc_, host::Onull, "Null"));
    EXPECT_TRUE(SyncViewCamera(session_));
    EXPECT_EQ(nextMessage(VIEW_CAMERA).fov, 36.0f);
}

TEST_F(Cameras, ViewCameraWithoutActiveViewSendsNothing) {
    fixture::AddCamera(*doc_, "Cam");
    // A camera exists, but no view was added, so there is no view camera. The call returns false
    // and sends nothing.
    EXPECT_FALSE(SyncViewCamera(session_));
    expectNothingSent();
}

TEST_F(Cameras, PlacementIsInCentimetresInTheRenderersAxisOrder) {
    // useMetres makes one scene unit worth 100 centimetres. Every value in the placement below
    // carries that factor.
    useMetres();
    host::CameraObject* cam = fixture::AddCamera(*doc_, "Cam");
    cam->SetRelPos({1, 2, 3});
    fixture::AddView(*doc_, cam);
    ASSERT_TRUE(SyncViewCamera(session_));
    const auto placement = nextMessage(VIEW_CAMERA).placement;
    // Position (1, 2, 3) m becomes (100, 200, 300) cm, sent in z, x, y order as 300, 100, 200. The
    // direction (100, 0, 0) and the last triple (0, 0, 100) carry the same factor of 100.
    EXPECT_EQ((std::array<float, 9>{300, 100, 200, 100, 0, 0, 0, 0, 100}), placement);
}

// Near a pole the direction is exactly vertical, towards the pole the camera faces: 270 degrees
// looks down like -90, -270 up like 90; elsewhere the matrix's own axis goes out.
TEST_F(Cameras, ViewCameraNearAPoleLooksExactlyAlongTheVertical) {
    useMetres();
    struct Case {
        double pitchDegrees;
        std::array<float, 3> direction;
    };
    // At -88.5 the direction is not snapped: cos 88.5° × 100 ≈ 2.6177 forward and -sin 88.5° × 100
    // ≈ -99.966 vertical. At ±89.5 it is already snapped. 269.5, -270 and 450 snap like -90, 90
    // and 90.
    const Case cases[] = {
        {.pitchDegrees = -90.0, .direction = {0, 0, -1}},
        {.pitchDegrees = -89.5, .direction = {0, 0, -1}},
        {.pitchDegrees = 89.5, .direction = {0, 0, 1}},
        {.pitchDegrees = -88.5, .direction = {2.6176948f, 0, -99.96573f}},
        {.pitchDegrees = 90.0, .direction = {0, 0, 1}},
        {.pitchDegrees = 270.0, .direction = {0, 0, -1}},
        {.pitchDegrees = 269.5, .direction = {0, 0, -1}},
        {.pitchDegrees = -270.0, .direction = {0, 0, 1}},
        {.pitchDegrees = 450.0, .direction = {0, 0, 1}},
        {.pitchDegrees = 0.0, .direction = {100, 0, 0}},
    };
    host::CameraObject* cam = fixture::AddCamera(*doc_, "Cam");
    fixture::AddView(*doc_, cam);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitchDegrees);
        // The pitch goes into the second rotation component. The animation rotation test puts
        // heading in the first.
        cam->SetRelRot({0, c.pitchDegrees * Degree, 0});
        ASSERT_TRUE(SyncViewCamera(session_));
        const auto placement = nextMessage(VIEW_CAMERA).placement;
        // Unsnapped directions come out of trigonometry, so they are compared with float
        // tolerance. Snapped ones must match exactly, with no residue left in x or y.
        if (std::abs(c.pitchDegrees) < 89.0) {
            EXPECT_FLOAT_EQ(placement[3], c.direction[0]);
            EXPECT_NEAR(placement[4], c.direction[1], 1e-5);
            EXPECT_FLOAT_EQ(placement[5], c.direction[2]);
        } else {
            EXPECT_EQ((std::array<float, 3>{placement[3], placement[4], placement[5]}),
                      c.direction);
        }
    }
}

TEST_F(Cameras, SceneCamerasGoOutLevelByLevelWithTheirIdsAndFieldsOfView) {
    host::CameraObject* a = fixture::AddCamera(*doc_, "A");
    // The id goes out as sixteen upper-case hex digits of the GUID: 26 is 0x1A, giving
    // "000000000000001A".
    a->SetGUID(26);
    a->SetRelPos({1, 2, 3});
    // The null is not a camera, so it is skipped. Its child C still comes out, one level down.
    host::BaseObject* null = fixture::AddObject(*doc_, host::Onull, "Null");
    host::BaseObject* b = fixture::AddObject(*doc_, host::Orscamera, "B");
    // B is of another camera type. With aperture 36 and focus 18, the test expects a field of view
    // of 90 degrees from it.
    fixture::SetParams(*b, {{host::CAMERAOBJECT_APERTURE, 36.0}, {host::CAMERA_FOCUS, 18.0}});
    fixture::AddCamera(*doc_, "C", null);
    fixture::AddCamera(*doc_, "D", fixture::AddObject(*doc_, host::Onull, "Null 2"));

    // The returned count equals the cameras sent. A and B sit at the top level and come first; C
    // and D sit one level down, in the order they were added.
    EXPECT_EQ(SyncSceneCameras(session_), 4);
    const auto message = nextMessage(SCENE_CAMERAS);
    EXPECT_EQ(message.sceneName, ScenePath);
    ASSERT_EQ(message.cameras.size(), 4u);
    EXPECT_EQ(message.cameras[0].name, u"A");
    EXPECT_EQ(message.cameras[1].name, u"B");
    EXPECT_EQ(message.cameras[2].name, u"C");
    EXPECT_EQ(message.cameras[3].name, u"D");
    EXPECT_EQ(message.cameras[0].id, u"000000000000001A");
    // Without useMetres there is no factor of 100. Position (1, 2, 3) goes out as 3, 1, 2.
    EXPECT_EQ(message.cameras[0].placement, (std::array<float, 9>{3, 1, 2, 1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(message.cameras[0].fov, static_cast<float>(53.13010235415598));
    EXPECT_EQ(message.cameras[1].fov, 90.0f);
}

TEST_F(Cameras, NoCameraStillSendsAnEmptyList) {
    fixture::AddObject(*doc_, host::Onull, "Null");
    // With zero cameras a message is still sent, carrying an empty list.
    EXPECT_EQ(SyncSceneCameras(session_), 0);
    EXPECT_TRUE(nextMessage(SCENE_CAMERAS).cameras.empty());
}

TEST_F(Cameras, AnimationSamplesEveryFrameFromTheFirstKeyToTheLast) {
    animatedCamera();
    fixture::Select(*doc_, {doc_->SearchObject("Cam")});
    // Returns the number of camera records sent.
    EXPECT_EQ(SyncCameraAnimation(session_), 1);

    const json sent = animations();
    ASSERT_EQ(sent.size(), 1u);
    const json& cam = sent[0];
    EXPECT_EQ(cam["CurveType"], 2);
    EXPECT_EQ(cam["Fps"], 25.0);
    EXPECT_EQ(cam["IsFovHorizontal"], 1);
    EXPECT_EQ(cam["Name"], "Cam");
    EXPECT_EQ(cam["Path"], "C4D/AnimCamera/Cam");
    EXPECT_EQ(cam["ProjectionMode"], 0);
    EXPECT_EQ(cam["ScreenWidth"], 1920);
    EXPECT_EQ(cam["ScreenHeight"], 1080);
    const json& frames = cam["FrameData"];
    // Keys at frames 10 and 20 give eleven samples, frames 10 to 20 inclusive. T counts from the
    // first key, so sample k sits at k / 25 seconds.
    ASSERT_EQ(frames.size(), 11u);
    for (std::size_t k = 0; k < frames.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(frames[k]["T"], static_cast<double>(k) / 25.0);
        for (const char* key : {"Position", "Rotation", "FOV"}) {
            for (const json& group : frames[k][key]) {
                // Every group of every sample carries the same tangent fields, all 1.0.
                EXPECT_EQ(group["LT"], 1.0);
                EXPECT_EQ(group["LV"], 1.0);
                EXPECT_EQ(group["RT"], 1.0);
                EXPECT_EQ(group["RV"], 1.0);
            }
        }
    }
    EXPECT_EQ(frames[0]["T"], 0.0);
    EXPECT_EQ(frames[10]["T"], 0.4);
    const json& middle = frames[5];
    EXPECT_EQ(middle["T"], 0.2);
    ASSERT_EQ(middle["Position"].size(), 3u);
    EXPECT_EQ(middle["Position"][0]["V"], 0.0);
    // Sample 5 is frame 15, halfway between the keys, so x is 50. Index 1 holds x because
    // positions go out in z, x, y order.
    EXPECT_EQ(middle["Position"][1]["V"], 50.0);
    EXPECT_EQ(middle["Position"][2]["V"], 0.0);
    ASSERT_EQ(middle["FOV"].size(), 1u);
    EXPECT_EQ(middle["FOV"][0]["V"], 53.13010235415598);
    // Sampling moved the time across the keys, and it is put back at frame 5 afterwards. No dialog
    // is shown.
    EXPECT_EQ(doc_->GetTime(), host::BaseTime::FromFrame(5, 25));
    EXPECT_TRUE(shown().empty());
}

TEST_F(Cameras, AnimationRotationIsPitchMinusHeadingAndBank) {
    host::CameraObject* cam = animatedCamera();
    cam->SetRelRot({30.0 * Degree, 0, 0});
    fixture::Select(*doc_, {cam});
    ASSERT_EQ(SyncCameraAnimation(session_), 1);
    const json rotation = animations()[0]["FrameData"][0]["Rotation"];
    ASSERT_EQ(rotation.size(), 3u);
    EXPECT_NEAR(rotation[0]["V"].get<double>(), 0.0, 1e-12);
    // Rotation goes out as pitch, minus heading, then bank. A heading of 30° therefore appears as
    // -π/6 in the middle slot, while the other two slots stay 0.
    EXPECT_NEAR(rotation[1]["V"].get<double>(), -0.5235987755982988, 1e-12);
    EXPECT_NEAR(rotation[2]["V"].get<double>(), 0.0, 1e-12);
}

TEST_F(Cameras, KeysCountOnTheCameraAndItsDirectChildrenOnly) {
    fixture::SetTimeRange(*doc_, 25, 0, 30);
    host::CameraObject* childKeys = fixture::AddCamera(*doc_, "ChildKeys");
    host::BaseObject* child = fixture::AddObject(*doc_, host::Onull, "Child", childKeys);
    // The keys sit on a direct child. The camera itself has none.
    fixture::AddTrack(*child, PositionX, {{10, 0.0}, {20, 100.0}}, 25);
    fixture::Select(*doc_, {childKeys});
    EXPECT_EQ(SyncCameraAnimation(session_), 1);
    // The child's keys at frames 10 and 20 give the camera eleven samples.
    EXPECT_EQ(animations()[0]["FrameData"].size(), 11u);

    host::CameraObject* grandchildKeys = fixture::AddCamera(*doc_, "GrandchildKeys");
    host::BaseObject* middle = fixture::AddObject(*doc_, host::Onull, "Middle", grandchildKeys);
    host::BaseObject* grandchild = fixture::AddObject(*doc_, host::Onull, "Grandchild", middle);
    fixture::AddTrack(*grandchild, PositionX, {{10, 0.0}, {20, 100.0}}, 25);
    fixture::Select(*doc_, {grandchildKeys});
    // Keys two levels down do not count. The call is refused with the no-keys message, and nothing
    // is sent.
    EXPECT_EQ(SyncCameraAnimation(session_), 0);
    EXPECT_EQ(shown(), std::vector<std::string>{noKeysMessage()});
    expectNothingSent();
}

TEST_F(Cameras, AKeylessCameraAnywhereInTheSelectionLeavesNoRecordBehind) {
    host::CameraObject* keyed = animatedCamera("Keyed");
    host::CameraObject* keyless = fixture::AddCamera(*doc_, "Keyless");
    fixture::Select(*doc_, {keyed, keyless});
    // One keyless camera refuses the whole selection, keyed camera included: 0 is returned, one
    // dialog is shown, and the time is back at frame 5.
    EXPECT_EQ(SyncCameraAnimation(session_), 0);
    EXPECT_EQ(shown(), std::vector<std::string>{noKeysMessage()});
    EXPECT_EQ(doc_->GetTime(), host::BaseTime::FromFrame(5, 25));
    expectNothingSent();

    // A record of "Keyed" left from the refusal would go out with the next send.
    host::CameraObject* other = fixture::AddCamera(*doc_, "Other");
    fixture::AddTrack(*other, PositionX, {{10, 0.0}, {20, 100.0}}, 25);
    fixture::Select(*doc_, {other});
    EXPECT_EQ(SyncCameraAnimation(session_), 1);
    const json sent = animations();
    ASSERT_EQ(sent.size(), 1u);
    // Only "Other" is in the list, so nothing of "Keyed" survived the refusal.
    EXPECT_EQ(sent[0]["Name"], "Other");
}

TEST_F(Cameras, AKeylessCurveDoesNotMoveTheFirstKey) {
    host::CameraObject* cam = animatedCamera();
    // A rotation track without keys is added.
    cam->AddCTrack(
        {host::DescLevel(host::ID_BASEOBJECT_REL_ROTATION), host::DescLevel(host::VECTOR_X)});
    fixture::Select(*doc_, {cam});
    ASSERT_EQ(SyncCameraAnimation(session_), 1);
    const json frames = animations()[0]["FrameData"];
    ASSERT_EQ(frames.size(), 11u);
    // The window still starts at the position keys' frame 10. So there are eleven samples, and the
    // first has x at 0.
    EXPECT_EQ(frames[0]["Position"][1]["V"], 0.0);
}

TEST_F(Cameras, CamerasOfOneNameAreEachSampledUnderTheirOwnName) {
    host::CameraObject* first = animatedCamera();
    host::CameraObject* second = fixture::AddCamera(*doc_, "Cam");
    second->SetRelPos({0, 7, 0});
    // The second camera's keys are at frames 0 and 2. Its y of 7 is not animated.
    fixture::AddTrack(*second, PositionX, {{0, 0.0}, {2, 10.0}}, 25);
    fixture::Select(*doc_, {first, second});
    EXPECT_EQ(SyncCameraAnimation(session_), 2);
    const json sent = animations();
    ASSERT_EQ(sent.size(), 2u);
    std::map<std::string, json> byName;
    for (const json& cam : sent)
        byName[cam["Name"].get<std::string>()] = cam;
    ASSERT_EQ(byName.count("Cam"), 1u);
    // The duplicate name gets " (2)", and its path follows.
    ASSERT_EQ(byName.count("Cam (2)"), 1u);
    EXPECT_EQ(byName["Cam (2)"]["Path"], "C4D/AnimCamera/Cam (2)");
    EXPECT_EQ(byName["Cam"]["FrameData"].size(), 11u);
    const json& own = byName["Cam (2)"]["FrameData"];
    // Frames 0 to 2 give three samples. The last has x at 10 and keeps y at 7, in the z, x, y
    // slots.
    ASSERT_EQ(own.size(), 3u);
    EXPECT_EQ(own[2]["Position"][1]["V"], 10.0);
    EXPECT_EQ(own[2]["Position"][2]["V"], 7.0);
}

TEST_F(Cameras, AFrameRateOfZeroIsRefusedWithoutTouchingTheTime) {
    host::CameraObject* cam = animatedCamera();
    fixture::Select(*doc_, {cam});
    fixture::SetParams(*doc_, {{host::DOCUMENT_FPS, host::Int32{0}}});
    doc_->SetTime(host::BaseTime(3.0));
    EXPECT_EQ(SyncCameraAnimation(session_), 0);
    // The refusal comes before any sampling. The time stays at 3.0 and the camera stays at the
    // zero vector.
    EXPECT_EQ(doc_->GetTime(), host::BaseTime(3.0));
    EXPECT_EQ(cam->GetRelPos(), host::Vector());
    expectNothingSent();
}

TEST_F(Cameras, ASelectionWithoutCamerasSendsAnEmptyAnimationList) {
    animatedCamera();
    fixture::Select(*doc_, {fixture::AddObject(*doc_, host::Onull, "Null")});
    // 0 is returned, but unlike a refusal, an empty list is sent and no dialog is shown. The keyed
    // camera is ignored because it is not selected.
    EXPECT_EQ(SyncCameraAnimation(session_), 0);
    EXPECT_TRUE(animations().empty());
    EXPECT_EQ(doc_->GetTime(), host::BaseTime::FromFrame(5, 25));
    EXPECT_TRUE(shown().empty());
}

}  // namespace
