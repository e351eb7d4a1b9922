// The Octane and Corona materials, each row one material set up and converted by the run over
// the sync's assignments (second generation).
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "TextureFixture.h"
#include "host/Ids.h"
#include "host/TextConvert.h"
#include "host/standin/Shaders.h"
#include "orvel/conversion/MaterialConversion.h"
#include "orvel/conversion/RendererMaterials.h"

using namespace orvel::conversion;
using namespace Orvel;
using host::Int32;
using host::Vector;
namespace fs = std::filesystem;

namespace {

// Quiet NaN fed to the real parameters so that rows can check that a NaN real stores 0 instead of
// spreading into the colour or the specular value.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// What a row sets on its material: parameters, data and shaders on links.
class Scene {
public:
    // Holds the material by reference, so every call writes straight into the host material that
    // the run converts next; the folder is where the rows' pictures were written.
    Scene(host::BaseMaterial& material, fs::path folder)
        : material_(material), folder_(std::move(folder)) {}

    // Goes through SetParameter, unlike data(), which writes into the material's data container
    // directly; the Octane type, flag and index ids are only ever set that way.
    void set(Int32 id, const host::GeData& value) { material_.SetParameter(id, value); }
    void data(Int32 id, const host::GeData& value) {
        material_.GetDataInstance().SetData(id, value);
    }
    // Switches each parameter on.
    void on(std::initializer_list<Int32> ids) {
        // Each id gets the integer 1; an empty list switches nothing on.
        for (const Int32 id : ids)
            set(id, 1);
    }
    // A new shader of the type; on the link parameter of `owner` (the material by default).
    host::BaseShader* link(Int32 id, Int32 type, host::BaseList2D* owner = nullptr) {
        // The shader is always added to the material, even when it is linked on another shader's
        // parameter, so nested shaders such as the texture under an emission shader still belong
        // to the material.
        host::BaseShader* shader = host::fixture::AddShader(material_, type);
        (owner != nullptr ? *owner : material_).SetParameter(id, shader);
        // Returned so that rows can set the shader's own parameters or hang further shaders under
        // it.
        return shader;
    }
    // Puts a broken link in place of a shader, so rows can check that a dangling link yields no
    // texture and falls back to the plain value.
    void broken(Int32 id, host::BaseList2D* owner = nullptr) {
        (owner != nullptr ? *owner : material_).SetParameter(id, host::BaseLink::Broken());
    }
    // Octane's image texture over a picture of the document folder.
    host::BaseShader* image(Int32 id, const std::string& file = "wood.png",
                            host::BaseList2D* owner = nullptr) {
        // Linked through link(), so the image shader also belongs to the material and honours
        // `owner`.
        host::BaseShader* shader = link(id, ImageTextureShaderType, owner);
        // The file is written into the shader's data container under id 1100, unlike bitmap(),
        // which goes through SetParameter.
        shader->GetDataInstance().SetFilename(1100, host::Filename(folder_ / file));
        return shader;
    }
    // The host's bitmap shader over a picture of the document folder.
    host::BaseShader* bitmap(Int32 id, host::BaseList2D* owner = nullptr) {
        // Always points at wood.png; Corona rows that need a picture all use that one file.
        host::BaseShader* shader = link(id, host::Xbitmap, owner);
        shader->SetParameter(1000, host::Filename(folder_ / "wood.png"));
        return shader;
    }

private:
    // A reference, so a Scene must not outlive the entry's material; run() builds one per row and
    // drops it after the check.
    host::BaseMaterial& material_;
    // Copied into the Scene, so the paths it builds stay valid after the fixture's member changes.
    fs::path folder_;
};

// One table row: a label for the failure trace, the setup applied to a fresh material and the
// check on the converted record.
struct Row {
    const char* name;
    std::function<void(Scene&)> setup;
    std::function<void(const OrvelMaterial&)> check;
    // Lets a single row use another material type, as the later Corona row does with Mcorona2.
    Int32 type = 0;  // 0: the table's material type
};

// The slot texts of the record's textures, in order.
std::vector<std::u16string_view> slots(const OrvelMaterial& record) {
    // The views point into each texture's slotName, so the vector is only valid while the record
    // and its textures live.
    std::vector<std::u16string_view> names;
    for (const auto& texture : record.textures)
        names.push_back(texture->slotName);
    return names;
}

// Shares one converter session across the rows, so the statistics grow with each converted row and
// only the newest entry is checked.
class RendererMaterials : public orvel::testing::TextureTest {
protected:
    // Each row: a fresh material named `name` converted alone; the record is checked and the
    // kind recorded for the statistics.
    void run(const std::vector<Row>& rows, const std::string& name, Int32 type,
             const std::string& kind) {
        // Rows run in order; an ASSERT failure in a row or its check returns out of that call
        // only, so later rows may be skipped when a conversion fails.
        for (const Row& row : rows) {
            // Labels every failure with the row's name, since all rows share one test.
            SCOPED_TRACE(row.name);
            // Every row gets a new entry with the same display name and the export name
            // `name[0000]`, e.g. "Oct[0000]", which the names-only row expects as the record's
            // name.
            const MaterialAssignmentKey& entry =
                addEntry(name, name + "[0000]", row.type != 0 ? row.type : type);
            // Built over the entry's material and the document folder, where the test body wrote
            // the pictures.
            Scene scene(*entry.material, docFolder_);
            row.setup(scene);
            // Converts only this entry, so the record and the textures checked below come from
            // this row alone.
            ASSERT_TRUE(ConvertMaterials(session_, {entry}));
            // at() throws if no record was stored under the export name, which fails the row
            // rather than reading a missing record.
            const OrvelMaterial& record = *session_.materials.at(entry.exportName);
            EXPECT_EQ(record.displayName, host::ToWString(name));
            row.check(record);
            // Every texture a row produces must also be present, so a check need only name the
            // slots and files.
            for (const auto& texture : record.textures)
                EXPECT_TRUE(texture->present)
                    << std::string(texture->slotName.begin(), texture->slotName.end());
            // std::get throws if the statistic holds another alternative; back() reads the kind
            // this row's conversion appended.
            const auto& kinds =
                std::get<std::vector<std::string>>(session_.statistics.at("dccmaterial_type"));
            EXPECT_EQ(kinds.back(), kind);
        }
    }

