// The Octane material: its material type picks the channels, each read through the ids the
// Octane plug-in gives its parameters.
#include <span>

#include "AdapterSupport.h"
#include "host/Color.h"
#include "orvel/conversion/MaterialConversion.h"
#include "orvel/conversion/RendererMaterials.h"

namespace orvel::conversion {
namespace {

using host::Int32;
using host::Vector;
using Orvel::OrvelMaterial;
using namespace adapter;

// In the material's data container.
constexpr Int32 OCTANE_MATERIAL_TYPE = 2509;
constexpr Int32 OCTANE_FLAG = 2573;  // metal specular for 2511, index of refraction for 2513
constexpr Int32 OCTANE_INDEX = 2551;

// Shader parameters.
constexpr Int32 RGB_COLOR = 1200;
constexpr Int32 FLOAT_VALUE = 1080;
constexpr Int32 BLACKBODY_TEMPERATURE = 2020;
constexpr Int32 BLACKBODY_POWER = 2021;
constexpr Int32 TEXTURE_EMISSION_POWER = 2171;
constexpr Int32 TEXTURE_EMISSION_TEXTURE = 2170;

using Octane = MaterialRun;

// The value component of the colour's HSV form.
double brightness(const Vector& colour) {
    return host::RGBToHSV(colour).z;
}

bool isBlack(const Vector& colour) {
    return colour.x == 0.0 && colour.y == 0.0 && colour.z == 0.0;
}

// The colour parameter, or (real, real, real) in place of black when the real is not 0 (NaN
// counts as not 0).
Vector channelColour(const host::BaseMaterial& material, Int32 colourId, Int32 realId) {
    const Vector colour = vector(material, colourId);
    const double value = real(material, realId);
    return value != 0.0 && isBlack(colour) ? Vector(value) : colour;
}

// What a colour channel's colour does (its value rule), and what an image, any shader that
// gives no colour, does in its place (its texture rule). A texture rule gets a source with the
// shader, the channel's colour and its mix strength.
using ValueRule = void (*)(OrvelMaterial& record, const Vector& colour);
using TextureRule = void (*)(OrvelMaterial& record, const TextureSource& source);

void diffuseValue(OrvelMaterial& r, const Vector& c) {
    r.diffuseColor = ColorToHex(c);
}
void diffuseTexture(OrvelMaterial& r, const TextureSource& s) {
    r.diffuseColor = ColorToHex(Vector(1.0));
    AddSlotTexture(r, Orvel::SLOT_DIFFUSE, s);
}
// A metal's specular colour is its diffuse colour too.
void metalValue(OrvelMaterial& r, const Vector& c) {
    r.specular = ToRecordFloat(brightness(c));
    r.diffuseColor = ColorToHex(c);
}
void metalTexture(OrvelMaterial& r, const TextureSource& s) {
    r.specular = 1.0f;
    r.diffuseColor = ColorToHex(s.colour);
    AddSlotTexture(r, Orvel::SLOT_DIFFUSE, s);
    AddSlotTexture(r, Orvel::SLOT_SPECULAR, s);
}
void specularValue(OrvelMaterial& r, const Vector& c) {
    r.specular = ToRecordFloat(brightness(c));
}
void specularTexture(OrvelMaterial& r, const TextureSource& s) {
    r.specular = 1.0f;
    AddSlotTexture(r, Orvel::SLOT_SPECULAR, s);
}
void roughnessValue(OrvelMaterial& r, const Vector& c) {
    r.roughness = ToRecordFloat(brightness(c));
}
void roughnessTexture(OrvelMaterial& r, const TextureSource& s) {
    r.roughness = 1.0f;
    AddSlotTexture(r, Orvel::SLOT_ROUGHNESS, s);
}
void transmissionValue(OrvelMaterial& r, const Vector& c) {
    r.opacity = ToRecordFloat(1.0 - brightness(c));
    if (r.opacity < 1.0f)
        r.materialType = TemplateTransparent;
}
void transmissionTexture(OrvelMaterial& r, const TextureSource& s) {
    r.opacity = 0.0f;
    r.materialType = TemplateTransparent;
    AddSlotTexture(r, Orvel::SLOT_OPACITY, s);
}

// A colour channel: its switch, colour, real (stands in for a black colour), link and mix real
// (0: none, the source's mix strength stays 1.0), with its two rules.
struct ColourChannel {
    Int32 enable, colour, real, link, mix;
    ValueRule value;
    TextureRule texture;
};

// The metal specular and specular channels read the same ids.
constexpr ColourChannel Diffuse{2563, 2515, 2518, 2517, 2519, diffuseValue, diffuseTexture};
constexpr ColourChannel MetalSpecular{2564, 2522, 2523, 2524, 2525, metalValue, metalTexture};
constexpr ColourChannel Specular{2564, 2522, 2523, 2524, 2525, specularValue, specularTexture};
constexpr ColourChannel Reflection{2566, 2526, 2527, 2528, 2529, specularValue, specularTexture};
constexpr ColourChannel Roughness{2565, 2531, 2532, 2533, 2534, roughnessValue, roughnessTexture};
constexpr ColourChannel Transmission{
    2574, 2554, 2556, 2555, 0, transmissionValue, transmissionTexture};

void convert(const Octane& m, const ColourChannel& channel) {
    if (!m.on(channel.enable))
        return;
    Vector colour = channelColour(m.material, channel.colour, channel.real);
    if (host::BaseShader* shader = linkedShader(m.material, channel.link)) {
        switch (shader->GetType()) {
            case host::XoctaneRgb:
                colour = vector(*shader, RGB_COLOR);
                break;
            case host::XoctaneFloat:
                colour = Vector(real(*shader, FLOAT_VALUE));
                break;
            default: {
                TextureSource source = m.source(shader);
                source.colour = colour;
                if (channel.mix != 0)
                    source.mixStrength = ToRecordFloat(real(m.material, channel.mix));
                channel.texture(m.record, source);
                return;
            }
        }
    }
    channel.value(m.record, colour);
}

// A channel of a link alone: any shader on it becomes a slot texture and sets the field to a
// fixed amount; or, with an amount id, the field takes that real whenever the channel is on.
struct LinkChannel {
    Int32 enable;
    Int32 link;
    Int32 amount;  // 0: the fixed amount, with a shader only
    float fixedAmount;
    float OrvelMaterial::*field;
    Orvel::TextureSlot slot;
};

constexpr LinkChannel Bump{2569, 2539, 0, 0.1f, &OrvelMaterial::bumpAmount, Orvel::SLOT_NORMAL};
constexpr LinkChannel Normal{2570, 2542, 0, 1.0f, &OrvelMaterial::bumpAmount, Orvel::SLOT_NORMAL};
constexpr LinkChannel Metallic{
    2586, 2587, 2613, 0.0f, &OrvelMaterial::metallic, Orvel::SLOT_METALLIC};

void convert(const Octane& m, const LinkChannel& channel) {
    if (!m.on(channel.enable))
        return;
    host::BaseShader* shader = linkedShader(m.material, channel.link);
    if (channel.amount != 0)
        m.record.*channel.field = ToRecordFloat(real(m.material, channel.amount));
    else if (shader != nullptr)
        m.record.*channel.field = channel.fixedAmount;
    if (shader != nullptr)
        AddSlotTexture(m.record, channel.slot, m.source(shader));
}

// Opacity ids.
constexpr Int32 OPACITY_ENABLE = 2571;
constexpr Int32 OPACITY_COLOR = 2546;
constexpr Int32 OPACITY_REAL = 2547;
constexpr Int32 OPACITY_LINK = 2545;
constexpr Int32 OPACITY_MIX = 2548;

void opacity(const Octane& m) {
    if (!m.on(OPACITY_ENABLE))
        return;
    TextureSource source = m.source(linkedShader(m.material, OPACITY_LINK));
    source.colourFallback = true;
    source.colour = channelColour(m.material, OPACITY_COLOR, OPACITY_REAL);
    if (source.shader != nullptr) {
        m.record.materialType = TemplateCustomAlpha;
        source.mixStrength = ToRecordFloat(real(m.material, OPACITY_MIX));
    } else if (isBlack(source.colour)) {
        return;
    }
    // Without a shader the colour is baked.
    AddSlotTexture(m.record, Orvel::SLOT_OPACITY, source);
}

// Emission ids.
constexpr Int32 EMISSION_ENABLE = 2575;
constexpr Int32 EMISSION_LINK = 2557;

void emission(const Octane& m) {
    if (!m.on(EMISSION_ENABLE))
        return;
    const host::BaseShader* shader = linkedShader(m.material, EMISSION_LINK);
    if (shader == nullptr)
        return;
    if (shader->GetType() == host::XoctaneBlackbody) {
        m.record.emissiveColor =
            ColorToHex(host::ColorTemperatureToRGB(real(*shader, BLACKBODY_TEMPERATURE), 0));
        m.record.emissiveStrength = ToRecordFloat(real(*shader, BLACKBODY_POWER));
    } else if (shader->GetType() == host::XoctaneTextureEmission) {
        m.record.emissiveStrength = ToRecordFloat(real(*shader, TEXTURE_EMISSION_POWER));
        if (host::BaseShader* texture = linkedShader(*shader, TEXTURE_EMISSION_TEXTURE)) {
            TextureSource source = m.source(texture);
            source.colourFallback = true;
            AddSlotTexture(m.record, Orvel::SLOT_EMISSIVE, source);
        }
    }
    // Another shader leaves the strength as it stands.
    m.record.emissiveSwitch = m.record.emissiveStrength > 0.0f;
}

// The steps of the material types.
using Step = void (*)(const Octane& m);

// A channel as a step.
template <const auto& channel>
void run(const Octane& m) {
    convert(m, channel);
}

constexpr Step diffuse = run<Diffuse>;
constexpr Step specular = run<Specular>;
constexpr Step metalSpecular = run<MetalSpecular>;
constexpr Step reflection = run<Reflection>;
constexpr Step roughness = run<Roughness>;
constexpr Step transmission = run<Transmission>;
constexpr Step bump = run<Bump>;
constexpr Step normal = run<Normal>;
constexpr Step metallic = run<Metallic>;

void noSpecular(const Octane& m) {
    m.record.specular = 0.0f;
}
void noOpacity(const Octane& m) {
    m.record.opacity = 0.0f;
}
// A metal whose flag is set with an index of exactly 1 takes its colour from the specular
// channel; any other is a diffuse and specular surface.
void metalOrDiffuse(const Octane& m) {
    const host::BaseContainer& data = m.material.GetDataInstance();
    if (data.GetBool(OCTANE_FLAG) && data.GetFloat(OCTANE_INDEX) == 1.0) {
        m.record.metallic = 1.0f;
        metalSpecular(m);
    } else {
        diffuse(m);
        specular(m);
    }
}
void flaggedIndex(const Octane& m) {
    const host::BaseContainer& data = m.material.GetDataInstance();
    if (data.GetBool(OCTANE_FLAG))
        m.record.ior = ToRecordFloat(data.GetFloat(OCTANE_INDEX));
}

constexpr Step Diffuse2510[] = {diffuse, noSpecular, roughness, bump, normal, opacity, emission};
constexpr Step Glossy2511[] = {metalOrDiffuse, roughness, bump, normal, opacity};
constexpr Step Specular2513[] = {noOpacity, reflection,   roughness,   bump,
                                 normal,    flaggedIndex, transmission};
constexpr Step Metal2514[] = {diffuse, metalSpecular, metallic, roughness, bump, normal, opacity};
constexpr Step Universal2516[] = {diffuse, specular, metallic, roughness,
                                  bump,    normal,   opacity,  emission};

struct TypeRow {
    Int32 type;
    std::span<const Step> steps;
};

constexpr TypeRow TypeRows[] = {
    {2510, Diffuse2510}, {2511, Glossy2511},    {2513, Specular2513},
    {2514, Metal2514},   {2516, Universal2516},
};

}  // namespace

bool OctaneMaterialAdapter::Convert(OrvelMaterial& record, const AdapterInput& input) {
    RecordMaterialKind(*input.session, "octane");
    if (!InitMaterialRecord(record, input))
        return false;
    const Octane m{record, input, *input.entry->material};
    const Int32 type = m.material.GetDataInstance().GetInt32(OCTANE_MATERIAL_TYPE);
    for (const TypeRow& row : TypeRows) {
        if (row.type == type) {
            for (const Step step : row.steps)
                step(m);
        }
    }
    return true;
}

}  // namespace orvel::conversion
