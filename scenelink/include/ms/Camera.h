// The scene model's camera entity: a transform with a block of camera values behind a flag word
// of its own. This system only reads, copies, compares and forwards cameras.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>

#include "ms/Entity.h"
#include "mu/Vector.h"

namespace ms {

class Camera : public Transform {
public:
    // cameraDataFlags bits: which camera values follow on the wire.
    enum CameraDataFlag : std::uint32_t {
        CameraUnchanged = 0x1,
        HasToggle = 0x2,
        HasValue1 = 0x4,
        HasValue2 = 0x8,
        HasValue3 = 0x10,
        HasValue4 = 0x20,
        HasPair1 = 0x40,
        HasPair2 = 0x80,
        HasMatrix1 = 0x100,
        HasMatrix2 = 0x200,
        HasIntValue = 0x400,
    };
    static constexpr std::uint32_t kDefaultCameraDataFlags = HasToggle;

    static std::shared_ptr<Camera> create();

    Camera();

    // toggle and intValue equal; every float of the values, pairs and matrices less than 0.0001
    // apart (a NaN difference counts as apart). The transform part is not compared.
    friend bool sameCamera(const Camera& a, const Camera& b);

    Type getType() const override;
    void serialize(std::ostream& os) const override;
    void deserialize(std::istream& is) override;
    // The transform's bits, then those of the values, pairs and matrices; bits 0, 1 and 10 stay.
    void updateDataFlags() override;
    bool isUnchanged() const override;
    bool strip(const Entity& base) override;
    bool merge(const Entity& base) override;
    bool diff(const Entity& a, const Entity& b) override;
    bool lerp(const Entity& a, const Entity& b, float t) override;
    void clear() override;
    std::uint64_t checksumTransform() const override;
    std::shared_ptr<Entity> clone(bool detachCopy = false) const override;

    std::uint32_t cameraDataFlags = kDefaultCameraDataFlags;
    bool toggle = false;
    float value1 = 0;
    float value2 = 0;  // a length
    float value3 = 0;  // a length
    float value4 = 0;
    mu::float2 pair1{0, 0};
    mu::float2 pair2{0, 0};
    mu::Matrix4x4 matrix1{};
    mu::Matrix4x4 matrix2{};
    std::int32_t intValue = -1;

private:
    void clearCamera();
};

}  // namespace ms
