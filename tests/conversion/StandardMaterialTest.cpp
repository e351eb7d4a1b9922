// Material conversion: colour texts, the run over a sync's assignments and the standard
// material's channels.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "TextureFixture.h"
#include "orvel/connector/testing/Internals.h"
#include "orvel/conversion/MaterialConversion.h"

using namespace orvel::conversion;
using namespace Orvel;
using orvel::testing::Picture;
using orvel::testing::readPng;
namespace fs = std::filesystem;

// Truncated and rounded hex forms of one grey component; values out of range are clamped and NaN
// gives 0.
TEST(ColorText, HexDigitsOfEachComponent) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double component;
        const char16_t* truncated;
        const char16_t* rounded;
    } cases[] = {
        {0.5, u"#7F7F7F", u"#808080"},  {1.5, u"#FFFFFF", u"#FFFFFF"},
        {-0.2, u"#000000", u"#000000"}, {1e300, u"#FFFFFF", u"#FFFFFF"},
        {nan, u"#000000", u"#000000"},  {0.0, u"#000000", u"#000000"},
        {1.0, u"#FFFFFF", u"#FFFFFF"},  {0.1, u"#191919", u"#1A1A1A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.component);
        // 0.1 of 255 is about 25.5, so truncated gives 25 (19) and rounded gives 26 (1A); 0.5
        // gives 7F against 80 the same way.
        EXPECT_EQ(ColorToHex(host::Vector(c.component)), c.truncated);
        EXPECT_EQ(ColorToHexRounded(host::Vector(c.component)), c.rounded);
    }
    // Components keep red, green, blue order: 1.0, 0.5 and 0.0 give FF, 7F and 00.
    EXPECT_EQ(ColorToHex(host::Vector(1.0, 0.5, 0.0)), u"#FF7F00");
    std::u16string text = u"#123456";
    // SetWhiteHex overwrites any colour text with white.
    SetWhiteHex(text);
    EXPECT_EQ(text, u"#FFFFFF");
}

namespace {

// Converts the fixture's entry "M"/"E1" with the standard material adapter at a 4 pixel bake
// resolution.
class StandardMaterial : public orvel::testing::TextureTest {
protected:
    // material_ is the entry's host material, so set and the channel calls change what convert
    // reads.
    StandardMaterial() { material_ = entry_.material; }

    // The record the standard material's conversion makes of entry_.
    std::unique_ptr<OrvelMaterialV2> convert() {
        auto record = std::make_unique<OrvelMaterialV2>();
        // A fresh record on each call, so results of earlier conversions in a test cannot carry
        // over.
        EXPECT_TRUE(StandardMaterialAdapter(*record, AdapterInput{&session_, &entry_, nullptr}));
        return record;
    }

    // Adds a bitmap shader to the channel, pointing at the given picture file.
    host::BaseShader* bitmapShader(std::int32_t channel, const fs::path& file) {
        host::BaseShader* shader =
            host::fixture::AddChannelShader(*material_, channel, host::Xbitmap);
        shader->SetParameter(1000, host::Filename(file));
        return shader;
    }

    void set(std::int32_t id, const host::GeData& value) { material_->SetParameter(id, value); }

    orvel::testing::ScopedBakeResolution resolution_{4};
    MaterialAssignmentKey& entry_ = addEntry("M", "E1");
    host::BaseMaterial* material_ = nullptr;
};

}  // namespace

