// Texture export: image files copied, mixed with a colour, reduced to their alpha or to grey;
// the names files take; shaders of each kind; the exported-texture set within one sync.
#include <gtest/gtest.h>

#include "TextureFixture.h"
#include "host/standin/Plugins.h"
#include "host/standin/Shaders.h"
#include "orvel/conversion/MaterialConversion.h"
#include "orvel/testing/AllocationWatch.h"
#include "orvel/testing/NotAFile.h"

using namespace orvel::conversion;
using namespace Orvel;
using orvel::testing::Picture;
using orvel::testing::readPng;
namespace fs = std::filesystem;

namespace {

class TextureExport : public orvel::testing::TextureTest {
protected:
    // A new slot texture of entry's generation-2 material with the file exported into it.
    std::unique_ptr<OrvelTexture> exportImage(const TextureSource& source, const fs::path& file,
                                              std::int32_t alphaMode = ALPHA_NONE,
                                              TextureSlot slot = SLOT_DIFFUSE) {
        // The output name follows the source's entry, not this export name: the x/y entry in
        // NamesOfCopiedFiles gets xy_ names through this same helper.
        auto texture = texture_t::createV2SlotTexture(slot, u"E1");
        ExportFileTexture(*texture, source, host::Filename(file), alphaMode);
        return texture;
    }

    // A default member initializer runs after the TextureTest constructor, so doc_ already exists
    // when addEntry adds material "M" to it; the reference stays valid because entries_ holds each
    // entry through a unique_ptr.
    MaterialAssignmentKey& entry_ = addEntry("M", "E1");
};

// Every pixel of a saved picture is the same.
void expectEveryPixel(const Picture& picture, const std::vector<std::uint8_t>& pixel) {
    // A wrong channel count stops the check here, since the modulo pattern below would then pair
    // samples with the wrong channels; an ASSERT in a void helper ends only the helper, not the
    // calling test.
    ASSERT_EQ(picture.components, static_cast<int>(pixel.size()));
    // Samples are interleaved, so sample i belongs to channel i % pixel.size(); for an RGB pixel,
    // samples 0, 3, 6 and so on are red.
    for (std::size_t i = 0; i < picture.samples.size(); ++i)
        ASSERT_EQ(picture.samples[i], pixel[i % pixel.size()]) << "sample " << i;
}

}  // namespace

TEST_F(TextureExport, MixesTheImageWithTheColourInEachMode) {
    const fs::path wood = picture("wood.png", {200, 100, 50});
    // With image (200, 100, 50), colour (255, 128, 0) and strength 0.5: Normal is the midpoint,
    // (200 + 255) / 2 = 227.5 kept as 227; Subtract takes half the colour away, 200 − 127.5 = 72.5
    // kept as 72; Multiply gives 200 × 1 × 0.5 = 100 and 50 × 0 = 0; Add saturates red at 255.
    const struct {
        std::int32_t mode;
        std::vector<std::uint8_t> expected;
    } cases[] = {
        {MIX_NORMAL, {227, 114, 25}}, {MIX_ADD, {255, 178, 25}}, {MIX_SUBTRACT, {72, 36, 50}},
        {MIX_MULTIPLY, {100, 25, 0}}, {7, {200, 100, 50}},  // unknown: pixels kept, file written
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // Clearing the session's record makes each mode a first export;
        // ASecondConversionReusesWhatThisMaterialProduced shows a recorded export being reused
        // within one sync.
        session_.exportedTextures.clear();
        TextureSource source = sourceFor(entry_);
        source.colour = host::Vector(1.0, 0.5, 0.0);  // 255, 128, 0
        source.mixStrength = 0.5f;
        source.mixMode = c.mode;
        const auto texture = exportImage(source, wood);
        EXPECT_TRUE(texture->present);
        // The name joins material, slot label, image stem and _Mix, and keeps .png whatever the
        // mode.
        EXPECT_EQ(texture->outputPath, host::Filename("M_Diffuse Map_wood_Mix.png"));
        EXPECT_EQ(texture->sourcePath, host::Filename(cache_ / "M_Diffuse Map_wood_Mix.png"));
        // useOutputPath stays false without an export context; it turns true in
        // AnExportTakesTheFilesItself, where the context takes the file.
        EXPECT_FALSE(texture->useOutputPath);
        const Picture mixed = readPng(cache_ / "M_Diffuse Map_wood_Mix.png");
        EXPECT_EQ(mixed.width, 4);
        expectEveryPixel(mixed, c.expected);
    }
    // Every mode wrote the same name, so a single file remains.
    EXPECT_EQ(cacheFiles(), std::set<std::string>{"M_Diffuse Map_wood_Mix.png"});
}

