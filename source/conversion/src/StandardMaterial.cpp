// The host's standard material: its channels into the record's fields and slot textures.
#include "host/BaseMaterial.h"
#include "orvel/conversion/MaterialConversion.h"
#include "orvel/conversion/RedshiftMaterialAdapter.h"

namespace orvel::conversion {
namespace {

using host::Int32;
using Orvel::OrvelMaterial;

// Parameters of the standard material.
constexpr Int32 MATERIAL_COLOR_COLOR = 2100;
constexpr Int32 MATERIAL_COLOR_BRIGHTNESS = 2101;
constexpr Int32 MATERIAL_COLOR_TEXTURESTRENGTH = 2102;
constexpr Int32 MATERIAL_COLOR_TEXTUREMIXING = 2103;
constexpr Int32 MATERIAL_LUMINANCE_COLOR = 2300;
constexpr Int32 MATERIAL_LUMINANCE_BRIGHTNESS = 2301;
constexpr Int32 MATERIAL_TRANSPARENCY_COLOR = 2400;
constexpr Int32 MATERIAL_TRANSPARENCY_BRIGHTNESS = 2401;
constexpr Int32 MATERIAL_TRANSPARENCY_REFRACTION = 1005;
constexpr Int32 MATERIAL_ALPHA_INVERT = 1014;
// Offsets from a reflectance layer's data id.
constexpr Int32 REFLECTION_LAYER_TYPE = 16;
// Layer types with roughness, specular and metallic values.
constexpr Int32 FirstRoughLayerType = 2;
// The range is inclusive: layer types 2 through 6 are converted, and any other type leaves
// roughness, specular and metallic untouched.
constexpr Int32 LastRoughLayerType = 6;

// Values that the conversion steps write into record.materialType.
constexpr Int32 TemplateTransparent = 1;
constexpr Int32 TemplateCustomAlpha = 6;

// These readers fetch a parameter by id and take it as a float, a vector or an int32.
double real(const host::BaseList2D& node, Int32 id) {
    return node.GetParameterData(id).GetFloat();
}
host::Vector vector(const host::BaseList2D& node, Int32 id) {
    return node.GetParameterData(id).GetVector();
}
Int32 integer(const host::BaseList2D& node, Int32 id) {
    return node.GetParameterData(id).GetInt32();
}

// A channel's shader when the channel is on; nullptr otherwise.
host::BaseShader* channelShader(const host::BaseMaterial& material, Int32 channel) {
    // A channel that is switched off yields nullptr even when a shader is linked into it.
    return material.GetChannelState(channel) ? material.GetChannelShader(channel) : nullptr;
}

// A slot texture from a shader, with the source's usual values.
void addShaderTexture(OrvelMaterial& record, Orvel::TextureSlot slot, const AdapterInput& input,
                      host::BaseShader* shader) {
    // The input's defaults come first, so only the shader is overridden.
    TextureSource source = TextureSource::ForInput(input);
    source.shader = shader;
    AddSlotTexture(record, slot, source);
}

void convertColour(OrvelMaterial& record, const AdapterInput& input,
                   const host::BaseMaterial& material) {
    if (!material.GetChannelState(host::CHANNEL_COLOR))
        return;
    // Brightness scales the colour: (1, 0.5, 0) at brightness 0.8 gives (0.8, 0.4, 0). A disabled
    // channel leaves diffuseColor as initialised.
    const host::Vector colour =
        vector(material, MATERIAL_COLOR_COLOR) * real(material, MATERIAL_COLOR_BRIGHTNESS);
    record.diffuseColor = ColorToHex(colour);
    host::BaseShader* shader = material.GetChannelShader(host::CHANNEL_COLOR);
    if (shader == nullptr)
        return;
    TextureSource source = TextureSource::ForInput(input);
    source.shader = shader;
    // The texture mixes with the channel's own colour.
    source.colour = colour;
    source.mixMode = integer(material, MATERIAL_COLOR_TEXTUREMIXING);
    source.mixStrength = ToRecordFloat(real(material, MATERIAL_COLOR_TEXTURESTRENGTH));
    // Only an exact 1.0, after conversion to the record's float, turns the diffuse colour white. A
    // strength of 0.99 keeps the scaled colour beside the texture.
    if (source.mixStrength == 1.0f)
        SetWhiteHex(record.diffuseColor);
    AddSlotTexture(record, Orvel::SLOT_DIFFUSE, source);
}

void convertLuminance(OrvelMaterial& record, const AdapterInput& input,
                      const host::BaseMaterial& material) {
    // A switched-off channel still writes both fields, so the record states no emission.
    if (!material.GetChannelState(host::CHANNEL_LUMINANCE)) {
        record.emissiveSwitch = false;
        record.emissiveStrength = 0.0f;
        return;
    }
    record.emissiveSwitch = true;
    record.emissiveColor = ColorToHex(vector(material, MATERIAL_LUMINANCE_COLOR));
    // Brightness becomes a percentage: 0.75 gives 75.
    record.emissiveStrength = ToRecordFloat(real(material, MATERIAL_LUMINANCE_BRIGHTNESS) * 100.0);
    if (host::BaseShader* shader = material.GetChannelShader(host::CHANNEL_LUMINANCE)) {
        // With a luminance shader the colour becomes white, and the shader goes into the emissive
        // texture.
        record.emissiveColor = ColorToHexRounded(host::Vector(1.0));
        addShaderTexture(record, Orvel::SLOT_EMISSIVE, input, shader);
    }
}

void convertTransparency(OrvelMaterial& record, const host::BaseMaterial& material) {
    if (!material.GetChannelState(host::CHANNEL_TRANSPARENCY))
        return;
    // Opacity is one minus brightness times the colour's ColorMean. Brightness 1 with grey (0.5,
    // 0.5, 0.5) gives 0.5, which selects the transparent template. Brightness 0 gives 1 and keeps
    // the type.
    record.opacity =
        ToRecordFloat(1.0 - real(material, MATERIAL_TRANSPARENCY_BRIGHTNESS) *
                                ColorMean(vector(material, MATERIAL_TRANSPARENCY_COLOR)));
    if (record.opacity < 1.0f)
        record.materialType = TemplateTransparent;
    // The refraction index is written whenever the channel is on, even at full opacity.
    record.ior = ToRecordFloat(real(material, MATERIAL_TRANSPARENCY_REFRACTION));
}

// A value of the first reflectance layer and the link of its texture, as offsets from the
// layer's data id.
struct LayerValue {
    // Offsets added to the first layer's data id: one for the value and one for its texture link.
    Int32 valueOffset;
    Int32 linkOffset;
    // Pointer to the record member that the converted value is stored in.
    float OrvelMaterial::*field;
    Orvel::TextureSlot slot;
};

// In the order the steps run: roughness, specular, metallic.
constexpr LayerValue LayerValues[] = {
    {32, 40, &OrvelMaterial::roughness, Orvel::SLOT_ROUGHNESS},
    {37, 45, &OrvelMaterial::specular, Orvel::SLOT_SPECULAR},
    {36, 44, &OrvelMaterial::metallic, Orvel::SLOT_METALLIC},
};

void convertReflectance(OrvelMaterial& record, const AdapterInput& input,
                        const host::BaseMaterial& material) {
    if (!material.GetChannelState(host::CHANNEL_REFLECTION) ||
        material.GetReflectionLayerCount() < 1)
        return;
    // Only the reflectance layer at index 0 is read; further layers are ignored.
    const Int32 layer = material.GetReflectionLayerDataId(0);
    const Int32 type = integer(material, layer + REFLECTION_LAYER_TYPE);
    if (type < FirstRoughLayerType || type > LastRoughLayerType)
        return;
    for (const LayerValue& value : LayerValues) {
        record.*value.field = ToRecordFloat(real(material, layer + value.valueOffset));
        // The link is kept only when it is a shader. An empty link, or a node of another kind,
        // casts to nullptr and adds no texture.
        auto* shader = dynamic_cast<host::BaseShader*>(
            material.GetParameterData(layer + value.linkOffset).GetLink());
        if (shader != nullptr)
            addShaderTexture(record, value.slot, input, shader);
    }
}

void convertBumpAndNormal(OrvelMaterial& record, const AdapterInput& input,
                          const host::BaseMaterial& material) {
    // Bump and normal both request a SLOT_NORMAL texture. Normal runs second, so with both
    // channels on, two normal-slot textures are requested and bumpAmount ends at 1.0.
    if (host::BaseShader* bump = channelShader(material, host::CHANNEL_BUMP)) {
        record.bumpAmount = 0.1f;
        addShaderTexture(record, Orvel::SLOT_NORMAL, input, bump);
    }
    if (host::BaseShader* normal = channelShader(material, host::CHANNEL_NORMAL)) {
        record.bumpAmount = 1.0f;
        addShaderTexture(record, Orvel::SLOT_NORMAL, input, normal);
    }
}

void convertAlpha(OrvelMaterial& record, const AdapterInput& input,
                  const host::BaseMaterial& material) {
    host::BaseShader* shader = channelShader(material, host::CHANNEL_ALPHA);
    if (shader == nullptr)
        return;
    // This runs after convertTransparency, so it overrides TemplateTransparent.
    record.materialType = TemplateCustomAlpha;
    TextureSource source = TextureSource::ForInput(input);
    source.shader = shader;
    // colourFallback sends an image file through the alpha-mode branch of ExportFileTexture
    // instead of the colour-mix path.
    source.colourFallback = true;
    // Any non-zero invert parameter marks the texture as inverted.
    source.invert = integer(material, MATERIAL_ALPHA_INVERT) != 0;
    AddSlotTexture(record, Orvel::SLOT_OPACITY, source);
}

}  // namespace

bool StandardMaterialAdapter(OrvelMaterial& record, const AdapterInput& input) {
    // The kind is recorded before initialisation, so it is logged even when InitMaterialRecord
    // fails.
    RecordMaterialKind(*input.session, "standard");
    if (!InitMaterialRecord(record, input))
        return false;
    const host::BaseMaterial& material = *input.entry->material;
    // The steps run in a fixed order, and later steps rely on it to override materialType and
    // bumpAmount.
    convertColour(record, input, material);
    convertLuminance(record, input, material);
    convertTransparency(record, material);
    convertReflectance(record, input, material);
    convertBumpAndNormal(record, input, material);
    convertAlpha(record, input, material);
    return true;
}

bool ConvertHostMaterial(OrvelMaterial& record, const AdapterInput& input) {
    // Redshift node materials go to the node-graph adapter; any other input goes to the standard
    // adapter.
    if (input.entry != nullptr && input.entry->material != nullptr &&
        IsRedshiftNodeMaterial(*input.entry->material))
        return RedshiftMaterialAdapter::ConvertNodeGraph(record, input);
    return StandardMaterialAdapter(record, input);
}

}  // namespace orvel::conversion
