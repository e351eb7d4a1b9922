// Converted material records: the first-generation XML text byte for byte, and the
// second-generation parameters as the renderer stand-in receives them.
#include <gtest/gtest.h>

#include "ConversionFixture.h"
#include "RendererFixture.h"
#include "orvel/conversion/ConverterSession.h"
#include "orvel/conversion/OrvelMaterial.h"

using namespace Orvel;
using orvel::conversion::ConverterSession;
using orvel::conversion::PluginConnector;
using orvel::testing::wide;

namespace {

// Creates a texture through the material's own generation, so its slot name follows that
// generation. It marks the texture present with the given source path and appends it to the
// material's list, and the test expects a non-null texture. It returns a reference to the stored
// texture so callers can change its fields once it is in the list.
OrvelTexture& addTexture(OrvelMaterial& material, TextureSlot slot, const char* path) {
    auto texture = material.createSlotTexture(slot);
    EXPECT_NE(texture, nullptr);
    texture->sourcePath = host::Filename(path);
    // Only present textures reach the first-generation text, as the slot test below shows with an
    // absent opacity texture.
    texture->present = true;
    material.textures.push_back(std::move(texture));
    return *material.textures.back();
}

// The text a default first-generation material writes, up to its last fixed field; tests append
// texture elements and the closing tag. TextureWidth and TextureHeight carry the material's
// uTiling and vTiling, as the value test shows.
const std::string DefaultHead =
    "<Material><Name>Default material</Name>\n"
    "<Type>Custom</Type>\n"
    "<Opacity>1</Opacity>\n"
    "<DiffuseColor>#FFFFFF</DiffuseColor>\n"
    "<TintColor>#FFFFFF</TintColor>\n"
    "<ImageFade>1</ImageFade>\n"
    "<EmissiveColor>#FFFFFF</EmissiveColor>\n"
    "<EmissiveStrength>0</EmissiveStrength>\n"
    "<Roughness>0.4</Roughness>\n"
    "<BumpAmount>1</BumpAmount>\n"
    "<Metallic>0</Metallic>\n"
    "<Specular>0.3</Specular>\n"
    "<IndexOfRefraction>1.52</IndexOfRefraction>\n"
    "<TextureWidth>1</TextureWidth>\n"
    "<TextureHeight>1</TextureHeight>\n";

// The texture elements of a record: what follows the fixed head.
std::u16string textureElements(const OrvelMaterial& material) {
    // Every record here ends its head at the TextureHeight line, so the cut starts right after it,
    // and the closing tag, twelve units long, is dropped from the end. A record with no written
    // textures gives an empty string.
    const std::u16string xml = WriteMaterialXmlText(material);
    const std::u16string head = u"</TextureHeight>\n";
    const std::size_t start = xml.find(head) + head.size();
    return xml.substr(start, xml.size() - start - std::u16string(u"</Material>\n").size());
}

}  // namespace

// A default-constructed record writes only the head and the closing tag. The overload that takes a
// stream appends to the text already in it, keeping the "<Materials>" prefix, and returns that
// same stream object, which the address comparison checks.
TEST(MaterialXml, DefaultRecord) {
    const OrvelMaterialV1 material;
    EXPECT_EQ(WriteMaterialXmlText(material), wide(DefaultHead + "</Material>\n"));
    std::u16string stream = u"<Materials>";
    EXPECT_EQ(&WriteMaterialXmlText(stream, material), &stream);
    EXPECT_EQ(stream, wide("<Materials>" + DefaultHead + "</Material>\n"));
}