TEST_F(TextureExport, AlphaModesOnlyWithColourFallback) {
    // leaf is RGBA with one pixel, x 2 and y 3, at alpha 128; opaque has alpha 255 everywhere and
    // plain has no alpha channel.
    Picture rgba = Picture::filled(4, 4, {200, 100, 50, 255});
    rgba.at(2, 3)[3] = 128;
    writePng(docFolder_ / "leaf.png", rgba);
    picture("opaque.png", {200, 100, 50, 255});
    picture("plain.png", {200, 100, 50});
    orvel::testing::writeFile(docFolder_ / "photo.jpg", "\xFF\xD8\xFF\xE0jpeg bytes");

    TextureSource source = sourceFor(entry_);
    source.colourFallback = true;

    // ALPHA_EXTRACT writes a one-channel PNG of the alpha with _Alpha before the extension, and
    // puts the source file name on the host's status line.
    const auto leaf = exportImage(source, docFolder_ / "leaf.png", ALPHA_EXTRACT, SLOT_OPACITY);
    EXPECT_TRUE(leaf->present);
    EXPECT_EQ(leaf->outputPath, host::Filename("M_OpacityMap_leaf_Alpha.png"));
    EXPECT_EQ(host::StatusText(), host::String("Export Texture: leaf.png"));
    const Picture alpha = readPng(cache_ / "M_OpacityMap_leaf_Alpha.png");
    ASSERT_EQ(alpha.components, 1);
    // Only sample y * 4 + x = 3 * 4 + 2 = 14 holds 128; all others are 255.
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(alpha.samples[y * 4 + x], x == 2 && y == 3 ? 128 : 255);
    }

    // An alpha channel that is 255 everywhere, or no alpha at all, yields no texture for
    // ALPHA_EXTRACT.
    for (const char* name : {"opaque.png", "plain.png"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(exportImage(source, docFolder_ / name, ALPHA_EXTRACT, SLOT_OPACITY)->present);
    }

    // The .jpg is not converted: its bytes are copied unchanged under its own name, with no _Alpha
    // suffix.
    const auto photo = exportImage(source, docFolder_ / "photo.jpg", ALPHA_EXTRACT, SLOT_OPACITY);
    EXPECT_TRUE(photo->present);
    EXPECT_EQ(photo->outputPath, host::Filename("M_OpacityMap_photo.jpg"));
    EXPECT_EQ(orvel::testing::readFile(cache_ / "M_OpacityMap_photo.jpg"),
              "\xFF\xD8\xFF\xE0jpeg bytes");

    // ALPHA_GREY accepts the RGB file that ALPHA_EXTRACT refused; 116 matches the mean of 200, 100
    // and 50, 350 / 3 = 116.7 kept as 116.
    const auto grey = exportImage(source, docFolder_ / "plain.png", ALPHA_GREY, SLOT_OPACITY);
    EXPECT_TRUE(grey->present);
    EXPECT_EQ(grey->outputPath, host::Filename("M_OpacityMap_plain_Alpha.png"));
    expectEveryPixel(readPng(cache_ / "M_OpacityMap_plain_Alpha.png"), {116, 116, 116});

    // Without colourFallback the alpha mode plays no part: the image is used as it is.
    source.colourFallback = false;
    // The slot defaults to diffuse, so this is the plain copy's name.
    EXPECT_EQ(exportImage(source, docFolder_ / "leaf.png", ALPHA_EXTRACT)->outputPath,
              host::Filename("M_Diffuse Map_leaf.png"));

    // plain.png appears once, as its grey file; opaque.png and the refused extract of plain.png
    // left nothing.
    EXPECT_EQ(cacheFiles(),
              (std::set<std::string>{"M_OpacityMap_leaf_Alpha.png", "M_OpacityMap_photo.jpg",
                                     "M_OpacityMap_plain_Alpha.png", "M_Diffuse Map_leaf.png"}));
}

