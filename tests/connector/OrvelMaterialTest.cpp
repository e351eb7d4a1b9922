// The second-generation material XML, texture files, template index and colour texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "material/OrvelColor.h"
#include "material/OrvelMaterial.h"
#include "ms/Asset.h"
#include "orvel/platform/Utf.h"
#include "orvel/testing/LogCapture.h"
#include "orvel/testing/TestEnvironment.h"
#include "scene/SceneRegistry.h"

using namespace orvel::connector;
using orvel::testing::wide;

namespace {

// Checks OrvelMaterial's Material_2 XML: an escaped id, a Type path chosen by the template index,
// then one element per parameter in name order. Also covered are which texture paths
// existingTextureFiles keeps and the log lines for those it refuses, the scene-link form of the
// parameters, SceneRegistry creating each name once, and OrvelColor's hex parsing and its error
// messages. setText passes the text's length plus its terminating zero unit.
void setText(OrvelMaterial& material, const std::u16string& name, const std::u16string& text) {
    material.setStringParameter(name, text.c_str(), text.size() + 1);
}

}  // namespace

// A new material has template index 0, which gives the Base_9 Type path.
TEST(OrvelMaterial, EmptyMaterialIsFourLines) {
    const OrvelMaterial material(u"Wood");
    EXPECT_EQ(material.xml(),
              u"<Material_2>\n"
              u"    <id>Wood</id>\n"
              u"    <Type>/Game/MatLib2/Base/Base/Base_9/m.m</Type>\n"
              u"</Material_2>\n");
}

// The id escapes &, < and > but keeps quotes. In element names a blank becomes --. Floats keep six
// significant digits (0.1234567 gives 0.123457) and switch to an exponent for 0.00001. Float
// arrays end each value with a comma, an empty array is an empty element, and a double array is
// written as a self-closing element.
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

// Index 9 is accepted, while 10 and -1 are dropped and the index stays 9.
TEST(OrvelMaterial, TemplateIndexOutsideTheTablesIsIgnored) {
    OrvelMaterial material(u"M");
    material.setTemplateIndex(9);
    material.setTemplateIndex(10);
    material.setTemplateIndex(-1);
    EXPECT_EQ(material.templateIndex(), 9);
    EXPECT_NE(material.xml().find(u"<Type>/Game/MatLib2/Base/Base/Base_18/m.m</Type>"),
              std::u16string::npos);
}

// After clearing, no parameter element is written.
TEST(OrvelMaterial, ClearingEmptiesTheParameters) {
    OrvelMaterial material(u"M");
    const float one = 1;
    material.setFloatParameter(u"B", &one);
    material.clearParameters();
    EXPECT_TRUE(material.parameters().empty());
    EXPECT_EQ(material.xml().find(u"<B>"), std::u16string::npos);
}

// Only absolute paths of regular files with a texture suffix whose first bytes are their
// format's go into an archive: never the material's name, never a relative path, never any other
// file the texts of a shared document may name. Each path left out is one log line.
TEST(OrvelMaterial, TextureFilesAreAbsoluteRegularPicturesOfTheirFormat) {
    const auto folder = orvel::testing::makeTempFolder();
    // Writes the bytes into the temporary folder and returns the file's absolute path as UTF-16.
    const auto file = [&](const std::string& name, const std::string& bytes) {
        orvel::testing::writeFile(folder / name, bytes);
        return wide((folder / name).string());
    };
    struct Case {
        std::u16string parameter;
        std::u16string text;
        std::string refusal;  // empty: taken; "-": passed over without a word
    };
    // The same PNG path is named by three parameters: two take it, and the one called name is
    // passed over.
    const std::u16string png = file("wood.png", "\x89PNG\r\n\x1A\n rest");
    const Case cases[] = {
        {u"Diffuse", png, ""},
        {u"Again", png, ""},  // once
        {u"Upper", file("bark.JPG", "\xFF\xD8\xFF\xE0 jfif"), ""},
        {u"Jpeg", file("bark.jpeg", "\xFF\xD8\xFF\xDB"), ""},
        {u"Bmp", file("bricks.bmp", "BM...."), ""},
        {u"Tif", file("a.tif", std::string("II*\0rest", 8)), ""},
        {u"Tiff", file("b.tiff", std::string("MM\0*rest", 8)), ""},
        {u"Tga", file("leaf.tga", std::string("\0\0\x02\0", 4)), ""},
        {u"name", png, "-"},
        {u"Passwd", u"../../../etc/passwd", "not an absolute path"},
        {u"Relative", u"textures/wood.png", "not an absolute path"},
        {u"Host", u"/etc/hostname", "not a texture file type"},
        {u"Notes", file("notes.txt", "text"), "not a texture file type"},
        {u"Fake", file("fake.png", "not a png"), "its bytes are not those of a .png file"},
        {u"Short", file("short.jpg", "\xFF"), "its bytes are not those of a .jpg file"},
        {u"Folder", wide(folder.string()), "not a texture file type"},
        {u"FolderPng", wide((folder / "dir.png").string()), "not a readable regular file"},
        {u"Missing", wide((folder / "none.png").string()), "missing"},
        {u"Colour", u"#FFFFFF", "-"},
        {u"Empty", u"", "-"},
    };
    // Created after the files: a folder named like a PNG, which is refused as not a regular file,
    // while the folder path itself has no texture suffix.
    std::filesystem::create_directory(folder / "dir.png");
    OrvelMaterial material(u"M");
    for (const Case& c : cases)
        setText(material, c.parameter, c.text);
    const float one = 1;
    // A non-text parameter plays no part in texture selection.
    material.setFloatParameter(u"Roughness", &one);
    // Parameters come in name order; so do the log lines.
    std::vector<const Case*> ordered;
    for (const Case& c : cases)
        ordered.push_back(&c);
    // Sorting by UTF-16 comparison reproduces the material's parameter order, and with it the
    // order of files and log lines.
    std::sort(ordered.begin(), ordered.end(),
              [](const Case* a, const Case* b) { return a->parameter < b->parameter; });
    std::vector<std::u16string> expectedFiles;
    std::vector<std::string> lines;
    // A taken path is expected once, at its first parameter, and a refused one as a single log
    // line; "-" cases are expected to leave no trace.
    for (const Case* c : ordered) {
        if (c->refusal.empty()) {
            if (std::find(expectedFiles.begin(), expectedFiles.end(), c->text) ==
                expectedFiles.end())
                expectedFiles.push_back(c->text);
        } else if (c->refusal != "-") {
            lines.push_back("texture " + orvel::platform::utf16ToUtf8(c->text) +
                            " of material M left out of the archive: " + c->refusal);
        }
    }

    const orvel::testing::LogCapture log;
    EXPECT_EQ(material.existingTextureFiles(), expectedFiles);
    EXPECT_EQ(log.lines(), lines);
    // Seven distinct files: the PNG, two JPEG spellings, BMP, two TIFF byte orders and TGA.
    EXPECT_EQ(expectedFiles.size(), 7u);
}

