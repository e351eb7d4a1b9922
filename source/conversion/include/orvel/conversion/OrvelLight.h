// The light and light-group records a light sync collects in the converter session; their
// kinds and writers come with the light conversion.
#pragma once

namespace Orvel {

class OrvelLight {
public:
    virtual ~OrvelLight() = default;
};

class OrvelLightGroup {
public:
    virtual ~OrvelLightGroup() = default;
};

}  // namespace Orvel