TEST_F(TextureExport, NamesOfCopiedFiles) {
    picture("wood.png", {1, 2, 3});
    picture("WOOD2.PNG", {1, 2, 3});
    orvel::testing::writeFile(docFolder_ / "wood.gif", "GIF89a");
    fs::create_directories(docFolder_ / "tex");
    picture("tex/bark.png", {1, 2, 3});

    // A supported file is copied as is: the cache copy equals the original byte for byte, and
    // sourcePath points at the copy.
    const auto wood = exportImage(sourceFor(entry_), docFolder_ / "wood.png");
    EXPECT_TRUE(wood->present);
    EXPECT_EQ(wood->outputPath, host::Filename("M_Diffuse Map_wood.png"));
    EXPECT_EQ(wood->sourcePath, host::Filename(cache_ / "M_Diffuse Map_wood.png"));
    EXPECT_EQ(orvel::testing::readFile(cache_ / "M_Diffuse Map_wood.png"),
              orvel::testing::readFile(docFolder_ / "wood.png"));

    // Upper-case extensions are accepted, and the copy keeps the name's case (M_Diffuse
    // Map_WOOD2.PNG below).
    EXPECT_TRUE(exportImage(sourceFor(entry_), docFolder_ / "WOOD2.PNG")->present);
    // GIF is outside the supported list checked at the end, so no copy is made.
    EXPECT_FALSE(exportImage(sourceFor(entry_), docFolder_ / "wood.gif")->present);
    EXPECT_FALSE(exportImage(sourceFor(entry_), docFolder_ / "missing.png")->present);
    // A file that moved is found by its name in the document's folders.
    EXPECT_TRUE(exportImage(sourceFor(entry_), "/elsewhere/maps/bark.png")->present);

    // Characters barred from file names are dropped from the material name: x/y becomes xy.
    const auto& odd = addEntry("x/y", "E2");
    EXPECT_EQ(exportImage(sourceFor(odd), docFolder_ / "wood.png")->outputPath,
              host::Filename("xy_Diffuse Map_wood.png"));
    EXPECT_EQ(cacheFiles(),
              (std::set<std::string>{"M_Diffuse Map_wood.png", "M_Diffuse Map_WOOD2.PNG",
                                     "M_Diffuse Map_bark.png", "xy_Diffuse Map_wood.png"}));

    EXPECT_EQ(SanitizeTextureFileName(host::Filename("a:b")), host::Filename("ab"));
    EXPECT_EQ(SanitizeTextureFileName(
                  host::Filename(host::String(std::u16string(u"a\x01/\\*?\"<>|\x7F b.png")))),
              host::Filename("a b.png"));
    // Support is decided by extension alone, in any case; a name without a dot, even one spelled
    // png, is refused.
    for (const char* supported : {"a.png", "a.JPG", "a.jpeg", "a.bmp", "a.Tga", "a.tif", "a.tiff"})
        EXPECT_TRUE(IsSupportedImageFile(host::Filename(supported))) << supported;
    for (const char* other : {"a.gif", "a.exr", "a", "png"})
        EXPECT_FALSE(IsSupportedImageFile(host::Filename(other))) << other;
}

