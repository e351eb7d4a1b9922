// Animation clips, their pools and the key-operation table.
#include "ms/Animation.h"

#include <array>
#include <cmath>
#include <cstring>

#include "ms/ObjectPool.h"
#include "ms/Serialization.h"

namespace ms {

// AnimationCurve

std::shared_ptr<AnimationCurve> AnimationCurve::create() {
    return makePooled<AnimationCurve>();
}

// The field order is the wire format, and deserialize reads in the same order.
void AnimationCurve::serialize(std::ostream& os) const {
    write(os, name);
    write(os, data);
    write(os, keyType);
    write(os, curveFlags);
}

void AnimationCurve::deserialize(std::istream& is) {
    read(is, name);
    read(is, data);
    read(is, keyType);
    read(is, curveFlags);
}

// keyType goes back to NoKeys so that a reused curve takes its key type again from the first key
// operation run on it.
void resetForPool(AnimationCurve& curve) {
    curve.name.clear();
    curve.data.clear();
    curve.keyType = AnimationCurve::NoKeys;
    curve.curveFlags = 0;
}

// Animation

std::shared_ptr<Animation> Animation::create() {
    return makePooled<Animation>();
}

void Animation::serialize(std::ostream& os) const {
    write(os, entityType);
    write(os, path);
    writeList(os, curves);
}

void Animation::deserialize(std::istream& is) {
    read(is, entityType);
    read(is, path);
    readList(is, curves, readPooled<AnimationCurve, std::istream>, kMinCurveWireBytes);
}

void resetForPool(Animation& animation) {
    animation.entityType = 0;
    animation.path.clear();
    animation.curves.clear();
}

// AnimationClip

std::shared_ptr<AnimationClip> AnimationClip::create() {
    return makePooled<AnimationClip>();
}

Asset::Type AnimationClip::getAssetType() const {
    return AnimationClipType;
}

void AnimationClip::serialize(std::ostream& os) const {
    // The base part writes the type tag, name and id first. Asset::create consumes the tag before
    // deserialize runs, which is why the read side starts at name.
    Asset::serialize(os);
    write(os, frameRate);
    writeList(os, animations);
}

void AnimationClip::deserialize(std::istream& is) {
    Asset::deserialize(is);
    read(is, frameRate);
    readList(is, animations, readPooled<Animation, std::istream>, Animation::kMinWireBytes);
}

void AnimationClip::clear() {
    Asset::clear();
    animations.clear();
}

// Only the tail hash of each curve's bytes counts; names, flags and key types do not. Addition
// wraps modulo 2^64 and does not depend on order.
std::uint64_t AnimationClip::hash() const {
    std::uint64_t sum = 0;
    for (const auto& animation : animations) {
        for (const auto& curve : animation->curves)
            sum += tailHashOf(curve->data);
    }
    return sum;
}

// keyType is sign-extended before it is added, so a negative type subtracts its magnitude modulo
// 2^64.
std::uint64_t AnimationClip::checksum() const {
    std::uint64_t sum = 0;
    for (const auto& animation : animations) {
        for (const auto& curve : animation->curves) {
            sum += checksumOf(curve->name) + checksumOf(curve->data) +
                   checksumOf(curve->curveFlags) +
                   static_cast<std::uint64_t>(static_cast<std::int64_t>(curve->keyType));
        }
    }
    return sum;
}

// Key operations

namespace {

constexpr float kKeyTolerance = 0.0001f;

// A NaN difference counts as equal.
bool componentsEqual(std::int32_t a, std::int32_t b) {
    return a == b;
}
// Example: 1.0 and 1.00005 differ by 0.00005, which is below the 0.0001 tolerance, so the two
// compare equal.
bool componentsEqual(float a, float b) {
    return !(std::fabs(a - b) >= kKeyTolerance);
}

// Key type Code holds N values of Component after the time.
template <std::int32_t Code, class Component, std::size_t N>
struct KeyRow {
    // A key is a float time followed by N components. Example: Float3Keys gives kValueSize 12 and
    // kKeySize 16.
    static constexpr std::size_t kValueSize = sizeof(Component) * N;
    static constexpr std::size_t kKeySize = sizeof(float) + kValueSize;

    // A curve without a type takes this row's code. A curve that is already typed keeps its own
    // code even when this row's layout is applied to it.
    static void adopt(AnimationCurve& curve) {
        if (curve.keyType == AnimationCurve::NoKeys)
            curve.keyType = Code;
    }

