// Cameras: the camera part's wire form, presence rules, comparison, blend and checksum.
#include "ms/Camera.h"

#include <cmath>
#include <cstring>

#include "FloatBlocks.h"
#include "ms/ObjectPool.h"
#include "ms/Serialization.h"

namespace ms {

namespace {

// Positive or NaN: a value that is not "less than or equal to 0".
bool isPositiveOrNaN(float value) {
    // Example: 0 and -1 give false; 0.5 and NaN give true.
    return !(value <= 0);
}

// A NaN component does not count.
bool hasNonZero(const mu::float2& pair) {
    // -0.0 compares equal to 0, so here it counts as zero, unlike in the byte-wise matrix test.
    return (pair.x != 0 && !std::isnan(pair.x)) || (pair.y != 0 && !std::isnan(pair.y));
}

// Byte by byte, so that -0.0 counts as set.
bool hasNonZeroByte(const mu::Matrix4x4& m) {
    // kZero is all zero bytes, so any bit that differs counts as set.
    static constexpr mu::Matrix4x4 kZero{};
    return std::memcmp(&m, &kZero, sizeof m) != 0;
}

// Sets or clears only the CameraUnchanged bit and leaves every other flag as it is.
void markUnchanged(std::uint32_t& flags, bool unchanged) {
    flags = unchanged ? flags | Camera::CameraUnchanged : flags & ~Camera::CameraUnchanged;
}

}  // namespace

std::shared_ptr<Camera> Camera::create() {
    return makePooled<Camera>();
}

Camera::Camera() {
    clearCamera();
}

// toggle and intValue must match exactly; every other field goes through nearStrictly, the
// matrices included.
bool sameCamera(const Camera& a, const Camera& b) {
    using detail::nearStrictly;
    return a.toggle == b.toggle && nearStrictly(a.value1, b.value1) &&
           nearStrictly(a.value2, b.value2) && nearStrictly(a.value3, b.value3) &&
           nearStrictly(a.value4, b.value4) && nearStrictly(a.pair1, b.pair1) &&
           nearStrictly(a.pair2, b.pair2) && nearStrictly(a.matrix1, b.matrix1) &&
           nearStrictly(a.matrix2, b.matrix2) && a.intValue == b.intValue;
}

Entity::Type Camera::getType() const {
    return CameraType;
}

// The fields follow the Transform part and the flags in a fixed order, and deserialize mirrors it.
// With CameraUnchanged set, only the flags are sent. toggle is followed by one padding byte.
void Camera::serialize(std::ostream& os) const {
    Transform::serialize(os);
    write(os, cameraDataFlags);
    if ((cameraDataFlags & CameraUnchanged) != 0)
        return;
    if ((cameraDataFlags & HasToggle) != 0) {
        write(os, toggle);
        detail::writePadding(os, 1);
    }
    if ((cameraDataFlags & HasValue1) != 0)
        write(os, value1);
    if ((cameraDataFlags & HasValue2) != 0)
        write(os, value2);
    if ((cameraDataFlags & HasValue3) != 0)
        write(os, value3);
    if ((cameraDataFlags & HasValue4) != 0)
        write(os, value4);
    if ((cameraDataFlags & HasPair1) != 0)
        write(os, pair1);
    if ((cameraDataFlags & HasPair2) != 0)
        write(os, pair2);
    if ((cameraDataFlags & HasMatrix1) != 0)
        write(os, matrix1);
    if ((cameraDataFlags & HasMatrix2) != 0)
        write(os, matrix2);
    if ((cameraDataFlags & HasIntValue) != 0)
        write(os, intValue);
}

// A field whose bit is clear is not read and keeps whatever it held before.
void Camera::deserialize(std::istream& is) {
    Transform::deserialize(is);
    read(is, cameraDataFlags);
    if ((cameraDataFlags & CameraUnchanged) != 0)
        return;
    if ((cameraDataFlags & HasToggle) != 0) {
        read(is, toggle);
        detail::skipPadding(is, 1);
    }
    if ((cameraDataFlags & HasValue1) != 0)
        read(is, value1);
    if ((cameraDataFlags & HasValue2) != 0)
        read(is, value2);
    if ((cameraDataFlags & HasValue3) != 0)
        read(is, value3);
    if ((cameraDataFlags & HasValue4) != 0)
        read(is, value4);
    if ((cameraDataFlags & HasPair1) != 0)
        read(is, pair1);
    if ((cameraDataFlags & HasPair2) != 0)
        read(is, pair2);
    if ((cameraDataFlags & HasMatrix1) != 0)
        read(is, matrix1);
    if ((cameraDataFlags & HasMatrix2) != 0)
        read(is, matrix2);
    if ((cameraDataFlags & HasIntValue) != 0)
        read(is, intValue);
}

// Sets the presence bits of the values and the matrices from their contents. HasToggle,
// HasIntValue and CameraUnchanged are left as they are. Example: value1 == 0 clears HasValue1, so
// value1 is not written.
void Camera::updateDataFlags() {
    Transform::updateDataFlags();
    const auto setIf = [this](std::uint32_t bit, bool on) {
        cameraDataFlags = on ? cameraDataFlags | bit : cameraDataFlags & ~bit;
    };
    setIf(HasValue1, isPositiveOrNaN(value1));
    setIf(HasValue2, isPositiveOrNaN(value2));
    setIf(HasValue3, isPositiveOrNaN(value3));
    setIf(HasValue4, isPositiveOrNaN(value4));
    setIf(HasPair1, hasNonZero(pair1));
    setIf(HasPair2, hasNonZero(pair2));
    setIf(HasMatrix1, hasNonZeroByte(matrix1));
    setIf(HasMatrix2, hasNonZeroByte(matrix2));
}

// Unchanged only when both the Transform part and the camera part are unchanged.
bool Camera::isUnchanged() const {
    return Transform::isUnchanged() && (cameraDataFlags & CameraUnchanged) != 0;
}

// Returns false when base is not a Camera or the Transform part cannot be stripped. Otherwise it
// marks the camera part unchanged when it equals base's, so serialize then writes only the flags.
bool Camera::strip(const Entity& base) {
    const auto* other = dynamic_cast<const Camera*>(&base);
    if (other == nullptr || !Transform::strip(base))
        return false;
    markUnchanged(cameraDataFlags, sameCamera(*this, *other));
    return true;
}

// An unchanged camera part takes every camera field of base, flags included. That clears
// CameraUnchanged unless base has it set. A merge with itself copies nothing.
bool Camera::merge(const Entity& base) {
    const auto* other = dynamic_cast<const Camera*>(&base);
    if (other == nullptr || !Transform::merge(base))
        return false;
    if ((cameraDataFlags & CameraUnchanged) != 0 && other != this) {
        cameraDataFlags = other->cameraDataFlags;
        toggle = other->toggle;
        value1 = other->value1;
        value2 = other->value2;
        value3 = other->value3;
        value4 = other->value4;
        pair1 = other->pair1;
        pair2 = other->pair2;
        matrix1 = other->matrix1;
        matrix2 = other->matrix2;
        intValue = other->intValue;
    }
    return true;
}

// Only this object's CameraUnchanged bit is set, from comparing a with b; its values are not
// touched.
bool Camera::diff(const Entity& a, const Entity& b) {
    const auto* ca = dynamic_cast<const Camera*>(&a);
    const auto* cb = dynamic_cast<const Camera*>(&b);
    if (ca == nullptr || cb == nullptr || !Transform::diff(a, b))
        return false;
    markUnchanged(cameraDataFlags, sameCamera(*ca, *cb));
    return true;
}

// Only the four values and two pairs are blended. toggle, the matrices and intValue keep what this
// object already held.
bool Camera::lerp(const Entity& a, const Entity& b, float t) {
    const auto* ca = dynamic_cast<const Camera*>(&a);
    const auto* cb = dynamic_cast<const Camera*>(&b);
    if (ca == nullptr || cb == nullptr || !Transform::lerp(a, b, t))
        return false;
    value1 = detail::mix(ca->value1, cb->value1, t);
    value2 = detail::mix(ca->value2, cb->value2, t);
    value3 = detail::mix(ca->value3, cb->value3, t);
    value4 = detail::mix(ca->value4, cb->value4, t);
    pair1 = detail::mix(ca->pair1, cb->pair1, t);
    pair2 = detail::mix(ca->pair2, cb->pair2, t);
    return true;
}

void Camera::clear() {
    Transform::clear();
    clearCamera();
}

// Shared by the constructor and clear, so a new camera and a cleared or pooled one start from the
// same defaults.
void Camera::clearCamera() {
    cameraDataFlags = kDefaultCameraDataFlags;
    toggle = false;
    value1 = value2 = value3 = value4 = 0;
    pair1 = {0, 0};
    pair2 = {0, 0};
    matrix1 = {};
    matrix2 = {};
    intValue = -1;
}

// Every camera field is added whatever its presence bit.
std::uint64_t Camera::checksumTransform() const {
    return Transform::checksumTransform() + checksumOf(value1) + checksumOf(value2) +
           checksumOf(value3) + checksumOf(value4) + checksumOf(toggle) + checksumOf(pair1) +
           checksumOf(pair2) + checksumOf(matrix1) + checksumOf(matrix2) + checksumOf(intValue);
}

// The flag is ignored. The copy is a pooled Camera filled by whole-object assignment.
std::shared_ptr<Entity> Camera::clone(bool) const {
    std::shared_ptr<Camera> copy = Camera::create();
    *copy = *this;
    return copy;
}

}  // namespace ms