// A texture named by a material may be anything: a FIFO (which would hold the main thread), a
// device, a folder, or a PNG whose header claims a picture of gigabytes. None is taken, each
// at once, and the hollow PNG costs no allocation of its claim.
TEST_F(TextureExport, TexturesThatAreNoPicturesAreLeftOutAtOnce) {
    // Each kind is tried three ways, as a plain copy, a multiply mix and an alpha extract, so each
    // non-folder kind should add three diagnostics.
    for (const auto kind : {orvel::testing::NotAFile::Fifo, orvel::testing::NotAFile::ZeroDevice,
                            orvel::testing::NotAFile::Folder}) {
        SCOPED_TRACE(orvel::testing::describe(kind));
        // Counted afresh for each kind, so an earlier kind's lines do not count against this one.
        const std::size_t before = host::RecordedDiagnostics().size();
        const fs::path file = docFolder_ / "odd.png";
        orvel::testing::plantNotAFile(file, kind);
        TextureSource mixed = sourceFor(entry_);
        mixed.mixMode = MIX_MULTIPLY;
        EXPECT_FALSE(exportImage(sourceFor(entry_), file)->present);
        EXPECT_FALSE(exportImage(mixed, file)->present);
        TextureSource alpha = sourceFor(entry_);
        alpha.colourFallback = true;
        EXPECT_FALSE(exportImage(alpha, file, ALPHA_EXTRACT)->present);
        // The host's texture search passes a folder over as it does a missing file; what it
        // finds that is not a regular file is named, once for each attempt.
        const auto lines = host::RecordedDiagnostics();
        if (kind == orvel::testing::NotAFile::Folder) {
            EXPECT_EQ(lines.size(), before);
        } else {
            ASSERT_EQ(lines.size(), before + 3);
            EXPECT_EQ(lines.back().text, "Texture " + host::Filename(file).GetString() +
                                             " is not a regular file: left out");
        }
    }

    // The header claims 32768 × 32767 pixels, about 1.07 billion; even at one byte each that is
    // about 1 GiB, against the 1 MiB bound below.
    orvel::testing::writeHollowPng(docFolder_ / "hollow.png", 32768, 32767);
    TextureSource mixed = sourceFor(entry_);
    mixed.mixMode = MIX_MULTIPLY;
    TextureSource alpha = sourceFor(entry_);
    alpha.colourFallback = true;
    // Growth is watched only across the three exports below, not the file writing above.
    const orvel::testing::AllocationWatch watch;
    EXPECT_FALSE(exportImage(mixed, docFolder_ / "hollow.png")->present);
    EXPECT_FALSE(exportImage(alpha, docFolder_ / "hollow.png", ALPHA_EXTRACT)->present);
    EXPECT_FALSE(exportImage(alpha, docFolder_ / "hollow.png", ALPHA_GREY)->present);
    // When peakGrowth holds no value the bound is not checked.
    if (const auto peak = watch.peakGrowth()) {
        EXPECT_LT(*peak, std::size_t{1} << 20);
    }
    // Neither the odd files nor the hollow PNG left anything in the cache.
    EXPECT_EQ(cacheFiles(), std::set<std::string>{});
}

