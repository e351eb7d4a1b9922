// The Corona material: eight steps, each switched on by its own parameter, read through the ids
// the Corona renderer gives its parameters.
#include "AdapterSupport.h"
#include "orvel/conversion/MaterialConversion.h"
#include "orvel/conversion/RendererMaterials.h"

namespace orvel::conversion {
namespace {

using host::Int32;
using host::Vector;
using namespace adapter;

// Material parameters.
constexpr Int32 DIFFUSE_COLOR = 4300;
constexpr Int32 DIFFUSE_LEVEL = 4302;
constexpr Int32 DIFFUSE_TEXTURE = 4301;
constexpr Int32 DIFFUSE_MIXING = 4304;
constexpr Int32 DIFFUSE_MIX_STRENGTH = 4303;
constexpr Int32 EMISSION_COLOR = 4701;
constexpr Int32 EMISSION_LEVEL = 4703;
constexpr Int32 REFRACTION_COLOR = 4600;
constexpr Int32 REFRACTION_LEVEL = 4602;
constexpr Int32 REFRACTION_INDEX = 4621;
constexpr Int32 GLOSSINESS = 4511;
constexpr Int32 GLOSSINESS_TEXTURE = 4512;
constexpr Int32 SPECULAR_COLOR = 4500;
constexpr Int32 SPECULAR_LEVEL = 4502;
constexpr Int32 SPECULAR_TEXTURE = 4501;
constexpr Int32 SPECULAR_MIXING = 4504;
constexpr Int32 SPECULAR_MIX_STRENGTH = 4503;
constexpr Int32 BUMP_TEXTURE = 4802;
constexpr Int32 NORMAL_TEXTURE = 4851;
constexpr Int32 NORMAL_STRENGTH = 4850;
constexpr Int32 OPACITY_COLOR = 4750;
constexpr Int32 OPACITY_LEVEL = 4752;
constexpr Int32 OPACITY_TEXTURE = 4751;
constexpr Int32 OPACITY_MIXING = 4754;
constexpr Int32 OPACITY_MIX_STRENGTH = 4753;
// A normal-map shader's link to the shader it maps.
constexpr Int32 NORMALMAP_TEXTURE = 11321;

// A source from the shader a link parameter resolves to (none when it does not), mixing the
// colour in by the mode and strength parameters.
TextureSource mixedSource(const MaterialRun& m, Int32 link, const Vector& colour, Int32 mode,
                          Int32 strength) {
    TextureSource s = m.source(linkedShader(m.material, link));
    s.colour = colour;
    s.mixMode = integer(m.material, mode);
    s.mixStrength = ToRecordFloat(real(m.material, strength));
    return s;
}

void diffuse(const MaterialRun& m) {
    const Vector colour = vector(m.material, DIFFUSE_COLOR) * real(m.material, DIFFUSE_LEVEL);
    m.record.diffuseColor = ColorToHex(colour);
    AddSlotTexture(m.record, Orvel::SLOT_DIFFUSE,
                   mixedSource(m, DIFFUSE_TEXTURE, colour, DIFFUSE_MIXING, DIFFUSE_MIX_STRENGTH));
}

void emission(const MaterialRun& m) {
    m.record.emissiveColor = ColorToHex(vector(m.material, EMISSION_COLOR));
    m.record.emissiveStrength = ToRecordFloat(real(m.material, EMISSION_LEVEL) * 100.0);
    m.record.emissiveSwitch = m.record.emissiveStrength > 0.0f;
}

// Unlike the standard material, any opacity above 0 counts as transparent.
void refraction(const MaterialRun& m) {
    m.record.opacity = ToRecordFloat(1.0 - real(m.material, REFRACTION_LEVEL) *
                                               ColorMean(vector(m.material, REFRACTION_COLOR)));
    m.record.ior = ToRecordFloat(real(m.material, REFRACTION_INDEX));
    if (m.record.opacity > 0.0f)
        m.record.materialType = TemplateTransparent;
}

// The glossiness becomes roughness; a glossiness texture is inverted instead, with the
// glossiness itself as its amount. A broken link has no texture to carry the flip.
void roughness(const MaterialRun& m) {
    const double glossiness = real(m.material, GLOSSINESS);
    TextureSource source = m.source(linkedShader(m.material, GLOSSINESS_TEXTURE));
    m.record.roughness = ToRecordFloat(source.shader != nullptr ? glossiness : 1.0 - glossiness);
    source.invert = true;
    AddSlotTexture(m.record, Orvel::SLOT_ROUGHNESS, source);
}

void specular(const MaterialRun& m) {
    m.record.specular = ToRecordFloat(real(m.material, SPECULAR_LEVEL) *
                                      ColorMean(vector(m.material, SPECULAR_COLOR)));
    AddSlotTexture(
        m.record, Orvel::SLOT_SPECULAR,
        mixedSource(m, SPECULAR_TEXTURE, Vector(), SPECULAR_MIXING, SPECULAR_MIX_STRENGTH));
}

void bump(const MaterialRun& m) {
    host::BaseShader* shader = linkedShader(m.material, BUMP_TEXTURE);
    if (shader == nullptr)
        return;
    m.record.bumpAmount = 0.1f;
    AddSlotTexture(m.record, Orvel::SLOT_NORMAL, m.source(shader));
}

// A normal-map shader stands for the shader it links, when it links one.
void normal(const MaterialRun& m) {
    host::BaseShader* shader = linkedShader(m.material, NORMAL_TEXTURE);
    if (shader != nullptr && linkIsSet(*shader, NORMALMAP_TEXTURE))
        shader = linkedShader(*shader, NORMALMAP_TEXTURE);
    if (shader == nullptr)
        return;
    m.record.bumpAmount = ToRecordFloat(real(m.material, NORMAL_STRENGTH));
    AddSlotTexture(m.record, Orvel::SLOT_NORMAL, m.source(shader));
}

// The custom-alpha template goes with its texture: a broken link leaves the template alone.
void opacity(const MaterialRun& m) {
    const Vector colour = vector(m.material, OPACITY_COLOR) * real(m.material, OPACITY_LEVEL);
    const TextureSource source =
        mixedSource(m, OPACITY_TEXTURE, colour, OPACITY_MIXING, OPACITY_MIX_STRENGTH);
    if (source.shader == nullptr)
        return;
    m.record.materialType = TemplateCustomAlpha;
    AddSlotTexture(m.record, Orvel::SLOT_OPACITY, source);
}

// In the order they run, each with the parameter that switches it on.
constexpr struct {
    Int32 on;
    void (*run)(const MaterialRun& m);
} Steps[] = {
    {4101, diffuse},  {4105, emission}, {4104, refraction}, {4103, roughness},
    {4103, specular}, {4106, bump},     {4108, normal},     {4109, opacity},
};

}  // namespace

bool CoronaMaterialAdapter::Convert(Orvel::OrvelMaterial& record, const AdapterInput& input) {
    RecordMaterialKind(*input.session, "corona 8");
    if (!InitMaterialRecord(record, input))
        return false;
    const MaterialRun m{record, input, *input.entry->material};
    for (const auto& step : Steps) {
        if (m.on(step.on))
            step.run(m);
    }
    return true;
}

}  // namespace orvel::conversion