TEST_F(StandardMaterial, ColourWithoutAndWithABitmap) {
    material_->SetChannelState(host::CHANNEL_COLOR, true);
    set(2100, host::Vector(0.5));
    set(2101, 1.0);
    const auto plain = convert();
    // Without a bitmap the channel colour is used, and a 0.5 grey truncates to 7F.
    EXPECT_EQ(plain->diffuseColor, u"#7F7F7F");
    EXPECT_EQ(plain->name, u"E1");
    EXPECT_EQ(plain->displayName, u"M");
    EXPECT_TRUE(plain->textures.empty());

    bitmapShader(host::CHANNEL_COLOR, picture("wood.png", {200, 100, 50}));
    set(2102, 1.0);
    const auto full = convert();
    EXPECT_EQ(full->diffuseColor, u"#FFFFFF");
    ASSERT_EQ(full->textures.size(), 1u);
    EXPECT_EQ(full->textures[0]->slotName, u"Diffuse Map");
    EXPECT_TRUE(full->textures[0]->present);
    EXPECT_EQ(full->textures[0]->outputPath, host::Filename("M_Diffuse Map_wood.png"));

    set(2102, 0.5);
    const auto half = convert();
    // At a half mix the colour stays grey and the picture is blended into a file with a "_Mix"
    // suffix.
    EXPECT_EQ(half->diffuseColor, u"#7F7F7F");
    ASSERT_EQ(half->textures.size(), 1u);
    EXPECT_EQ(half->textures[0]->outputPath, host::Filename("M_Diffuse Map_wood_Mix.png"));
    // Mixed with the channel's own grey (128 after conversion), half and half->
    Picture mixed = readPng(cache_ / "M_Diffuse Map_wood_Mix.png");
    // (200+128)/2 = 164, (100+128)/2 = 114, (50+128)/2 = 89.
    EXPECT_EQ(std::vector<std::uint8_t>(mixed.at(1, 1), mixed.at(1, 1) + 3),
              (std::vector<std::uint8_t>{164, 114, 89}));
}

TEST_F(StandardMaterial, Luminance) {
    const auto off = convert();
    // With the channel off there is no emission and the strength is zero.
    EXPECT_FALSE(off->emissiveSwitch);
    EXPECT_EQ(off->emissiveStrength, 0.0f);

    material_->SetChannelState(host::CHANNEL_LUMINANCE, true);
    set(2300, host::Vector(1.0, 0.0, 0.0));
    set(2301, 0.25);
    const auto on = convert();
    EXPECT_TRUE(on->emissiveSwitch);
    EXPECT_EQ(on->emissiveColor, u"#FF0000");
    // The 0.25 set above comes out scaled by 100.
    EXPECT_FLOAT_EQ(on->emissiveStrength, 25.0f);
    EXPECT_TRUE(on->textures.empty());

    host::fixture::AddChannelShader(*material_, host::CHANNEL_LUMINANCE, host::Xcolor)
        ->SetParameter(host::COLORSHADER_COLOR, host::Vector(0.0, 1.0, 0.0));
    const auto shaded = convert();
    // A shader in the channel makes the colour text white and bakes its green into the emissive
    // mask.
    EXPECT_EQ(shaded->emissiveColor, u"#FFFFFF");
    ASSERT_EQ(shaded->textures.size(), 1u);
    EXPECT_EQ(shaded->textures[0]->slotName, u"EmissiveMask");
    EXPECT_TRUE(shaded->textures[0]->present);
    Picture baked = readPng(cache_ / "M_EmissiveMask.png");
    EXPECT_EQ(std::vector<std::uint8_t>(baked.at(0, 0), baked.at(0, 0) + 3),
              (std::vector<std::uint8_t>{0, 255, 0}));
}

TEST_F(StandardMaterial, Transparency) {
    material_->SetChannelState(host::CHANNEL_TRANSPARENCY, true);
    set(2400, host::Vector(1.0));
    set(2401, 0.5);
    set(1005, 1.33);
    const auto half = convert();
    // Opacity comes out as one minus the set value: 0.5 gives 0.5 here and 0.0 gives 1.0 below;
    // the half-transparent material gets type 1, the clear one 0.
    EXPECT_FLOAT_EQ(half->opacity, 0.5f);
    EXPECT_EQ(half->materialType, 1);
    EXPECT_FLOAT_EQ(half->ior, 1.33f);

    set(2401, 0.0);
    const auto clear = convert();
    EXPECT_EQ(clear->opacity, 1.0f);
    EXPECT_EQ(clear->materialType, 0);
}