TEST_F(TextureExport, ShadersOfEachKind) {
    const fs::path wood = picture("wood.png", {1, 2, 3});
    host::BaseMaterial& material = *entry_.material;

    host::BaseShader* bitmap = host::fixture::AddShader(material, host::Xbitmap);
    bitmap->SetParameter(1000, host::Filename(wood));
    TextureSource source = sourceFor(entry_);
    // With source.shader set, ExportTexture takes the file from the shader's own parameter instead
    // of a path.
    source.shader = bitmap;
    // For the bitmap shader, source.invert carries straight into isInverted.
    source.invert = true;
    auto texture = texture_t::createV2SlotTexture(SLOT_DIFFUSE, u"E1");
    ExportTexture(*texture, source);
    EXPECT_TRUE(texture->present);
    EXPECT_TRUE(texture->isInverted);
    EXPECT_FALSE(texture->localUv);

    // The image texture shader links a second shader whose values come back as tiling, offset and
    // rotation on the texture.
    host::BaseShader* image = host::fixture::AddShader(material, ImageTextureShaderType);
    host::BaseShader* transform = host::fixture::AddShader(material, 1029506);
    image->GetDataInstance().SetFilename(1100, host::Filename(wood));
    image->GetDataInstance().SetBool(1104, true);
    image->GetDataInstance().SetLink(1110, transform);
    host::BaseContainer& t = transform->GetDataInstance();
    t.SetFloat(1269, 4.0);
    t.SetFloat(1270, 2.0);
    t.SetFloat(1272, 0.5);
    t.SetFloat(1273, 0.0);
    t.SetFloat(1268, 0.25);
    // The entry's offsets are added on top of the linked shader's, as the expected offsets below
    // show.
    entry_.offsetU = 0.1f;
    entry_.offsetV = 0.2f;
    source.shader = image;
    source.invert = false;
    texture = texture_t::createV2SlotTexture(SLOT_DIFFUSE, u"E1");
    ExportTexture(*texture, source);
    EXPECT_TRUE(texture->present);
    // isInverted is true though source.invert was just set false, so here it comes from the image
    // shader's own settings.
    EXPECT_TRUE(texture->isInverted);
    EXPECT_TRUE(texture->localUv);
    EXPECT_FLOAT_EQ(texture->uTiling, 4.0f);
    EXPECT_FLOAT_EQ(texture->vTiling, 2.0f);
    EXPECT_FLOAT_EQ(texture->uOffset, 0.6f);   // 0.5 / 4 + (1 - 1/4) / 2 + 0.1
    EXPECT_FLOAT_EQ(texture->vOffset, 0.45f);  // 0 / 2 + (1 - 1/2) / 2 + 0.2
    EXPECT_FLOAT_EQ(texture->rotation, 0.25f);

    // With no file named the file shader gives no texture; once its file parameter is set the same
    // source exports.
    host::BaseShader* file = host::fixture::AddShader(material, FileShaderType);
    source.shader = file;
    texture = texture_t::createV2SlotTexture(SLOT_DIFFUSE, u"E1");
    ExportTexture(*texture, source);
    EXPECT_FALSE(texture->present);  // no file named
    file->SetParameter(11520, host::Filename(wood));
    texture = texture_t::createV2SlotTexture(SLOT_DIFFUSE, u"E1");
    ExportTexture(*texture, source);
    EXPECT_TRUE(texture->present);

    // A node source has no exporter yet; a source with nothing is not even appended.
    OrvelMaterialV2 record;
    // A sampler node makes AddSlotTexture append a texture that nothing exports, so present is
    // false; with no node, shader or fallback nothing is appended and nullptr comes back.
    TextureSource nodeSource = sourceFor(entry_);
    host::BaseShader node(1001101);
    nodeSource.samplerNode = &node;
    ASSERT_NE(AddSlotTexture(record, SLOT_DIFFUSE, nodeSource), nullptr);
    EXPECT_FALSE(record.textures.back()->present);
    EXPECT_EQ(AddSlotTexture(record, SLOT_DIFFUSE, sourceFor(entry_)), nullptr);
    nodeSource.samplerNode = nullptr;
    nodeSource.colourFallback = true;
    // Slot 10 is refused even with colourFallback, leaving the node's texture as the record's only
    // one.
    EXPECT_EQ(AddSlotTexture(record, 10, nodeSource), nullptr);
    EXPECT_EQ(record.textures.size(), 1u);
}