    // The first pixel of a file in the cache folder.
    std::vector<std::uint8_t> pixel(const std::string& file) {
        // Reads the baked file from the cache folder, where conversion writes its outputs, not
        // from the document folder.
        orvel::testing::Picture picture = orvel::testing::readPng(cache_ / file);
        // Copies the three bytes starting at pixel (0,0); the rows compare them with an expected
        // colour.
        return {picture.at(0, 0), picture.at(0, 0) + 3};
    }

    // Held for the fixture's whole life, so every row's bake runs at 4, the size of the 4×4
    // pictures the Octane test writes.
    orvel::testing::ScopedBakeResolution resolution_{4};
};

using Pixel = std::vector<std::uint8_t>;

// Octane ids: material type (data), flag and index (data); channel switches, colours, reals and
// links.
constexpr Int32 TYPE = 2509, FLAG = 2573, INDEX = 2551;
constexpr Int32 DIFFUSE_ON = 2563, DIFFUSE = 2515, DIFFUSE_REAL = 2518, DIFFUSE_LINK = 2517,
                DIFFUSE_MIX = 2519;
constexpr Int32 SPECULAR_ON = 2564, SPECULAR = 2522, SPECULAR_REAL = 2523, SPECULAR_LINK = 2524,
                SPECULAR_MIX = 2525;
constexpr Int32 TRANSMISSION_ON = 2574, TRANSMISSION = 2554;
constexpr Int32 OPACITY_ON = 2571, OPACITY = 2546, OPACITY_LINK = 2545, OPACITY_MIX = 2548;
constexpr Int32 EMISSION_ON = 2575, EMISSION_LINK = 2557;
constexpr Int32 METALLIC_ON = 2586, METALLIC = 2613;
constexpr Int32 BUMP_ON = 2569, BUMP_LINK = 2539, NORMAL_ON = 2570, NORMAL_LINK = 2542;

// A diffuse-type material whose diffuse channel is on with the colour.
void diffuseOf(Scene& s, const Vector& colour, double real = 0.0) {
    // Type 2510 is the diffuse type named in the comment above; with the default real of 0 a black
    // colour stays black.
    s.data(TYPE, 2510);
    s.on({DIFFUSE_ON});
    s.set(DIFFUSE, colour);
    s.set(DIFFUSE_REAL, real);
}

}  // namespace

