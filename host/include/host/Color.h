// Colour services of the host.
#pragma once

#include "host/Types.h"

namespace host {

// The colour of black-body light at a temperature in kelvin, each component in [0, 1]
// (6600 K is white; lower is warmer, higher is bluer). flags is reserved and ignored.
Vector ColorTemperatureToRGB(Float kelvin, Int32 flags = 0);

}  // namespace host
