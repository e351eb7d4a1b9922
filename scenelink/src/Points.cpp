// Point clouds: the wire form of the six arrays, their comparison against a base (strip, merge,
// diff), interpolation, bounds, hash and checksums.
#include "ms/Points.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "ArrayReuse.h"
#include "FloatBlocks.h"
#include "ms/ObjectPool.h"
#include "ms/Serialization.h"
#include "mu/ArrayOps.h"
#include "mu/MatrixMath.h"

namespace ms {

namespace {

// Calls visit(bit, array of each cloud...) for the five float arrays, in their wire order.
template <class Visit, class... Clouds>
void forEachFloatArray(Visit&& visit, Clouds&... clouds) {
    // Wire order is points, rotations, vectors1, quads, vectors2. Each call passes the array of
    // that name from every cloud given, so strip, merge and diff can pair this cloud's array with
    // the base's.
    visit(Points::HasPoints, clouds.points...);
    visit(Points::HasRotations, clouds.rotations...);
    visit(Points::HasVectors1, clouds.vectors1...);
    visit(Points::HasQuads, clouds.quads...);
    visit(Points::HasVectors2, clouds.vectors2...);
}

// The same for all six arrays, ids last.
template <class Visit, class... Clouds>
void forEachArray(Visit&& visit, Clouds&... clouds) {
    forEachFloatArray(visit, clouds...);
    // Serialize, deserialize and hash all walk this order, so the wire layout changes if it
    // changes.
    visit(Points::HasIds, clouds.ids...);
}

// Same count, and every float within 0.0001 (a NaN difference counts as near).
template <class T>
bool nearEqual(const mu::CopyOnWriteArray<T>& a, const mu::CopyOnWriteArray<T>& b) {
    // Counts are compared first, and two empty arrays count as equal without their data being
    // touched.
    if (a.size() != b.size())
        return false;
    if (a.empty())
        return true;
    if constexpr (std::is_same_v<T, mu::float3>) {
        // Rotations and quads are compared as four-float elements through a cast, which the
        // static_assert below keeps in step with their size.
        return mu::nearEqualArray(a.cdata(), b.cdata(), a.size(), detail::kNearEnough);
    } else {
        static_assert(sizeof(T) == sizeof(mu::float4), "rotations and quads are four floats");
        return mu::nearEqualArray(reinterpret_cast<const mu::float4*>(a.cdata()),
                                  reinterpret_cast<const mu::float4*>(b.cdata()), a.size(),
                                  detail::kNearEnough);
    }
}

// Same count, and the same memory or the same bytes.
bool sameIds(const mu::CopyOnWriteArray<std::int32_t>& a,
             const mu::CopyOnWriteArray<std::int32_t>& b) {
    // Equal data pointers, as with two views of one shared buffer, count as equal without a byte
    // compare.
    return a.size() == b.size() &&
           (a.empty() || a.cdata() == b.cdata() ||
            std::memcmp(a.cdata(), b.cdata(), a.size() * sizeof(std::int32_t)) == 0);
}

void setBit(std::uint32_t& flags, std::uint32_t bit, bool on) {
    flags = on ? flags | bit : flags & ~bit;
}

// out := a * (1 - t) + b * t over a's count; b holds at least as many elements.
template <class T>
void lerpInto(mu::CopyOnWriteArray<T>& out, const mu::CopyOnWriteArray<T>& a,
              const mu::CopyOnWriteArray<T>& b, float t) {
    // The length comes from a alone, so extra elements in b are ignored: with a of 3 and b of 5,
    // out gets 3 blended elements.
    const std::size_t n = a.size();
    out.resize(n);
    if (n == 0)
        return;
    // out may be a or b: its own storage first, then their addresses.
    T* dst = out.data();
    mu::lerpArray(dst, a.cdata(), b.cdata(), n, t);
}

bool isNonZero(float value) {
    // Zero and NaN both count as unset, so bounds made only of zeros and NaNs leave HasBounds
    // clear.
    return value != 0 && !std::isnan(value);
}

}  // namespace

std::shared_ptr<Points> Points::create() {
    // Points come from the object pool rather than plain construction.
    return makePooled<Points>();
}

Entity::Type Points::getType() const {
    return PointsType;
}

bool Points::isGeometry() const {
    return true;
}

void Points::serialize(std::ostream& os) const {
    Transform::serialize(os);
    // The Transform part is written first, then the flags. With PointsUnchanged set, no array and
    // no bounds follow, and merge later takes every array from the base.
    write(os, pointsDataFlags);
    if ((pointsDataFlags & PointsUnchanged) != 0)
        return;
    // Only arrays whose bit is set are written; deserialize tests the same bits in the same order,
    // so the two must change together.
    forEachArray(
        [&](std::uint32_t bit, const auto& array) {
            if ((pointsDataFlags & bit) != 0)
                write(os, array);
        },
        *this);
    if ((pointsDataFlags & HasBounds) != 0)
        write(os, bounds);
}

void Points::deserialize(std::istream& is) {
    Transform::deserialize(is);
    read(is, pointsDataFlags);
    if ((pointsDataFlags & PointsUnchanged) != 0)
        return;
    // Arrays whose bit is clear are not touched here, so they keep whatever they held before the
    // read.
    forEachArray(
        [&](std::uint32_t bit, auto& array) {
            if ((pointsDataFlags & bit) != 0)
                read(is, array);
        },
        *this);
    if ((pointsDataFlags & HasBounds) != 0)
        read(is, bounds);
}

void Points::detach() {
    Transform::detach();
    // Clone calls this when asked for a detached copy.
    forEachArray([](std::uint32_t, auto& array) { array.detach(); }, *this);
}

void Points::updateDataFlags() {
    Transform::updateDataFlags();
    // Each array's bit follows its emptiness alone; TopologyUnchanged and PointsUnchanged are left
    // as they were. Calling this before serialize keeps the written bits in step with the arrays.
    forEachArray([this](std::uint32_t bit,
                        const auto& array) { setBit(pointsDataFlags, bit, !array.empty()); },
                 *this);
    const float* b = detail::floatsOf(bounds);
    bool anyBound = false;
    // Every float of the bounds is scanned, and a single nonzero, non-NaN value is enough to set
    // HasBounds.
    for (std::size_t i = 0; i < detail::floatCount<PointsBounds>(); ++i)
        anyBound = anyBound || isNonZero(b[i]);
    setBit(pointsDataFlags, HasBounds, anyBound);
}

bool Points::isUnchanged() const {
    return Transform::isUnchanged() && (pointsDataFlags & PointsUnchanged) != 0;
}

bool Points::isTopologyUnchanged() const {
    return (pointsDataFlags & TopologyUnchanged) != 0;
}

bool Points::strip(const Entity& base) {
    const auto* other = dynamic_cast<const Points*>(&base);
    // A base of another type, or a refused Transform strip, returns false before any array here
    // changes.
    if (other == nullptr || !Transform::strip(base))
        return false;
    // Matching ids are dropped and the topology counts as kept only when the point counts also
    // match. Example: same ids but 100 points against 90 clears ids and leaves TopologyUnchanged
    // clear.
    bool unchanged = sameIds(ids, other->ids);
    if (unchanged) {
        setBit(pointsDataFlags, TopologyUnchanged, points.size() == other->points.size());
        ids.clear();
    } else {
        setBit(pointsDataFlags, TopologyUnchanged, false);
    }
    // Each float array within 0.0001 of the base's is cleared. PointsUnchanged ends up set only
    // when the ids and all five float arrays matched.
    forEachFloatArray(
        [&](std::uint32_t, auto& mine, const auto& theirs) {
            if (nearEqual(mine, theirs))
                mine.clear();
            else
                unchanged = false;
        },
        *this, *other);
    setBit(pointsDataFlags, PointsUnchanged, unchanged);
    return true;
}

bool Points::merge(const Entity& base) {
    const auto* other = dynamic_cast<const Points*>(&base);
    if (other == nullptr || !Transform::merge(base))
        return false;
    // Merging with itself stops here, before any array is assigned to itself.
    if (other == this)
        return true;
    const bool all = (pointsDataFlags & PointsUnchanged) != 0;
    forEachArray(
        [all](std::uint32_t, auto& mine, const auto& theirs) {
            // With PointsUnchanged every array is taken from the base; otherwise only the arrays
            // left empty, as strip leaves them, are filled.
            if (all || mine.empty())
                mine = theirs;  // a view of base's elements
        },
        *this, *other);
    return true;
}

bool Points::diff(const Entity& a, const Entity& b) {
    const auto* pa = dynamic_cast<const Points*>(&a);
    const auto* pb = dynamic_cast<const Points*>(&b);
    if (pa == nullptr || pb == nullptr || !Transform::diff(a, b))
        return false;
    // Only the two flag bits are set from comparing a with b; this cloud's arrays are not changed.
    const bool idsEqual = sameIds(pa->ids, pb->ids);
    bool floatsEqual = true;
    forEachFloatArray(
        [&](std::uint32_t, const auto& arrayA, const auto& arrayB) {
            floatsEqual = floatsEqual && nearEqual(arrayA, arrayB);
        },
        *pa, *pb);
    setBit(pointsDataFlags, TopologyUnchanged, idsEqual && pa->points.size() == pb->points.size());
    setBit(pointsDataFlags, PointsUnchanged, idsEqual && floatsEqual);
    return true;
}

bool Points::lerp(const Entity& a, const Entity& b, float t) {
    const auto* pa = dynamic_cast<const Points*>(&a);
    const auto* pb = dynamic_cast<const Points*>(&b);
    if (pa == nullptr || pb == nullptr)
        return false;
    // Everything that could refuse is checked before anything changes; b's arrays are read up to
    // a's lengths.
    if (pa->points.size() != pb->points.size() || !sameIds(pa->ids, pb->ids) ||
        pb->vectors1.size() < pa->vectors1.size() || pb->quads.size() < pa->quads.size() ||
        pb->vectors2.size() < pa->vectors2.size())
        return false;
    // Transform::lerp runs only after every check above has passed.
    if (!Transform::lerp(a, b, t))
        return false;
    // The ids are not blended or copied here.
    lerpInto(points, pa->points, pb->points, t);
    lerpInto(vectors1, pa->vectors1, pb->vectors1, t);
    lerpInto(quads, pa->quads, pb->quads, t);
    lerpInto(vectors2, pa->vectors2, pb->vectors2, t);

    const std::size_t n = pa->rotations.size();
    // Rotations are slerped per element only when both counts match; with different counts this
    // cloud takes a's rotations unblended, or keeps them when it is a itself.
    if (n == pb->rotations.size()) {
        rotations.resize(n);
        if (n != 0) {
            mu::Quaternion* dst = rotations.data();
            const mu::Quaternion* ra = pa->rotations.cdata();
            const mu::Quaternion* rb = pb->rotations.cdata();
            for (std::size_t i = 0; i < n; ++i)
                dst[i] = mu::slerp(ra[i], rb[i], t);
        }
    } else if (pa != this) {
        // Nothing to blend with: a's rotations stand.
        rotations.assign(pa->rotations.cdata(), n);
    }
    // Bounds follow the blended points.
    updateBounds();
    return true;
}

void Points::updateBounds() {
    mu::float3 min{0, 0, 0};
    mu::float3 max{0, 0, 0};
    // Without points, min and max stay zero, so the result is a zero center and a zero size.
    if (!points.empty())
        mu::computeBounds(points.cdata(), points.size(), min, max);
    // Example: min (0,-2,1) and max (4,2,1) give center (2,0,1) and size (4,4,0).
    bounds.center = {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f};
    bounds.size = {std::fabs(max.x - min.x), std::fabs(max.y - min.y), std::fabs(max.z - min.z)};
}

void Points::clear() {
    Transform::clear();
    pointsDataFlags = 0;
    // Each array is emptied through emptyForReuse, and the flags and bounds are reset too, so a
    // pooled cloud starts blank.
    forEachArray([](std::uint32_t, auto& array) { detail::emptyForReuse(array); }, *this);
    bounds = PointsBounds();
}

std::uint64_t Points::hash() const {
    // A receiver keeps only what is written, and checks the scene's hash against that.
    if ((pointsDataFlags & PointsUnchanged) != 0)
        return 0;
    // Only arrays whose bit is set are added in. The sum wraps as unsigned, so the order in which
    // arrays are added does not matter.
    std::uint64_t sum = 0;
    forEachArray(
        [&](std::uint32_t bit, const auto& array) {
            if ((pointsDataFlags & bit) != 0)
                sum += tailHashOf(array);
        },
        *this);
    return sum;
}

std::uint64_t Points::checksumGeometry() const {
    std::uint64_t sum = 0;
    // Unlike hash, this covers all six arrays whatever the flags say.
    forEachArray([&](std::uint32_t, const auto& array) { sum += checksumOf(array); }, *this);
    return sum;
}

std::uint64_t Points::vertexCount() const {
    return points.size();
}

std::shared_ptr<Entity> Points::clone(bool detachCopy) const {
    // The copy also comes from the pool; every field is then assigned from this cloud.
    std::shared_ptr<Points> copy = Points::create();
    *copy = *this;
    // With detachCopy set, the copy's arrays are detached after the assignment.
    if (detachCopy)
        copy->detach();
    return copy;
}

}  // namespace ms