TEST_F(RendererMaterials, Octane) {
    // One 4×4 picture of the colour (1, 100, 50) saved under three names, so rows tell their
    // textures apart by file name in the output path, not by content.
    orvel::testing::Picture wood = orvel::testing::Picture::filled(4, 4, {1, 100, 50});
    orvel::testing::writePng(docFolder_ / "wood.png", wood);
    orvel::testing::writePng(docFolder_ / "bump.png", wood);
    orvel::testing::writePng(docFolder_ / "normal.png", wood);

    const std::vector<Row> rows = {
        {"diffuse type, white, specular zeroed",
         [](Scene& s) {
             diffuseOf(s, Vector(1.0));
             s.on({SPECULAR_ON});
             s.set(SPECULAR, Vector(1.0));
         },
         [](const OrvelMaterial& r) {
             // The specular colour is on, yet the check expects 0 for this diffuse type.
             EXPECT_EQ(r.diffuseColor, u"#FFFFFF");
             EXPECT_EQ(r.specular, 0.0f);
             EXPECT_TRUE(r.textures.empty());
         }},
        {"black diffuse takes the real", [](Scene& s) { diffuseOf(s, Vector(0.0), 0.5); },
         [](const OrvelMaterial& r) { EXPECT_EQ(r.diffuseColor, u"#7F7F7F"); }},
        {"black diffuse, real 0", [](Scene& s) { diffuseOf(s, Vector(0.0), 0.0); },
         [](const OrvelMaterial& r) { EXPECT_EQ(r.diffuseColor, u"#000000"); }},
        {"black diffuse, real NaN", [](Scene& s) { diffuseOf(s, Vector(0.0), NaN); },
         [](const OrvelMaterial& r) { EXPECT_EQ(r.diffuseColor, u"#000000"); }},
        {"colour shader on diffuse",
         [](Scene& s) {
             diffuseOf(s, Vector(0.0, 1.0, 0.0));
             // The colour shader's value replaces the green channel colour outright, and no
             // texture is made for it.
             s.link(DIFFUSE_LINK, host::XoctaneRgb)->SetParameter(1200, Vector(1.0, 0.0, 0.0));
         },
         [](const OrvelMaterial& r) {
             EXPECT_EQ(r.diffuseColor, u"#FF0000");
             EXPECT_TRUE(r.textures.empty());
         }},
        {"value shader on diffuse",
         [](Scene& s) {
             diffuseOf(s, Vector(0.0, 1.0, 0.0));
             s.link(DIFFUSE_LINK, host::XoctaneFloat)->SetParameter(1080, 0.25);
         },
         [](const OrvelMaterial& r) {
             // The value shader's 0.25 becomes a grey: 0.25 × 255 = 63.75, truncated to 63 = 0x3F.
             EXPECT_EQ(r.diffuseColor, u"#3F3F3F");
             EXPECT_TRUE(r.textures.empty());
         }},
        {"image on diffuse mixes with the colour",
         [](Scene& s) {
             diffuseOf(s, Vector(1.0, 0.0, 0.0));
             s.image(DIFFUSE_LINK);
             s.set(DIFFUSE_MIX, 0.5);
         },
         [this](const OrvelMaterial& r) {
             // The mixed colour goes into the baked image, so the record's own colour is left
             // white.
             EXPECT_EQ(r.diffuseColor, u"#FFFFFF");
             ASSERT_EQ(slots(r), (std::vector<std::u16string_view>{u"Diffuse Map"}));
             EXPECT_EQ(r.textures[0]->outputPath, host::Filename("Oct_Diffuse Map_wood_Mix.png"));
             // Half the red colour plus half the picture: 0.5×255 + 0.5×1 = 128, 0.5×100 = 50,
             // 0.5×50 = 25.
             EXPECT_EQ(pixel("Oct_Diffuse Map_wood_Mix.png"), (Pixel{128, 50, 25}));
         }},
        {"metal from the specular colour",
         [](Scene& s) {
             s.data(TYPE, 2511);
             // The flag with an index of exactly 1.0 is what makes this a metal; the next row's
             // 1.5 keeps it glossy.
             s.data(FLAG, true);
             s.data(INDEX, 1.0);
             s.on({DIFFUSE_ON, SPECULAR_ON});
             s.set(DIFFUSE, Vector(0.0, 1.0, 0.0));
             s.set(SPECULAR, Vector(0.2, 0.5, 0.8));
         },
         [](const OrvelMaterial& r) {
             EXPECT_EQ(r.metallic, 1.0f);
             // The diffuse colour comes from the specular colour: 0.2×255 = 51 = 0x33, 0.5×255 =
             // 127.5 → 0x7F, 0.8×255 = 204 = 0xCC.
             EXPECT_EQ(r.diffuseColor, u"#337FCC");
             // Expected 0.8, the largest specular component, here and in the glossy row.
             EXPECT_FLOAT_EQ(r.specular, 0.8f);
         }},
        {"glossy with another index: diffuse and specular",
         [](Scene& s) {
             s.data(TYPE, 2511);
             s.data(FLAG, true);
             s.data(INDEX, 1.5);
             s.on({DIFFUSE_ON, SPECULAR_ON});
             s.set(DIFFUSE, Vector(0.0, 1.0, 0.0));
             s.set(SPECULAR, Vector(0.2, 0.5, 0.8));
         },
         [](const OrvelMaterial& r) {
             EXPECT_EQ(r.metallic, 0.0f);
             EXPECT_EQ(r.diffuseColor, u"#00FF00");
             EXPECT_FLOAT_EQ(r.specular, 0.8f);
         }},
        {"grey specular",
         [](Scene& s) {
             s.data(TYPE, 2511);
             s.on({SPECULAR_ON});
             s.set(SPECULAR, Vector(0.5));
         },
         [](const OrvelMaterial& r) { EXPECT_FLOAT_EQ(r.specular, 0.5f); }},
        {"black specular, real NaN stores 0",
         [](Scene& s) {
             s.data(TYPE, 2511);
             s.on({SPECULAR_ON});
             s.set(SPECULAR_REAL, NaN);
         },
         [](const OrvelMaterial& r) { EXPECT_EQ(r.specular, 0.0f); }},
        {"transmission grey",
         [](Scene& s) {
             s.data(TYPE, 2513);
             s.on({TRANSMISSION_ON});
             s.set(TRANSMISSION, Vector(0.25));
         },
         [](const OrvelMaterial& r) {
             // Transmission is taken as 1 minus the grey: 1 − 0.25 = 0.75, with material type 1.
             EXPECT_FLOAT_EQ(r.opacity, 0.75f);
             EXPECT_EQ(r.materialType, 1);
         }},
        {"transmission white",
         [](Scene& s) {
             s.data(TYPE, 2513);
             s.on({TRANSMISSION_ON});
             s.set(TRANSMISSION, Vector(1.0));
         },
         [](const OrvelMaterial& r) {
             // A fully white transmission gives opacity 0, yet the type stays 1 because
             // transmission is on.
             EXPECT_EQ(r.opacity, 0.0f);
             EXPECT_EQ(r.materialType, 1);
         }},
        {"transmission off",
         [](Scene& s) {
             s.data(TYPE, 2513);
             s.set(TRANSMISSION, Vector(0.25));
         },
         [](const OrvelMaterial& r) {
             EXPECT_EQ(r.opacity, 0.0f);
             EXPECT_EQ(r.materialType, 0);
             // With the channel off, opacity and type stay at 0 and the index of refraction keeps
             // the 1.52 the check expects.
             EXPECT_FLOAT_EQ(r.ior, 1.52f);
         }},
        {"flagged index of refraction",
         [](Scene& s) {
             s.data(TYPE, 2513);
             s.data(FLAG, true);
             s.data(INDEX, 1.33);
         },
         [](const OrvelMaterial& r) { EXPECT_FLOAT_EQ(r.ior, 1.33f); }},
        {"white opacity without shader is baked",
         [](Scene& s) {
             diffuseOf(s, Vector(1.0));
             s.on({OPACITY_ON});
             s.set(OPACITY, Vector(1.0));
         },
         [this](const OrvelMaterial& r) {
             EXPECT_EQ(r.materialType, 0);
             ASSERT_EQ(slots(r), (std::vector<std::u16string_view>{u"OpacityMap"}));
             // A white opacity with no shader is still baked into a white OpacityMap, and the type
             // stays 0.
             EXPECT_EQ(pixel("Oct_OpacityMap.png"), (Pixel{255, 255, 255}));
         }},
        {"black opacity without shader",
         [](Scene& s) {
             diffuseOf(s, Vector(1.0));
             s.on({OPACITY_ON});
         },
         [](const OrvelMaterial& r) {
             EXPECT_EQ(r.materialType, 0);
             EXPECT_TRUE(r.textures.empty());
         }},
        {"opacity shader",
         [](Scene& s) {
             diffuseOf(s, Vector(1.0));
             s.on({OPACITY_ON});
             s.image(OPACITY_LINK);
             s.set(OPACITY_MIX, 0.5);
         },
         [](const OrvelMaterial& r) {
             // An opacity shader switches the material to type 6.
             EXPECT_EQ(r.materialType, 6);
             // The image goes as it is: an alpha source does not mix.
             ASSERT_EQ(slots(r), (std::vector<std::u16string_view>{u"OpacityMap"}));
             // No "_Mix" in the name, unlike the diffuse image that mixed with a colour.
             EXPECT_EQ(r.textures[0]->outputPath, host::Filename("Oct_OpacityMap_wood.png"));
         }},
        {"emission by temperature",
         [](Scene& s) {
             diffuseOf(s, Vector(1.0));
             s.on({EMISSION_ON});
             host::BaseShader* blackbody = s.link(EMISSION_LINK, host::XoctaneBlackbody);
             // The expected strength of 5 equals the second value set on the blackbody shader, and
             // the colour is expected white.
             blackbody->SetParameter(2020, 6600.0);
             blackbody->SetParameter(2021, 5.0);
         },
         [](const OrvelMaterial& r) {
             EXPECT_EQ(r.emissiveColor, u"#FFFFFF");
             EXPECT_EQ(r.emissiveStrength, 5.0f);
             EXPECT_TRUE(r.emissiveSwitch);
         }},
        {"emission by a texture",
         [](Scene& s) {
             diffuseOf(s, Vector(1.0));
             s.on({EMISSION_ON});
             host::BaseShader* emission = s.link(EMISSION_LINK, host::XoctaneTextureEmission);
             emission->SetParameter(2171, 2.0);
             // The image hangs on the emission shader, not on the material, and comes out as the
             // EmissiveMask slot.
             s.image(2170, "wood.png", emission);
         },
         [](const OrvelMaterial& r) {
             EXPECT_EQ(r.emissiveStrength, 2.0f);
             EXPECT_EQ(slots(r), (std::vector<std::u16string_view>{u"EmissiveMask"}));
             EXPECT_TRUE(r.emissiveSwitch);
         }},
        {"emission by another shader",
         [](Scene& s) {
             diffuseOf(s, Vector(1.0));
             s.on({EMISSION_ON});
             s.link(EMISSION_LINK, host::Xcolor);
         },
         [](const OrvelMaterial& r) {
             // An emission link of any other shader type turns emission off and adds no texture.
             EXPECT_FALSE(r.emissiveSwitch);
             EXPECT_TRUE(r.textures.empty());
         }},
        {"metal type: images on diffuse and specular, metallic without shader",
         [](Scene& s) {
             // Type 2514, with both links holding images mixed fully and metallic set as a plain
             // value.
             s.data(TYPE, 2514);
             s.on({DIFFUSE_ON, SPECULAR_ON, METALLIC_ON});
             s.image(DIFFUSE_LINK, "bump.png");
             s.image(SPECULAR_LINK, "normal.png");
             s.set(DIFFUSE_MIX, 1.0);
             s.set(SPECULAR_MIX, 1.0);
             s.set(METALLIC, 0.7);
         },
         [](const OrvelMaterial& r) {
             EXPECT_EQ(slots(r), (std::vector<std::u16string_view>{u"Diffuse Map", u"Diffuse Map",
                                                                   u"SpecularMap"}));
             // The diffuse image keeps its own file name in the output, with no "_Mix" at a mix of
             // 1.0.
             EXPECT_EQ(r.textures[0]->outputPath, host::Filename("Oct_Diffuse Map_bump.png"));
             // The image on the specular link is also expected under the Diffuse Map slot,
             // followed by a SpecularMap entry.
             EXPECT_EQ(r.textures[1]->outputPath, host::Filename("Oct_Diffuse Map_normal.png"));
             EXPECT_FLOAT_EQ(r.metallic, 0.7f);
             EXPECT_EQ(r.specular, 1.0f);
         }},
        {"bump then normal",
         [](Scene& s) {
             diffuseOf(s, Vector(1.0));
             s.on({BUMP_ON, NORMAL_ON});
             s.image(BUMP_LINK, "bump.png");
             s.image(NORMAL_LINK, "normal.png");
         },
         [](const OrvelMaterial& r) {
             // Bump and normal images both land in "Normal Map One", bump first, with an amount of
             // 1.
             EXPECT_EQ(r.bumpAmount, 1.0f);
             ASSERT_EQ(slots(r),
                       (std::vector<std::u16string_view>{u"Normal Map One", u"Normal Map One"}));
             EXPECT_EQ(r.textures[0]->outputPath, host::Filename("Oct_Normal Map One_bump.png"));
         }},
        {"another material type: names only",
         [](Scene& s) {
             // An unknown type keeps only the names: the black diffuse is ignored and the colour
             // stays white.
             s.data(TYPE, 9999);
             s.on({DIFFUSE_ON});
             s.set(DIFFUSE, Vector(0.0));
         },
         [](const OrvelMaterial& r) {
             EXPECT_EQ(r.name, u"Oct[0000]");
             EXPECT_EQ(r.diffuseColor, u"#FFFFFF");
             EXPECT_TRUE(r.textures.empty());
         }},
    };
    // Every Octane row converts as "Oct" with the octane type and must log "octane" as its kind.
    run(rows, "Oct", host::Moctane, "octane");
}