TEST_F(StandardMaterial, FirstReflectanceLayer) {
    material_->SetChannelState(host::CHANNEL_REFLECTION, true);
    // The layer's parameters are addressed as offsets from the id AddReflectionLayer returns.
    const std::int32_t layer = material_->AddReflectionLayer();
    set(layer + 32, 0.7);
    set(layer + 37, 0.2);
    set(layer + 36, 0.9);
    for (const std::int32_t link : {40, 45, 44})
        set(layer + link, host::fixture::AddShader(*material_, host::Xcolor));

    set(layer + 16, 1);  // a layer type without these values
    const auto untouched = convert();
    // Under layer type 1 the values and shader links are skipped, leaving roughness at 0.4.
    EXPECT_FLOAT_EQ(untouched->roughness, 0.4f);
    EXPECT_TRUE(untouched->textures.empty());

    set(layer + 16, 2);
    const auto record = convert();
    EXPECT_FLOAT_EQ(record->roughness, 0.7f);
    EXPECT_FLOAT_EQ(record->specular, 0.2f);
    EXPECT_FLOAT_EQ(record->metallic, 0.9f);
    // Under type 2 each of the three links becomes a baked texture, in the order roughness,
    // specular, metallic.
    ASSERT_EQ(record->textures.size(), 3u);
    EXPECT_EQ(record->textures[0]->slotName, u"Roughness Map");
    EXPECT_EQ(record->textures[1]->slotName, u"SpecularMap");
    EXPECT_EQ(record->textures[2]->slotName, u"MetallicMap");
    for (const auto& texture : record->textures)
        EXPECT_TRUE(texture->present);
}

TEST_F(StandardMaterial, BumpThenNormalAndAlpha) {
    bitmapShader(host::CHANNEL_BUMP, picture("bump.png", {9, 9, 9}));
    const auto bumpOnly = convert();
    // A bump picture alone gives an amount of 0.1; adding a normal picture raises it to 1.0.
    EXPECT_FLOAT_EQ(bumpOnly->bumpAmount, 0.1f);

    bitmapShader(host::CHANNEL_NORMAL, picture("normal.png", {128, 128, 255}));
    const auto both = convert();
    EXPECT_FLOAT_EQ(both->bumpAmount, 1.0f);
    ASSERT_EQ(both->textures.size(), 2u);
    // Bump and normal share the slot name "Normal Map One" and are told apart only by their file
    // names.
    EXPECT_EQ(both->textures[0]->outputPath, host::Filename("M_Normal Map One_bump.png"));
    EXPECT_EQ(both->textures[1]->outputPath, host::Filename("M_Normal Map One_normal.png"));

    bitmapShader(host::CHANNEL_ALPHA, picture("mask.png", {1, 1, 1}));
    set(1014, 1);
    const auto masked = convert();
    // An alpha shader with 1014 set to 1 gives type 6 and an inverted opacity texture.
    EXPECT_EQ(masked->materialType, 6);
    ASSERT_EQ(masked->textures.size(), 3u);
    EXPECT_EQ(masked->textures[2]->slotName, u"OpacityMap");
    EXPECT_TRUE(masked->textures[2]->isInverted);
    EXPECT_TRUE(masked->textures[2]->present);

    // A shader in a channel that is off counts for nothing.
    material_->SetChannelState(host::CHANNEL_ALPHA, false);
    material_->SetChannelState(host::CHANNEL_BUMP, false);
    const auto fewer = convert();
    EXPECT_EQ(fewer->materialType, 0);
    // Only the normal texture is left, and the type falls back to 0.
    EXPECT_EQ(fewer->textures.size(), 1u);
}