// Worked values: the name's &, < and > are escaped. Emissive strength 2.5 is written as 25000, ten
// thousand times larger, and bump amount 0.35 as 3.5, ten times larger. An IOR of 1000000 prints
// as 1e+06. uTiling 10000 and vTiling 0.0001 go out unchanged as TextureWidth and TextureHeight,
// and uOffset leaves no element.
TEST(MaterialXml, ValuesNameAndEmission) {
    OrvelMaterialV1 material;
    material.name = u"A&B<C>";
    material.opacity = 0.25f;
    material.emissiveSwitch = true;
    material.emissiveStrength = 2.5f;
    material.bumpAmount = 0.35f;
    material.ior = 1000000.0f;
    material.uTiling = 10000.0f;
    material.vTiling = 0.0001f;
    material.aoIntensity = 0.7f;  // not part of the first generation
    material.uOffset = 0.5f;
    const std::u16string xml = WriteMaterialXmlText(material);
    EXPECT_EQ(xml, wide("<Material><Name>A&amp;B&lt;C&gt;</Name>\n"
                        "<Type>Custom</Type>\n"
                        "<Opacity>0.25</Opacity>\n"
                        "<DiffuseColor>#FFFFFF</DiffuseColor>\n"
                        "<TintColor>#FFFFFF</TintColor>\n"
                        "<ImageFade>1</ImageFade>\n"
                        "<EmissiveColor>#FFFFFF</EmissiveColor>\n"
                        "<EmissiveStrength>25000</EmissiveStrength>\n"
                        "<Roughness>0.4</Roughness>\n"
                        "<BumpAmount>3.5</BumpAmount>\n"
                        "<Metallic>0</Metallic>\n"
                        "<Specular>0.3</Specular>\n"
                        "<IndexOfRefraction>1e+06</IndexOfRefraction>\n"
                        "<TextureWidth>10000</TextureWidth>\n"
                        "<TextureHeight>0.0001</TextureHeight>\n"
                        "</Material>\n"));

    material.emissiveSwitch = false;  // strength without the switch is no emission
    EXPECT_NE(WriteMaterialXmlText(material).find(u"<EmissiveStrength>0</EmissiveStrength>"),
              std::u16string::npos);
}

// With localUv on, a texture writes its transformation. Width and Height are the reciprocals of
// uTiling and vTiling, so 4 gives 0.25 and 0.5 gives 2, unlike the material's own tiling. Rotation
// and both offsets pass unchanged, and the path is escaped like the name.
TEST(MaterialXml, TextureElementWithItsOwnTransformation) {
    OrvelMaterialV1 material;
    OrvelTexture& diffuse = addTexture(material, SLOT_DIFFUSE, "/maps/a&b.png");
    diffuse.localUv = true;
    diffuse.uTiling = 4.0f;
    diffuse.vTiling = 0.5f;
    diffuse.rotation = 90.0f;
    diffuse.uOffset = 0.25f;
    diffuse.vOffset = -0.5f;
    diffuse.isInverted = true;
    diffuse.brightness = 0.8f;
    EXPECT_EQ(textureElements(material),
              wide("<DiffuseTexture><Filepath>/maps/a&amp;b.png</Filepath>\n"
                   "<Brightness>0.8</Brightness>\n"
                   "<IsInverted>true</IsInverted>\n"
                   "<UseExplicitTransformation>true</UseExplicitTransformation>\n"
                   "<Width>0.25</Width>\n"
                   "<Height>2</Height>\n"
                   "<Rotation>90</Rotation>\n"
                   "<U_Offset>0.25</U_Offset>\n"
                   "<V_Offset>-0.5</V_Offset>\n"
                   "</DiffuseTexture>"));

    // With localUv off the element stops after UseExplicitTransformation, whatever tiling the
    // texture still holds. useOutputPath makes Filepath the output path in place of the source
    // path.
    diffuse.localUv = false;
    diffuse.isInverted = false;
    diffuse.useOutputPath = true;
    diffuse.outputPath = host::Filename("wood_D.png");
    EXPECT_EQ(textureElements(material),
              wide("<DiffuseTexture><Filepath>wood_D.png</Filepath>\n"
                   "<Brightness>0.8</Brightness>\n"
                   "<IsInverted>false</IsInverted>\n"
                   "<UseExplicitTransformation>false</UseExplicitTransformation>\n"
                   "</DiffuseTexture>"));
}

