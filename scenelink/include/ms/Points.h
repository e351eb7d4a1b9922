// The scene model's point-cloud entity: a transform with six parallel per-point arrays and their
// bounds behind a flag word of its own, with the change-minimising operations of the protocol.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>

#include "ms/Entity.h"
#include "mu/CopyOnWriteArray.h"
#include "mu/Vector.h"

namespace ms {

// Center, then the full extent per axis (not the half).
struct PointsBounds {
    mu::float3 center{0, 0, 0};
    mu::float3 size{0, 0, 0};
};
static_assert(sizeof(PointsBounds) == 24);

// Arrays read from a mu::MemoryStream, merged from a base or copied by clone(false) view memory
// the cloud does not own until detach or their first change.
class Points : public Transform {
public:
    // pointsDataFlags bits: bit 0 ends the part, bit 1 reports the same point set, the others
    // announce what follows on the wire.
    enum PointsDataFlag : std::uint32_t {
        PointsUnchanged = 0x1,
        TopologyUnchanged = 0x2,
        HasPoints = 0x4,
        HasRotations = 0x8,
        HasVectors1 = 0x10,
        HasQuads = 0x20,
        HasVectors2 = 0x40,
        HasIds = 0x80,
        HasBounds = 0x100,
    };

    static std::shared_ptr<Points> create();

    Type getType() const override;
    bool isGeometry() const override;
    void serialize(std::ostream& os) const override;
    void deserialize(std::istream& is) override;
    void detach() override;
    // The transform's bits, then bits 2-8 from what is held; bits 0 and 1 stay.
    void updateDataFlags() override;
    bool isUnchanged() const override;
    bool isTopologyUnchanged() const override;
    // Empties every array equal to base's; bit 0 when all were, bit 1 when the ids were.
    bool strip(const Entity& base) override;
    // Views base's arrays in place of all of them (bit 0) or of the empty ones.
    bool merge(const Entity& base) override;
    // Sets bits 0 and 1 from a and b; nothing else changes.
    bool diff(const Entity& a, const Entity& b) override;
    // Refuses, leaving this cloud as it was, unless a and b hold the same ids and point count
    // and b's other float arrays are at least as long as a's.
    bool lerp(const Entity& a, const Entity& b, float t) override;
    void updateBounds() override;
    // The arrays keep their own storage for reuse.
    void clear() override;
    // The tails of the arrays that serialize writes (none while bit 0 is set).
    std::uint64_t hash() const override;
    std::uint64_t checksumGeometry() const override;
    std::uint64_t vertexCount() const override;
    // The copy views this cloud's arrays unless detachCopy asks it to own them.
    std::shared_ptr<Entity> clone(bool detachCopy = false) const override;

    std::uint32_t pointsDataFlags = 0;
    mu::CopyOnWriteArray<mu::float3> points;
    mu::CopyOnWriteArray<mu::Quaternion> rotations;
    mu::CopyOnWriteArray<mu::float3> vectors1;
    mu::CopyOnWriteArray<mu::float4> quads;
    mu::CopyOnWriteArray<mu::float3> vectors2;
    mu::CopyOnWriteArray<std::int32_t> ids;
    PointsBounds bounds;
};

}  // namespace ms