    // Counts whole keys only. Example: 20 bytes of Float3Keys give 1 key, and the 4 bytes left
    // over are ignored.
    static std::size_t count(const AnimationCurve& curve) { return curve.data.size() / kKeySize; }

    static std::size_t keyCount(AnimationCurve& curve) {
        adopt(curve);
        return count(curve);
    }

    // There is no bounds check, so index must be below keyCount.
    static void* keyAt(AnimationCurve& curve, std::size_t index) {
        adopt(curve);
        return curve.data.data() + index * kKeySize;
    }

    static void reserveKeys(AnimationCurve& curve, std::size_t n) {
        adopt(curve);
        // The reservation is made in bytes: n keys of kKeySize bytes each.
        curve.data.reserve(n * kKeySize);
    }

    // Keys sit packed in a byte buffer, so their values are copied out with memcpy rather than
    // read through a cast. The leading time is skipped, so only values are compared.
    static bool sameValue(const char* a, const char* b) {
        std::array<Component, N> va;
        std::array<Component, N> vb;
        std::memcpy(va.data(), a + sizeof(float), kValueSize);
        std::memcpy(vb.data(), b + sizeof(float), kValueSize);
        for (std::size_t i = 0; i < N; ++i) {
            if (!componentsEqual(va[i], vb[i]))
                return false;
        }
        return true;
    }

    // Removes trailing keys whose value equals the key before them; times are ignored. Example:
    // values 1,2,2,2 leave 1,2. Values 5,5,5 leave a single key, which becomes the first and last
    // original keys when keepTwo is set, or an empty curve when it is not.
    static void trimKeys(AnimationCurve& curve, bool keepTwo) {
        adopt(curve);
        std::size_t keys = count(curve);
        if (keys < 2)
            return;
        // The last key is saved before any shrinking, because keepTwo has to restore it with its
        // original time.
        std::array<char, kKeySize> last;
        std::memcpy(last.data(), curve.data.data() + (keys - 1) * kKeySize, kKeySize);
        const char* data = curve.data.cdata();
        while (keys >= 2 && sameValue(data + (keys - 1) * kKeySize, data + (keys - 2) * kKeySize)) {
            curve.data.resize(curve.data.size() - kKeySize);
            --keys;
        }
        // The loop stops while keys is at least 1. Any count other than 1 therefore means at least
        // two distinct values remain, and nothing more is done.
        if (keys != 1)
            return;
        if (keepTwo) {
            const std::size_t at = curve.data.size();
            curve.data.resize(at + kKeySize);
            std::memcpy(curve.data.data() + at, last.data(), kKeySize);
        } else {
            curve.data.resize(0);
        }
    }

    static constexpr KeyOperations kOperations{keyCount, keyAt, reserveKeys, trimKeys};
};

// Used for NoKeys and for any code out of range: it reports zero keys, returns a null key pointer
// and ignores reserve and trim.
constexpr KeyOperations kNoKeys{
    [](AnimationCurve&) -> std::size_t { return 0; },
    [](AnimationCurve&, std::size_t) -> void* { return nullptr; },
    [](AnimationCurve&, std::size_t) {},
    [](AnimationCurve&, bool) {},
};

// Entry i serves key type i. The order of the rows must therefore follow the codes' values, with
// the no-op row at index 0.
constexpr std::array<KeyOperations, kKeyTypeCount> kKeyTable{
    kNoKeys,
    KeyRow<AnimationCurve::IntKeys, std::int32_t, 1>::kOperations,
    KeyRow<AnimationCurve::FloatKeys, float, 1>::kOperations,
    KeyRow<AnimationCurve::Float2Keys, float, 2>::kOperations,
    KeyRow<AnimationCurve::Float3Keys, float, 3>::kOperations,
    KeyRow<AnimationCurve::Float4Keys, float, 4>::kOperations,
    KeyRow<AnimationCurve::QuaternionKeys, float, 4>::kOperations,
};

}  // namespace

// A key type read from a stream may hold any value, so codes outside the table fall back to the
// no-op row instead of indexing past the array.
const KeyOperations& keyOperations(std::int32_t keyType) {
    if (keyType < 0 || keyType >= kKeyTypeCount)
        return kKeyTable[0];
    return kKeyTable[static_cast<std::size_t>(keyType)];
}

}  // namespace ms
