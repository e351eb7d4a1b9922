// The materials of other renderers' plug-ins for the host, read through their parameter ids.
#pragma once

#include "orvel/conversion/OrvelMaterial.h"
#include "orvel/conversion/TextureExport.h"

namespace orvel::conversion {

// An Octane material (host type 1029501): the channels its material type (data 2509) has.
struct OctaneMaterialAdapter {
    // False when the entry has no host material.
    static bool Convert(Orvel::OrvelMaterial& record, const AdapterInput& input);
};

// A Corona material (host types 1032100 and 1035372): diffuse, emission, refraction, roughness,
// specular, bump, normal and opacity, each when switched on.
struct CoronaMaterialAdapter {
    // False when the entry has no host material.
    static bool Convert(Orvel::OrvelMaterial& record, const AdapterInput& input);
};

}  // namespace orvel::conversion
