// The scene model's curve entity: a transform with a list of splines, each three point arrays
// and a switch, always written in full.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <vector>

#include "ms/Entity.h"
#include "mu/CopyOnWriteArray.h"
#include "mu/Vector.h"

namespace ms {

// Splines come from their own pool; going back, their arrays are emptied (own storage is kept,
// a borrowed view is let go).
class CurveSpline {
public:
    // Fewest bytes a spline takes on the wire: three counts and the switch with its filler.
    static constexpr std::uint64_t kMinWireBytes = 16;

    static std::shared_ptr<CurveSpline> create();
    // A spline from the pool, read from is.
    static std::shared_ptr<CurveSpline> create(std::istream& is);

    void serialize(std::ostream& os) const;
    void deserialize(std::istream& is);
    void detach();

    mu::CopyOnWriteArray<mu::float3> points1;
    mu::CopyOnWriteArray<mu::float3> points2;
    mu::CopyOnWriteArray<mu::float3> points3;
    bool toggle = false;
};

void resetForPool(CurveSpline& spline);

// Never unchanged: strip, merge, diff and lerp see the transform part only, and clone gives a
// plain transform without splines.
class Curve : public Transform {
public:
    static std::shared_ptr<Curve> create();

    Type getType() const override;
    bool isGeometry() const override;
    void serialize(std::ostream& os) const override;
    // Every spline is a fresh one from the pool; when a spline fails to read, those read before
    // it are kept.
    void deserialize(std::istream& is) override;
    void detach() override;
    bool isUnchanged() const override;
    void clear() override;
    std::uint64_t hash() const override;
    std::uint64_t checksumGeometry() const override;

    std::vector<std::shared_ptr<CurveSpline>> splines;
};

}  // namespace ms
