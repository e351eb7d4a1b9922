// The second-generation material XML, texture files, template index and colour texts.
#include <gtest/gtest.h>

#include <filesystem>

#include "material/OrvelColor.h"
#include "material/OrvelMaterial.h"
#include "orvel/platform/Utf.h"
#include "orvel/testing/TestEnvironment.h"
#include "scene/SceneRegistry.h"

using namespace orvel::connector;
using orvel::testing::wide;

namespace {

void setText(OrvelMaterial& material, const std::u16string& name, const std::u16string& text) {
    material.setStringParameter(name, text.c_str(), text.size() + 1);
}

}  // namespace

TEST(OrvelMaterial, EmptyMaterialIsFourLines) {
    const OrvelMaterial material(u"Wood");
    EXPECT_EQ(material.xml(),
              u"<Material_2>\n"
              u"    <id>Wood</id>\n"
              u"    <Type>/Game/MatLib2/Base/Base/Base_9/m.m</Type>\n"
              u"</Material_2>\n");
}

TEST(OrvelMaterial, EveryParameterKindInNameOrder) {
    OrvelMaterial material(u"Holz & <Stahl> \"1\"");
    material.setTemplateIndex(3);
    const std::int32_t minusThree = -3, seven = 7;
    const float half = 0.5f, tiny = 0.0001f, smaller = 0.00001f, precise = 0.1234567f;
    const float color[] = {1.0f, 0.5f, 0.25f};
    const double curve[] = {1.0, 2.0};
    material.setIntParameter(u"Count", &seven);
    material.setFloatParameter(u"Roughness", &half);
    material.setFloatParameter(u"Tiny", &tiny);
    material.setFloatParameter(u"Smaller", &smaller);
    material.setFloatParameter(u"Precise", &precise);
    material.setFloatArrayParameter(u"Base Color", color, 3);
    material.setFloatArrayParameter(u"Empty", color, 0);
    setText(material, u"A & B", u"x<y");
    setText(material, u"Quote", u"\"it's\" > 1 ü");
    setText(material, u"Path", u"");
    material.setDoubleArrayParameter(u"Curve", curve, 2);
    material.setIntParameter(u"Count", &minusThree);  // overwrites

    EXPECT_EQ(material.xml(), wide("<Material_2>\n"
                                   "    <id>Holz &amp; &lt;Stahl&gt; \"1\"</id>\n"
                                   "    <Type>/Game/MatLib2/Base/Base/Base_11/m.m</Type>\n"
                                   "    <A--&--B>x&lt;y</A--&--B>\n"
                                   "    <Base--Color>1,0.5,0.25,</Base--Color>\n"
                                   "    <Count>-3</Count>\n"
                                   "    <Curve/>\n"
                                   "    <Empty></Empty>\n"
                                   "    <Path></Path>\n"
                                   "    <Precise>0.123457</Precise>\n"
                                   "    <Quote>\"it's\" &gt; 1 ü</Quote>\n"
                                   "    <Roughness>0.5</Roughness>\n"
                                   "    <Smaller>1e-05</Smaller>\n"
                                   "    <Tiny>0.0001</Tiny>\n"
                                   "</Material_2>\n"));
}

TEST(OrvelMaterial, TemplateIndexOutsideTheTablesIsIgnored) {
    OrvelMaterial material(u"M");
    material.setTemplateIndex(9);
    material.setTemplateIndex(10);
    material.setTemplateIndex(-1);
    EXPECT_EQ(material.templateIndex(), 9);
    EXPECT_NE(material.xml().find(u"<Type>/Game/MatLib2/Base/Base/Base_18/m.m</Type>"),
              std::u16string::npos);
}

TEST(OrvelMaterial, ClearingEmptiesTheParameters) {
    OrvelMaterial material(u"M");
    const float one = 1;
    material.setFloatParameter(u"B", &one);
    material.clearParameters();
    EXPECT_TRUE(material.parameters().empty());
    EXPECT_EQ(material.xml().find(u"<B>"), std::u16string::npos);
}

TEST(OrvelMaterial, TextureFilesAreTheReadableRegularFilesNamedOnce) {
    const auto folder = orvel::testing::makeTempFolder();
    const auto texture = folder / "wood.png";
    orvel::testing::writeFile(texture, "png");
    const auto textureText = wide(texture.string());

    OrvelMaterial material(u"M");
    setText(material, u"Diffuse", textureText);
    setText(material, u"Again", textureText);
    setText(material, u"Folder", wide(folder.string()));
    setText(material, u"Missing", wide((folder / "none.png").string()));
    setText(material, u"Empty", u"");
    const float one = 1;
    material.setFloatParameter(u"Roughness", &one);

    EXPECT_EQ(material.existingTextureFiles(), std::vector<std::u16string>{textureText});
}

TEST(OrvelMaterial, SceneLinkFormIsEmptyForBothRecords) {
    EXPECT_EQ(OrvelMaterial(u"M").toSceneLinkMaterial(u"M"), nullptr);
    EXPECT_EQ(Material(u"M", u"<m/>").toSceneLinkMaterial(u"M"), nullptr);
}

TEST(OrvelMaterial, RegistryMakesEachNameOnce) {
    SceneRegistry registry;
    OrvelMaterial* first = registry.addMaterial(u"Wood");
    ASSERT_NE(first, nullptr);
    const float half = 0.5f;
    first->setFloatParameter(u"Roughness", &half);
    EXPECT_EQ(registry.addMaterial(u"Wood"), nullptr);
    EXPECT_EQ(registry.getMaterial(u"Wood"), first);
    EXPECT_EQ(first->parameters().size(), 1u);
    EXPECT_EQ(first->templateIndex(), 0);
    EXPECT_EQ(first->name(), u"Wood");
}

TEST(OrvelColor, ParsesHexChannels) {
    const OrvelColor orange("#ff8000");
    EXPECT_FLOAT_EQ(orange.r, 1.0f);
    EXPECT_FLOAT_EQ(orange.g, 0.5019608f);
    EXPECT_EQ(orange.b, 0.0f);
    const OrvelColor grey("#7F7F7F");
    EXPECT_FLOAT_EQ(grey.r, 127.0f / 255.0f);
}

TEST(OrvelColor, RefusesMalformedTextsNamingTheCondition) {
    const std::pair<const char*, std::string> cases[] = {
        {nullptr, "str == nullptr\n"},
        {"FF8000", "str[0] != '#'\n"},
        {"#FF800", "strnlen_s(str, 16) != 7\n"},
        {"#FF80000", "strnlen_s(str, 16) != 7\n"},
    };
    for (const auto& [text, condition] : cases) {
        try {
            OrvelColor color(text);
            ADD_FAILURE() << "accepted " << (text ? text : "null");
        } catch (const std::exception& error) {
            const std::string message = error.what();
            EXPECT_EQ(message.rfind(condition + "Line: ", 0), 0u) << message;
            EXPECT_NE(message.find("\tFunction: OrvelColor::OrvelColor\nFile: "),
                      std::string::npos);
        }
    }
}
