// Hostile input from both stream kinds: every truncation of each golden record, lengths and
// counts the input cannot hold. Each is refused with the stream-ended error, before anything of
// the claimed size is allocated.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "WireTestSupport.h"
#include "ms/Animation.h"
#include "ms/InstanceInfo.h"
#include "ms/PropertyInfo.h"
#include "ms/Serialization.h"
#include "ms/Variant.h"
#include "orvel/testing/AllocationWatch.h"

namespace {

using namespace scenelink_testing;
using orvel::testing::AllocationWatch;

// No single request above this while reading inputs of at most a few hundred kilobytes.
constexpr std::size_t kLargestAllowed = 1 << 20;

using Reader = std::function<void(std::istream&)>;

// A read that succeeds fails the test, and only the exact stream-ended message is accepted.
// AllocationWatch records the largest single allocation request made while it lives. That request
// must stay below kLargestAllowed, so a claimed size is never allocated before its bytes have
// arrived.
void expectRefused(StreamKind kind, const std::string& bytes, const Reader& read) {
    SCOPED_TRACE(nameOf(kind));
    auto in = openStream(kind, bytes);
    const AllocationWatch watch;
    try {
        read(*in);
        ADD_FAILURE() << "read " << bytes.size() << " bytes without complaint";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "[SceneLink] stream ended early");
    }
    // A read that made no request at all also passes.
    if (const auto largest = watch.largestRequest()) {
        EXPECT_LT(*largest, kLargestAllowed);
    }
}

struct GoldenRecord {
    const char* name;
    std::string bytes;
    Reader read;
};

// Serializes one example input for each reader. Each record is first read whole, which must
// succeed, before its prefixes are tried.
std::vector<GoldenRecord> goldenRecords() {
    ms::PropertyInfo config;
    config.name = "DCC_CONFIG";
    config.intValue = 1;
    config.setString("{\"a\":1}", 7);

    ms::InstanceInfo instance;
    instance.text0 = "abc";
    instance.text1 = "path";
    instance.matrices.push_back(mu::Matrix4x4::identity());

    std::vector<ms::Variant> variants(3);
    variants[0].name = "index";
    variants[0].setInt(4);
    variants[1].name = "color";
    variants[1].setFloat4({1, 2, 3});
    variants[2] = ms::Variant("map", "abc", 4);

    auto curve = ms::AnimationCurve::create();
    curve->name = "Transform.position";
    curve->keyType = 4;
    curve->data.assign("\x01\x02\x03\x04\x05", 5);
    auto animation = ms::Animation::create();
    animation->path = "/a";
    animation->curves = {curve, ms::AnimationCurve::create()};
    auto clip = ms::AnimationClip::create();
    clip->animations = {animation, ms::Animation::create()};

    return {
        {"animation clip", written([&](std::ostream& os) { clip->serialize(os); }),
         [](std::istream& is) { ms::Asset::create(is); }},
        {"configuration record", written([&](std::ostream& os) { config.serialize(os); }),
         [](std::istream& is) { ms::PropertyInfo::create(is); }},
        {"84-byte instance record", written([&](std::ostream& os) { instance.serialize(os); }),
         [](std::istream& is) { ms::InstanceInfo::create(is); }},
        {"variant list", written([&](std::ostream& os) { ms::writeList(os, variants); }),
         [](std::istream& is) {
             std::vector<ms::Variant> list;
             ms::readList(is, list);
         }},
        {"bool", hex("01"),
         [](std::istream& is) {
             bool b;
             ms::read(is, b);
         }},
    };
}

TEST(MalformedInput, EveryTruncationOfAGoldenRecordIsRefused) {
    for (const GoldenRecord& record : goldenRecords()) {
        SCOPED_TRACE(record.name);
        for (StreamKind kind : kBothKinds) {
            auto whole = openStream(kind, record.bytes);
            EXPECT_NO_THROW(record.read(*whole));
            // Every prefix is tried, from 0 bytes up to one byte short, in both stream kinds. The
            // one-byte bool gives only the empty prefix.
            for (std::size_t cut = 0; cut < record.bytes.size(); ++cut) {
                SCOPED_TRACE("cut at " + std::to_string(cut));
                expectRefused(kind, record.bytes.substr(0, cut), record.read);
            }
        }
    }
}

template <class T>
Reader arrayReader() {
    return [](std::istream& is) {
        mu::CopyOnWriteArray<T> array;
        ms::read(is, array);
    };
}

TEST(MalformedInput, LengthsAndCountsTheInputCannotHoldAreRefused) {
    // tail is far shorter than any claimed size. plenty puts 200000 bytes after the claim, so
    // reading gets well under way before the input runs out, and growth during the read must stay
    // under the limit as well.
    const std::string tail(64, '\x01');
    const std::string plenty(200000, '\x02');
    // For the float4 and matrix cases, count times element size passes 2^32. A byte count worked
    // out in 32 bits would wrap to a small number and let the read go on.
    const struct {
        const char* name;
        std::string bytes;
        Reader read;
    } cases[] = {
        {"string of length 0xFFFFFFFF", hex("ff ff ff ff").append(tail),
         [](std::istream& is) {
             std::string s;
             ms::read(is, s);
         }},
        {"byte array of length 0xFFFFFFFF", hex("ff ff ff ff").append(tail), arrayReader<char>()},
        {"byte array of 2^31 bytes", hex("00 00 00 80").append(tail), arrayReader<char>()},
        {"byte array of 2^31 - 1 bytes with 200 kB present", hex("ff ff ff 7f").append(plenty),
         arrayReader<char>()},
        {"float4 array whose bytes pass 2^32", hex("01 00 00 10").append(tail),
         arrayReader<mu::float4>()},
        {"matrix array whose bytes pass 2^32", hex("01 00 00 04").append(plenty),
         arrayReader<mu::Matrix4x4>()},
        {"variant name of length 0xFFFFFFFF", hex("ff ff ff ff").append(tail),
         [](std::istream& is) { ms::Variant().deserialize(is); }},
        {"variant list of 2^31 - 1 entries", hex("ff ff ff 7f").append(plenty),
         [](std::istream& is) {
             std::vector<ms::Variant> list;
             ms::readList(is, list);
         }},
        {"instance list of 0xFFFFFFFF entries", hex("ff ff ff ff").append(plenty),
         [](std::istream& is) {
             std::vector<std::shared_ptr<ms::InstanceInfo>> list;
             ms::readList(is, list);
         }},
        {"instance record of 2^25 matrices",
         hex("00 00 00 00  00 00 00 00  00 00 00 02").append(plenty),
         [](std::istream& is) { ms::InstanceInfo::create(is); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (StreamKind kind : kBothKinds)
            expectRefused(kind, c.bytes, c.read);
    }
}

// Two bytes cannot hold a 4-byte integer. After the first failure, a second read from the same
// stream must throw again.
TEST(MalformedInput, AFailedStreamStaysRefused) {
    for (StreamKind kind : kBothKinds) {
        SCOPED_TRACE(nameOf(kind));
        auto in = openStream(kind, hex("01 00"));
        std::int32_t value = 0;
        EXPECT_THROW(ms::read(*in, value), std::runtime_error);
        EXPECT_THROW(ms::read(*in, value), std::runtime_error);
    }
}

}  // namespace
