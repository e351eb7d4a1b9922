// The connector's call surface without a renderer: version texts, entity properties by object
// kind, key frames, the material operations, and handles that cannot do anything.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "files/FileUtils.h"
#include "link/LauncherState.h"
#include "link/VersionText.h"
#include "material/OrvelMaterial.h"
#include "orvel/connector/PluginConnector.h"
#include "orvel/connector/testing/Internals.h"
#include "orvel/testing/ScopedSyncMode.h"
#include "session/OrvelSync.h"
#include "session/PluginInfo.h"

using namespace orvel::connector;

namespace {

// Turns the session's UTF-16 JSON into UTF-8 before parsing, so the checks compare parsed values
// and do not depend on key order or spacing.
nlohmann::json parsed(const std::u16string& text) {
    return nlohmann::json::parse(wideToUtf8(text));
}

// A fresh connector of the native mode, destroyed with the test.
class FacadeTest : public ::testing::Test {
protected:
    // Puts the global mode back to native after destroying the handle, so a test that changed it
    // does not affect the next one.
    void TearDown() override {
        PluginConnector::destroy(conn_);
        LauncherState::instance().syncMode = SYNC_NATIVE;
    }
    // The session is dereferenced without a check, and FacadeWithoutSession shows that sessionOf
    // returns null for a handle made in another mode.
    OrvelSync& session() { return *orvel::testing::sessionOf(conn_); }

    // Made when the fixture is constructed, so it uses whatever sync mode is in effect at that
    // point.
    PluginConnector* conn_ = createConnector();
};

}  // namespace

TEST(VersionText, IsVersionAtLeastComparesCommonPartsAsNumbers) {
    struct Case {
        std::u16string a, b;
        bool atLeast;
    };
    // Parts are compared as numbers, one pair at a time, up to the shorter list. For 2.3.9 against
    // 2.4, 2 equals 2 and then 3 is less than 4, so the result is false. For 2 against 2.4 only
    // the first part is compared, so the result is true.
    const Case cases[] = {
        {u"2.10", u"2.4", true},         // numeric, not textual
        {u"2.3.9", u"2.4", false},       //
        {u"2.4", u"2.4", true},          //
        {u"2.5.10.0", u"2.4", true},     //
        {u"2", u"2.4", true},            // only the common parts count
        {u"2.4.garbage", u"2.4", true},  // extra parts are not read
        {u"", u"2.4", true},             // no installation: at least anything
        {u"2.4", u"", true},             //
        {u" 3.+1", u"3.1", true},        // leading blanks and a sign
        {u"2.5x", u"2.4", true},         // reading stops at the first non-digit
        {u"garbage", u"2.4", false},     // unreadable reads as 0
        {u"2.x", u"2.4", false},         //
        {u"2..4", u"2.0.4", true},       // an empty part reads as 0
        {u"99999999999", u"2", false},   // beyond int32 reads as 0
        {u"-1", u"0", false},            //
    };
    for (const auto& c : cases) {
        // The message prints both texts, so a failing row can be told apart from the others.
        EXPECT_EQ(isVersionAtLeast(c.a, c.b), c.atLeast)
            << wideToUtf8(c.a) << " vs " << wideToUtf8(c.b);
    }
}

TEST(VersionText, SplitVersionKeepsInnerEmptyPartsOnly) {
    using Parts = std::vector<std::u16string>;
    // An empty text and a trailing dot give no empty part, but a leading or doubled dot does, and
    // that empty part is what reads as 0 in the 2..4 case above.
    EXPECT_EQ(splitVersion(u""), Parts{});
    EXPECT_EQ(splitVersion(u"2"), Parts{u"2"});
    EXPECT_EQ(splitVersion(u"2.4."), (Parts{u"2", u"4"}));
    EXPECT_EQ(splitVersion(u"2..4"), (Parts{u"2", u"", u"4"}));
    EXPECT_EQ(splitVersion(u".5"), (Parts{u"", u"5"}));
}