// Single integers and floats, three floats as a colour and texts pass; every other shape is
// left out. Parameters follow the name and the template, in name order.
TEST(OrvelMaterial, SceneLinkFormCarriesTheParametersItCanType) {
    // The converted form starts with KeyForFurniture and a type text for template 6. It then
    // carries Base Color as a colour, Count as an int, Map as UTF-8 text and Roughness as a float.
    // Pair, None and Curve are left out, and the id stays -1.
    OrvelMaterial material(u"Metal@Steel");
    material.setTemplateIndex(6);
    const std::int32_t seven = 7;
    const float half = 0.5f;
    const float colour[] = {1.0f, 0.5f, 0.25f};
    const float two[] = {1.0f, 2.0f};
    const double curve[] = {1.0, 2.0};
    material.setIntParameter(u"Count", &seven);
    material.setFloatParameter(u"Roughness", &half);
    material.setFloatArrayParameter(u"Base Color", colour, 3);
    material.setFloatArrayParameter(u"Pair", two, 2);
    material.setFloatArrayParameter(u"None", two, 0);
    setText(material, u"Map", u"C:/textures/st\u00e4hl.png");
    material.setDoubleArrayParameter(u"Curve", curve, 2);

    const auto converted = material.toSceneLinkMaterial(u"Metal@Steel");
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(converted->name, "Metal@Steel");
    EXPECT_EQ(converted->id, -1) << "the caller numbers it";

    const auto text = [](const char* name, std::string value) {
        // Text variants include the terminating zero byte, matching how the material passes its
        // texts.
        return ms::Variant(name, value.c_str(), value.size() + 1);
    };
    const auto typed = [](const char* name, auto set) {
        ms::Variant v;
        v.name = name;
        set(v);
        return v;
    };
    const std::vector<ms::Variant> expected = {
        text("KeyForFurniture", "Metal@Steel"),
        text("type", "template_custom_alpha"),
        typed("Base Color",
              [](ms::Variant& v) {
                  v.setFloat4({1.0f, 0.5f, 0.25f});
              }),
        typed("Count", [](ms::Variant& v) { v.setInt(7); }),
        text("Map", "C:/textures/st\xc3\xa4hl.png"),
        typed("Roughness", [](ms::Variant& v) { v.setFloat(0.5f); }),
    };
    ASSERT_EQ(converted->params.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        // Variants are compared one by one in order, so both the contents and the name order must
        // match.
        EXPECT_TRUE(converted->params[i] == expected[i]) << converted->params[i].name;
    }
}

// A first-generation Material holding raw XML has no scene-link form.
TEST(OrvelMaterial, FirstGenerationRecordHasNoSceneLinkForm) {
    EXPECT_EQ(Material(u"M", u"<m/>").toSceneLinkMaterial(u"M"), nullptr);
}

// A second addMaterial with the same name returns nullptr and leaves the first material, its
// parameter and its template index untouched.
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

// Each pair of hex digits is divided by 255: ff gives 1.0, and 80 (128) gives 128/255 ≈ 0.50196.
TEST(OrvelColor, ParsesHexChannels) {
    const OrvelColor orange("#ff8000");
    EXPECT_FLOAT_EQ(orange.r, 1.0f);
    EXPECT_FLOAT_EQ(orange.g, 0.5019608f);
    EXPECT_EQ(orange.b, 0.0f);
    const OrvelColor grey("#7F7F7F");
    EXPECT_FLOAT_EQ(grey.r, 127.0f / 255.0f);
}

TEST(OrvelColor, RefusesMalformedTextsNamingTheCondition) {
    // A null pointer, a missing '#' and lengths of 6 or 8 characters each fail one named check.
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
            // rfind from position 0 tests that the message begins with the failed condition
            // followed by Line:.
            EXPECT_EQ(message.rfind(condition + "Line: ", 0), 0u) << message;
            EXPECT_NE(message.find("\tFunction: OrvelColor::OrvelColor\nFile: "),
                      std::string::npos);
        }
    }
}
