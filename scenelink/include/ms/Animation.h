// Animation data, carried as an asset: a clip holds one animation per animated object and every
// animation one curve per animated property. A curve keeps its keys type-erased in one byte
// array; the key-operation table gives typed access by the curve's key type code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ms/Asset.h"
#include "mu/CopyOnWriteArray.h"

namespace ms {

class AnimationCurve {
public:
    // Key type codes: every key is a float time followed directly by its value.
    enum KeyType : std::int32_t {
        NoKeys = 0,
        IntKeys = 1,
        FloatKeys = 2,
        Float2Keys = 3,
        Float3Keys = 4,
        Float4Keys = 5,
        QuaternionKeys = 6,
    };

    // curveFlags bits: which conversions apply to the values.
    enum Flag : std::int32_t {
        Lengths = 0x1,
        Spatial = 0x2,
        ScaleLike = 0x4,  // with Spatial
    };

    static std::shared_ptr<AnimationCurve> create();

    virtual ~AnimationCurve() = default;

    void serialize(std::ostream& os) const;
    void deserialize(std::istream& is);

    std::string name;
    mu::CopyOnWriteArray<char> data;
    std::int32_t keyType = NoKeys;
    std::int32_t curveFlags = 0;
};

class Animation {
public:
    // Smallest records on the wire: an animation without path or curves, an empty curve.
    static constexpr std::uint64_t kMinWireBytes = 12;
    static constexpr std::uint64_t kMinCurveWireBytes = 16;

    static std::shared_ptr<Animation> create();

    virtual ~Animation() = default;

    void serialize(std::ostream& os) const;
    // Every curve is a fresh one from the curve pool.
    void deserialize(std::istream& is);

    std::int32_t entityType = 0;  // of the animated object
    std::string path;
    std::vector<std::shared_ptr<AnimationCurve>> curves;
};

class AnimationClip : public Asset {
public:
    static std::shared_ptr<AnimationClip> create();

    Type getAssetType() const override;
    void serialize(std::ostream& os) const override;
    // Every animation is a fresh one from the animation pool; key data read from a
    // mu::MemoryStream borrows its buffer.
    void deserialize(std::istream& is) override;
    void clear() override;
    // Sum of the last 8 bytes of every curve's keys.
    std::uint64_t hash() const override;
    // Every curve's name, keys, flags and key type; the frame rate, paths and entity types take
    // no part.
    std::uint64_t checksum() const override;

    float frameRate = 30.0f;
    std::vector<std::shared_ptr<Animation>> animations;
};

// Pool resets: an animation or curve comes back from its pool holding its defaults (a curve
// keeps its key storage, at size 0).
void resetForPool(Animation& animation);
void resetForPool(AnimationCurve& curve);

// Typed access to a curve's keys, one row per key type. A typed row first gives an untyped
// curve (key type 0) its own type. keyAt gives the curve's keys storage of their own and does not
// check the index.
struct KeyOperations {
    std::size_t (*keyCount)(AnimationCurve& curve);
    void* (*keyAt)(AnimationCurve& curve, std::size_t index);
    // Capacity only: the size stays.
    void (*reserveKeys)(AnimationCurve& curve, std::size_t count);
    // Drops the trailing keys that repeat the value before them; a curve left with one key is
    // emptied, or with keepTwo keeps its first and its former last key.
    void (*trimKeys)(AnimationCurve& curve, bool keepTwo);
};

inline constexpr std::int32_t kKeyTypeCount = 7;

// The row of keyType; a code outside the table (read from a stream) selects row 0, which has no
// keys.
const KeyOperations& keyOperations(std::int32_t keyType);

}  // namespace ms
