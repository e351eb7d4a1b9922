// What the material conversions share: reading a host node's parameters as they take them, the
// template indices they write, and the material being converted.
#pragma once

#include <cstdint>

#include "host/BaseMaterial.h"
#include "orvel/conversion/OrvelMaterial.h"
#include "orvel/conversion/TextureExport.h"

namespace orvel::conversion::adapter {

inline double real(const host::BaseList2D& node, host::Int32 id) {
    return node.GetParameterData(id).GetFloat();
}
inline host::Vector vector(const host::BaseList2D& node, host::Int32 id) {
    return node.GetParameterData(id).GetVector();
}
inline host::Int32 integer(const host::BaseList2D& node, host::Int32 id) {
    return node.GetParameterData(id).GetInt32();
}
// The shader a link parameter resolves to; nullptr when it is empty, broken or no shader.
inline host::BaseShader* linkedShader(const host::BaseList2D& node, host::Int32 id) {
    return dynamic_cast<host::BaseShader*>(node.GetParameterData(id).GetLink());
}
// A link parameter that holds a link, resolved or not.
inline bool linkIsSet(const host::BaseList2D& node, host::Int32 id) {
    const host::GeData data = node.GetParameterData(id);
    const host::BaseLink* link = data.GetBaseLink();
    return link != nullptr && link->IsSet();
}

// Template indices written to materialType.
inline constexpr std::int32_t TemplateTransparent = 1;
inline constexpr std::int32_t TemplateCustomAlpha = 6;

// One material being converted: the record, the adapter's input and the host material.
struct MaterialRun {
    Orvel::OrvelMaterial& record;
    const AdapterInput& input;
    const host::BaseMaterial& material;

    // A switch parameter of the material is on (non-zero).
    bool on(host::Int32 id) const { return integer(material, id) != 0; }
    // A source from the shader with the usual values.
    TextureSource source(host::BaseShader* shader) const {
        TextureSource s = TextureSource::ForInput(input);
        s.shader = shader;
        return s;
    }
};

}  // namespace orvel::conversion::adapter
