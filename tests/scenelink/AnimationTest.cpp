// Animation clips: wire form byte for byte with borrowed key data, hash and checksum, the pools'
// resets, and the key-operation table (typing, out-of-table codes, trimming).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "WireTestSupport.h"
#include "ms/Animation.h"
#include "ms/Serialization.h"
#include "mu/MemoryStream.h"

namespace {

using namespace scenelink_testing;

// Runs the object's serialize into a stream through written and returns the bytes it wrote.
template <class T>
std::string serialized(const T& object) {
    return written([&](std::ostream& os) { object.serialize(os); });
}

template <class... Values>
std::string packed(Values... values) {
    // Appends each value's raw bytes in argument order with no padding, so packed(0.0f, 5.0f) is 8
    // bytes.
    std::string bytes;
    (bytes.append(reinterpret_cast<const char*>(&values), sizeof values), ...);
    return bytes;
}

// Keys at times 0, 1, 2, ... holding the given values.
template <class V>
std::string keysOf(std::initializer_list<V> values) {
    // Each key is a float time followed by the value, times counting 0, 1, 2: keysOf<float>({1,
    // 2}) packs 0, 1, 1, 2 as 16 bytes.
    std::string bytes;
    float time = 0;
    for (V value : values)
        bytes += packed(time++, value);
    return bytes;
}

std::shared_ptr<ms::AnimationCurve> curveOf(std::int32_t keyType, const std::string& data,
                                            std::int32_t flags = 0, std::string name = {}) {
    auto curve = ms::AnimationCurve::create();
    curve->keyType = keyType;
    curve->curveFlags = flags;
    curve->name = std::move(name);
    curve->data.assign(data.data(), data.size());
    return curve;
}

std::string bytesOf(const ms::AnimationCurve& curve) {
    return std::string(curve.data.cdata(), curve.data.size());
}

// Wraps the curves in one animation inside a new clip.
std::shared_ptr<ms::AnimationClip> clipOf(std::vector<std::shared_ptr<ms::AnimationCurve>> curves) {
    auto animation = ms::Animation::create();
    animation->curves = std::move(curves);
    auto clip = ms::AnimationClip::create();
    clip->animations.push_back(animation);
    return clip;
}

TEST(AnimationClip, NewClipIs20Bytes) {
    auto clip = ms::AnimationClip::create();
    EXPECT_EQ(clip->getAssetType(), ms::Asset::AnimationClipType);
    // A clip with no animations serializes to these 20 bytes.
    EXPECT_EQ(serialized(*clip), hex("02 00 00 00  00 00 00 00  ff ff ff ff  00 00 f0 41"
                                     "  00 00 00 00"));
}

TEST(AnimationClip, TwoAnimationsRoundTripWithBorrowedKeysFromAMemoryStream) {
    const std::string float3Keys = keysOf<mu::float3>({{1, 2, 3}});
    // 45 bytes, not a multiple of four; in the expected bytes they are followed by three zero
    // bytes.
    std::string oddBytes;
    for (char c = 1; c <= 45; ++c)
        oddBytes.push_back(c);

    auto clip = ms::AnimationClip::create();
    clip->id = 7;
    clip->frameRate = 24;
    auto first = ms::Animation::create();
    first->entityType = 1;
    first->path = "/a";
    first->curves.push_back(curveOf(4, float3Keys, 2, "p"));
    auto second = ms::Animation::create();
    second->entityType = 2;
    second->path = "/cam";
    second->curves.push_back(curveOf(5, oddBytes, 6, "c"));
    clip->animations = {first, second};

    const std::string expected =
        hex("02 00 00 00  00 00 00 00  07 00 00 00  00 00 c0 41  02 00 00 00"
            "  01 00 00 00  02 00 00 00  2f 61 00 00  01 00 00 00"
            "  01 00 00 00  70 00 00 00  10 00 00 00") +
        float3Keys +
        hex("04 00 00 00  02 00 00 00"
            "  02 00 00 00  04 00 00 00  2f 63 61 6d  01 00 00 00"
            "  01 00 00 00  63 00 00 00  2d 00 00 00") +
        oddBytes + hex("00 00 00  05 00 00 00  06 00 00 00");
    const std::string bytes = serialized(*clip);
    ASSERT_EQ(bytes, expected);

    // Read back from the serialized string; the curves' key data points into bytes, as checked
    // below, so bytes must outlive read.
    mu::MemoryStream in(bytes.data(), bytes.size());
    const auto asset = ms::Asset::create(in);
    ASSERT_EQ(asset->getAssetType(), ms::Asset::AnimationClipType);
    const auto& read = static_cast<const ms::AnimationClip&>(*asset);
    EXPECT_EQ(read.id, 7);
    EXPECT_EQ(read.frameRate, 24.0f);
    ASSERT_EQ(read.animations.size(), 2u);
    EXPECT_EQ(read.animations[1]->entityType, 2);
    EXPECT_EQ(read.animations[1]->path, "/cam");
    const ms::AnimationCurve& odd = *read.animations[1]->curves.at(0);
    EXPECT_EQ(odd.keyType, 5);
    EXPECT_EQ(odd.curveFlags, 6);
    EXPECT_EQ(bytesOf(odd), oddBytes);
    // keyCount takes a non-const curve, hence the cast; the 45 bytes hold two keys of type 5.
    EXPECT_EQ(ms::keyOperations(odd.keyType).keyCount(const_cast<ms::AnimationCurve&>(odd)), 2u);
    for (const auto& animation : read.animations) {
        for (const auto& curve : animation->curves) {
            EXPECT_GE(curve->data.cdata(), bytes.data());
            EXPECT_LT(curve->data.cdata(), bytes.data() + bytes.size());
        }
    }
    EXPECT_EQ(read.hash(), clip->hash());
    EXPECT_EQ(read.checksum(), clip->checksum());
    EXPECT_EQ(serialized(read), bytes);
    // The reader consumed the whole stream, no more and no less.
    EXPECT_EQ(in.peek(), std::char_traits<char>::eof());
}

TEST(AnimationClip, HashSumsTheLastEightBytesOfEveryCurve) {
    // A 4-byte curve adds nothing to the hash.
    EXPECT_EQ(clipOf({curveOf(2, packed(1.0f))})->hash(), 0u);
    const auto clip = clipOf({curveOf(1, hex("ff 01 02 03 04 05 06 07 08 09")),
                              curveOf(0, hex("01 00 00 00 00 00 00 80"))});
    // The 10-byte curve ends with bytes 02 to 09, read as the little-endian word
    // 0x0908070605040302, and the second curve's eight bytes add 0x8000000000000001.
    EXPECT_EQ(clip->hash(), 0x0908070605040302ull + 0x8000000000000001ull);
}

// Key type is sign-extended, so -1 adds 0xFFFFFFFFFFFFFFFF; the name adds as 32-bit words, so
// "abcd" adds 0x64636261, which with -1 wraps to 0x64636260; flags are zero-extended, so -1 adds
// 0xFFFFFFFF; key data adds as 32-bit words with a trailing partial word ignored, giving 1 + 2,
// plus key type 4 and flags 2.
TEST(AnimationClip, ChecksumCoversNameKeysFlagsAndSignExtendedKeyType) {
    const struct {
        const char* name;
        std::string curveName;
        std::string data;
        std::int32_t keyType;
        std::int32_t flags;
        std::uint64_t expected;
    } cases[] = {
        {"key type -1 wraps", "", "", -1, 0, 0xFFFFFFFFFFFFFFFFull},
        {"name words and key type -1", "abcd", "", -1, 0, 0x64636260ull},
        {"flags zero-extended", "", "", 0, -1, 0xFFFFFFFFull},
        {"key words, trailing byte ignored", "", hex("01 00 00 00 02 00 00 00 ff"), 4, 2,
         3 + 4 + 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto clip = clipOf({curveOf(c.keyType, c.data, c.flags, c.curveName)});
        EXPECT_EQ(clip->checksum(), c.expected);
        // The clip's own name, id, frame rate and the animation's path and type take no part.
        clip->name = "clip";
        clip->id = 3;
        clip->frameRate = 60;
        clip->animations[0]->entityType = 2;
        clip->animations[0]->path = "/somewhere";
        EXPECT_EQ(clip->checksum(), c.expected);
    }
}

// Key type 9 lies outside the key table yet is read back unchanged from both stream kinds, with
// the same checksum and the same bytes on reserializing.
TEST(AnimationClip, OutOfTableKeyTypeIsCarriedAsRead) {
    const auto clip = clipOf({curveOf(9, keysOf<float>({1, 2}), 7, "x")});
    const std::string bytes = serialized(*clip);
    for (StreamKind kind : kBothKinds) {
        SCOPED_TRACE(nameOf(kind));
        auto in = openStream(kind, bytes);
        const auto read = ms::Asset::create(*in);
        const auto& curve = *static_cast<ms::AnimationClip&>(*read).animations[0]->curves[0];
        EXPECT_EQ(curve.keyType, 9);
        EXPECT_EQ(read->checksum(), clip->checksum());
        EXPECT_EQ(serialized(*read), bytes);
    }
}

// A list count that the bytes left cannot hold makes create throw a runtime_error whose message is
// kStreamEndedEarly.
TEST(AnimationClip, ListCountsTheBytesLeftCannotHoldAreRefused) {
    const std::string clipHead = hex("02 00 00 00  00 00 00 00  ff ff ff ff  00 00 f0 41");
    const std::string curveHead = clipHead + hex("01 00 00 00  00 00 00 00  00 00 00 00");
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        // 2 animations need 24 bytes; 23 follow.
        {"animations", clipHead + hex("02 00 00 00") + std::string(23, '\0')},
        // 2 curves need 32 bytes; 31 follow.
        {"curves", curveHead + hex("02 00 00 00") + std::string(31, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mu::MemoryStream in(c.bytes.data(), c.bytes.size());
        try {
            ms::Asset::create(in);
            // Reached only if create returned without throwing.
            ADD_FAILURE() << "read without complaint";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), ms::kStreamEndedEarly);
        }
    }
}

// The animation and curve go back to their pools when the block drops their last owners; the next
// create returns those same objects with every field checked here reset.
TEST(AnimationPools, ReleasedAnimationsAndCurvesComeBackReset) {
    ms::AnimationCurve* firstCurve = nullptr;
    ms::Animation* firstAnimation = nullptr;
    {
        auto curve = curveOf(6, keysOf<float>({1}), 3, "Transform.rotation");
        auto animation = ms::Animation::create();
        animation->entityType = 3;
        animation->path = "/light";
        animation->curves.push_back(curve);
        firstCurve = curve.get();
        firstAnimation = animation.get();
    }
    const auto animation = ms::Animation::create();
    const auto curve = ms::AnimationCurve::create();
    // ASSERT, since the reset checks mean nothing if other objects came back.
    ASSERT_EQ(animation.get(), firstAnimation);
    ASSERT_EQ(curve.get(), firstCurve);
    EXPECT_EQ(animation->entityType, 0);
    EXPECT_TRUE(animation->path.empty());
    EXPECT_TRUE(animation->curves.empty());
    EXPECT_TRUE(curve->name.empty());
    EXPECT_EQ(curve->data.size(), 0u);
    EXPECT_EQ(curve->keyType, 0);
    EXPECT_EQ(curve->curveFlags, 0);
}

TEST(KeyTable, CountAndAddressOfFloat3Keys) {
    const std::string keys = keysOf<mu::float3>({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    // Three 16-byte keys, each a float time then a float3.
    ASSERT_EQ(keys.size(), 48u);
    auto curve = curveOf(4, "");
    curve->data.share(keys.data(), keys.size());
    const ms::KeyOperations& row = ms::keyOperations(curve->keyType);
    EXPECT_EQ(row.keyCount(*curve), 3u);
    char* key = static_cast<char*>(row.keyAt(*curve, 2));
    EXPECT_EQ(curve->data.view(), nullptr) << "keyAt gives the keys storage of their own";
    // Key 2 begins at byte 2 × 16 = 32 of the curve's data.
    EXPECT_EQ(key, curve->data.cdata() + 32);
    EXPECT_EQ(std::string(key, 16), packed(2.0f, mu::float3{7, 8, 9}));
}

// Row 0 gives no count and no key and leaves the type at 0; the first call through a typed row,
// here reserveKeys for ten keys through row 5, sets keyType to 5 and grows capacity while the 16
// bytes of data stay.
TEST(KeyTable, AnUntypedCurveTakesTheTypeOfItsFirstTypedCall) {
    auto curve = curveOf(0, keysOf<float>({1, 2}));
    EXPECT_EQ(ms::keyOperations(0).keyCount(*curve), 0u);
    EXPECT_EQ(ms::keyOperations(0).keyAt(*curve, 0), nullptr);
    EXPECT_EQ(curve->keyType, 0);

    ms::keyOperations(5).reserveKeys(*curve, 10);
    EXPECT_EQ(curve->keyType, 5);
    EXPECT_GE(curve->data.capacity(), 200u);
    EXPECT_EQ(curve->data.size(), 16u);
    // A typed curve keeps its type whatever row is used next.
    EXPECT_EQ(ms::keyOperations(2).keyCount(*curve), 2u);
    EXPECT_EQ(curve->keyType, 5);
}

TEST(KeyTable, CodesOutsideTheTableBehaveAsRowZero) {
    // Codes -1, 7 and the lowest int32 all get row 0's behaviour: no count, no key, and
    // reserveKeys and trimKeys change neither the type nor the bytes.
    for (std::int32_t keyType : {-1, 7, std::numeric_limits<std::int32_t>::min()}) {
        SCOPED_TRACE(keyType);
        const std::string keys = keysOf<float>({5, 5, 5});
        auto curve = curveOf(keyType, keys);
        const ms::KeyOperations& row = ms::keyOperations(keyType);
        EXPECT_EQ(row.keyCount(*curve), 0u);
        EXPECT_EQ(row.keyAt(*curve, 0), nullptr);
        row.reserveKeys(*curve, 100);
        row.trimKeys(*curve, false);
        EXPECT_EQ(curve->keyType, keyType);
        EXPECT_EQ(bytesOf(*curve), keys);
    }
}

// trimKeys cuts a trailing run of equal values down to its first key, or with keepTwo to its first
// and last; a run of two or more covering the whole curve goes entirely without keepTwo, while a
// single key stays. Floats count as equal within a small tolerance, 1.00005 against 1.0 but not
// 1.0002, and a NaN difference counts as equal; int32 keys must match exactly.
TEST(KeyTable, TrimKeysDropsTrailingRepeats) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        std::int32_t keyType;
        std::string keys;
        bool keepTwo;
        std::string expected;
    } cases[] = {
        {"1 2 2 2 keeps the first 2", 2, keysOf<float>({1, 2, 2, 2}), false, keysOf<float>({1, 2})},
        {"5 5 5 with keepTwo: first and last", 2, keysOf<float>({5, 5, 5}), true,
         packed(0.0f, 5.0f, 2.0f, 5.0f)},
        {"5 5 5 without keepTwo: empty", 2, keysOf<float>({5, 5, 5}), false, ""},
        {"1 2 stays", 2, keysOf<float>({1, 2}), false, keysOf<float>({1, 2})},
        {"a single key stays", 2, keysOf<float>({3}), false, keysOf<float>({3})},
        {"int32 7 7 exactly equal", 1, keysOf<std::int32_t>({7, 7}), false, ""},
        {"int32 7 8 stays", 1, keysOf<std::int32_t>({7, 8}), false, keysOf<std::int32_t>({7, 8})},
        {"1.0 1.00005 within tolerance", 2, keysOf<float>({1.0f, 1.00005f}), false, ""},
        {"1.0 1.0002 stays", 2, keysOf<float>({1.0f, 1.0002f}), false,
         keysOf<float>({1.0f, 1.0002f})},
        {"NaN difference counts as equal", 2, keysOf<float>({nan, 4}), false, ""},
        {"float3 differing in z only stays", 4, keysOf<mu::float3>({{1, 2, 3}, {1, 2, 3.5f}}),
         false, keysOf<mu::float3>({{1, 2, 3}, {1, 2, 3.5f}})},
        {"quaternions repeating", 6, keysOf<mu::Quaternion>({{0, 0, 0, 1}, {0, 0, 0, 1}}), true,
         keysOf<mu::Quaternion>({{0, 0, 0, 1}, {0, 0, 0, 1}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto curve = curveOf(c.keyType, c.keys);
        ms::keyOperations(c.keyType).trimKeys(*curve, c.keepTwo);
        EXPECT_EQ(bytesOf(*curve), c.expected);
    }
}

}  // namespace