TEST_F(FacadeTest, PropertiesReachTheEntityOfTheirKindAndUnknownTargetsAreIgnored) {
    ASSERT_NE(conn_, nullptr);
    PluginConnector::setSceneName(conn_, u"Props");
    PluginConnector::addLight(conn_, u"Key");
    setIntProperty(conn_, OBJECT_LIGHT, u"Key", u"Type", 2);
    setFloatProperty(conn_, OBJECT_LIGHT, u"Key", u"Intensity", 1.5f);
    const float color[3] = {1, 0.5f, 0.25f};
    PluginConnector::setFloatArrayProperty(conn_, OBJECT_LIGHT, u"Key", u"Color", color, 3);
    PluginConnector::setStringProperty(conn_, OBJECT_LIGHT, u"Key", u"Group", u"G1");
    // Names that were never added, kinds outside the table, null texts: nothing happens.
    setIntProperty(conn_, OBJECT_LIGHT, u"Fill", u"Type", 9);
    setIntProperty(conn_, OBJECT_NAMED, u"Key", u"Type", 9);
    setIntProperty(conn_, OBJECT_CAMERA_ANIMATION, u"Key", u"Type", 9);
    setIntProperty(conn_, 6, u"Key", u"Type", 9);
    setIntProperty(conn_, -1, u"Key", u"Type", 9);
    setIntProperty(conn_, OBJECT_LIGHT, nullptr, u"Type", 9);
    PluginConnector::setFloatArrayProperty(conn_, OBJECT_LIGHT, u"Key", u"Bad", nullptr, 3);

    // Exactly one light with exactly the four parameters set on Key, so the value 9 from the
    // ignored calls must appear nowhere.
    const auto lights = parsed(session().lightsJson());
    ASSERT_EQ(lights["lights"].size(), 1u) << lights.dump();
    EXPECT_EQ(lights["lights"][0],
              nlohmann::json(
                  {{"Type", 2}, {"Intensity", 1.5}, {"Color", {1, 0.5, 0.25}}, {"Group", "G1"}}));
    EXPECT_EQ(lights["model_file_path"], "Props");

    // The fixed entities ignore the object name.
    setIntProperty(conn_, OBJECT_SCENE_INFO, u"whatever", u"FrameRate", 30);
    // Scene info is built from the registry, and FrameRate set through the scene-info kind lands
    // there whatever name is passed.
    EXPECT_EQ(parsed(session().sceneInfoJson(session().registry()))["FrameRate"], 30);
    setFloatProperty(conn_, OBJECT_SCENE, nullptr, u"Unit", 0.01f);
    setFloatProperty(conn_, OBJECT_EXTRA, u"", u"Extra", 2.0f);
    // Each fixed entity gets exactly one parameter, whether its name was null or empty.
    EXPECT_EQ(session().sceneEntity.parameters().size(), 1u);
    EXPECT_EQ(session().thirdEntity.parameters().size(), 1u);

    // A light added again under its name starts empty.
    PluginConnector::addLight(conn_, u"Key");
    // Adding the same name again replaces the entity, so its slot is still there but holds null,
    // the form an entity with no parameters takes.
    EXPECT_TRUE(parsed(session().lightsJson())["lights"][0].is_null());
    PluginConnector::addLightGroup(conn_, u"1", u"Warm");
    // Adding the same group id twice keeps one group, with the later name.
    PluginConnector::addLightGroup(conn_, u"1", u"Cold");
    EXPECT_EQ(parsed(session().lightsJson())["groups"],
              nlohmann::json::parse(R"([{"id":"1","name":"Cold"}])"));
    PluginConnector::clearLights(conn_);
    PluginConnector::clearLightGroups(conn_);
    // After clearing, the lights and groups keys disappear completely instead of becoming empty
    // arrays.
    EXPECT_EQ(parsed(session().lightsJson()), nlohmann::json({{"model_file_path", "Props"}}));
}

