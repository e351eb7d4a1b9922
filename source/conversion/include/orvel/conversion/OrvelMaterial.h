// A converted material with its texture slots, and the two generations in which it reaches the
// connector: one XML text (V1) or named typed parameters (V2).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orvel/conversion/OrvelTexture.h"

namespace Orvel {

class OrvelMaterial {
public:
    OrvelMaterial() = default;
    virtual ~OrvelMaterial() = default;
    OrvelMaterial(const OrvelMaterial&) = delete;
    OrvelMaterial& operator=(const OrvelMaterial&) = delete;

    // Hands the record to the session's connector; nothing in the base.
    virtual void writeToConnector(orvel::conversion::ConverterSession& session);
    // A new texture of the slot's class with a copy of name; none for a slot outside 0..9 (and
    // always none in the base).
    virtual std::unique_ptr<OrvelTexture> createSlotTexture(TextureSlot slot);

    std::u16string name = u"Default material";  // export name: the connector's key
    std::u16string displayName = u"Default material";
    std::int32_t materialType = 0;  // template index
    std::u16string diffuseColor = u"#FFFFFF";
    std::u16string emissiveColor = u"#FFFFFF";
    float opacity = 1.0f;
    float emissiveStrength = 0.0f;
    float roughness = 0.4f;
    float aoIntensity = 0.0f;
    float bumpAmount = 0.1f;
    float metallic = 0.0f;
    float specular = 0.3f;
    float ior = 1.52f;
    float uTiling = 1.0f;
    float vTiling = 1.0f;
    float uOffset = 0.0f;
    float vOffset = 0.0f;
    bool emissiveSwitch = false;
    bool globalUv = true;
    bool uvRepair = false;
    std::vector<std::unique_ptr<OrvelTexture>> textures;  // in the order made; a slot may repeat
};

// First generation: the material XML text through setMaterialXml.
class OrvelMaterialV1 final : public OrvelMaterial {
public:
    void writeToConnector(orvel::conversion::ConverterSession& session) override;
    std::unique_ptr<OrvelTexture> createSlotTexture(TextureSlot slot) override;
};

// Second generation: cleared, registered, typed, then the material and slot parameters.
class OrvelMaterialV2 final : public OrvelMaterial {
public:
    void writeToConnector(orvel::conversion::ConverterSession& session) override;
    std::unique_ptr<OrvelTexture> createSlotTexture(TextureSlot slot) override;
};

// The first-generation XML of a record, appended to out; and as a text of its own.
std::u16string& WriteMaterialXmlText(std::u16string& out, const OrvelMaterial& material);
std::u16string WriteMaterialXmlText(const OrvelMaterial& material);

// Destroys every slot texture of the record.
void ClearTextures(OrvelMaterial& material);
// Keeps the slot textures but marks each one as without a file.
void MarkTexturesAbsent(OrvelMaterial& material);

}  // namespace Orvel
