// Typed parameters of a SceneLink material as the connector builds them; each replaces a
// parameter of the same name in place, or is appended.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ms/Asset.h"
#include "mu/Vector.h"

namespace orvel::connector {

// A text value: the UTF-8 bytes and their terminating zero.
void setTextParam(ms::Material& material, std::string_view name, std::string_view utf8);
void setIntParam(ms::Material& material, std::string_view name, std::int32_t value);
void setFloatParam(ms::Material& material, std::string_view name, float value);
// x, y, z and a fourth component of 0.
void setColorParam(ms::Material& material, std::string_view name, const mu::float3& value);

}  // namespace orvel::connector
