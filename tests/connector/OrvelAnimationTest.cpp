// Camera-animation and key-frame JSON as the renderer reads it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "scene/OrvelAnimation.h"

using namespace orvel::connector;

namespace {

// Checks the JSON that OrvelAnimationKeyFrame and OrvelAnimationEntity produce. In a key frame,
// only double-array parameters are written, each as a list of objects built from complete groups
// of five values in the order V, LT, LV, RT, RV; the key frame's time is written as T. An entity
// writes its int, float and string parameters as JSON scalars plus a FrameData array holding its
// key frames' JSON. cameraKey builds a key frame with three double-array parameters: Position with
// 15 values (three groups, with V set to x, 0.1 and -2.5), and Rotation and FOV with five values
// each, the float fov widened to double. Dumped keys come out in sorted order.
OrvelAnimationKeyFrame cameraKey(double time, double x, float fov) {
    OrvelAnimationKeyFrame key(time);
    const double position[15] = {x, 1, 1, 1, 1, 0.1, 1, 1, 1, 1, -2.5, 1, 1, 1, 1};
    const double rotation[5] = {90, 1, 1, 1, 1};
    const double fovKey[5] = {fov, 1, 1, 1, 1};
    key.setDoubleArrayParameter(u"Position", position, 15);
    key.setDoubleArrayParameter(u"Rotation", rotation, 5);
    key.setDoubleArrayParameter(u"FOV", fovKey, 5);
    return key;
}

}  // namespace

TEST(OrvelAnimationKeyFrame, WritesCompleteGroupsOfFiveAndSkipsOtherKinds) {
    // 0.1f widened to double is why FOV's V reads 0.10000000149011612.
    OrvelAnimationKeyFrame key = cameraKey(0.5, 3.0, 0.1f);
    const double partial[7] = {1, 2, 3, 4, 5, 6, 7};
    const double tooFew[4] = {1, 2, 3, 4};
    const std::int32_t ignored = 1;
    key.setDoubleArrayParameter(u"Ten", partial, 7);  // one complete group, two left over
    // Four values make no complete group, so Short is absent from the output.
    key.setDoubleArrayParameter(u"Short", tooFew, 4);
    // Int and string parameters are stored but never written for a key frame.
    key.setIntParameter(u"Int", &ignored);
    key.setStringParameter(u"Text", u"x", 2);
    EXPECT_EQ(key.toJson().dump(),
              "{\"FOV\":[{\"LT\":1.0,\"LV\":1.0,\"RT\":1.0,\"RV\":1.0,\"V\":0.10000000149011612}],"
              "\"Position\":[{\"LT\":1.0,\"LV\":1.0,\"RT\":1.0,\"RV\":1.0,\"V\":3.0},"
              "{\"LT\":1.0,\"LV\":1.0,\"RT\":1.0,\"RV\":1.0,\"V\":0.1},"
              "{\"LT\":1.0,\"LV\":1.0,\"RT\":1.0,\"RV\":1.0,\"V\":-2.5}],"
              "\"Rotation\":[{\"LT\":1.0,\"LV\":1.0,\"RT\":1.0,\"RV\":1.0,\"V\":90.0}],\"T\":0.5,"
              "\"Ten\":[{\"LT\":2.0,\"LV\":3.0,\"RT\":4.0,\"RV\":5.0,\"V\":1.0}]}");
}

// A float parameter is not written either, leaving only T.
TEST(OrvelAnimationKeyFrame, WithoutDoublesOnlyTheTime) {
    OrvelAnimationKeyFrame key(1.25);
    const float f = 2.0f;
    key.setFloatParameter(u"Fov", &f);
    EXPECT_EQ(key.toJson().dump(), "{\"T\":1.25}");
}

// Moving carries the parameters and the time over and leaves the source with no parameters.
TEST(OrvelAnimationKeyFrame, MoveTakesParametersAndLeavesSourceEmpty) {
    OrvelAnimationKeyFrame source = cameraKey(2.0, 1.0, 0.5f);
    OrvelAnimationKeyFrame moved(std::move(source));
    EXPECT_EQ(moved.parameters().size(), 3u);
    EXPECT_EQ(moved.time, 2.0);
    EXPECT_TRUE(source.parameters().empty());  // NOLINT(bugprone-use-after-move)

    // The target's own time, 9.0, is replaced by the moved-from 2.0.
    OrvelAnimationKeyFrame assigned(9.0);
    assigned = std::move(moved);
    EXPECT_EQ(assigned.parameters().size(), 3u);
    EXPECT_EQ(assigned.time, 2.0);
    EXPECT_TRUE(moved.parameters().empty());  // NOLINT(bugprone-use-after-move)
}

// Int, float and string parameters become JSON scalars, and FrameData is written as an empty array
// even before any key frame exists.
TEST(OrvelAnimationEntity, CameraAnimationMembersInKeyOrderWithFrameData) {
    OrvelAnimationEntity animation;
    const std::u16string name = u"Camera.1";
    const float fps = 30.0f;
    const std::int32_t curve = 1, horizontal = 0, projection = 0, width = 1920, height = 1080;
    // The length includes the terminating zero unit, which does not appear in the written Name.
    animation.setStringParameter(u"Name", name.c_str(), name.size() + 1);
    animation.setStringParameter(u"Path", u"", 1);
    animation.setFloatParameter(u"Fps", &fps);
    animation.setIntParameter(u"CurveType", &curve);
    animation.setIntParameter(u"IsFovHorizontal", &horizontal);
    animation.setIntParameter(u"ProjectionMode", &projection);
    animation.setIntParameter(u"ScreenWidth", &width);
    animation.setIntParameter(u"ScreenHeight", &height);
    EXPECT_EQ(animation.toJson().dump(),
              "{\"CurveType\":1,\"Fps\":30.0,\"FrameData\":[],\"IsFovHorizontal\":0,"
              "\"Name\":\"Camera.1\",\"Path\":\"\",\"ProjectionMode\":0,\"ScreenHeight\":1080,"
              "\"ScreenWidth\":1920}");

    OrvelAnimationKeyFrame first(0.0);
    const double rotation[5] = {45, 1, 1, 1, 1};
    first.setDoubleArrayParameter(u"Rotation", rotation, 5);
    animation.keyFrames.push_back(std::move(first));
    // Builds a key frame from its time alone; it is written with T only.
    animation.keyFrames.emplace_back(1.0 / 30);
    const auto json = animation.toJson();
    EXPECT_EQ(json["FrameData"].dump(),
              "[{\"Rotation\":[{\"LT\":1.0,\"LV\":1.0,\"RT\":1.0,\"RV\":1.0,\"V\":45.0}],"
              "\"T\":0.0},{\"T\":0.03333333333333333}]");
}

// Even an entity with no parameters writes FrameData.
TEST(OrvelAnimationEntity, WithoutParametersOnlyFrameData) {
    EXPECT_EQ(OrvelAnimationEntity().toJson().dump(), "{\"FrameData\":[]}");
}
