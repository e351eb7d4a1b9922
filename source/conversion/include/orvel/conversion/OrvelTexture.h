// A texture slot of a converted material: where its image comes from, its transformation, and
// how each material generation hands it over (an XML element, or slot parameters).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/Filename.h"

namespace orvel::conversion {
class ConverterSession;
}

namespace Orvel {

// The ten texture slots.
using TextureSlot = std::int32_t;
inline constexpr TextureSlot SLOT_DIFFUSE = 0;
inline constexpr TextureSlot SLOT_SPECULAR = 1;
inline constexpr TextureSlot SLOT_ROUGHNESS = 2;
inline constexpr TextureSlot SLOT_METALLIC = 3;
inline constexpr TextureSlot SLOT_NORMAL = 4;
inline constexpr TextureSlot SLOT_AO = 5;
inline constexpr TextureSlot SLOT_EMISSIVE = 6;
inline constexpr TextureSlot SLOT_VIDEO = 7;
inline constexpr TextureSlot SLOT_HEIGHT = 8;
inline constexpr TextureSlot SLOT_OPACITY = 9;
inline constexpr TextureSlot SlotCount = 10;

class OrvelTexture {
public:
    OrvelTexture(std::u16string material, std::u16string_view slot);
    virtual ~OrvelTexture() = default;
    OrvelTexture(const OrvelTexture&) = delete;
    OrvelTexture& operator=(const OrvelTexture&) = delete;

    // Appends the suffix of sourcePath to the session's statistics list "map_format".
    virtual void commit(orvel::conversion::ConverterSession& session);
    // The texture's XML (path, brightness, inversion, transformation) appended to out.
    virtual std::u16string& writeXml(std::u16string& out) const;

    std::u16string materialName;
    host::Filename sourcePath;
    host::Filename outputPath;     // the file part inside an export
    std::u16string_view slotName;  // a constant text: the slot's display text
    float brightness = 1.0f;
    float uTiling = 1.0f;
    float vTiling = 1.0f;
    float uOffset = 0.0f;
    float vOffset = 0.0f;
    float rotation = 0.0f;
    bool isInverted = false;
    bool uvRepair = false;
    bool localUv = false;        // the texture carries its own transformation
    bool useOutputPath = false;  // the XML path is outputPath instead of sourcePath
    bool present = false;        // a texture file was produced
    std::int32_t contrast = 0;   // this and the next three: second-generation diffuse only
    std::int32_t hueShift = 0;
    std::int32_t saturation = 0;
    std::int32_t brightnessShift = 0;
};

namespace texture_t {

// What a slot class knows of its slot: its number, its text (also the second-generation key of
// the file path), the XML tag around the texture (none: no XML) and the suffix of its
// second-generation parameter keys.
struct SlotTemplate {
    TextureSlot slot;
    std::u16string_view text;
    std::u16string_view tag;
    std::u16string_view keySuffix;
};

inline constexpr SlotTemplate g_diffuse_v1{SLOT_DIFFUSE, u"DiffuseTexture", u"DiffuseTexture", {}};
inline constexpr SlotTemplate g_specular_v1{
    SLOT_SPECULAR, u"SpecularTexture", u"SpecularTexture", {}};
inline constexpr SlotTemplate g_roughness_v1{
    SLOT_ROUGHNESS, u"RoughnessTexture", u"RoughnessTexture", {}};
inline constexpr SlotTemplate g_metallic_v1{SLOT_METALLIC, u"MetalTexture", u"MetalTexture", {}};
inline constexpr SlotTemplate g_normal_v1{SLOT_NORMAL, u"BumpTexture", u"BumpTexture", {}};
inline constexpr SlotTemplate g_height_v1{SLOT_HEIGHT, u"BumpTexture", u"BumpTexture", {}};
inline constexpr SlotTemplate g_opacity_v1{SLOT_OPACITY, u"MaskTexture", u"MaskTexture", {}};
// The first generation has no element for ambient occlusion, emission and video.
inline constexpr SlotTemplate g_null{-1, u"unkonw_type", {}, {}};

inline constexpr SlotTemplate g_diffuse_v2{SLOT_DIFFUSE, u"Diffuse Map", u"DiffuseTexture", u"D"};
inline constexpr SlotTemplate g_specular_v2{SLOT_SPECULAR, u"SpecularMap", u"SpecularTexture",
                                            u"S"};
inline constexpr SlotTemplate g_roughness_v2{SLOT_ROUGHNESS, u"Roughness Map", u"RoughnessTexture",
                                             u"R"};
inline constexpr SlotTemplate g_metallic_v2{SLOT_METALLIC, u"MetallicMap", u"MetalTexture", u"M"};
inline constexpr SlotTemplate g_normal_v2{SLOT_NORMAL, u"Normal Map One", u"BumpTexture", u"N"};
inline constexpr SlotTemplate g_ao_v2{SLOT_AO, u"AOMap", {}, u"A"};
inline constexpr SlotTemplate g_emissive_v2{SLOT_EMISSIVE, u"EmissiveMask", {}, u"EM"};
inline constexpr SlotTemplate g_video_v2{SLOT_VIDEO, u"VideoTexture", {}, {}};
inline constexpr SlotTemplate g_height_v2{SLOT_HEIGHT, u"Height Map", {}, {}};
inline constexpr SlotTemplate g_opacity_v2{SLOT_OPACITY, u"OpacityMap", u"MaskTexture", u"T"};

// Wraps the texture XML in the slot's tag, only while the texture is present.
std::u16string& writeTaggedXml(const OrvelTexture& texture, std::u16string_view tag,
                               std::u16string& out);
// The second-generation slot parameters on the session's connector.
void commitSlotParameters(const OrvelTexture& texture, const SlotTemplate& slot,
                          orvel::conversion::ConverterSession& session);

// A first-generation slot: the base commit, the slot's element.
template <const SlotTemplate& Slot>
class OrvelTextureV1Template final : public OrvelTexture {
public:
    explicit OrvelTextureV1Template(std::u16string material)
        : OrvelTexture(std::move(material), Slot.text) {}
    std::u16string& writeXml(std::u16string& out) const override {
        return writeTaggedXml(*this, Slot.tag, out);
    }
};

// A second-generation slot: its parameters instead of the base commit.
template <const SlotTemplate& Slot>
class OrvelTextureV2Template final : public OrvelTexture {
public:
    explicit OrvelTextureV2Template(std::u16string material)
        : OrvelTexture(std::move(material), Slot.text) {}
    void commit(orvel::conversion::ConverterSession& session) override {
        commitSlotParameters(*this, Slot, session);
    }
    std::u16string& writeXml(std::u16string& out) const override {
        return writeTaggedXml(*this, Slot.tag, out);
    }
};

// A new texture of the slot's class for each generation (0 or 1); none for another slot.
std::unique_ptr<OrvelTexture> createV1SlotTexture(TextureSlot slot, std::u16string materialName);
std::unique_ptr<OrvelTexture> createV2SlotTexture(TextureSlot slot, std::u16string materialName);

}  // namespace texture_t
}  // namespace Orvel
