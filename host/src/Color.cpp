// Black-body colour from a temperature, by a curve fit over the visible range.
#include "host/Color.h"

#include <algorithm>
#include <cmath>

namespace host {

Vector ColorTemperatureToRGB(Float kelvin, Int32 /*flags*/) {
    const Float t = std::clamp(kelvin, 1000.0, 40000.0) / 100.0;
    auto unit = [](Float v) { return std::clamp(v, 0.0, 255.0) / 255.0; };
    const Float red = t <= 66.0 ? 255.0 : 329.698727446 * std::pow(t - 60.0, -0.1332047592);
    const Float green = t <= 66.0 ? 99.4708025861 * std::log(t) - 161.1195681661
                                  : 288.1221695283 * std::pow(t - 60.0, -0.0755148492);
    const Float blue =
        t >= 66.0 ? 255.0
                  : (t <= 19.0 ? 0.0 : 138.5177312231 * std::log(t - 10.0) - 305.0447927307);
    return {unit(red), unit(green), unit(blue)};
}

namespace {

Int32 toByte(Float component) {
    if (!(component > 0.0))  // also NaN
        return 0;
    if (component >= 1.0)
        return 255;
    return static_cast<Int32>(std::floor(component * 255.0 + 0.5));
}

}  // namespace

Color8 ColorToColor8(const Vector& colour) {
    return {toByte(colour.x), toByte(colour.y), toByte(colour.z)};
}

}  // namespace host