TEST_F(TextureExport, ASecondConversionReusesWhatThisMaterialProduced) {
    // At 8 × 8 a bake samples the shader 64 times, the figure SampleCount is checked against
    // below.
    orvel::testing::ScopedBakeResolution resolution(8);
    const fs::path wood = picture("wood.png", {200, 100, 50});
    host::standin::FixtureShader shader([](const host::ChannelData&) { return host::Vector(1.0); });
    TextureSource baked = sourceFor(entry_);
    baked.shader = &shader;
    TextureSource mixed = sourceFor(entry_);
    mixed.mixStrength = 0.5f;

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        auto texture = texture_t::createV2SlotTexture(SLOT_EMISSIVE, u"E1");
        ExportTexture(*texture, baked);
        EXPECT_TRUE(texture->present);
        EXPECT_EQ(texture->outputPath, host::Filename("M_EmissiveMask.png"));
        EXPECT_EQ(texture->sourcePath, host::Filename(cache_ / "M_EmissiveMask.png"));
        // The mix export repeats too, giving the second of the two recorded names.
        EXPECT_TRUE(exportImage(mixed, wood)->present);
    }
    // 64 = 8 × 8, so only the first run sampled; the shader was also set up just once.
    EXPECT_EQ(shader.SampleCount(), 64);  // baked once
    EXPECT_EQ(shader.InitCount(), 1);
    // The baked file was copied onto itself: still the whole picture.
    expectEveryPixel(readPng(cache_ / "M_EmissiveMask.png"), {255, 255, 255});
    // Two names are recorded, the baked mask and the mix, the mask mapped to export name E1.
    EXPECT_EQ(session_.exportedTextures.size(), 2u);
    EXPECT_EQ(session_.exportedTextures.at(host::Filename("M_EmissiveMask.png")),
              host::String("E1"));
}

TEST_F(TextureExport, MaterialsOfOneNameNeverShareAFile) {
    orvel::testing::ScopedBakeResolution resolution(4);
    const fs::path a = picture("wood.png", {10, 10, 10});
    fs::create_directories(docFolder_ / "other");
    const fs::path b = docFolder_ / "other" / "wood.png";
    writePng(b, Picture::filled(4, 4, {90, 90, 90}));
    // A second material also named M, under export name E2.
    const auto& twin = addEntry("M", "E2");

    host::standin::FixtureShader red(
        [](const host::ChannelData&) { return host::Vector(1, 0, 0); });
    host::standin::FixtureShader blue(
        [](const host::ChannelData&) { return host::Vector(0, 0, 1); });
    TextureSource first = sourceFor(entry_);
    first.shader = &red;
    TextureSource second = sourceFor(twin);
    second.shader = &blue;
    auto one = texture_t::createV2SlotTexture(SLOT_EMISSIVE, u"E1");
    auto two = texture_t::createV2SlotTexture(SLOT_EMISSIVE, u"E2");
    ExportTexture(*one, first);
    ExportTexture(*two, second);
    EXPECT_EQ(one->outputPath, host::Filename("M_EmissiveMask.png"));
    EXPECT_EQ(two->outputPath, host::Filename("M_EmissiveMask_2.png"));
    expectEveryPixel(readPng(cache_ / "M_EmissiveMask.png"), {255, 0, 0});
    expectEveryPixel(readPng(cache_ / "M_EmissiveMask_2.png"), {0, 0, 255});

    // The two wood.png files are different images in different folders; without the _2 suffix the
    // second copy would overwrite the first.
    EXPECT_EQ(exportImage(sourceFor(entry_), a)->outputPath,
              host::Filename("M_Diffuse Map_wood.png"));
    EXPECT_EQ(exportImage(sourceFor(twin), b)->outputPath,
              host::Filename("M_Diffuse Map_wood_2.png"));
    expectEveryPixel(readPng(cache_ / "M_Diffuse Map_wood.png"), {10, 10, 10});
    expectEveryPixel(readPng(cache_ / "M_Diffuse Map_wood_2.png"), {90, 90, 90});

    // The same material again finds its own names.
    auto again = texture_t::createV2SlotTexture(SLOT_EMISSIVE, u"E2");
    // A new texture for E2 gets _2 again, and blue's 16 = 4 × 4 samples show this repeat did not
    // bake.
    ExportTexture(*again, second);
    EXPECT_EQ(again->outputPath, host::Filename("M_EmissiveMask_2.png"));
    EXPECT_EQ(blue.SampleCount(), 16);
}

