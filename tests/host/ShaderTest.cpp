// Host shaders and what they render with: the colour shader, volume data attached to a camera,
// the fixture shader and failing attaches, the event notification and the mixing colours.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/BaseMaterial.h"
#include "host/BaseObject.h"
#include "host/Color.h"
#include "host/Plugins.h"
#include "host/standin/Plugins.h"
#include "host/standin/Shaders.h"

using namespace host;

// The colour shader returns exactly the colour set through COLORSHADER_COLOR, including a
// component above 1. An Xbitmap shader with nothing given to it samples as the zero vector.
TEST(Shader, ColourShaderSamplesItsColourAndOthersBlack) {
    BaseShader colour(Xcolor);
    colour.SetParameter(COLORSHADER_COLOR, Vector(0.25, 0.5, 2.0));
    BaseShader other(Xbitmap);
    ChannelData cd;
    // Both shaders must initialise with OK before they are sampled, and a default InitRenderStruct
    // is enough for that.
    for (BaseShader* shader : {&colour, &other})
        EXPECT_EQ(shader->InitRender(InitRenderStruct{}), INITRENDERRESULT::OK);
    EXPECT_EQ(colour.Sample(&cd), Vector(0.25, 0.5, 2.0));
    EXPECT_EQ(other.Sample(&cd), Vector());
}

TEST(Shader, VolumeDataAttachesToACameraWithItsThreadSettings) {
    CameraObject camera;
    BaseContainer settings;
    settings.SetInt32(VOLUMEDATA_THREAD_INDEX, 2);
    settings.SetInt32(VOLUMEDATA_THREAD_COUNT, 8);
    auto vd = VolumeData::Alloc();
    // A null camera is refused. The same VolumeData can then attach to a real camera, and that
    // attach records the thread index and count from the settings.
    EXPECT_FALSE(vd->AttachVolumeDataFake(nullptr, settings));
    ASSERT_TRUE(vd->AttachVolumeDataFake(&camera, settings));
    EXPECT_EQ(vd->GetCamera(), &camera);
    EXPECT_EQ(vd->GetThreadIndex(), 2);
    EXPECT_EQ(vd->GetThreadCount(), 8);

    {
        // The guard exists only inside this block. After it is destroyed, attaches succeed again,
        // as the check below the block expects.
        standin::VolumeAttachFailure failure(1);  // one more succeeds, then they fail
        EXPECT_TRUE(VolumeData::Alloc()->AttachVolumeDataFake(&camera, settings));
        EXPECT_FALSE(VolumeData::Alloc()->AttachVolumeDataFake(&camera, settings));
        EXPECT_FALSE(VolumeData::Alloc()->AttachVolumeDataFake(&camera, settings));
    }
    EXPECT_TRUE(VolumeData::Alloc()->AttachVolumeDataFake(&camera, settings));
}

TEST(Shader, FixtureShaderRunsTheTestsFunctionAndCounts) {
    // The test function doubles the sample position, so p (0.25, 0.5, 0) samples as (0.5, 1, 0).
    standin::FixtureShader shader([](const ChannelData& cd) { return cd.p * 2.0; });
    EXPECT_FALSE(shader.RenderActive());
    InitRenderStruct irs;
    irs.fps = 30;
    irs.docpath = Filename("/scenes");
    ASSERT_EQ(shader.InitRender(irs), INITRENDERRESULT::OK);
    EXPECT_TRUE(shader.RenderActive());
    EXPECT_EQ(shader.LastInit().docpath, Filename("/scenes"));
    ChannelData cd;
    cd.p = Vector(0.25, 0.5, 0.0);
    EXPECT_EQ(shader.Sample(&cd), Vector(0.5, 1.0, 0.0));
    shader.Sample(&cd);
    // Every Sample call counts, including the one whose result was ignored.
    EXPECT_EQ(shader.SampleCount(), 2);
    shader.FreeRender();
    EXPECT_FALSE(shader.RenderActive());

    // The forced result applies to later InitRender calls. A failing init leaves rendering
    // inactive but still counts as an init, so two inits stand against one FreeRender.
    shader.SetInitResult(INITRENDERRESULT::OUTOFMEMORY);
    EXPECT_EQ(shader.InitRender(irs), INITRENDERRESULT::OUTOFMEMORY);
    EXPECT_FALSE(shader.RenderActive());
    EXPECT_EQ(shader.InitCount(), 2);
    EXPECT_EQ(shader.FreeCount(), 1);
}

TEST(Shader, EventNotificationsAreCounted) {
    // The event count is host-wide state, so the test resets it first and does not depend on
    // earlier tests. EventAdd with or without an argument counts once each.
    ResetHostState();
    EventAdd();
    EventAdd(0);
    EXPECT_EQ(EventAddCount(), 2);
    ResetHostState();
    EXPECT_EQ(EventAddCount(), 0);
}

TEST(Color, MixingConversionClampsScalesAndRoundsHalfUp) {
    struct Case {
        double component;
        Int32 expected;
    };
    // Each component is clamped to 0..1, scaled by 255 and rounded half up. For example, 0.5 gives
    // 127.5 and so 128, 0.498 gives 126.99 and so 127, and 2/255 gives exactly 2. NaN maps to 0
    // and 1e300 maps to 255.
    const Case cases[] = {
        {0.0, 0},         {1.0, 255}, {0.5, 128},   {0.498, 127},
        {-0.2, 0},        {1.5, 255}, {1e300, 255}, {std::numeric_limits<double>::quiet_NaN(), 0},
        {2.0 / 255.0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.component);
        // Green and blue stay fixed at 0 and 1, so only the red channel varies from case to case.
        EXPECT_EQ(ColorToColor8(Vector(c.component, 0.0, 1.0)), (Color8{c.expected, 0, 255}));
    }
    EXPECT_EQ(ColorToColor8(Vector(1.0, 0.5, 0.0)), (Color8{255, 128, 0}));
}