TEST_F(FacadeTest, KeyFramesOnlyForExistingCameraAnimationsAndIndexesInRange) {
    // -1 means no frame was added, because the animation does not exist yet.
    EXPECT_EQ(PluginConnector::addKeyFrame(conn_, OBJECT_CAMERA_ANIMATION, u"Cam", 0.0), -1);
    PluginConnector::addCameraAnimation(conn_, u"Cam");
    // A frame needs the camera-animation kind as well as an existing animation, and on success the
    // call returns the new frame's index, counting from 0.
    EXPECT_EQ(PluginConnector::addKeyFrame(conn_, OBJECT_SCENE, u"Cam", 0.0), -1);
    EXPECT_EQ(PluginConnector::addKeyFrame(conn_, OBJECT_CAMERA_ANIMATION, u"Cam", 0.0), 0);
    EXPECT_EQ(PluginConnector::addKeyFrame(conn_, OBJECT_CAMERA_ANIMATION, u"Cam", 0.5), 1);

    // Each key value is five doubles, written in order as V, LT, LV, RT, RV. The count given to
    // setKeyFrameValues is a number of such groups, so ten doubles make two groups.
    const double one[5] = {1, 2, 3, 4, 5};
    const double two[10] = {6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    PluginConnector::setKeyFrameValue(conn_, OBJECT_CAMERA_ANIMATION, u"Cam", u"PosX", 0, one);
    PluginConnector::setKeyFrameValues(conn_, OBJECT_CAMERA_ANIMATION, u"Cam", u"PosY", 1, two, 2);
    // Index -1 and index 2 both fall outside the two existing frames.
    for (const std::int32_t index : {-1, 2}) {
        PluginConnector::setKeyFrameValue(conn_, OBJECT_CAMERA_ANIMATION, u"Cam", u"Bad", index,
                                          one);
    }
    PluginConnector::setKeyFrameValue(conn_, OBJECT_LIGHT, u"Cam", u"Bad", 0, one);
    PluginConnector::setKeyFrameValue(conn_, OBJECT_CAMERA_ANIMATION, u"Cam", u"Bad", 0, nullptr);
    PluginConnector::setStringProperty(conn_, OBJECT_CAMERA_ANIMATION, u"Cam", u"Camera", u"C1");

    const auto json = parsed(session().cameraAnimationsJson());
    const auto& cam = json["CameraAnimations"][0];
    EXPECT_EQ(cam["Name"], "Cam");
    EXPECT_EQ(cam["Camera"], "C1");
    ASSERT_EQ(cam["FrameData"].size(), 2u);
    // Frame 0 holds only its time and PosX, which shows that none of the ignored Bad writes
    // reached it.
    EXPECT_EQ(cam["FrameData"][0],
              nlohmann::json::parse(R"({"T":0.0,"PosX":[{"V":1,"LT":2,"LV":3,"RT":4,"RV":5}]})"));
    EXPECT_EQ(cam["FrameData"][1]["T"], 0.5);
    EXPECT_EQ(cam["FrameData"][1]["PosY"].size(), 2u);
    // RV of the second group is the tenth value, 15.
    EXPECT_EQ(cam["FrameData"][1]["PosY"][1]["RV"], 15);

    // Added again, the animation starts over.
    PluginConnector::addCameraAnimation(conn_, u"Cam");
    // Index 0 again shows that the old frames went away when the animation was added again.
    EXPECT_EQ(PluginConnector::addKeyFrame(conn_, OBJECT_CAMERA_ANIMATION, u"Cam", 1.0), 0);
}

TEST_F(FacadeTest, MaterialsAreKeyedWithSlashAsAtAndEachCallTouchesOnlyItsKind) {
    PluginConnector::setMaterialXml(conn_, u"Paint/Red", u"<Material>1</Material>");
    // A slash and an @ give the same key, so this XML replaces the first one on the single record.
    PluginConnector::setMaterialXml(conn_, u"Paint@Red", u"<Material>2</Material>");
    PluginConnector::setMaterialType(conn_, u"Paint/Red", 3);  // first generation: ignored
    PluginConnector::setMaterialIntParameter(conn_, u"Paint/Red", u"K", 1);
    PluginConnector::addMaterial(conn_, u"Paint/Red");  // key taken: ignored
    const auto& materials = session().registry().materials();
    ASSERT_EQ(materials.size(), 1u);
    const IOrvelMaterial* paint = session().registry().getMaterial(u"Paint@Red");
    // A record made by setMaterialXml is a Material, while one made by addMaterial is an
    // OrvelMaterial, which is why the two checks cast to different types.
    ASSERT_NE(dynamic_cast<const Material*>(paint), nullptr);
    EXPECT_EQ(paint->xml(), u"<Material>2</Material>");

    PluginConnector::addMaterial(conn_, u"Glass/Clear");
    PluginConnector::setMaterialType(conn_, u"Glass@Clear", 2);
    // On an addMaterial record each parameter call adds one parameter, giving three here, while
    // the call for Unknown creates no record.
    PluginConnector::setMaterialIntParameter(conn_, u"Glass/Clear", u"Layers", 3);
    PluginConnector::setMaterialFloatParameter(conn_, u"Glass/Clear", u"Ior", 1.5f);
    PluginConnector::setMaterialStringParameter(conn_, u"Glass/Clear", u"Map", u"a.png");
    PluginConnector::setMaterialXml(conn_, u"Glass/Clear", u"<Material>3</Material>");
    PluginConnector::setMaterialIntParameter(conn_, u"Unknown", u"Layers", 3);
    auto* glass = dynamic_cast<OrvelMaterial*>(session().registry().getMaterial(u"Glass@Clear"));
    ASSERT_NE(glass, nullptr);
    EXPECT_EQ(glass->templateIndex(), 2);
    EXPECT_EQ(glass->parameters().size(), 3u);
    // setMaterialXml does not replace the XML of this kind of record.
    EXPECT_NE(glass->xml(), u"<Material>3</Material>");
    PluginConnector::clearMaterialParameters(conn_, u"Glass/Clear");
    EXPECT_TRUE(glass->parameters().empty());
    // Clearing the parameters keeps the record itself in the table.
    EXPECT_EQ(materials.size(), 2u);
}

TEST_F(FacadeTest, SettingsReachTheSession) {
    // This setting takes no handle, and its value is read back through the session's scene info.
    setDccPluginInfo(u"C4D plug-in 3.0.0.0020 S26");
    PluginConnector::setSceneName(conn_, u"Named");
    PluginConnector::setMaterialVersion(conn_, 1);
    EXPECT_EQ(session().sceneName(), u"Named");
    const auto info = parsed(session().sceneInfoJson(session().registry()));
    EXPECT_EQ(info["dccPluginInfo"], "C4D plug-in 3.0.0.0020 S26");
    // setMaterialVersion(1) shows up as materialVersion 2 in the scene info.
    EXPECT_EQ(info["materialVersion"], 2);
    setDccPluginInfo(nullptr);
    // Passing null leaves an empty text.
    EXPECT_EQ(dccPluginInfo(), u"");
}

TEST(FacadeWithoutSession, NullHandlesAndModesWithoutASessionDoNothing) {
    const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const float placement[9] = {};
    {
        // Mode 7 gives a handle with neither a session nor an adapter. The scoped mode is restored
        // when the block ends, which is checked after it.
        const orvel::testing::ScopedSyncMode mode(7);
        PluginConnector* conn = createConnector();
        ASSERT_NE(conn, nullptr);
        EXPECT_EQ(orvel::testing::sessionOf(conn), nullptr);
        EXPECT_EQ(orvel::testing::adapterOf(conn), nullptr);
        // Each call runs on both the sessionless handle and a null handle, and each must return
        // its failure value: -1, UNKNOWN_ERROR or false.
        for (PluginConnector* handle : {conn, static_cast<PluginConnector*>(nullptr)}) {
            PluginConnector::setSceneName(handle, u"x");
            PluginConnector::beginMesh(handle, u"o", matrix, u"o", false);
            PluginConnector::addTriangles(handle, u"m", 1, triangle, nullptr, nullptr, 4);
            PluginConnector::commitMeshes(handle);
            PluginConnector::addMaterial(handle, u"m");
            PluginConnector::addLight(handle, u"l");
            setIntProperty(handle, OBJECT_SCENE, u"", u"k", 1);
            PluginConnector::addCameraAnimation(handle, u"c");
            PluginConnector::sendCameraAnimations(handle);
            PluginConnector::sendViewCamera(handle, placement, 1.0f);
            EXPECT_EQ(PluginConnector::addKeyFrame(handle, OBJECT_CAMERA_ANIMATION, u"c", 0), -1);
            EXPECT_EQ(PluginConnector::requestSync(handle), RendererStatus::UNKNOWN_ERROR);
            PluginConnector::syncScene(handle);
            PluginConnector::disconnect(handle);
            EXPECT_FALSE(PluginConnector::isConnected(handle));
            EXPECT_FALSE(PluginConnector::exportArchive(handle, u"/tmp/never.orvela"));
        }
        PluginConnector::destroy(conn);
    }
    EXPECT_EQ(LauncherState::instance().syncMode, SYNC_NATIVE);
    // Destroying a null handle must be allowed.
    PluginConnector::destroy(nullptr);
}

TEST_F(FacadeTest, NullGeometryPointersAreRefusedBeforeTheAdapter) {
    const float triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // Each of these passes a null matrix, positions or placement, so nothing reaches the registry
    // and the commit adds no instance.
    PluginConnector::beginMesh(conn_, u"o", nullptr, u"o", false);
    PluginConnector::addInstance(conn_, u"o", u"p", nullptr, u"p", false);
    PluginConnector::addTriangles(conn_, u"m", 1, nullptr, nullptr, nullptr, 4);
    PluginConnector::addSceneCamera(conn_, u"1", u"c", nullptr, 1.0f);
    PluginConnector::commitMeshes(conn_);
    EXPECT_TRUE(session().registry().instances().empty());
    EXPECT_TRUE(session().cameraViews.empty());

    const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    PluginConnector::beginMesh(conn_, u"o", matrix, u"o", false);
    PluginConnector::addTriangles(conn_, u"m", 1, triangle, nullptr, nullptr, 4);
    PluginConnector::commitMeshes(conn_);
    // The same steps with a real matrix and positions give one instance, which shows that the
    // empty result before came from the null pointers.
    EXPECT_EQ(session().registry().instances().size(), 1u);
}
