// Shader baking: where each pixel samples, how colours become bytes, the camera, and the
// render state on every path.
#include <gtest/gtest.h>

#include <atomic>

#include "TextureFixture.h"
#include "host/standin/Plugins.h"
#include "host/standin/Shaders.h"

using namespace orvel::conversion;
using namespace Orvel;
using orvel::testing::Picture;
using orvel::testing::readPng;
namespace fs = std::filesystem;

namespace {

// Bakes shaders for the fixture's entry, and the tests read the baked pictures back from cache_.
class Baking : public orvel::testing::TextureTest {
protected:
    // Bakes the shader into a fresh generation-2 emissive slot of the entry's material.
    std::unique_ptr<OrvelTexture> bake(host::BaseShader& shader) {
        // The entry's source with its shader swapped in; BakeShaderTexture is expected to return
        // true even in the failure cases below, where only present shows the bake failed.
        TextureSource source = sourceFor(entry_);
        source.shader = &shader;
        auto texture = texture_t::createV2SlotTexture(SLOT_EMISSIVE, u"E1");
        EXPECT_TRUE(BakeShaderTexture(*texture, source));
        return texture;
    }

    // Material "M" exported as "E1", so baked file names start with "M_".
    MaterialAssignmentKey& entry_ = addEntry("M", "E1");
};

// The first three bytes at a pixel, read as red, green, blue.
std::vector<std::uint8_t> pixelOf(Picture& picture, int x, int y) {
    const std::uint8_t* p = picture.at(x, y);
    return {p[0], p[1], p[2]};
}

}  // namespace

TEST_F(Baking, EachPixelSamplesItsCornerOfTheUnitSquare) {
    orvel::testing::ScopedBakeResolution resolution(256);
    // Counts samples that fall off the pixel grid or carry inconsistent channel data; atomic since
    // the shader may be called from more than one thread.
    std::atomic<int> offGrid{0};
    host::standin::FixtureShader shader([&](const host::ChannelData& cd) {
        const double u = cd.p.x * 256.0;
        const double v = cd.p.y * 256.0;
        // Every sample must carry view data whose uvw, p and back_p all equal p, a direction of
        // (1,1,1) and a z of 0.
        const bool consistent = cd.vd != nullptr && cd.vd->uvw == cd.p && cd.vd->p == cd.p &&
                                cd.vd->back_p == cd.p && cd.d == host::Vector(1.0) && cd.p.z == 0.0;
        // With a 256 pixel side p.x is x/256, so u and v must come out whole.
        if (u != static_cast<int>(u) || v != static_cast<int>(v) || !consistent)
            ++offGrid;
        return host::Vector(cd.p.x, cd.p.y, 2.0);
    });
    const int eventsBefore = host::EventAddCount();

    const auto texture = bake(shader);
    EXPECT_TRUE(texture->present);
    EXPECT_EQ(texture->outputPath, host::Filename("M_EmissiveMask.png"));
    // One sample per pixel, under one init and one free of the render state.
    EXPECT_EQ(shader.SampleCount(), 256 * 256);
    EXPECT_EQ(offGrid.load(), 0);
    EXPECT_EQ(shader.InitCount(), 1);
    EXPECT_EQ(shader.FreeCount(), 1);
    // One bake adds exactly one event.
    EXPECT_EQ(host::EventAddCount(), eventsBefore + 1);
    const host::InitRenderStruct& init = shader.LastInit();
    EXPECT_EQ(init.fps, 30);
    EXPECT_EQ(init.docpath, host::Filename(docFolder_));
    EXPECT_NE(init.vd, nullptr);

    Picture baked = readPng(cache_ / "M_EmissiveMask.png");
    ASSERT_EQ(baked.width, 256);
    EXPECT_EQ(pixelOf(baked, 0, 0), (std::vector<std::uint8_t>{0, 0, 255}));
    // Pixel 128 samples 0.5, and 0.5 x 255.99 = 127.99 truncates to 127; blue 2.0 clamps to 255.
    EXPECT_EQ(pixelOf(baked, 128, 0), (std::vector<std::uint8_t>{127, 0, 255}));
    // The last pixel samples 255/256 = 0.996, giving 254.99, so 254: the edge value 1.0 is never
    // sampled.
    EXPECT_EQ(pixelOf(baked, 255, 255), (std::vector<std::uint8_t>{254, 254, 255}));
}

TEST_F(Baking, NegativeAndNanSamplesGiveZero) {
    orvel::testing::ScopedBakeResolution resolution(16);
    host::standin::FixtureShader shader([](const host::ChannelData&) {
        return host::Vector(-1.0, std::numeric_limits<double>::quiet_NaN(), 0.5);
    });
    ASSERT_TRUE(bake(shader)->present);
    Picture baked = readPng(cache_ / "M_EmissiveMask.png");
    // Negative and NaN components both become 0, while 0.5 becomes 127.
    EXPECT_EQ(pixelOf(baked, 3, 9), (std::vector<std::uint8_t>{0, 0, 127}));
}