TEST_F(StandardMaterial, TheRunMakesOneRecordPerExportName) {
    session_.connector.reset(orvel::connector::createConnector());
    PluginConnector::setMaterialVersion(session_.connector.get(), 0);
    session_.materialVersion = 0;
    material_->SetChannelState(host::CHANNEL_COLOR, true);
    set(2100, host::Vector(1.0, 0.0, 0.0));
    set(2101, 1.0);

    // Has the same export name as entry_, so the run keeps one record for both.
    MaterialAssignmentKey shifted = entry_;
    shifted.offsetU = 0.5f;  // another assignment of the same material
    // Material id 1234 has no adapter, so this entry, like the one without a host material, gets
    // the default record.
    const MaterialAssignmentKey& odd = addEntry("Odd", "Odd[0000]", 1234);
    MaterialAssignmentKey bare;  // no host material
    bare.name = "Bare";
    bare.exportName = "Bare[0000]";
    const MaterialAssignmentSet entries{entry_, shifted, odd, bare};

    // A record left over from before, which the run must drop.
    session_.materials.emplace("Stale", std::make_unique<OrvelMaterialV1>());
    ASSERT_TRUE(ConvertAndWriteMaterials(session_, entries));
    // E1, Odd[0000] and Bare[0000]: Stale is gone and the shifted assignment merged into E1.
    ASSERT_EQ(session_.materials.size(), 3u);
    EXPECT_EQ(session_.materials.at("E1")->diffuseColor, u"#FF0000");
    EXPECT_EQ(session_.materials.at("Odd[0000]")->name, u"Default material");
    EXPECT_EQ(session_.materials.at("Bare[0000]")->name, u"Default material");
    EXPECT_EQ(std::get<std::vector<std::string>>(session_.statistics.at("dccmaterial_type")),
              (std::vector<std::string>{"standard", "standard"}));  // E1, converted twice
    EXPECT_TRUE(host::StatusSpun());
    // The run spins the status bar and sets its text to name the material being exported.
    EXPECT_TRUE(host::StatusText().StartsWith("Export Material: "));

    const auto* sync = orvel::testing::sessionOf(session_.connector.get());
    ASSERT_NE(sync, nullptr);
    // Both the converted material and the default one reach the connector's sync session.
    EXPECT_TRUE(sync->hasMaterial(u"E1"));
    EXPECT_TRUE(sync->hasMaterial(u"Default material"));

    std::u16string xml;
    ASSERT_TRUE(WriteMaterialsXml(xml, session_, {odd}));
    // For the entry without an adapter, the XML equals that of an empty version-1 record.
    EXPECT_EQ(xml, WriteMaterialXmlText(OrvelMaterialV1()));

    session_.materialVersion = 2;
    // Material version 2 fails the conversion and leaves no records; clearing afterwards is
    // harmless on an empty map.
    EXPECT_FALSE(ConvertMaterials(session_, entries));
    EXPECT_TRUE(session_.materials.empty());
    ClearConvertedMaterials(session_);
    EXPECT_TRUE(session_.materials.empty());
}

TEST_F(StandardMaterial, ConvertedAgainTheRecordsTexturesAreReplaced) {
    bitmapShader(host::CHANNEL_BUMP, picture("bump.png", {9, 9, 9}));
    OrvelMaterialV2 record;
    const AdapterInput input{&session_, &entry_, nullptr};
    ASSERT_TRUE(StandardMaterialAdapter(record, input));
    ASSERT_TRUE(StandardMaterialAdapter(record, input));
    // Converting into the same record again replaces its textures rather than adding to them.
    EXPECT_EQ(record.textures.size(), 1u);

    MaterialAssignmentKey bare;
    EXPECT_FALSE(StandardMaterialAdapter(record, AdapterInput{&session_, &bare, nullptr}));
    // An entry without a host material fails and still empties the record's textures.
    EXPECT_TRUE(record.textures.empty());
    // Host materials of the standard type map to ConvertHostMaterial; an unknown id maps to
    // nothing.
    EXPECT_EQ(FindMaterialAdapter(host::Mmaterial), &ConvertHostMaterial);
    EXPECT_EQ(FindMaterialAdapter(1234), nullptr);
}