TEST_F(RendererMaterials, WithoutAHostMaterialNothingIsConverted) {
    // A key with no host material: both adapters must refuse it.
    MaterialAssignmentKey bare;
    bare.name = "Bare";
    bare.exportName = "Bare";
    const AdapterInput input{&session_, &bare, nullptr};
    for (const auto convert : {OctaneMaterialAdapter::Convert, CoronaMaterialAdapter::Convert}) {
        OrvelMaterialV2 record;
        // The record keeps its default name when conversion fails.
        EXPECT_FALSE(convert(record, input));
        EXPECT_EQ(record.name, u"Default material");
    }
    // Each failed call still appends its kind, in call order: "octane" then "corona 8".
    EXPECT_EQ(std::get<std::vector<std::string>>(session_.statistics.at("dccmaterial_type")),
              (std::vector<std::string>{"octane", "corona 8"}));

    OrvelMaterialV2 record;
    const MaterialAssignmentKey& odd = addEntry("Odd", "Odd", host::Moctane);
    // With a host material and nothing set, Octane conversion succeeds and names the record after
    // the entry.
    EXPECT_TRUE(OctaneMaterialAdapter::Convert(record, AdapterInput{&session_, &odd, nullptr}));
    EXPECT_EQ(record.name, u"Odd");
}

