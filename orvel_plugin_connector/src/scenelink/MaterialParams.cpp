// Typed parameters of a SceneLink material.
#include "scenelink/MaterialParams.h"

namespace orvel::connector {
namespace {

// Every typed setter goes through here: the variant is named first, the lambda fills its type and
// value, and only then is it moved into the material.
template <typename Set>
void setParam(ms::Material& material, std::string_view name, Set&& set) {
    ms::Variant param;
    param.name = std::string(name);
    set(param);
    material.setParam(std::move(param));
}

}  // namespace

void setTextParam(ms::Material& material, std::string_view name, std::string_view utf8) {
    const std::string text(utf8);  // with its terminating zero
    // The lambda captures text by reference, and text lives until setParam returns; "abc" goes in
    // as 4 bytes, since the size counts the zero that c_str() guarantees.
    setParam(material, name, [&](ms::Variant& p) { p.setString(text.c_str(), text.size() + 1); });
}

void setIntParam(ms::Material& material, std::string_view name, std::int32_t value) {
    setParam(material, name, [&](ms::Variant& p) { p.setInt(value); });
}

void setFloatParam(ms::Material& material, std::string_view name, float value) {
    setParam(material, name, [&](ms::Variant& p) { p.setFloat(value); });
}

void setColorParam(ms::Material& material, std::string_view name, const mu::float3& value) {
    setParam(material, name, [&](ms::Variant& p) { p.setFloat4(value); });
}

}  // namespace orvel::connector
