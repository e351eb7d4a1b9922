// The scene model's light entity: a transform with a block of light values behind a flag word of
// its own. This system only reads, copies, compares and forwards lights.
#pragma once

#include <cstdint>
#include <istream>
#include <limits>
#include <memory>
#include <ostream>

#include "ms/Entity.h"
#include "mu/Vector.h"

namespace ms {

// +infinity marks a float value as not set, -1 the first two integers.
class Light : public Transform {
public:
    // lightDataFlags bits: which light values follow on the wire.
    enum LightDataFlag : std::uint32_t {
        LightUnchanged = 0x1,
        HasIntValue1 = 0x2,
        HasIntValue2 = 0x4,
        HasQuad = 0x8,
        HasValue1 = 0x10,
        HasValue2 = 0x20,
        HasValue3 = 0x40,
        HasIntValue3 = 0x80,
    };
    static constexpr std::uint32_t kDefaultLightDataFlags =
        HasIntValue1 | HasIntValue2 | HasQuad | HasValue1 | HasValue2;
    static constexpr float kNotSet = std::numeric_limits<float>::infinity();

    static std::shared_ptr<Light> create();

    Light();

    // The integers equal; quad and values within 0.0001 per component (a NaN difference counts
    // as equal). The transform part is not compared.
    friend bool sameLight(const Light& a, const Light& b);

    Type getType() const override;
    void serialize(std::ostream& os) const override;
    void deserialize(std::istream& is) override;
    // The transform's bits, then bits 1-6; bits 0 and 7 stay.
    void updateDataFlags() override;
    bool isUnchanged() const override;
    bool strip(const Entity& base) override;
    bool merge(const Entity& base) override;
    bool diff(const Entity& a, const Entity& b) override;
    bool lerp(const Entity& a, const Entity& b, float t) override;
    void clear() override;
    std::uint64_t checksumTransform() const override;
    std::shared_ptr<Entity> clone(bool detachCopy = false) const override;

    std::uint32_t lightDataFlags = kDefaultLightDataFlags;
    std::int32_t intValue1 = -1;
    std::int32_t intValue2 = -1;
    mu::float4 quad{kNotSet, kNotSet, kNotSet, kNotSet};
    float value1 = kNotSet;
    float value2 = kNotSet;  // a length
    float value3 = kNotSet;
    std::int32_t intValue3 = -1;

private:
    void clearLight();
};

}  // namespace ms