namespace {

// Corona ids: the steps' switches.
constexpr Int32 DIFFUSE_STEP = 4101, EMISSION_STEP = 4105, REFRACTION_STEP = 4104,
                REFLECTION_STEP = 4103, BUMP_STEP = 4106, NORMAL_STEP = 4108, OPACITY_STEP = 4109;

}  // namespace

TEST_F(RendererMaterials, Corona) {
    // The bitmap rows read wood.png, here all white, so a baked pixel shows only the colour and
    // factors applied to it.
    picture("wood.png", {255, 255, 255});

    const std::vector<Row> rows = {
        {"diffuse colour times level",
         [](Scene& s) {
             s.on({DIFFUSE_STEP});
             s.set(4300, Vector(1.0, 0.5, 0.0));
             s.set(4302, 0.5);
         },
         [](const OrvelMaterial& r) {
             // Colour times the level: 0.5×255 = 127.5 → 0x7F, 0.25×255 = 63.75 → 0x3F, 0 → 0x00.
             EXPECT_EQ(r.diffuseColor, u"#7F3F00");
             EXPECT_TRUE(r.textures.empty());
         }},
        {"diffuse image multiplied",
         [](Scene& s) {
             s.on({DIFFUSE_STEP});
             s.set(4300, Vector(1.0, 0.5, 0.0));
             s.set(4302, 0.5);
             s.bitmap(4301);
             s.set(4304, 3);
             s.set(4303, 0.5);
         },
         [this](const OrvelMaterial& r) {
             EXPECT_EQ(r.diffuseColor, u"#7F3F00");
             ASSERT_EQ(slots(r), (std::vector<std::u16string_view>{u"Diffuse Map"}));
             EXPECT_EQ(r.textures[0]->outputPath, host::Filename("Cor_Diffuse Map_wood_Mix.png"));
             // The white picture times the colour and a quarter, rounded: 255×0.25 ≈ 64, 255×0.125
             // ≈ 32, 0.
             EXPECT_EQ(pixel("Cor_Diffuse Map_wood_Mix.png"), (Pixel{64, 32, 0}));
         }},
        {"emission at strength 0",
         [](Scene& s) {
             s.on({EMISSION_STEP});
             s.set(4701, Vector(1.0, 0.0, 0.0));
         },
         [](const OrvelMaterial& r) {
             EXPECT_EQ(r.emissiveColor, u"#FF0000");
             // A red emission colour is kept, but with strength 0 the switch stays off.
             EXPECT_FALSE(r.emissiveSwitch);
         }},
        {"emission at 0.02",
         [](Scene& s) {
             s.on({EMISSION_STEP});
             s.set(4703, 0.02);
         },
         [](const OrvelMaterial& r) {
             // The strength is scaled by 100: 0.02 becomes 2.0, and the switch turns on.
             EXPECT_FLOAT_EQ(r.emissiveStrength, 2.0f);
             EXPECT_TRUE(r.emissiveSwitch);
         }},
        {"black refraction",
         [](Scene& s) {
             s.on({REFRACTION_STEP});
             s.set(4602, 1.0);
         },
         [](const OrvelMaterial& r) {
             // A refraction level of 1 with the default black colour is expected to leave the
             // material opaque at type 1.
             EXPECT_EQ(r.opacity, 1.0f);
             EXPECT_EQ(r.materialType, 1);
         }},
        {"white refraction at level 1",
         [](Scene& s) {
             s.on({REFRACTION_STEP});
             s.set(4600, Vector(1.0));
             s.set(4602, 1.0);
             s.set(4621, 1.5);
         },
         [](const OrvelMaterial& r) {
             // A white refraction colour at level 1 gives opacity 0 and type 0, and the index 1.5
             // carries over.
             EXPECT_EQ(r.opacity, 0.0f);
             EXPECT_EQ(r.materialType, 0);
             EXPECT_FLOAT_EQ(r.ior, 1.5f);
         }},
        {"glossiness",
         [](Scene& s) {
             s.on({REFLECTION_STEP});
             s.set(4511, 0.8);
         },
         [](const OrvelMaterial& r) { EXPECT_FLOAT_EQ(r.roughness, 0.2f); }},
        {"glossiness texture inverted",
         [](Scene& s) {
             s.on({REFLECTION_STEP});
             s.set(4511, 0.8);
             s.bitmap(4512);
         },
         [](const OrvelMaterial& r) {
             // With a glossiness texture the plain 0.8 is kept as the roughness and the texture is
             // flagged inverted instead.
             EXPECT_FLOAT_EQ(r.roughness, 0.8f);
             ASSERT_EQ(slots(r), (std::vector<std::u16string_view>{u"Roughness Map"}));
             EXPECT_TRUE(r.textures[0]->isInverted);
         }},
        {"glossiness link broken",
         [](Scene& s) {
             s.on({REFLECTION_STEP});
             s.set(4511, 0.8);
             s.broken(4512);
         },
         [](const OrvelMaterial& r) {
             // A broken link counts as no texture, so the 1 − 0.8 rule applies again.
             EXPECT_FLOAT_EQ(r.roughness, 0.2f);
             EXPECT_TRUE(r.textures.empty());
         }},
        {"specular level times mean colour",
         [](Scene& s) {
             s.on({REFLECTION_STEP});
             s.set(4502, 0.5);
             s.set(4500, Vector(0.2, 0.4, 0.6));
         },
         [](const OrvelMaterial& r) {
             // Level times the mean colour: 0.5 × (0.2+0.4+0.6)/3 = 0.5 × 0.4 = 0.2.
             EXPECT_FLOAT_EQ(r.specular, 0.2f);
             EXPECT_TRUE(r.textures.empty());
         }},
        {"specular image",
         [](Scene& s) {
             s.on({REFLECTION_STEP});
             s.bitmap(4501);
         },
         [](const OrvelMaterial& r) {
             EXPECT_EQ(slots(r), (std::vector<std::u16string_view>{u"SpecularMap"}));
         }},
        {"bump then a normal map's image",
         [](Scene& s) {
             s.on({BUMP_STEP, NORMAL_STEP});
             s.bitmap(4802);
             // The bitmap hangs on the normal-map shader's image link, not on the material.
             s.bitmap(11321, s.link(4851, host::standin::FixtureShaderType));
             s.set(4850, 0.7);
         },
         [](const OrvelMaterial& r) {
             EXPECT_FLOAT_EQ(r.bumpAmount, 0.7f);
             EXPECT_EQ(slots(r),
                       (std::vector<std::u16string_view>{u"Normal Map One", u"Normal Map One"}));
         }},
        {"bump, and a normal map whose image link is broken",
         [](Scene& s) {
             s.on({BUMP_STEP, NORMAL_STEP});
             s.bitmap(4802);
             s.broken(11321, s.link(4851, host::standin::FixtureShaderType));
             s.set(4850, 0.7);
         },
         [](const OrvelMaterial& r) {
             // With the normal image link broken, only the bump is kept, and its amount is
             // expected at 0.1, not the 0.7 set.
             EXPECT_FLOAT_EQ(r.bumpAmount, 0.1f);
             EXPECT_EQ(slots(r), (std::vector<std::u16string_view>{u"Normal Map One"}));
         }},
        {"normal shader without image link stands for itself",
         [](Scene& s) {
             s.on({NORMAL_STEP});
             // A shader with no image link becomes the normal texture itself, keeping the 0.7
             // amount.
             s.link(4851, host::Xcolor)->SetParameter(host::COLORSHADER_COLOR, Vector(0.5));
             s.set(4850, 0.7);
         },
         [](const OrvelMaterial& r) {
             EXPECT_FLOAT_EQ(r.bumpAmount, 0.7f);
             EXPECT_EQ(slots(r), (std::vector<std::u16string_view>{u"Normal Map One"}));
         }},
        {"opacity image",
         [](Scene& s) {
             s.on({OPACITY_STEP});
             s.bitmap(4751);
         },
         [](const OrvelMaterial& r) {
             // An opacity image gives type 6; the next row's broken link gives type 0 and no
             // texture.
             EXPECT_EQ(r.materialType, 6);
             EXPECT_EQ(slots(r), (std::vector<std::u16string_view>{u"OpacityMap"}));
         }},
        {"opacity link broken",
         [](Scene& s) {
             s.on({OPACITY_STEP});
             s.broken(4751);
         },
         [](const OrvelMaterial& r) {
             EXPECT_EQ(r.materialType, 0);
             EXPECT_TRUE(r.textures.empty());
         }},
        {"the later Corona material",
         [](Scene& s) {
             s.on({DIFFUSE_STEP});
             s.set(4300, Vector(1.0, 0.5, 0.0));
             s.set(4302, 0.5);
         },
         [](const OrvelMaterial& r) { EXPECT_EQ(r.diffuseColor, u"#7F3F00"); }, host::Mcorona2},
    };
    // Every Corona row converts as "Cor" with the Corona type, except the last, which uses
    // Mcorona2, and each must log "corona 8".
    run(rows, "Cor", host::Mcorona, "corona 8");
}
