// Black-body colour from a temperature, by a curve fit over the visible range.
#include "host/Color.h"

#include <algorithm>
#include <cmath>

namespace host {

Vector ColorTemperatureToRGB(Float kelvin, Int32 /*flags*/) {
    // The temperature is limited to 1000..40000 K and scaled to hundreds of kelvin, so t lies in
    // 10..400; the flags are ignored.
    const Float t = std::clamp(kelvin, 1000.0, 40000.0) / 100.0;
    // Each channel is computed on a 0..255 scale, clamped, and then mapped to 0..1.
    auto unit = [](Float v) { return std::clamp(v, 0.0, 255.0) / 255.0; };
    // The fit splits at t = 66: at 6600 K red and blue are 255 and green is 99.47·ln 66 − 161.12 ≈
    // 255.6, which is clamped to 255, so the result is white (1, 1, 1).
    const Float red = t <= 66.0 ? 255.0 : 329.698727446 * std::pow(t - 60.0, -0.1332047592);
    const Float green = t <= 66.0 ? 99.4708025861 * std::log(t) - 161.1195681661
                                  : 288.1221695283 * std::pow(t - 60.0, -0.0755148492);
    const Float blue =
        t >= 66.0 ? 255.0
                  : (t <= 19.0 ? 0.0 : 138.5177312231 * std::log(t - 10.0) - 305.0447927307);
    return {unit(red), unit(green), unit(blue)};
}

Vector RGBToHSV(const Vector& rgb) {
    const Float largest = std::max({rgb.x, rgb.y, rgb.z});
    const Float smallest = std::min({rgb.x, rgb.y, rgb.z});
    // A black, negative or NaN maximum gives (0, 0, 0).
    if (!(largest > 0.0))  // also NaN
        return {};
    const Float saturation = 1.0 - smallest / largest;
    // A nearly grey colour gets hue and saturation 0, with its smallest component as the value.
    if (saturation < 0.001)
        return {0.0, 0.0, smallest};
    const Float delta = largest - smallest;
    Float hue = 0.0;
    // The hue is found in sixths from the largest channel: (1, 0, 0.5) gives -0.5, which divided
    // by 6 and raised by 1 becomes about 0.917.
    if (largest == rgb.x)
        hue = (rgb.y - rgb.z) / delta;
    else if (largest == rgb.y)
        hue = 2.0 + (rgb.z - rgb.x) / delta;
    else
        hue = 4.0 + (rgb.x - rgb.y) / delta;
    hue /= 6.0;
    if (hue < 0.0)
        hue += 1.0;
    return {hue, saturation, largest};
}

namespace {

Int32 toByte(Float component) {
    if (!(component > 0.0))  // also NaN
        return 0;
    if (component >= 1.0)
        return 255;
    // Rounding is half up: 0.5 gives floor(128.0) = 128.
    return static_cast<Int32>(std::floor(component * 255.0 + 0.5));
}

}  // namespace

Color8 ColorToColor8(const Vector& colour) {
    return {toByte(colour.x), toByte(colour.y), toByte(colour.z)};
}

std::optional<Color8> GetInterfaceColor(Int32 id) {
    switch (id) {
        case COLOR_BG_DIALOG:
            return Color8{51, 51, 51};
        case COLOR_TEXT:
            return Color8{220, 220, 220};
        case COLOR_BG:
            return Color8{38, 38, 38};
        case COLOR_TEXT_SELECTED:
            return Color8{255, 255, 255};
        default:
            // An unknown id gives no colour rather than a default.
            return std::nullopt;
    }
}

}  // namespace host
