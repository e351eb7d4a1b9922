// The Corona material: eight steps, each switched on by its own parameter, read through the ids
// the Corona renderer gives its parameters.
#include "MaterialParameters.h"
#include "orvel/conversion/MaterialConversion.h"
#include "orvel/conversion/RendererMaterials.h"

namespace orvel::conversion {
namespace {

using host::Int32;
using host::Vector;
using Orvel::OrvelMaterial;
using namespace parameters;

constexpr Int32 TemplateTransparent = 1;
constexpr Int32 TemplateCustomAlpha = 6;

// A normal-map shader's link to the shader it maps.
constexpr Int32 NORMALMAP_TEXTURE = 11321;

struct Corona {
    OrvelMaterial& record;
    const AdapterInput& input;
    const host::BaseMaterial& material;

    // A slot texture from a link parameter's shader; none when the link does not resolve.
    TextureSource source(Int32 link) const {
        TextureSource s = TextureSource::ForInput(input);
        s.shader = linkedShader(material, link);
        return s;
    }
    // A source that mixes the colour in by the mode and strength parameters.
    TextureSource mixed(Int32 link, const Vector& colour, Int32 mode, Int32 strength) const {
        TextureSource s = source(link);
        s.colour = colour;
        s.mixMode = integer(material, mode);
        s.mixStrength = ToRecordFloat(real(material, strength));
        return s;
    }
};

void diffuse(const Corona& m) {
    const Vector colour = vector(m.material, 4300) * real(m.material, 4302);
    m.record.diffuseColor = ColorToHex(colour);
    AddSlotTexture(m.record, Orvel::SLOT_DIFFUSE, m.mixed(4301, colour, 4304, 4303));
}

void emission(const Corona& m) {
    m.record.emissiveColor = ColorToHex(vector(m.material, 4701));
    m.record.emissiveStrength = ToRecordFloat(real(m.material, 4703) * 100.0);
    m.record.emissiveSwitch = m.record.emissiveStrength > 0.0f;
}

void refraction(const Corona& m) {
    m.record.opacity =
        ToRecordFloat(1.0 - real(m.material, 4602) * ColorMean(vector(m.material, 4600)));
    m.record.ior = ToRecordFloat(real(m.material, 4621));
    if (m.record.opacity > 0.0f)
        m.record.materialType = TemplateTransparent;
}

// The material's glossiness becomes roughness; a glossiness texture is inverted instead, with
// the glossiness itself as its amount. A broken link has no texture to carry the flip.
void roughness(const Corona& m) {
    const double glossiness = real(m.material, 4511);
    TextureSource source = m.source(4512);
    m.record.roughness = ToRecordFloat(source.shader != nullptr ? glossiness : 1.0 - glossiness);
    source.invert = true;
    AddSlotTexture(m.record, Orvel::SLOT_ROUGHNESS, source);
}

void specular(const Corona& m) {
    m.record.specular = ToRecordFloat(real(m.material, 4502) * ColorMean(vector(m.material, 4500)));
    AddSlotTexture(m.record, Orvel::SLOT_SPECULAR, m.mixed(4501, Vector(), 4504, 4503));
}

void bump(const Corona& m) {
    const TextureSource source = m.source(4802);
    if (source.shader == nullptr)
        return;
    m.record.bumpAmount = 0.1f;
    AddSlotTexture(m.record, Orvel::SLOT_NORMAL, source);
}

// A normal-map shader stands for the shader it links, when it links one.
void normal(const Corona& m) {
    TextureSource source = m.source(4851);
    if (source.shader != nullptr && linkIsSet(*source.shader, NORMALMAP_TEXTURE))
        source.shader = linkedShader(*source.shader, NORMALMAP_TEXTURE);
    if (source.shader == nullptr)
        return;
    m.record.bumpAmount = ToRecordFloat(real(m.material, 4850));
    AddSlotTexture(m.record, Orvel::SLOT_NORMAL, source);
}

// The custom-alpha template goes with its texture: a broken link leaves the template alone.
void opacity(const Corona& m) {
    const TextureSource source =
        m.mixed(4751, vector(m.material, 4750) * real(m.material, 4752), 4754, 4753);
    if (source.shader == nullptr)
        return;
    m.record.materialType = TemplateCustomAlpha;
    AddSlotTexture(m.record, Orvel::SLOT_OPACITY, source);
}

// In the order they run, each with the parameter that switches it on.
constexpr struct {
    Int32 on;
    void (*run)(const Corona& m);
} Steps[] = {
    {4101, diffuse},  {4105, emission}, {4104, refraction}, {4103, roughness},
    {4103, specular}, {4106, bump},     {4108, normal},     {4109, opacity},
};

}  // namespace

bool CoronaMaterialAdapter::Convert(OrvelMaterial& record, const AdapterInput& input) {
    RecordMaterialKind(*input.session, "corona 8");
    if (!InitMaterialRecord(record, input))
        return false;
    const Corona m{record, input, *input.entry->material};
    for (const auto& step : Steps) {
        if (integer(m.material, step.on) != 0)
            step.run(m);
    }
    return true;
}

}  // namespace orvel::conversion
