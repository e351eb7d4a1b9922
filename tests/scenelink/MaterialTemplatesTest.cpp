// The mode-1 session's materials without a server: the numbering of material names, first-
// generation documents turned into templates and parameters, the default material and the cache
// meshes that carry material ids.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "FacadeGuard.h"
#include "ms/Mesh.h"
#include "orvel/testing/LogCapture.h"
#include "scenelink/OrvelSceneLink.h"

namespace {

using orvel::connector::OrvelSceneLink;

// A parameter as the test spells it: the value as floats (one per component), an int or a text.
struct Param {
    std::string name;
    // An ms::Variant type code. expectParams compares only the member that matches it.
    std::int32_t type;
    std::vector<float> floats;
    std::int32_t integer = 0;
    std::string text;
};

using Params = std::vector<Param>;

Param F(std::string name, float value) {
    return {std::move(name), ms::Variant::Float, {value}, 0, {}};
}
Param C(std::string name, float r, float g, float b) {
    return {std::move(name), ms::Variant::Float4, {r, g, b, 0}, 0, {}};
}
Param I(std::string name, std::int32_t value) {
    return {std::move(name), ms::Variant::Int, {}, value, {}};
}
Param T(std::string name, std::string value) {
    return {std::move(name), ms::Variant::String, {}, 0, std::move(value)};
}

// Builds text for failure messages. Floats are shown per 4-byte chunk, and an int only when its
// data is exactly 4 bytes. Everything else is shown as raw text.
std::string describe(const ms::Variant& v) {
    std::string out = v.name;
    out += " type ";
    out += std::to_string(v.type);
    out += ':';
    if (v.type == ms::Variant::Float || v.type == ms::Variant::Float4) {
        for (std::size_t i = 0; i < v.data.size() / 4; ++i) {
            float f;
            std::memcpy(&f, v.data.data() + 4 * i, 4);
            out += ' ';
            out += std::to_string(f);
        }
    } else if (v.type == ms::Variant::Int && v.data.size() == 4) {
        std::int32_t n;
        std::memcpy(&n, v.data.data(), 4);
        out += ' ';
        out += std::to_string(n);
    } else {
        out += " \"";
        out.append(v.data.data(), v.data.size());
        out += '"';
    }
    return out;
}

// Floats within 1e-5 (colour channels are n / 255), everything else byte for byte; texts carry
// their terminating zero.
void expectParams(const ms::Material& material, const std::vector<Param>& expected) {
    std::vector<std::string> got;
    for (const auto& p : material.params)
        got.push_back(describe(p));
    // When the count differs, the parameters actually found are printed.
    ASSERT_EQ(material.params.size(), expected.size()) << ::testing::PrintToString(got);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ms::Variant& v = material.params[i];
        const Param& e = expected[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(v.name, e.name);
        ASSERT_EQ(v.type, e.type) << describe(v);
        if (e.type == ms::Variant::String) {
            // Text data includes its terminating zero, so the expected text gets '\0' appended.
            EXPECT_EQ(std::string(v.data.data(), v.data.size()), e.text + '\0');
        } else if (e.type == ms::Variant::Int) {
            ASSERT_EQ(v.data.size(), 4u);
            std::int32_t n;
            std::memcpy(&n, v.data.data(), 4);
            EXPECT_EQ(n, e.integer);
        } else {
            ASSERT_EQ(v.data.size(), 4 * e.floats.size()) << describe(v);
            for (std::size_t k = 0; k < e.floats.size(); ++k) {
                float f;
                std::memcpy(&f, v.data.data() + 4 * k, 4);
                EXPECT_NEAR(f, e.floats[k], 1e-5) << describe(v);
            }
        }
    }
}

// dynamic_pointer_cast gives null when the record's asset is not an ms::Material.
std::shared_ptr<ms::Material> materialOf(OrvelSceneLink& session, std::int32_t id) {
    return std::dynamic_pointer_cast<ms::Material>(session.assetManager().getRecord(id).asset);
}

// The first entity with the path, cast to a mesh. Null when no path matches or the entity is not a
// mesh.
std::shared_ptr<ms::Mesh> entityAt(OrvelSceneLink& session, const std::string& path) {
    for (const auto& entity : session.entityManager().getAllEntities()) {
        if (entity->path == path)
            return std::dynamic_pointer_cast<ms::Mesh>(entity);
    }
    return nullptr;
}

std::vector<std::string> entityPaths(OrvelSceneLink& session) {
    std::vector<std::string> paths;
    for (const auto& entity : session.entityManager().getAllEntities())
        paths.push_back(entity->path);
    return paths;
}

// Runs the session's material operation under the facade's guard, as setMaterialXml does.
void setMaterialXml(OrvelSceneLink& session, const std::u16string& xml) {
    // FailingDocumentsRegisterNothing expects each failure thrown inside to show up in the log as
    // "setMaterialXml failed: " followed by the message. On the conversion route the first
    // argument is not used.
    orvel::connector::guarded("setMaterialXml", [&] { session.addMaterial(u"unused", xml); });
}

// The session registers "No Material" when it is built. Later names are numbered from 1 in order
// of first request, and a repeated name keeps its id. materialName gives an empty string for an id
// never given out or a negative one.
TEST(SceneLinkMaterialIds, NumberedInOrderOfFirstRequestFromTheDefault) {
    OrvelSceneLink session;
    EXPECT_EQ(session.materialId(u"No Material"), 0) << "the default material took 0";
    EXPECT_EQ(session.materialName(0), u"No Material");
    EXPECT_EQ(session.materialId(u"Wood"), 1);
    EXPECT_EQ(session.materialId(u"No Material"), 0);
    EXPECT_EQ(session.materialId(u"Glass"), 2);
    EXPECT_EQ(session.materialId(u"Wood"), 1);
    EXPECT_EQ(session.materialName(2), u"Glass");
    EXPECT_EQ(session.materialName(3), u"") << "never given out";
    EXPECT_EQ(session.materialName(-1), u"");
}

// Keyed as the native session keys materials: the faces of "Mat/Blue" and its registry material
// "Mat@Blue" name one asset, and faces without a material name the default one.
TEST(SceneLinkMaterialIds, KeyedLikeTheRegistry) {
    OrvelSceneLink session;
    // '/' and '@' give the same key, and the stored name is the '@' spelling. An empty name maps
    // to the default's 0.
    EXPECT_EQ(session.materialId(u"Mat/Blue"), 1);
    EXPECT_EQ(session.materialId(u"Mat@Blue"), 1);
    EXPECT_EQ(session.materialName(1), u"Mat@Blue");
    EXPECT_EQ(session.materialId(u""), 0);
}

TEST(SceneLinkMaterialIds, ManyThreadsGetDenseConsistentIds) {
    OrvelSceneLink session;
    constexpr int Names = 64;
    constexpr int Threads = 8;
    std::vector<std::u16string> names;
    for (int i = 0; i < Names; ++i) {
        // The letter comes from i % 26 and the digit from i / 26, so the names run Ma0, Mb0 … Mz0,
        // Ma1 … and end at Ml2: 64 distinct names.
        std::u16string name = u"M";
        name += static_cast<char16_t>(u'a' + i % 26);
        name += static_cast<char16_t>(u'0' + i / 26);
        names.push_back(std::move(name));
    }
    std::vector<std::map<std::u16string, int>> seen(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            // Every thread asks every name twice, starting at another place.
            for (int round = 0; round < 2; ++round) {
                for (int k = 0; k < Names; ++k) {
                    // Thread t starts at name 7t mod 64, so the threads request new names in
                    // different orders and race to number them.
                    const auto& name = names[static_cast<std::size_t>((k + t * 7) % Names)];
                    const int id = session.materialId(name);
                    auto [it, first] = seen[static_cast<std::size_t>(t)].emplace(name, id);
                    // -100 is never a real id, so a name whose id changed between the two rounds
                    // fails the comparison after the join.
                    if (!first && it->second != id)
                        it->second = -100;  // changed between two asks
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    // For each name, every thread must have seen the same id, and that id must map back to the
    // name. The 64 ids, sorted, must be exactly 1 to 64, with no gap and no duplicate.
    std::vector<int> ids;
    for (const auto& name : names) {
        const int id = seen[0].at(name);
        for (int t = 1; t < Threads; ++t)
            EXPECT_EQ(seen[static_cast<std::size_t>(t)].at(name), id);
        EXPECT_EQ(session.materialName(id), name);
        ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    for (int i = 0; i < Names; ++i)
        EXPECT_EQ(ids[static_cast<std::size_t>(i)], i + 1) << "dense after the default's 0";
}

// The default material has a white diffuse colour, the custom template and its own name as key,
// and is the one dirty asset because it is new. Its cache mesh is a single triangle with material
// id 0 and no normals or UVs.
TEST(SceneLinkMaterials, DefaultMaterialAndItsCacheMesh) {
    OrvelSceneLink session;
    const auto material = materialOf(session, 0);
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->name, "No Material");
    expectParams(*material, {C("diffuse_color", 1, 1, 1), T("type", "template_custom"),
                             T("KeyForFurniture", "No Material")});
    EXPECT_EQ(session.assetManager().getDirtyAssets().size(), 1u) << "new, so it goes out";

    const auto mesh = entityAt(session, "/No Material_mtlCache");
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->points.size(), 3u);
    EXPECT_EQ(mesh->points[0], (mu::float3{0, 0, 0}));
    EXPECT_EQ(mesh->points[1], (mu::float3{0, 1, 0}));
    EXPECT_EQ(mesh->points[2], (mu::float3{1, 0, 0}));
    ASSERT_EQ(mesh->indices.size(), 3u);
    EXPECT_EQ(mesh->indices[0], 0);
    EXPECT_EQ(mesh->indices[1], 1);
    EXPECT_EQ(mesh->indices[2], 2);
    ASSERT_EQ(mesh->counts.size(), 1u);
    EXPECT_EQ(mesh->counts[0], 3);
    ASSERT_EQ(mesh->material_ids.size(), 1u);
    EXPECT_EQ(mesh->material_ids[0], 0);
    EXPECT_TRUE(mesh->normals.empty());
    EXPECT_TRUE(mesh->m_uv[0].empty());
    // -8 is ~7: every bit set except bits 0, 1 and 2.
    EXPECT_EQ(mesh->objectFlags, -8) << "bits 0 to 2 cleared";
    EXPECT_EQ(entityPaths(session), std::vector<std::string>{"/No Material_mtlCache"});
}

TEST(SceneLinkMaterials, CacheMeshCarriesTheMaterialId) {
    OrvelSceneLink session;
    // The cache mesh is named "/<name>_mtlCache" and carries the given id, 5.
    session.addMaterialCacheMesh(5, "Oak");
    const auto mesh = entityAt(session, "/Oak_mtlCache");
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->material_ids.size(), 1u);
    EXPECT_EQ(mesh->material_ids[0], 5);
    EXPECT_EQ(mesh->objectFlags, -8);
}

// One texture holding every child. In textureParams, Width 2 and Height 4 come out as uv stretches
// 1/2 = 0.5 and 1/4 = 0.25. The offsets and rotation pass through, and true becomes 1.
std::u16string texture(const std::u16string& tag) {
    return u"<" + tag +
           u"><Filepath>C:/maps/t.png</Filepath><IsInverted>true</IsInverted>"
           u"<UseExplicitTransformation>false</UseExplicitTransformation><Width>2</Width>"
           u"<Height>4</Height><U_Offset>0.25</U_Offset><V_Offset>-0.5</V_Offset>"
           u"<Rotation>90</Rotation></" +
           tag + u">";
}

std::vector<Param> textureParams(const std::string& slot) {
    return {T(slot + "_map", "C:/maps/t.png"),
            I(slot + "_invert", 1),
            I(slot + "_uv_on", 0),
            F(slot + "_uv_stretch_x", 0.5f),
            F(slot + "_uv_stretch_y", 0.25f),
            F(slot + "_uv_offset_x", 0.25f),
            F(slot + "_uv_offset_y", -0.5f),
            F(slot + "_uv_rotate_angle", 90)};
}

std::vector<Param> operator+(std::vector<Param> a, const std::vector<Param>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What every converted document ends with: the diffuse colour, the transparency, the template
// and the key, for the material "M".
std::vector<Param> closing(mu::float3 diffuse, float transparency, std::string templateName) {
    return {C("diffuse_color", diffuse.x, diffuse.y, diffuse.z),
            F("transparency_value", transparency), T("type", std::move(templateName)),
            T("KeyForFurniture", "M")};
}

const mu::float3 White{1, 1, 1};

struct TemplateCase {
    const char* what;
    std::u16string xml;
    std::vector<Param> params;
};

// Each document converted alone in a new session: the material it registers under its name,
// with its parameters in order.
TEST(SceneLinkMaterials, DocumentsBecomeTemplatesAndParameters) {
    // half is 128/255, the value of a 0x80 channel. In the emission case, strength 5000 comes out
    // as 0.5 with emissive_on 1, and the emissive colour replaces the missing tint as the diffuse
    // colour. A diffuse texture with a file shows white under a white tint even at brightness 2. A
    // texture without a file keeps the diffuse colour times its brightness, 1 × 0.5 = 0.5.
    constexpr float half = 128.0f / 255.0f;
    // Opacity 0.5 gives transparency 0.5 and the transparent template, while 0.9995 gives 0.0005
    // and stays custom. A mask puts transparency_map first and turns an opaque material into
    // custom_alpha. Roughness 1.7, metallic -2, refraction 5 and bump -20 come out as 1, 0, 3 and
    // -1. Width and height become stretches of 1 / value: inside Opacity, 2 and 8 give the diffuse
    // 0.5 and 0.125, and at top level 4 and 0.5 give the global 0.25 and 2. A grey tint at
    // brightness 0.5 gives half / 2.
    const std::vector<TemplateCase> cases = {
        {"a name and a diffuse colour",
         u"<Material><Name>M</Name><DiffuseColor>#FF8000</DiffuseColor></Material>",
         closing({1, half, 0}, 0, "template_custom")},
        {"no diffuse colour: white", u"<Material><Name>M</Name></Material>",
         closing(White, 0, "template_custom")},
        {"half opaque", u"<Material><Name>M</Name><Opacity>0.5</Opacity></Material>",
         closing(White, 0.5f, "template_transparent")},
        {"opacity within 0.001 of 1 is opaque",
         u"<Material><Name>M</Name><Opacity>0.9995</Opacity></Material>",
         closing(White, 0.0005f, "template_custom")},
        {"opaque with a mask",
         u"<Material><Name>M</Name><Opacity>1</Opacity>"
         u"<MaskTexture><Filepath>mask.png</Filepath></MaskTexture></Material>",
         Params{T("transparency_map", "mask.png")} + closing(White, 0, "template_custom_alpha")},
        {"half opaque with a mask: the mask wins the opacity",
         u"<Material><Name>M</Name><Opacity>0.5</Opacity>"
         u"<MaskTexture><Filepath>mask.png</Filepath></MaskTexture></Material>",
         Params{T("transparency_map", "mask.png")} + closing(White, 0, "template_transparent")},
        {"values clamped",
         u"<Material><Name>M</Name><Roughness>1.7</Roughness><Metallic>-2</Metallic>"
         u"<Specular>0.3</Specular><IndexOfRefraction>5</IndexOfRefraction>"
         u"<BumpAmount>-20</BumpAmount></Material>",
         Params{F("roughness_value", 1), F("metallic_value", 0), F("specular_value", 0.3f),
                F("refraction", 3), F("normal_value", -1)} +
             closing(White, 0, "template_custom")},
        {"no emission",
         u"<Material><Name>M</Name><EmissiveStrength>0</EmissiveStrength></Material>",
         Params{F("emissive_strength", 0), I("emissive_on", 0)} +
             closing(White, 0, "template_custom")},
        {"emission, stretches and the emissive colour as tint",
         u"<Material><Name>M</Name><EmissiveStrength>5000</EmissiveStrength>"
         u"<Opacity>1<TextureWidth>2</TextureWidth><TextureHeight>8</TextureHeight></Opacity>"
         u"<EmissiveColor>#00FF00</EmissiveColor><TextureWidth>4</TextureWidth>"
         u"<TextureHeight>0.5</TextureHeight>"
         u"<DiffuseTexture><Filepath>d.png</Filepath></DiffuseTexture></Material>",
         Params{F("diffuse_uv_stretch_x", 0.5f), F("diffuse_uv_stretch_y", 0.125f),
                C("emissive_color", 0, 1, 0), F("emissive_strength", 0.5f), I("emissive_on", 1),
                F("global_uv_stretch_x", 0.25f), F("global_uv_stretch_y", 2),
                T("diffuse_map", "d.png")} +
             closing({0, 1, 0}, 0, "template_custom")},
        {"a diffuse texture, bright, under a white tint",
         u"<Material><Name>M</Name><DiffuseColor>#102030</DiffuseColor>"
         u"<TintColor>#FFFFFF</TintColor>"
         u"<DiffuseTexture><Filepath>d.png</Filepath><Brightness>2</Brightness></DiffuseTexture>"
         u"</Material>",
         Params{T("diffuse_map", "d.png")} + closing(White, 0, "template_custom")},
        {"a diffuse texture, dimmed, under a grey tint",
         u"<Material><Name>M</Name><TintColor>#808080</TintColor>"
         u"<DiffuseTexture><Filepath>d.png</Filepath><Brightness>0.5</Brightness>"
         u"</DiffuseTexture></Material>",
         Params{T("diffuse_map", "d.png")} +
             closing({half / 2, half / 2, half / 2}, 0, "template_custom")},
        {"a texture without a file keeps the diffuse colour",
         u"<Material><Name>M</Name><DiffuseColor>#FF0000</DiffuseColor>"
         u"<TintColor>#0000FF</TintColor>"
         u"<DiffuseTexture><Brightness>0.5</Brightness></DiffuseTexture></Material>",
         closing({0.5f, 0, 0}, 0, "template_custom")},
        {"no tint and no emissive colour: the texture is shown white",
         u"<Material><Name>M</Name><DiffuseColor>#FF0000</DiffuseColor>"
         u"<DiffuseTexture><Filepath>d.png</Filepath></DiffuseTexture></Material>",
         Params{T("diffuse_map", "d.png")} + closing(White, 0, "template_custom")},
        {"inverted with the text true, with no text, and not with false",
         u"<Material><Name>M</Name>"
         u"<BumpTexture><IsInverted>true</IsInverted></BumpTexture>"
         u"<RoughnessTexture><IsInverted/></RoughnessTexture>"
         u"<SpecularTexture><IsInverted>false</IsInverted></SpecularTexture></Material>",
         Params{I("normal_invert", 1), I("roughness_invert", 1), I("specular_invert", 0)} +
             closing(White, 0, "template_custom")},
        {"all five texture slots with every child",
         u"<Material><Name>M</Name><TintColor>#FFFFFF</TintColor>" + texture(u"SpecularTexture") +
             texture(u"MaskTexture") + texture(u"RoughnessTexture") + texture(u"BumpTexture") +
             texture(u"DiffuseTexture") + u"</Material>",
         textureParams("diffuse") + textureParams("transparency") + textureParams("normal") +
             textureParams("roughness") + textureParams("specular") +
             closing(White, 0, "template_custom_alpha")},
        {"numbers as stof reads them: blanks before, characters after",
         u"<Material><Name>M</Name><Roughness>  0.25mm</Roughness>"
         u"<Metallic>\t+1e-1</Metallic></Material>",
         Params{F("roughness_value", 0.25f), F("metallic_value", 0.1f)} +
             closing(White, 0, "template_custom")},
        {"leading blanks and the byte-order mark as three units",
         u" \r\n\t\u00EF\u00BB\u00BF<Material><Name>M</Name></Material>",
         closing(White, 0, "template_custom")},
        {"a declaration and a comment before the element",
         u"<?xml version=\"1.0\"?><!-- legacy --><Material><Name>M</Name></Material>",
         closing(White, 0, "template_custom")},
    };
    // Each case has its own session and log capture, so "M" takes id 1 after the default's 0 and
    // two dirty assets are expected. Any logged line fails the case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        orvel::testing::LogCapture log;
        OrvelSceneLink session;
        // The material is named from the document's Name element, not from this first argument.
        // Leading blanks, the three byte-order-mark units, a declaration, a comment and trailing
        // characters after a number are all passed over.
        session.addMaterial(u"unused", c.xml);
        const std::int32_t id = session.materialId(u"M");
        EXPECT_EQ(id, 1);
        const auto material = materialOf(session, id);
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(material->name, "M");
        EXPECT_EQ(material->id, id);
        expectParams(*material, c.params);
        EXPECT_EQ(session.assetManager().getDirtyAssets().size(), 2u) << "with the default";
        const auto cache = entityAt(session, "/M_mtlCache");
        ASSERT_NE(cache, nullptr);
        EXPECT_EQ(cache->material_ids[0], id);
        EXPECT_TRUE(log.lines().empty()) << log.lines().front();
    }
}

// The name comes from the document, numbered under its registry key; a document that comes
// again replaces the material of that id.
TEST(SceneLinkMaterials, DocumentNameIsNumberedLikeItsRegistryKey) {
    OrvelSceneLink session;
    // The registry key gets its id before any document arrives. The document named "Metal/Steel"
    // then lands on that id while keeping its own spelling as the material name.
    const std::int32_t registryId = session.materialId(u"Metal@Steel");
    session.addMaterial(u"ignored",
                        u"<Material><Name>Metal/Steel</Name><Opacity>0.5</Opacity></Material>");
    const auto first = materialOf(session, registryId);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name, "Metal/Steel");
    // A second document builds a new material object that replaces the first under the same id.
    // The first, still held here, keeps its transparent template.
    session.addMaterial(u"ignored", u"<Material><Name>Metal/Steel</Name></Material>");
    const auto second = materialOf(session, registryId);
    ASSERT_NE(second, first);
    const auto typeOf = [](const ms::Material& m) {
        const ms::Variant* type = m.findParam("type");
        // Text data ends in a zero, so building the string from data() stops there.
        return type != nullptr ? std::string(type->data.data()) : std::string();
    };
    EXPECT_EQ(typeOf(*first), "template_transparent");
    EXPECT_EQ(typeOf(*second), "template_custom");
    EXPECT_EQ(session.materialName(registryId), u"Metal@Steel");
}

// Each failure reaches the facade's log; no material and no cache mesh is registered.
TEST(SceneLinkMaterials, FailingDocumentsRegisterNothing) {
    // The cases are blank input (including the three byte-order-mark units), text that does not
    // parse, no element, numbers that stof rejects or that a float cannot hold (1e99, 1e-60), and
    // colours that are missing or are not '#' followed by six digits. Only the start of the first
    // logged line is compared.
    const struct {
        std::u16string xml;
        std::string logged;
    } cases[] = {
        {u"", "setMaterialXml failed: material document is empty"},
        {u" \n\u00EF\u00BB\u00BF", "setMaterialXml failed: material document is empty"},
        {u"<Material><Name>X</Name>", "setMaterialXml failed: material document does not parse"},
        {u"<!-- nothing -->", "setMaterialXml failed: material document has no element"},
        {u"<Material><Name>X</Name><Opacity>abc</Opacity></Material>",
         "setMaterialXml failed: invalid stof argument"},
        {u"<Material><Name>X</Name><Opacity/></Material>",
         "setMaterialXml failed: invalid stof argument"},
        {u"<Material><Name>X</Name><Roughness>1e99</Roughness></Material>",
         "setMaterialXml failed: stof argument out of range"},
        {u"<Material><Name>X</Name><DiffuseTexture><Width>1e-60</Width></DiffuseTexture>"
         u"</Material>",
         "setMaterialXml failed: stof argument out of range"},
        {u"<Material><Name>X</Name><DiffuseColor>#FF800</DiffuseColor></Material>",
         "setMaterialXml failed: strnlen_s(str, 16) != 7"},
        {u"<Material><Name>X</Name><TintColor>FF8000</TintColor></Material>",
         "setMaterialXml failed: str[0] != '#'"},
        {u"<Material><Name>X</Name><EmissiveColor/></Material>",
         "setMaterialXml failed: str == nullptr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        orvel::testing::LogCapture log;
        OrvelSceneLink session;
        setMaterialXml(session, c.xml);
        const auto lines = log.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front().substr(0, c.logged.size()), c.logged) << lines.front();
        // Only the default material is dirty and only its cache mesh exists, so the failed
        // document left nothing registered.
        const auto dirty = session.assetManager().getDirtyAssets();
        ASSERT_EQ(dirty.size(), 1u);
        EXPECT_EQ(dirty[0]->name, "No Material");
        EXPECT_EQ(entityPaths(session), std::vector<std::string>{"/No Material_mtlCache"});
    }
}

// A Name that reads as empty is no name, as when the element is missing: the document keeps id
// -1 and is not numbered under the unnamed material's key, so the default material keeps id 0,
// its place and its look.
TEST(SceneLinkMaterials, EmptyNameIsNoName) {
    const struct {
        const char* what;
        std::u16string name;
    } cases[] = {
        {"no Name", u""},
        {"an empty element", u"<Name/>"},
        {"an element without text", u"<Name></Name>"},
        {"a character reference that reads as empty", u"<Name>&#0;</Name>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        orvel::testing::LogCapture log;
        OrvelSceneLink session;
        session.addMaterial(
            u"unused", u"<Material>" + c.name + u"<DiffuseColor>#FF0000</DiffuseColor></Material>");
        EXPECT_TRUE(log.lines().empty()) << log.lines().front();

        // Whatever form the empty name takes, the document does not overwrite the default under id
        // 0.
        const auto fallback = materialOf(session, 0);
        ASSERT_NE(fallback, nullptr);
        EXPECT_EQ(fallback->name, "No Material");
        expectParams(*fallback, {C("diffuse_color", 1, 1, 1), T("type", "template_custom"),
                                 T("KeyForFurniture", "No Material")});
        const auto defaultCache = entityAt(session, "/No Material_mtlCache");
        ASSERT_NE(defaultCache, nullptr);
        EXPECT_EQ(defaultCache->material_ids[0], 0);

        // The unnamed document is still stored, under id -1, with its red diffuse colour and an
        // empty key.
        const auto document = materialOf(session, -1);
        ASSERT_NE(document, nullptr);
        EXPECT_EQ(document->name, "");
        expectParams(*document, {C("diffuse_color", 1, 0, 0), F("transparency_value", 0),
                                 T("type", "template_custom"), T("KeyForFurniture", "")});
        EXPECT_EQ(session.materialName(1), u"") << "no id was given out";
    }
}

// The route that nothing in the system switches on: the document waits in the registry under
// its key, as in the native session, and nothing is converted.
TEST(SceneLinkMaterials, RegistryRouteKeepsTheDocument) {
    OrvelSceneLink session;
    // On the registry route, addMaterial uses its first argument as the key, in its '@' form, and
    // stores the document text. A second document under the same key does not replace the first.
    // No material asset or cache mesh is made beyond the default's.
    session.setUsesSceneRegistry(true);
    const std::u16string xml = u"<Material><Name>Metal/Steel</Name></Material>";
    session.addMaterial(u"Metal/Steel", xml);
    session.addMaterial(u"Metal/Steel", u"<Material><Name>Other</Name></Material>");
    const auto* record = session.registry().getMaterial(u"Metal@Steel");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->xml(), xml) << "the first document stays";
    EXPECT_EQ(session.registry().materials().size(), 1u);
    EXPECT_EQ(session.assetManager().getDirtyAssets().size(), 1u);
    EXPECT_EQ(entityPaths(session), std::vector<std::string>{"/No Material_mtlCache"});
}

TEST(SceneLinkEntities, CountedOnTopOfTheCounters) {
    OrvelSceneLink session;
    auto lamp = ms::Transform::create();
    lamp->path = "/lamp";
    session.entityManager().add(lamp);
    session.addMaterialCacheMesh(1, "Oak");
    int nonGeometry = 5;
    int geometry = 5;
    // countEntities adds to the counts passed in. The lamp transform counts as non-geometry (5 +
    // 1), and the default and Oak cache meshes count as geometry (5 + 2).
    session.countEntities(nonGeometry, geometry);
    EXPECT_EQ(nonGeometry, 6);
    EXPECT_EQ(geometry, 7) << "two cache meshes";
}

}  // namespace
