// Lights: the light part's wire form, presence rules, comparison, blend and checksum.
#include "ms/Light.h"

#include "FloatBlocks.h"
#include "ms/ObjectPool.h"
#include "ms/Serialization.h"

namespace ms {

namespace {

// Sign-extended: an int32 of -1 takes 1 off the sum.
std::uint64_t signExtended(std::int32_t value) {
    // For example, an intValue of -1 becomes all 64 bits set, and adding that modulo 2^64 takes 1
    // off the checksum.
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
}

void markUnchanged(std::uint32_t& flags, bool unchanged) {
    // Sets or clears only the LightUnchanged bit and leaves the other flags as they are.
    flags = unchanged ? flags | Light::LightUnchanged : flags & ~Light::LightUnchanged;
}

}  // namespace

std::shared_ptr<Light> Light::create() {
    return makePooled<Light>();
}

Light::Light() {
    clearLight();
}

bool sameLight(const Light& a, const Light& b) {
    using detail::nearOrNaN;
    // The int fields must match exactly and the float blocks within kNearEnough, with NaN
    // differences counted as near.
    return a.intValue1 == b.intValue1 && a.intValue2 == b.intValue2 && nearOrNaN(a.quad, b.quad) &&
           nearOrNaN(a.value1, b.value1) && nearOrNaN(a.value2, b.value2) &&
           nearOrNaN(a.value3, b.value3) && a.intValue3 == b.intValue3;
}

Entity::Type Light::getType() const {
    return LightType;
}

void Light::serialize(std::ostream& os) const {
    Transform::serialize(os);
    write(os, lightDataFlags);
    // An unchanged light sends only its flags. deserialize stops at the same point and keeps the
    // values it already holds.
    if ((lightDataFlags & LightUnchanged) != 0)
        return;
    // Each optional field follows in a fixed order and only when its bit is set; deserialize reads
    // them back in the same order.
    if ((lightDataFlags & HasIntValue1) != 0)
        write(os, intValue1);
    if ((lightDataFlags & HasIntValue2) != 0)
        write(os, intValue2);
    if ((lightDataFlags & HasQuad) != 0)
        write(os, quad);
    if ((lightDataFlags & HasValue1) != 0)
        write(os, value1);
    if ((lightDataFlags & HasValue2) != 0)
        write(os, value2);
    if ((lightDataFlags & HasValue3) != 0)
        write(os, value3);
    if ((lightDataFlags & HasIntValue3) != 0)
        write(os, intValue3);
}

void Light::deserialize(std::istream& is) {
    Transform::deserialize(is);
    read(is, lightDataFlags);
    if ((lightDataFlags & LightUnchanged) != 0)
        return;
    if ((lightDataFlags & HasIntValue1) != 0)
        read(is, intValue1);
    if ((lightDataFlags & HasIntValue2) != 0)
        read(is, intValue2);
    if ((lightDataFlags & HasQuad) != 0)
        read(is, quad);
    if ((lightDataFlags & HasValue1) != 0)
        read(is, value1);
    if ((lightDataFlags & HasValue2) != 0)
        read(is, value2);
    if ((lightDataFlags & HasValue3) != 0)
        read(is, value3);
    if ((lightDataFlags & HasIntValue3) != 0)
        read(is, intValue3);
}

// A field counts as present when its int is not -1 or its float block isSet. These bits decide
// what serialize writes.
void Light::updateDataFlags() {
    Transform::updateDataFlags();
    const auto setIf = [this](std::uint32_t bit, bool on) {
        lightDataFlags = on ? lightDataFlags | bit : lightDataFlags & ~bit;
    };
    setIf(HasIntValue1, intValue1 != -1);
    setIf(HasIntValue2, intValue2 != -1);
    setIf(HasQuad, detail::isSet(quad));
    setIf(HasValue1, detail::isSet(value1));
    setIf(HasValue2, detail::isSet(value2));
    setIf(HasValue3, detail::isSet(value3));
}

bool Light::isUnchanged() const {
    // True only when both the transform part and the light part are marked unchanged.
    return Transform::isUnchanged() && (lightDataFlags & LightUnchanged) != 0;
}

bool Light::strip(const Entity& base) {
    const auto* other = dynamic_cast<const Light*>(&base);
    // Returns false when base is not a Light or the transform strip fails, and in those cases the
    // light flags are left untouched.
    if (other == nullptr || !Transform::strip(base))
        return false;
    markUnchanged(lightDataFlags, sameLight(*this, *other));
    return true;
}

bool Light::merge(const Entity& base) {
    const auto* other = dynamic_cast<const Light*>(&base);
    if (other == nullptr || !Transform::merge(base))
        return false;
    // A light received as unchanged takes its values from base. The other != this check skips
    // copying a light onto itself.
    if ((lightDataFlags & LightUnchanged) != 0 && other != this) {
        intValue1 = other->intValue1;
        intValue2 = other->intValue2;
        quad = other->quad;
        value1 = other->value1;
        value2 = other->value2;
        value3 = other->value3;
        intValue3 = other->intValue3;
    }
    return true;
}

bool Light::diff(const Entity& a, const Entity& b) {
    const auto* la = dynamic_cast<const Light*>(&a);
    const auto* lb = dynamic_cast<const Light*>(&b);
    if (la == nullptr || lb == nullptr || !Transform::diff(a, b))
        return false;
    // Compares a and b, not this object, and records the result in this object's flags.
    markUnchanged(lightDataFlags, sameLight(*la, *lb));
    return true;
}

bool Light::lerp(const Entity& a, const Entity& b, float t) {
    const auto* la = dynamic_cast<const Light*>(&a);
    const auto* lb = dynamic_cast<const Light*>(&b);
    if (la == nullptr || lb == nullptr || !Transform::lerp(a, b, t))
        return false;
    // Only the float blocks are blended. The int fields keep whatever this object already held.
    quad = detail::mix(la->quad, lb->quad, t);
    value1 = detail::mix(la->value1, lb->value1, t);
    value2 = detail::mix(la->value2, lb->value2, t);
    value3 = detail::mix(la->value3, lb->value3, t);
    return true;
}

void Light::clear() {
    Transform::clear();
    clearLight();
}

void Light::clearLight() {
    // Resets every value to its not-set mark, so updateDataFlags clears every presence bit except
    // HasIntValue3, which it does not set.
    lightDataFlags = kDefaultLightDataFlags;
    intValue1 = intValue2 = -1;
    quad = {kNotSet, kNotSet, kNotSet, kNotSet};
    value1 = value2 = value3 = kNotSet;
    intValue3 = -1;
}

std::uint64_t Light::checksumTransform() const {
    // A plain sum that wraps modulo 2^64, so two different lights can give the same checksum.
    return Transform::checksumTransform() + signExtended(intValue1) + signExtended(intValue2) +
           checksumOf(quad) + checksumOf(value1) + checksumOf(value2) + checksumOf(value3) +
           checksumOf(intValue3);
}

// The detach argument is ignored, because a light holds no arrays to detach.
std::shared_ptr<Entity> Light::clone(bool) const {
    // Pooled like any other create, then filled by a copy of every field.
    std::shared_ptr<Light> copy = Light::create();
    *copy = *this;
    return copy;
}

}  // namespace ms
