// Reading a first-generation material document for the mode-1 session: element lookups, numbers
// and the parameters of a texture slot.
#pragma once

#include <string_view>

#include "ms/Asset.h"

namespace tinyxml2 {
class XMLElement;
}

namespace orvel::connector {

// The first child element whose name is exactly name; with a null name the first child element.
const tinyxml2::XMLElement* findChildElement(const tinyxml2::XMLElement& element, const char* name);

// A number as std::stof reads it (leading blanks skipped, trailing characters ignored), but in
// the "C" locale whatever the process's. A null or unreadable text throws
// std::invalid_argument "invalid stof argument"; one outside the float range throws
// std::out_of_range "stof argument out of range".
float readNumber(const char* text);

// The parameters slot + "_map", "_invert", "_uv_on", "_uv_stretch_x", "_uv_stretch_y",
// "_uv_offset_x", "_uv_offset_y" and "_uv_rotate_angle", in that order, from the texture
// element's children that are there.
void applyTextureParams(const tinyxml2::XMLElement& texture, ms::Material& material,
                        std::string_view slot);

}  // namespace orvel::connector
