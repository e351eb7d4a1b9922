// The mode-1 session's materials: first-generation documents turned into a renderer template and
// its parameters, the default material and the cache mesh that carries each material's id.
#include "scenelink/MaterialTemplates.h"

#include <locale.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

#include "files/FileUtils.h"
#include "material/MaterialLibrary.h"
#include "material/OrvelColor.h"
#include "ms/Mesh.h"
#include "scenelink/MaterialParams.h"
#include "scenelink/OrvelSceneLink.h"

namespace orvel::connector {
namespace {

// Indices into MaterialTemplateNames.
constexpr std::size_t CustomTemplate = 0;
// Index 1 is picked for a non-opaque Opacity; index 6 is picked only for a mask texture with a
// file on an opaque material.
constexpr std::size_t TransparentTemplate = 1;
constexpr std::size_t CustomAlphaTemplate = 6;

// An opacity this close to 1 counts as opaque.
constexpr float OpaqueTolerance = 0.001f;

// Clears the bits 0 to 2 of a mesh's object flags: the cache mesh is never shown.
constexpr std::int32_t HiddenObjectMask = ~0x7;

enum class TextureValue {
    Text,        // the text as it stands
    Flag,        // 0 for exactly "false", else 1
    Reciprocal,  // 1 / number
    Number,
};

struct TextureParam {
    const char* child;
    const char* suffix;
    TextureValue value;
};

// Walked in this order by applyTextureParams; the parameter name is the slot followed by the
// suffix, so slot "diffuse" with Filepath gives "diffuse_map".
constexpr TextureParam TextureParams[] = {
    {"Filepath", "_map", TextureValue::Text},
    {"IsInverted", "_invert", TextureValue::Flag},
    {"UseExplicitTransformation", "_uv_on", TextureValue::Flag},
    {"Width", "_uv_stretch_x", TextureValue::Reciprocal},
    {"Height", "_uv_stretch_y", TextureValue::Reciprocal},
    {"U_Offset", "_uv_offset_x", TextureValue::Number},
    {"V_Offset", "_uv_offset_y", TextureValue::Number},
    {"Rotation", "_uv_rotate_angle", TextureValue::Number},
};

locale_t cLocale() {
    // Made once, on the first call; if newlocale fails the static stays null and every call
    // throws.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    if (locale == locale_t{})
        throw std::runtime_error("the \"C\" locale is not available");
    return locale;
}

bool isBlank(char16_t unit) {
    return unit == u' ' || unit == u'\t' || unit == u'\n' || unit == u'\r' || unit == u'\v' ||
           unit == u'\f';
}

// What is left once leading blanks and the byte-order mark written as three units are gone.
std::u16string_view documentText(std::u16string_view xml) {
    while (!xml.empty() && isBlank(xml.front()))
        xml.remove_prefix(1);
    // The UTF-8 mark's three bytes, each widened to one UTF-16 unit; only one mark is removed, and
    // blanks after it stay.
    constexpr std::u16string_view Utf8Mark = u"\u00EF\u00BB\u00BF";
    if (xml.starts_with(Utf8Mark))
        xml.remove_prefix(Utf8Mark.size());
    return xml;
}

// An element without text gives readNumber a null pointer, which throws std::invalid_argument.
float number(const tinyxml2::XMLElement& element) {
    return readNumber(element.GetText());
}

mu::float3 colour(const tinyxml2::XMLElement& element) {
    // Only r, g and b of the parsed colour are kept; the colour parser's errors pass through to
    // the caller.
    const OrvelColor parsed(element.GetText());
    return {parsed.r, parsed.g, parsed.b};
}

std::string textOf(const tinyxml2::XMLElement& element) {
    const char* text = element.GetText();
    return text != nullptr ? std::string(text) : std::string();
}

// A NaN fails both comparisons and comes back unchanged.
float clamped(float value, float lo, float hi) {
    if (value < lo)
        return lo;
    return value > hi ? hi : value;
}

bool opaque(float opacity) {
    return std::fabs(opacity - 1.0f) < OpaqueTolerance;
}

}  // namespace

const tinyxml2::XMLElement* findChildElement(const tinyxml2::XMLElement& element,
                                             const char* name) {
    return element.FirstChildElement(name);
}

float readNumber(const char* text) {
    if (text == nullptr)
        throw std::invalid_argument("invalid stof argument");
    // errno is zeroed so that only this call's ERANGE counts, and restored so that the caller sees
    // it as before.
    const int savedErrno = errno;
    errno = 0;
    char* end = nullptr;
    // Parsing in the "C" locale keeps '.' as the decimal point: "1,5" reads 1 with the rest
    // ignored, whatever the process's locale.
    const float value = strtof_l(text, &end, cLocale());
    const bool outOfRange = errno == ERANGE;
    errno = savedErrno;
    // end left at text means no digits were taken, so "abc" throws; "1e50" parses but sets ERANGE
    // and throws out_of_range below.
    if (end == text)
        throw std::invalid_argument("invalid stof argument");
    if (outOfRange)
        throw std::out_of_range("stof argument out of range");
    return value;
}

void applyTextureParams(const tinyxml2::XMLElement& texture, ms::Material& material,
                        std::string_view slot) {
    for (const TextureParam& param : TextureParams) {
        const tinyxml2::XMLElement* child = findChildElement(texture, param.child);
        if (child == nullptr)
            continue;
        const std::string name = std::string(slot) + param.suffix;
        switch (param.value) {
            case TextureValue::Text:
                setTextParam(material, name, textOf(*child));
                break;
            case TextureValue::Flag:
                // Only exactly "false" gives 0: "False", "0" and an empty text all give 1.
                setIntParam(material, name, textOf(*child) == "false" ? 0 : 1);
                break;
            case TextureValue::Reciprocal:
                // A Width of 4 gives a stretch of 0.25.
                setFloatParam(material, name, 1.0f / number(*child));
                break;
            case TextureValue::Number:
                setFloatParam(material, name, number(*child));
                break;
        }
    }
}

void OrvelSceneLink::addMaterial(const std::u16string& name, const std::u16string& xml) {
    if (usesSceneRegistry()) {
        OrvelSync::addMaterial(name, xml);
        return;
    }
    // Text that is only blanks, or only blanks and the mark, is empty here and is refused before
    // parsing.
    const std::u16string_view text = documentText(xml);
    if (text.empty())
        throw std::runtime_error("material document is empty");
    const std::string utf8 = wideToUtf8(text);
    tinyxml2::XMLDocument document;
    if (document.Parse(utf8.data(), utf8.size()) != tinyxml2::XML_SUCCESS)
        throw std::runtime_error(std::string("material document does not parse: ") +
                                 document.ErrorStr());
    // A declaration or comment before the root is no element, so the first element is taken as the
    // root.
    const tinyxml2::XMLElement* root = document.FirstChildElement();
    if (root == nullptr)
        throw std::runtime_error("material document has no element");
    // The new material is held only by this call, so a throw inside applyMaterialTemplate drops it
    // together with the parameters it already got.
    applyMaterialTemplate(*root, ms::Material::create());
}

// Elements the document lacks set nothing; the material is registered only once every value
// it holds could be read.
void OrvelSceneLink::applyMaterialTemplate(const tinyxml2::XMLElement& root,
                                           const std::shared_ptr<ms::Material>& material) {
    const auto child = [&](const char* name) { return findChildElement(root, name); };
    // Defaults for a document that lacks the element: custom template, fully opaque, white diffuse
    // and white tint.
    std::size_t templateIndex = CustomTemplate;
    float opacity = 1;
    mu::float3 diffuse{1, 1, 1};
    mu::float3 tint{1, 1, 1};

    // An empty name would be numbered under the unnamed material's key, whose id is the
    // default material's: the document would take its place and its look on every face
    // without a material. It counts as no name.
    if (const auto* e = child("Name")) {
        if (std::string name = textOf(*e); !name.empty()) {
            material->name = std::move(name);
            // The id comes from the name's key, so two documents with one name share an id.
            material->id = materialId(utf8ToWide(material->name));
        }
    }
    if (const auto* e = child("DiffuseColor"))
        diffuse = colour(*e);
    if (const auto* e = child("Opacity")) {
        opacity = number(*e);
        // An opacity off 1 by 0.001 or more takes the transparent template; a mask texture may
        // change this below.
        if (!opaque(opacity))
            templateIndex = TransparentTemplate;
        // TextureWidth and TextureHeight inside Opacity go to the diffuse slot, while those
        // directly under the root go to the global one.
        if (const auto* width = findChildElement(*e, "TextureWidth"))
            setFloatParam(*material, "diffuse_uv_stretch_x", 1.0f / number(*width));
        if (const auto* height = findChildElement(*e, "TextureHeight"))
            setFloatParam(*material, "diffuse_uv_stretch_y", 1.0f / number(*height));
    }
    if (const auto* e = child("EmissiveColor")) {
        // The emissive colour also serves as the tint until a TintColor element overrides it
        // below.
        tint = colour(*e);
        setColorParam(*material, "emissive_color", tint);
    }
    if (const auto* e = child("EmissiveStrength")) {
        const float strength = number(*e);
        // A strength of 5000 goes out as 0.5; a strength of zero or below switches emission off.
        setFloatParam(*material, "emissive_strength", strength / 10000);
        setIntParam(*material, "emissive_on", strength > 0 ? 1 : 0);
    }
    if (const auto* e = child("Roughness"))
        setFloatParam(*material, "roughness_value", clamped(number(*e), 0, 1));
    if (const auto* e = child("Metallic"))
        setFloatParam(*material, "metallic_value", clamped(number(*e), 0, 1));
    if (const auto* e = child("Specular"))
        setFloatParam(*material, "specular_value", clamped(number(*e), 0, 1));
    if (const auto* e = child("IndexOfRefraction"))
        setFloatParam(*material, "refraction", clamped(number(*e), 0, 3));
    if (const auto* e = child("TextureWidth"))
        setFloatParam(*material, "global_uv_stretch_x", 1.0f / number(*e));
    if (const auto* e = child("TextureHeight"))
        setFloatParam(*material, "global_uv_stretch_y", 1.0f / number(*e));
    if (const auto* e = child("BumpAmount"))
        setFloatParam(*material, "normal_value", clamped(number(*e) / 10, -1, 1));
    if (const auto* e = child("TintColor"))
        tint = colour(*e);

    mu::float3 diffuseColor = diffuse;
    if (const auto* texture = child("DiffuseTexture")) {
        // A texture with a file takes the tint as its colour, so DiffuseColor then has no effect.
        if (findChildElement(*texture, "Filepath") != nullptr)
            diffuseColor = tint;
        // Brightness scales whichever colour was chosen, channel by channel with clamping, even
        // without a file: (0.8, 0.5, 0.2) times 1.5 gives (1, 0.75, 0.3).
        if (const auto* brightness = findChildElement(*texture, "Brightness")) {
            const float b = number(*brightness);
            diffuseColor = {clamped(diffuseColor.x * b, 0, 1), clamped(diffuseColor.y * b, 0, 1),
                            clamped(diffuseColor.z * b, 0, 1)};
        }
        // Runs after the Opacity block, so a Width child here overwrites the diffuse_uv_stretch_x
        // set there.
        applyTextureParams(*texture, *material, "diffuse");
    }
    if (const auto* mask = child("MaskTexture")) {
        applyTextureParams(*mask, *material, "transparency");
        if (findChildElement(*mask, "Filepath") != nullptr) {
            // Opacity 1 with a mask file takes template 6; opacity 0.5 with one keeps the
            // transparent template, but its transparency_value becomes 0.
            if (opaque(opacity)) {
                templateIndex = CustomAlphaTemplate;
            } else {
                opacity = 1;
            }
        }
    }
    if (const auto* e = child("BumpTexture"))
        applyTextureParams(*e, *material, "normal");
    if (const auto* e = child("RoughnessTexture"))
        applyTextureParams(*e, *material, "roughness");
    if (const auto* e = child("SpecularTexture"))
        applyTextureParams(*e, *material, "specular");

    // These four are written on every path, whichever elements the document had: an opacity of
    // 0.25 gives a transparency_value of 0.75.
    setColorParam(*material, "diffuse_color", diffuseColor);
    setFloatParam(*material, "transparency_value", 1 - opacity);
    setTextParam(*material, "type", MaterialTemplateNames[templateIndex]);
    // The material's name as the document gave it, not its key.
    setTextParam(*material, "KeyForFurniture", material->name);

    // Registered only after every read above has succeeded; it is touched by id as
    // convertRegistryMaterials does, which addDefaultMaterial skips.
    assetManager_.add(material);
    assetManager_.touch(material->id);
    addMaterialCacheMesh(material->id, material->name);
}

void OrvelSceneLink::addMaterialCacheMesh(std::int32_t id, const std::string& name) {
    auto mesh = ms::Mesh::create();
    // One triangle; counts holds one face of three indices and material_ids one id for that face,
    // so the mesh carries exactly the material's id.
    for (const mu::float3 point : {mu::float3{0, 0, 0}, {0, 1, 0}, {1, 0, 0}})
        mesh->points.push_back(point);
    for (const std::int32_t index : {0, 1, 2})
        mesh->indices.push_back(index);
    mesh->material_ids.push_back(id);
    mesh->counts.push_back(3);
    // A material named Oak gives the path "/Oak_mtlCache"; the name is used as it stands, not as
    // its key.
    mesh->path = "/" + name + std::string(MaterialCacheSuffix);
    // Only bits 0 to 2 are cleared; the other flags keep what ms::Mesh::create left.
    mesh->objectFlags &= HiddenObjectMask;
    entityManager_.add(std::move(mesh));
}

void OrvelSceneLink::addDefaultMaterial() {
    auto material = ms::Material::create();
    material->name = wideToUtf8(NoMaterialName);
    // Called first by the constructor, so this key takes id 0 from materialId.
    material->id = materialId(std::u16string(NoMaterialName));
    setColorParam(*material, "diffuse_color", {1, 1, 1});
    setTextParam(*material, "type", MaterialTemplateNames[CustomTemplate]);
    setTextParam(*material, "KeyForFurniture", material->name);
    assetManager_.add(material);
    addMaterialCacheMesh(material->id, material->name);
}

}  // namespace orvel::connector