TEST_F(TextureExport, WithoutAUsableCacheFolderNothingIsWritten) {
    orvel::testing::ScopedBakeResolution resolution(4);
    const fs::path wood = picture("wood.png", {200, 100, 50});
    // The working directory moves to an empty folder so that a write made relative to it would
    // show up in the check at the end.
    const fs::path workingFolder = orvel::testing::makeTempFolder("cwd");
    const fs::path previous = fs::current_path();
    fs::current_path(workingFolder);
    // An empty cache name and a cache folder that does not exist are both tried.
    for (const host::Filename& cache : {host::Filename(), host::Filename(cache_ / "gone")}) {
        SCOPED_TRACE(cache.GetString().ToUtf8());
        session_.cacheFolder = cache;
        TextureSource source = sourceFor(entry_);
        EXPECT_FALSE(exportImage(source, wood)->present);
        source.mixStrength = 0.5f;
        EXPECT_FALSE(exportImage(source, wood)->present);
        source.colourFallback = true;
        auto baked = texture_t::createV2SlotTexture(SLOT_OPACITY, u"E1");
        // BakeShaderTexture reports true, yet no file comes of it and the texture stays absent.
        EXPECT_TRUE(BakeShaderTexture(*baked, source));
        EXPECT_FALSE(baked->present);
    }
    // Restored before the checks, so later tests do not run in the temporary folder.
    fs::current_path(previous);
    EXPECT_TRUE(fs::is_empty(workingFolder));
    EXPECT_TRUE(fs::is_empty(cache_));
    // A failed export records nothing in the session.
    EXPECT_TRUE(session_.exportedTextures.empty());
}

namespace {

// Records what an archive export would take.
class RecordingExport final : public TextureExportContext {
public:
    // Records every file offered and answers with accept, so a test can make the export refuse
    // one.
    bool AddTextureFile(const host::Filename& file, const host::String& entryName) override {
        added.emplace_back(file, entryName);
        return accept;
    }
    // Pairs of file and entry name, in call order.
    std::vector<std::pair<host::Filename, host::String>> added;
    bool accept = true;
};

}  // namespace

// With an export context the file is handed over rather than copied: sourcePath stays the
// original, useOutputPath turns true and the cache stays empty.
TEST_F(TextureExport, AnExportTakesTheFilesItself) {
    const fs::path wood = picture("wood.png", {1, 2, 3});
    RecordingExport exporter;
    TextureSource source = sourceFor(entry_);
    source.exportContext = &exporter;
    auto texture = exportImage(source, wood);
    EXPECT_TRUE(texture->present);
    EXPECT_TRUE(texture->useOutputPath);
    EXPECT_EQ(texture->sourcePath, host::Filename(wood));
    ASSERT_EQ(exporter.added.size(), 1u);
    EXPECT_EQ(exporter.added[0].first, host::Filename(wood));
    // The entry name is textures/ plus the name a cache copy would have had.
    EXPECT_EQ(exporter.added[0].second, host::String("textures/M_Diffuse Map_wood.png"));
    EXPECT_TRUE(fs::is_empty(cache_));

    exporter.accept = false;
    // Cleared so the second attempt is offered to the context again.
    session_.exportedTextures.clear();
    // A refused file gives no texture and is not recorded.
    EXPECT_FALSE(exportImage(source, wood)->present);
    EXPECT_TRUE(session_.exportedTextures.empty());
}