TEST_F(Baking, FailuresLeaveTheSlotAbsentAndTheRenderStateFreed) {
    orvel::testing::ScopedBakeResolution resolution(8);
    const auto white = [](const host::ChannelData&) { return host::Vector(1.0); };
    const struct {
        const char* name;
        bool failInit;
        int attachesBeforeFailure;  // -1: none fails
        int inits;
    } cases[] = {
        {"init fails", true, -1, 1},
        {"first attach fails", false, 0, 0},
        {"a context's attach fails", false, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host::standin::FixtureShader shader(white);
        if (c.failInit)
            shader.SetInitResult(host::INITRENDERRESULT::ASSETMISSING);
        std::optional<host::standin::VolumeAttachFailure> failure;
        if (c.attachesBeforeFailure >= 0)
            failure.emplace(c.attachesBeforeFailure);
        const auto texture = bake(shader);
        EXPECT_FALSE(texture->present);
        EXPECT_EQ(shader.InitCount(), c.inits);
        EXPECT_EQ(shader.FreeCount(), c.inits);
        EXPECT_FALSE(shader.RenderActive());
        // No case samples the shader or leaves rendering active.
        EXPECT_EQ(shader.SampleCount(), 0);
    }
    // After all three failures nothing was written to the cache and no exported texture was
    // recorded.
    EXPECT_TRUE(fs::is_empty(cache_));
    EXPECT_TRUE(session_.exportedTextures.empty());
}

TEST_F(Baking, TheViewsCameraOrTheFallback) {
    orvel::testing::ScopedBakeResolution resolution(4);
    // The fallback camera lives only during the bake: what it is is noted while sampling.
    std::atomic<const host::BaseObject*> seen{nullptr};
    std::atomic<bool> outsideTheDocument{false};
    std::atomic<host::Int32> type{0};
    host::standin::FixtureShader shader([&](const host::ChannelData& cd) {
        const host::BaseObject* camera = cd.vd->GetCamera();
        seen = camera;
        type = camera->GetType();
        outsideTheDocument = camera->GetDocument() == nullptr;
        return host::Vector();
    });

    // With no view the shader sees an object of camera type that belongs to no document.
    ASSERT_TRUE(bake(shader)->present);  // no view
    EXPECT_EQ(type.load(), host::Ocamera);
    EXPECT_TRUE(outsideTheDocument.load());

    host::CameraObject* camera = host::fixture::AddCamera(*doc_, "Shot cam");
    host::fixture::AddView(*doc_, camera);
    // Cleared so the second bake starts from no recorded exports, as the first did.
    session_.exportedTextures.clear();
    ASSERT_TRUE(bake(shader)->present);
    // With a view, the sampled camera is the document's own camera object.
    EXPECT_EQ(seen.load(), camera);
    EXPECT_FALSE(outsideTheDocument.load());
}

TEST_F(Baking, TheBakerFillsTheBitmapsOwnSize) {
    host::standin::FixtureShader shader(
        [](const host::ChannelData& cd) { return host::Vector(cd.p.x, cd.p.y, 0.0); });
    host::BaseBitmap bitmap;
    ASSERT_EQ(bitmap.Init(4, 2), host::IMAGERESULT::OK);
    // ShaderBaker samples the bitmap's own 4 x 2 size rather than a bake resolution, giving 8
    // samples, and pixel (3,1) samples (0.75, 0.5).
    ASSERT_TRUE(ShaderBaker(nullptr, shader, bitmap));
    EXPECT_EQ(shader.SampleCount(), 8);
    host::UInt16 r = 0, g = 0, b = 0;
    bitmap.GetPixel(3, 1, &r, &g, &b);
    EXPECT_EQ(r, 191);  // 0.75 x 255.99
    EXPECT_EQ(g, 127);  // 0.5 x 255.99
}

TEST_F(Baking, AColourWithoutAShader) {
    orvel::testing::ScopedBakeResolution resolution(8);
    TextureSource source = sourceFor(entry_);
    source.colourFallback = true;
    source.invert = true;
    source.colour = host::Vector(1.0, 0.5, 2.0);
    OrvelMaterialV2 record;
    OrvelTexture* texture = AddSlotTexture(record, SLOT_OPACITY, source);
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(texture->present);
    EXPECT_TRUE(texture->isInverted);
    EXPECT_EQ(texture->outputPath, host::Filename("M_OpacityMap.png"));
    Picture baked = readPng(cache_ / "M_OpacityMap.png");
    // The colour (1.0, 0.5, 2.0) is written uninverted, with 2.0 clamped to 255; the inversion is
    // only flagged on the texture.
    EXPECT_EQ(pixelOf(baked, 7, 7), (std::vector<std::uint8_t>{255, 127, 255}));
}

TEST(BakeResolution, StartsAt1024) {
    // The default that the scoped resolutions in the other tests override.
    EXPECT_EQ(BakeResolution.load(), 1024);
}
