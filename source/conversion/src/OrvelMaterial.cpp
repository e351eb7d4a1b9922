// Converted material records: the first-generation XML text and the second-generation
// parameter list.
#include "orvel/conversion/OrvelMaterial.h"

#include "WideXml.h"
#include "orvel/connector/PluginConnector.h"
#include "orvel/conversion/ConverterSession.h"

namespace Orvel {

using orvel::connector::PluginConnector;
using namespace detail;

// The base record sends nothing to the connector; OrvelMaterialV1 and OrvelMaterialV2 each define
// their own write.
void OrvelMaterial::writeToConnector(orvel::conversion::ConverterSession& /*session*/) {}

// A record of neither generation has no slot textures, so every slot yields nullptr.
std::unique_ptr<OrvelTexture> OrvelMaterial::createSlotTexture(TextureSlot /*slot*/) {
    return nullptr;
}

std::unique_ptr<OrvelTexture> OrvelMaterialV1::createSlotTexture(TextureSlot slot) {
    return texture_t::createV1SlotTexture(slot, name);
}

std::unique_ptr<OrvelTexture> OrvelMaterialV2::createSlotTexture(TextureSlot slot) {
    return texture_t::createV2SlotTexture(slot, name);
}

// Appends to out rather than replacing it and returns out so calls can chain. The two colour
// strings are appended as they stand, while the name goes through appendEscaped.
std::u16string& WriteMaterialXmlText(std::u16string& out, const OrvelMaterial& material) {
    appendAscii(out, "<Material><Name>");
    appendEscaped(out, material.name);
    appendAscii(out, "</Name>\n<Type>Custom</Type>\n<Opacity>");
    appendNumber(out, material.opacity);
    appendAscii(out, "</Opacity>\n<DiffuseColor>");
    out += material.diffuseColor;
    appendAscii(out,
                "</DiffuseColor>\n<TintColor>#FFFFFF</TintColor>\n<ImageFade>1</ImageFade>\n"
                "<EmissiveColor>");
    out += material.emissiveColor;
    appendAscii(out, "</EmissiveColor>\n<EmissiveStrength>");
    // The strength is scaled only while the emissive switch is on: a strength of 0.5 is written as
    // 5000, and a switched-off record writes 0 whatever its strength.
    appendNumber(out, material.emissiveSwitch ? material.emissiveStrength * 10000.0f : 0.0f);
    appendAscii(out, "</EmissiveStrength>\n<Roughness>");
    appendNumber(out, material.roughness);
    appendAscii(out, "</Roughness>\n<BumpAmount>");
    // The bump amount is written ten times larger, so 0.3 becomes 3.
    appendNumber(out, material.bumpAmount * 10.0f);
    appendAscii(out, "</BumpAmount>\n<Metallic>");
    appendNumber(out, material.metallic);
    appendAscii(out, "</Metallic>\n<Specular>");
    appendNumber(out, material.specular);
    appendAscii(out, "</Specular>\n<IndexOfRefraction>");
    appendNumber(out, material.ior);
    appendAscii(out, "</IndexOfRefraction>\n<TextureWidth>");
    appendNumber(out, material.uTiling);
    appendAscii(out, "</TextureWidth>\n<TextureHeight>");
    appendNumber(out, material.vTiling);
    appendAscii(out, "</TextureHeight>\n");
    // Texture elements follow the tiling and precede the closing tag; each entry is dereferenced,
    // so none may be null.
    for (const auto& texture : material.textures)
        texture->writeXml(out);
    appendAscii(out, "</Material>\n");
    return out;
}

std::u16string WriteMaterialXmlText(const OrvelMaterial& material) {
    std::u16string text;
    WriteMaterialXmlText(text, material);
    return text;
}

// The first generation hands over the whole XML text in one call, keyed by the material name; xml
// lives until the call returns, so its buffer stays valid.
void OrvelMaterialV1::writeToConnector(orvel::conversion::ConverterSession& session) {
    const std::u16string xml = WriteMaterialXmlText(*this);
    PluginConnector::setMaterialXml(session.connector.get(), name.c_str(), xml.c_str());
}

void OrvelMaterialV2::writeToConnector(orvel::conversion::ConverterSession& session) {
    PluginConnector* conn = session.connector.get();
    const char16_t* key = name.c_str();
    const auto text = [&](const char16_t* parameter, const std::u16string& value) {
        PluginConnector::setMaterialStringParameter(conn, key, parameter, value.c_str());
    };
    const auto real = [&](const char16_t* parameter, float value) {
        PluginConnector::setMaterialFloatParameter(conn, key, parameter, value);
    };
    const auto integer = [&](const char16_t* parameter, std::int32_t value) {
        PluginConnector::setMaterialIntParameter(conn, key, parameter, value);
    };

    // Parameters under this key are cleared before the material is added and typed, so every value
    // below is written afresh.
    PluginConnector::clearMaterialParameters(conn, key);
    PluginConnector::addMaterial(conn, key);
    PluginConnector::setMaterialType(conn, key, materialType);
    text(u"name", displayName);
    text(u"Diffuse (Color)", diffuseColor);
    real(u"Roughness Map (opacity)", roughness);
    real(u"Specular", specular);
    real(u"Metallic", metallic);
    real(u"Normal Map (opacity)", bumpAmount);
    real(u"AOIntensity", aoIntensity);
    // This key, trailing space included, receives transparency rather than opacity: an opacity of
    // 0.8 is sent as 0.2.
    real(u"Opacity ", 1.0f - opacity);
    real(u"Refraction", ior);
    // The bool switch goes out as an int32 parameter, 1 or 0.
    integer(u"EmissiveSwitcher", emissiveSwitch);
    integer(u"Global_UV", globalUv);
    real(u"Utiling", uTiling);
    real(u"Vtiling", vTiling);
    real(u"Xmove", uOffset);
    real(u"Ymove", vOffset);
    real(u"Light", emissiveStrength);
    text(u"Emissive Color", emissiveColor);
    integer(u"UV_Repair", uvRepair);
    // Textures commit after the material is added, because their slot parameters go under the same
    // material key.
    for (const auto& texture : textures)
        texture->commit(session);
}

// Drops every texture; the XML and connector writes then carry no slot entries.
void ClearTextures(OrvelMaterial& material) {
    material.textures.clear();
}

// Keeps the textures but marks each absent, so each one's tagged XML is skipped and its slot path
// is sent empty.
void MarkTexturesAbsent(OrvelMaterial& material) {
    for (const auto& texture : material.textures)
        texture->present = false;
}

}  // namespace Orvel
