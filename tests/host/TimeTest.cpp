// Rational host time and animation tracks evaluated by the document's passes.
#include <gtest/gtest.h>

#include "host/standin/Fixture.h"

using namespace host;

namespace {

// Times compare as fractions, so 1/3 equals 10/30 and is less than 34/100. The double 0.5 converts
// to a value equal to 15/30.
TEST(Time, ComparesAsRationalNumbers) {
    EXPECT_EQ(BaseTime(1, 3), BaseTime(10, 30));
    EXPECT_LT(BaseTime(1, 3), BaseTime(34, 100));
    EXPECT_GT(BaseTime(2, 1), BaseTime(59, 30));
    EXPECT_LE(BaseTime(0, 1), BaseTime());
    EXPECT_EQ(BaseTime(0.5), BaseTime(15, 30));
    // Get yields 0 when the denominator is zero.
    EXPECT_EQ(BaseTime(3, 0).Get(), 0.0);
}

TEST(Time, FrameSteppingAddsUpExactly) {
    const BaseTime step(1, 25);
    BaseTime t = BaseTime::FromFrame(10, 25);
    // Fifteen steps of 1/25 from frame 10 reach frame 25, exactly one second. Rational addition
    // keeps the sum exact, where repeated floating-point adds could drift.
    for (int i = 0; i < 15; ++i)
        t = t + step;
    EXPECT_EQ(t, BaseTime(1, 1));
    EXPECT_EQ(t.GetFrame(25), 25);
    EXPECT_DOUBLE_EQ((t - BaseTime::FromFrame(10, 25)).Get(), 0.6);

    // Stepping a 0..2 s range at 30 fps visits 61 frames.
    int frames = 0;
    // Going from 0 to 2 s inclusive in 1/30 steps takes 60 steps plus the start frame. Exact
    // arithmetic lets the last frame compare equal to 2 s, so it is included.
    for (BaseTime f; f <= BaseTime(2, 1); f = f + BaseTime(1, 30))
        ++frames;
    EXPECT_EQ(frames, 61);
}

TEST(Tracks, CurveKeepsKeysSortedAndReportsItsRange) {
    CCurve curve;
    curve.AddKey(BaseTime::FromFrame(20, 25), 2.0);
    curve.AddKey(BaseTime::FromFrame(10, 25), 1.0);
    // Adding a key at an existing time replaces its value, so the count stays 2. Keys stay ordered
    // by time even when added out of order.
    curve.AddKey(BaseTime::FromFrame(20, 25), 3.0);  // replaces the key at the same time
    EXPECT_EQ(curve.GetKeyCount(), 2);
    EXPECT_EQ(curve.GetStartTime(), BaseTime::FromFrame(10, 25));
    EXPECT_EQ(curve.GetEndTime(), BaseTime::FromFrame(20, 25));
    EXPECT_EQ(curve.GetKey(1)->value, 3.0);
    // An index past the last key gives null. A curve with no keys evaluates to 0.
    EXPECT_EQ(curve.GetKey(2), nullptr);
    EXPECT_EQ(CCurve().GetValue(BaseTime(1, 1)), 0.0);
}

TEST(Tracks, PassesEvaluateTracksAtKeysAndBetweenThem) {
    auto doc = fixture::NewDocument();
    fixture::SetTimeRange(*doc, 25, 0, 50);
    CameraObject* cam = fixture::AddCamera(*doc, "Cam");
    fixture::AddTrack(*cam, DescID(ID_BASEOBJECT_REL_POSITION, VECTOR_X),
                      {{10, 0.0}, {20, 100.0}, {30, 50.0}}, 25);
    fixture::AddTrack(*cam, DescID(ID_BASEOBJECT_REL_ROTATION, VECTOR_Y), {{10, 0.0}, {20, -1.0}},
                      25);
    fixture::AddTrack(*cam, CAMERA_FOCUS, {{0, 20.0}, {50, 70.0}}, 25);

    struct Case {
        Int64 frame;
        Float x, pitch, focus;
    };
    // Expected values interpolate linearly between keys and hold outside them. For x, frame 15 is
    // halfway from 0 to 100, giving 50, and frame 25 is halfway from 100 to 50, giving 75. Before
    // frame 10 x holds 0, and after frame 30 it holds 50. Focus rises from 20 to 70 over 50
    // frames, one unit per frame.
    const Case cases[] = {
        {0, 0.0, 0.0, 20.0},     {10, 0.0, 0.0, 30.0},   {15, 50.0, -0.5, 35.0},
        {20, 100.0, -1.0, 40.0}, {25, 75.0, -1.0, 45.0}, {30, 50.0, -1.0, 50.0},
        {50, 50.0, -1.0, 70.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        doc->SetTime(BaseTime::FromFrame(c.frame, 25));
        // The tracks are evaluated by running the passes after the time is set, and only then are
        // the camera's values read.
        doc->ExecutePasses();
        EXPECT_NEAR(cam->GetRelPos().x, c.x, 1e-9);
        EXPECT_NEAR(cam->GetRelRot().y, c.pitch, 1e-12);
        EXPECT_NEAR(cam->GetFocus(), c.focus, 1e-9);
    }
}

}  // namespace