// Of the six textures, AO, emissive and video have no first-generation element and the opacity one
// is absent, so only normal and height are written. Both become BumpTexture, in the order they
// were added.
TEST(MaterialXml, OnlyPresentTexturesOfSlotsWithAnElementAreWritten) {
    OrvelMaterialV1 material;
    for (const TextureSlot slot : {SLOT_AO, SLOT_EMISSIVE, SLOT_VIDEO})
        addTexture(material, slot, "/maps/x.png");
    addTexture(material, SLOT_NORMAL, "/maps/n.png");
    addTexture(material, SLOT_HEIGHT, "/maps/h.png");
    addTexture(material, SLOT_OPACITY, "/maps/o.png").present = false;
    const std::u16string elements = textureElements(material);
    EXPECT_EQ(elements.find(u"x.png"), std::u16string::npos);
    EXPECT_EQ(elements.find(u"o.png"), std::u16string::npos);
    EXPECT_EQ(elements.find(u"<BumpTexture><Filepath>/maps/n.png</Filepath>"), 0u);
    EXPECT_NE(elements.find(u"</BumpTexture><BumpTexture><Filepath>/maps/h.png</Filepath>"),
              std::u16string::npos);

    // MarkTexturesAbsent keeps every entry but clears its presence, so the list still holds six
    // and nothing is written; ClearTextures then empties the list itself.
    MarkTexturesAbsent(material);
    EXPECT_EQ(material.textures.size(), 6u);
    EXPECT_EQ(textureElements(material), u"");
    ClearTextures(material);
    EXPECT_TRUE(material.textures.empty());
}

// Each generation names a new texture after its slot, records the material's name on it and leaves
// it absent until a caller marks it present. The first generation uses the text "unkonw_type" for
// the three slots it cannot write. A slot outside the table, here -1 or 10, yields null in both
// generations.
TEST(SlotTexture, EachGenerationMakesItsSlotClasses) {
    const struct {
        TextureSlot slot;
        const char* v1;
        const char* v2;
    } cases[] = {
        {SLOT_DIFFUSE, "DiffuseTexture", "Diffuse Map"},
        {SLOT_SPECULAR, "SpecularTexture", "SpecularMap"},
        {SLOT_ROUGHNESS, "RoughnessTexture", "Roughness Map"},
        {SLOT_METALLIC, "MetalTexture", "MetallicMap"},
        {SLOT_NORMAL, "BumpTexture", "Normal Map One"},
        {SLOT_AO, "unkonw_type", "AOMap"},
        {SLOT_EMISSIVE, "unkonw_type", "EmissiveMask"},
        {SLOT_VIDEO, "unkonw_type", "VideoTexture"},
        {SLOT_HEIGHT, "BumpTexture", "Height Map"},
        {SLOT_OPACITY, "MaskTexture", "OpacityMap"},
    };
    OrvelMaterialV1 v1;
    OrvelMaterialV2 v2;
    v1.name = v2.name = u"Oak[1A2B]";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot);
        const auto first = v1.createSlotTexture(c.slot);
        const auto second = v2.createSlotTexture(c.slot);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->slotName, wide(c.v1));
        EXPECT_EQ(second->slotName, wide(c.v2));
        EXPECT_EQ(first->materialName, u"Oak[1A2B]");
        EXPECT_FALSE(first->present);
    }
    for (const TextureSlot outside : {-1, 10}) {
        EXPECT_EQ(v1.createSlotTexture(outside), nullptr);
        EXPECT_EQ(v2.createSlotTexture(outside), nullptr);
    }
    // The base material class makes no slot texture, shown here for the diffuse slot.
    OrvelMaterial base;
    EXPECT_EQ(base.createSlotTexture(SLOT_DIFFUSE), nullptr);
}

