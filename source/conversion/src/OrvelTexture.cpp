// Texture slot records: the texture XML, the second-generation slot parameters and the slot
// classes of both generations.
#include "orvel/conversion/OrvelTexture.h"

#include <array>

#include "WideXml.h"
#include "host/TextConvert.h"
#include "orvel/connector/PluginConnector.h"
#include "orvel/conversion/ConverterSession.h"

namespace Orvel {

using orvel::connector::PluginConnector;
using namespace detail;

// The material name is moved in; it later keys every connector parameter this texture writes.
OrvelTexture::OrvelTexture(std::u16string material, std::u16string_view slot)
    : materialName(std::move(material)), slotName(slot) {}

// The base commit writes no parameters; it only adds the source file's suffix to the session's
// "map_format" statistic.
void OrvelTexture::commit(orvel::conversion::ConverterSession& session) {
    session.appendToStatistic("map_format", host::ToUtf8String(sourcePath.GetSuffix()));
}

std::u16string& OrvelTexture::writeXml(std::u16string& out) const {
    appendAscii(out, "<Filepath>");
    // The output path replaces the source path only when useOutputPath is set.
    appendEscaped(out, host::UrlToWString(useOutputPath ? outputPath : sourcePath));
    appendAscii(out, "</Filepath>\n<Brightness>");
    appendNumber(out, brightness);
    appendAscii(out, "</Brightness>\n");
    appendAscii(
        out, isInverted ? "<IsInverted>true</IsInverted>\n" : "<IsInverted>false</IsInverted>\n");
    // Without local UV the texture states that it has no explicit transformation and stops after
    // that element.
    if (!localUv) {
        appendAscii(out, "<UseExplicitTransformation>false</UseExplicitTransformation>\n");
        return out;
    }
    appendAscii(out, "<UseExplicitTransformation>true</UseExplicitTransformation>\n<Width>");
    // Width and height are the reciprocals of the tiling: a tiling of 4 gives a width of 0.25.
    appendNumber(out, 1.0f / uTiling);
    appendAscii(out, "</Width>\n<Height>");
    appendNumber(out, 1.0f / vTiling);
    appendAscii(out, "</Height>\n<Rotation>");
    appendNumber(out, rotation);
    appendAscii(out, "</Rotation>\n<U_Offset>");
    appendNumber(out, uOffset);
    appendAscii(out, "</U_Offset>\n<V_Offset>");
    appendNumber(out, vOffset);
    appendAscii(out, "</V_Offset>\n");
    return out;
}

namespace texture_t {

// Writes nothing for an empty tag or an absent texture. Otherwise it wraps the element body in the
// tag; the qualified call takes the base writeXml, not any override.
std::u16string& writeTaggedXml(const OrvelTexture& texture, std::u16string_view tag,
                               std::u16string& out) {
    if (tag.empty() || !texture.present)
        return out;
    out += u'<';
    out += tag;
    out += u'>';
    texture.OrvelTexture::writeXml(out);
    out += u"</";
    out += tag;
    out += u'>';
    return out;
}

// The path goes under the slot name itself. The other per-slot keys join a prefix to the
// template's keySuffix, so IsInverted_ plus the suffix is one key per slot.
void commitSlotParameters(const OrvelTexture& texture, const SlotTemplate& slot,
                          orvel::conversion::ConverterSession& session) {
    PluginConnector* conn = session.connector.get();
    const char16_t* material = texture.materialName.c_str();
    const std::u16string pathKey(texture.slotName);
    const auto setInt = [&](std::u16string_view prefix, std::int32_t value) {
        const std::u16string key = std::u16string(prefix) + std::u16string(slot.keySuffix);
        PluginConnector::setMaterialIntParameter(conn, material, key.c_str(), value);
    };
    const auto setFloat = [&](std::u16string_view prefix, float value) {
        const std::u16string key = std::u16string(prefix) + std::u16string(slot.keySuffix);
        PluginConnector::setMaterialFloatParameter(conn, material, key.c_str(), value);
    };

    // An absent texture only blanks its path, leaving the slot's other parameters untouched.
    if (!texture.present) {
        PluginConnector::setMaterialStringParameter(conn, material, pathKey.c_str(), u"");
        return;
    }
    const std::u16string path = host::UrlToWString(texture.sourcePath);
    PluginConnector::setMaterialStringParameter(conn, material, pathKey.c_str(), path.c_str());
    // The video slot takes its path and nothing more.
    if (slot.slot == SLOT_VIDEO)
        return;
    setInt(u"IsInverted_", texture.isInverted);
    // Only the diffuse slot carries the four colour adjustments, under fixed keys without a
    // suffix.
    if (slot.slot == SLOT_DIFFUSE) {
        PluginConnector::setMaterialIntParameter(conn, material, u"Contrast_Tex", texture.contrast);
        PluginConnector::setMaterialIntParameter(conn, material, u"HueShift_Tex", texture.hueShift);
        PluginConnector::setMaterialIntParameter(conn, material, u"Saturation_Tex",
                                                 texture.saturation);
        PluginConnector::setMaterialIntParameter(conn, material, u"Brightness_Tex",
                                                 texture.brightnessShift);
    }
    setInt(u"Local_UV_", texture.localUv);
    // Tiling, offset and angle are sent only when the local UV flag is on; the flag itself is
    // always sent.
    if (!texture.localUv)
        return;
    setInt(u"UV_Repair_", texture.uvRepair);
    setFloat(u"Utiling_", texture.uTiling);
    setFloat(u"Vtiling_", texture.vTiling);
    setFloat(u"Xmove_", texture.uOffset);
    setFloat(u"Ymove_", texture.vOffset);
    setFloat(u"UVAngle_", texture.rotation);
}

namespace {

using Factory = std::unique_ptr<OrvelTexture> (*)(std::u16string);

// Each instantiation builds the texture class for one fixed slot template, so a table entry is a
// plain function pointer.
template <template <const SlotTemplate&> class Kind, const SlotTemplate& Slot>
std::unique_ptr<OrvelTexture> make(std::u16string materialName) {
    return std::make_unique<Kind<Slot>>(std::move(materialName));
}

// By slot number.
constexpr std::array<Factory, SlotCount> V1Factories{
    make<OrvelTextureV1Template, g_diffuse_v1>,   make<OrvelTextureV1Template, g_specular_v1>,
    make<OrvelTextureV1Template, g_roughness_v1>, make<OrvelTextureV1Template, g_metallic_v1>,
    make<OrvelTextureV1Template, g_normal_v1>,    make<OrvelTextureV1Template, g_null>,
    make<OrvelTextureV1Template, g_null>,         make<OrvelTextureV1Template, g_null>,
    make<OrvelTextureV1Template, g_height_v1>,    make<OrvelTextureV1Template, g_opacity_v1>,
};

// Both tables are indexed by TextureSlot value. At positions 5 to 7 the first generation uses the
// g_null template where the second has its own ambient-occlusion, emissive and video templates.
constexpr std::array<Factory, SlotCount> V2Factories{
    make<OrvelTextureV2Template, g_diffuse_v2>,   make<OrvelTextureV2Template, g_specular_v2>,
    make<OrvelTextureV2Template, g_roughness_v2>, make<OrvelTextureV2Template, g_metallic_v2>,
    make<OrvelTextureV2Template, g_normal_v2>,    make<OrvelTextureV2Template, g_ao_v2>,
    make<OrvelTextureV2Template, g_emissive_v2>,  make<OrvelTextureV2Template, g_video_v2>,
    make<OrvelTextureV2Template, g_height_v2>,    make<OrvelTextureV2Template, g_opacity_v2>,
};

// A slot below 0 or at or above SlotCount yields nullptr instead of reading past the table.
std::unique_ptr<OrvelTexture> create(const std::array<Factory, SlotCount>& factories,
                                     TextureSlot slot, std::u16string materialName) {
    if (slot < 0 || slot >= SlotCount)
        return nullptr;
    return factories[static_cast<std::size_t>(slot)](std::move(materialName));
}

}  // namespace

std::unique_ptr<OrvelTexture> createV1SlotTexture(TextureSlot slot, std::u16string materialName) {
    return create(V1Factories, slot, std::move(materialName));
}

std::unique_ptr<OrvelTexture> createV2SlotTexture(TextureSlot slot, std::u16string materialName) {
    return create(V2Factories, slot, std::move(materialName));
}

}  // namespace texture_t
}  // namespace Orvel
