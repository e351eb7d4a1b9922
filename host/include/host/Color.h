// Colour services of the host.
#pragma once

#include <optional>

#include "host/Types.h"

namespace host {

// The colour of black-body light at a temperature in kelvin, each component in [0, 1]
// (6600 K is white; lower is warmer, higher is bluer). flags is reserved and ignored.
Vector ColorTemperatureToRGB(Float kelvin, Int32 flags = 0);

// The HSV form of an RGB colour: hue in [0, 1), saturation, value. A colour whose largest
// component is 0 or less is (0, 0, 0); one with 1 - smallest / largest below 0.001 counts as
// grey, of the smallest component's value.
Vector RGBToHSV(const Vector& rgb);

// A colour on the 0..255 scale of 8-bit pixels.
struct Color8 {
    Int32 r = 0;
    Int32 g = 0;
    Int32 b = 0;
    bool operator==(const Color8&) const = default;
};

// Each component clamped to [0, 1] (NaN as 0), times 255, rounded half up.
Color8 ColorToColor8(const Vector& colour);

// Interface colours by id: the dialog background, text and text background, and the text of a
// selected row.
constexpr Int32 COLOR_BG_DIALOG = 1101;
constexpr Int32 COLOR_TEXT = 1003;
constexpr Int32 COLOR_BG = 999;
constexpr Int32 COLOR_TEXT_SELECTED = 1157;

// The colour of an interface colour id; nullopt for an id the host does not know.
std::optional<Color8> GetInterfaceColor(Int32 id);

}  // namespace host