// commit adds the source file's extension to the session's "map_format" statistic, once per commit
// and in commit order. The extension keeps its case, so ".PNG" yields "PNG".
TEST(SlotTexture, FirstGenerationCommitCountsTheMapFormat) {
    orvel::testing::ConversionHost host;
    ConverterSession session;
    OrvelMaterialV1 material;
    addTexture(material, SLOT_DIFFUSE, "/maps/wood.PNG").commit(session);
    addTexture(material, SLOT_NORMAL, "/maps/bump.tif").commit(session);
    EXPECT_EQ(std::get<std::vector<std::string>>(session.statistics.at("map_format")),
              (std::vector<std::string>{"PNG", "tif"}));
}

namespace {

// Every written material carried to the renderer stand-in.
class MaterialParameters : public orvel::testing::MaterialsToRenderer {
protected:
    // Matches an element only as a whole line indented by four spaces, so an element embedded in a
    // longer line or at another indent does not count.
    static bool has(const std::u16string& xml, const std::string& element) {
        return xml.find(u"    " + wide(element) + u"\n") != std::u16string::npos;
    }
};

}  // namespace

// A second-generation material sends parameters instead of the first-generation text: id is the
// name and name is the display name. Opacity 0.25 goes out as 0.75, one minus it, and emissive
// strength 2.5 goes out unscaled as Light. Texture tiling of 4 and 2 also passes unchanged, unlike
// the reciprocals of the first generation, and each diffuse texture parameter carries the suffix
// _D.
TEST_F(MaterialParameters, MaterialAndDiffuseSlotWithItsOwnTransformation) {
    OrvelMaterialV2 material;
    material.name = u"Oak1";
    material.displayName = u"Oak";
    material.diffuseColor = u"#804020";
    material.opacity = 0.25f;
    material.emissiveSwitch = true;
    material.emissiveStrength = 2.5f;
    OrvelTexture& diffuse = addTexture(material, SLOT_DIFFUSE, "/maps/oak.png");
    diffuse.isInverted = true;
    diffuse.contrast = 5;
    diffuse.hueShift = -3;
    diffuse.saturation = 2;
    diffuse.brightnessShift = 1;
    diffuse.localUv = true;
    diffuse.uvRepair = true;
    diffuse.uTiling = 4.0f;
    diffuse.vTiling = 2.0f;
    diffuse.uOffset = 0.25f;
    diffuse.vOffset = 0.5f;
    diffuse.rotation = 90.0f;
    diffuse.useOutputPath = true;  // the second generation always sends the source
    diffuse.outputPath = host::Filename("oak_D.png");
    material.writeToConnector(session_);

    // The renderer files the material under its name, "Oak1", not its display name.
    const std::u16string xml = received(u"Oak1");
    const char* elements[] = {
        "<id>Oak1</id>",
        "<name>Oak</name>",
        "<Diffuse--(Color)>#804020</Diffuse--(Color)>",
        "<Roughness--Map--(opacity)>0.4</Roughness--Map--(opacity)>",
        "<Specular>0.3</Specular>",
        "<Metallic>0</Metallic>",
        "<Normal--Map--(opacity)>0.1</Normal--Map--(opacity)>",
        "<AOIntensity>0</AOIntensity>",
        "<Opacity-->0.75</Opacity-->",
        "<Refraction>1.52</Refraction>",
        "<EmissiveSwitcher>1</EmissiveSwitcher>",
        "<Global_UV>1</Global_UV>",
        "<Utiling>1</Utiling>",
        "<Vtiling>1</Vtiling>",
        "<Xmove>0</Xmove>",
        "<Ymove>0</Ymove>",
        "<Light>2.5</Light>",
        "<Emissive--Color>#FFFFFF</Emissive--Color>",
        "<UV_Repair>0</UV_Repair>",
        "<Diffuse--Map>/maps/oak.png</Diffuse--Map>",
        "<IsInverted_D>1</IsInverted_D>",
        "<Contrast_Tex>5</Contrast_Tex>",
        "<HueShift_Tex>-3</HueShift_Tex>",
        "<Saturation_Tex>2</Saturation_Tex>",
        "<Brightness_Tex>1</Brightness_Tex>",
        "<Local_UV_D>1</Local_UV_D>",
        "<UV_Repair_D>1</UV_Repair_D>",
        "<Utiling_D>4</Utiling_D>",
        "<Vtiling_D>2</Vtiling_D>",
        "<Xmove_D>0.25</Xmove_D>",
        "<Ymove_D>0.5</Ymove_D>",
        "<UVAngle_D>90</UVAngle_D>",
    };
    // Each expected element must appear as a line of its own. The newline count then rules out any
    // line beyond these, the type line and the two root tags.
    for (const char* element : elements)
        EXPECT_TRUE(has(xml, element)) << element;
    // Those, the type and the two root tags: nothing else.
    EXPECT_EQ(std::count(xml.begin(), xml.end(), u'\n'), std::size(elements) + 3);
}

