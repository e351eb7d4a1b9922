// Curves and their splines: pooled creation, the wire form, hash and checksum.
#include "ms/Curve.h"

#include "ArrayReuse.h"
#include "ms/ObjectPool.h"
#include "ms/Serialization.h"

namespace ms {

// CurveSpline

std::shared_ptr<CurveSpline> CurveSpline::create() {
    return makePooled<CurveSpline>();
}

// Splines are read without a type code because serialize writes none; the pool supplies the
// object.
std::shared_ptr<CurveSpline> CurveSpline::create(std::istream& is) {
    return readPooled<CurveSpline>(is);
}

// After the three arrays and toggle, one padding byte is written. deserialize must skip exactly
// one byte, or the next spline in Curve's list would be read one byte off.
void CurveSpline::serialize(std::ostream& os) const {
    write(os, points1);
    write(os, points2);
    write(os, points3);
    write(os, toggle);
    detail::writePadding(os, 1);
}

void CurveSpline::deserialize(std::istream& is) {
    read(is, points1);
    read(is, points2);
    read(is, points3);
    read(is, toggle);
    detail::skipPadding(is, 1);
}

// Curve::detach calls this for each spline, so every point array of the curve is detached.
void CurveSpline::detach() {
    points1.detach();
    points2.detach();
    points3.detach();
}

// Resetting toggle as well as emptying the arrays lets a reused spline serialize exactly like a
// new one.
void resetForPool(CurveSpline& spline) {
    detail::emptyForReuse(spline.points1);
    detail::emptyForReuse(spline.points2);
    detail::emptyForReuse(spline.points3);
    spline.toggle = false;
}

// Curve

std::shared_ptr<Curve> Curve::create() {
    return makePooled<Curve>();
}

Entity::Type Curve::getType() const {
    return CurveType;
}

bool Curve::isGeometry() const {
    return true;
}

void Curve::serialize(std::ostream& os) const {
    Transform::serialize(os);
    writeList(os, splines);
}

// The per-item reader builds each spline through the pool. CurveSpline::kMinWireBytes is passed to
// readList along with it.
void Curve::deserialize(std::istream& is) {
    Transform::deserialize(is);
    readList(
        is, splines, [](std::istream& in) { return CurveSpline::create(in); },
        CurveSpline::kMinWireBytes);
}

void Curve::detach() {
    Transform::detach();
    for (const auto& spline : splines)
        spline->detach();
}

// This overrides Transform's flag check, so a curve never reports itself unchanged, even when its
// Unchanged bit is set.
bool Curve::isUnchanged() const {
    return false;
}

void Curve::clear() {
    Transform::clear();
    splines.clear();
}

// The hash is a plain sum over the splines, so it does not depend on spline order. Swapping two
// splines gives the same value.
std::uint64_t Curve::hash() const {
    std::uint64_t sum = 0;
    for (const auto& spline : splines) {
        sum += tailHashOf(spline->points1) + checksumOf(spline->toggle) +
               tailHashOf(spline->points2) + tailHashOf(spline->points3);
    }
    return sum;
}

// Unlike hash(), this uses checksumOf on the full point arrays rather than tailHashOf.
std::uint64_t Curve::checksumGeometry() const {
    std::uint64_t sum = 0;
    for (const auto& spline : splines) {
        sum += checksumOf(spline->points1) + checksumOf(spline->points2) +
               checksumOf(spline->points3) + checksumOf(spline->toggle);
    }
    return sum;
}

}  // namespace ms