// Height sends its path as Height--Map, and its parameters carry an empty suffix. The 0 of
// IsInverted_ matches the height texture, which is not inverted, and with localUv off it sends no
// Utiling_. The absent opacity texture leaves an empty OpacityMap element and none of the _T
// parameters. The video texture sends its path under VideoTexture.
TEST_F(MaterialParameters, HeightAbsentOpacityVideoAndARewrite) {
    OrvelMaterialV2 material;
    material.name = u"Stone";
    addTexture(material, SLOT_HEIGHT, "/maps/h.png");
    addTexture(material, SLOT_OPACITY, "/maps/o.png").present = false;
    addTexture(material, SLOT_VIDEO, "/clips/v.mp4").isInverted = true;
    material.writeToConnector(session_);
    const std::u16string xml = received(u"Stone");
    for (const char* element :
         {"<Height--Map>/maps/h.png</Height--Map>", "<IsInverted_>0</IsInverted_>",
          "<Local_UV_>0</Local_UV_>", "<OpacityMap></OpacityMap>",
          "<VideoTexture>/clips/v.mp4</VideoTexture>"}) {
        EXPECT_TRUE(has(xml, element)) << element;
    }
    for (const char* absent : {"IsInverted_T", "Local_UV_T", "<Utiling_>"})
        EXPECT_EQ(xml.find(wide(absent)), std::u16string::npos) << absent;

    // Rewritten with fewer textures, the material keeps only what was written now.
    ClearTextures(material);
    // After ClearTextures, a single roughness texture is written under the same name.
    addTexture(material, SLOT_ROUGHNESS, "/maps/r.png");
    material.writeToConnector(session_);
    // Clearing the renderer's messages does not remove the material. received still returns its
    // latest parameters, and the earlier texture elements are gone from them.
    renderer_->clearMessages();
    const std::u16string rewritten = received(u"Stone");
    EXPECT_TRUE(has(rewritten, "<Roughness--Map>/maps/r.png</Roughness--Map>"));
    for (const char* gone : {"Height--Map", "OpacityMap", "VideoTexture", "<IsInverted_>"})
        EXPECT_EQ(rewritten.find(wide(gone)), std::u16string::npos) << gone;
}

// A first-generation material sends its XML text unchanged, so the renderer receives exactly what
// WriteMaterialXmlText produces.
TEST_F(MaterialParameters, FirstGenerationArrivesAsItsXmlText) {
    OrvelMaterialV1 material;
    material.name = u"Red[0A1B]";
    material.diffuseColor = u"#FF0000";
    addTexture(material, SLOT_DIFFUSE, "/maps/red.png");
    material.writeToConnector(session_);
    EXPECT_EQ(received(u"Red[0A1B]"), WriteMaterialXmlText(material));
}
