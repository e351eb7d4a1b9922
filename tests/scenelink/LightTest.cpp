// Lights: the light part byte for byte before and after updateDataFlags, presence rules,
// equality at the edge of the tolerance, the delta operations, the checksum's sign- and
// zero-extensions, copies and reuse from the pool.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "WireTestSupport.h"
#include "ms/Light.h"
#include "ms/Serialization.h"

namespace {

using namespace scenelink_testing;

// Default of the light's float fields. In updateDataFlags +inf and NaN count as absent, but -inf
// counts as present.
constexpr float kInf = std::numeric_limits<float>::infinity();

std::string serialized(const ms::Entity& entity) {
    return written([&](std::ostream& os) { entity.serialize(os); });
}

// The bytes after the transform part of a light whose transform flag word is 0.
std::string lightPart(const ms::Light& light) {
    const std::string bytes = serialized(light);
    // Fixed prefix expected for a light at path "/l" with transform flag word 0. The returned text
    // skips this prefix and the 4 bytes after it, so it starts at the light flag word.
    const std::string head = hex("03 00 00 00  ff ff ff ff  ff ff ff ff  02 00 00 00  2f 6c 00 00");
    EXPECT_EQ(bytes.substr(0, head.size()), head);
    return bytes.substr(head.size() + 4);
}

// Path "/l" and transform flags 0 make lightPart's prefix match. lightDataFlags keeps the value
// create gives, 62.
std::shared_ptr<ms::Light> newLight() {
    auto light = ms::Light::create();
    light->path = "/l";
    light->dataFlags = 0;
    return light;
}

// The default flag word 0x3E sets bits 1 to 5. So intValue1 and intValue2 are written as -1, and
// the quad, value1 and value2 as +inf: 4 + 8 + 24 = 36 bytes. All five hold their absent defaults,
// so updateDataFlags clears the five bits and only the zero flag word is left.
TEST(Light, FreshLightWrites36BytesAndNothingAfterUpdateDataFlags) {
    auto light = newLight();
    EXPECT_EQ(lightPart(*light), hex("3e 00 00 00  ff ff ff ff  ff ff ff ff"
                                     "  00 00 80 7f  00 00 80 7f  00 00 80 7f  00 00 80 7f"
                                     "  00 00 80 7f  00 00 80 7f"));
    light->updateDataFlags();
    EXPECT_EQ(light->lightDataFlags, 0u);
    EXPECT_EQ(lightPart(*light), hex("00 00 00 00"));
}

// Setting intValue3 alone does not announce it, because updateDataFlags leaves bit 7 as it finds
// it. The first write carries only value3 under bit 6. With bit 7 set by hand the flag word is
// 0xC0 and intValue3 follows value3.
TEST(Light, IntValue3TravelsOnlyWithBit7AndComesLast) {
    auto light = newLight();
    light->intValue3 = 5;
    light->value3 = 2;
    light->updateDataFlags();
    EXPECT_EQ(lightPart(*light), hex("40 00 00 00  00 00 00 40"));
    light->lightDataFlags |= ms::Light::HasIntValue3;
    light->updateDataFlags();
    EXPECT_EQ(lightPart(*light), hex("c0 00 00 00  00 00 00 40  05 00 00 00"));
}

// Each case changes one field of a fresh light and checks the flag word that updateDataFlags
// computes. An integer other than -1 is present. A quad with one 0 component is present, but one
// made only of NaN and +inf is not. A float is present unless it is +inf or NaN, so -inf is
// present. Bits 0 and 7 and every bit above 7 pass through unchanged, which turns 0xFFFF into
// 0xFF81.
TEST(Light, UpdateDataFlagsFollowsThePresenceRules) {
    const struct {
        const char* name;
        void (*edit)(ms::Light&);
        std::uint32_t flags;
    } cases[] = {
        {"intValue1 0", [](ms::Light& l) { l.intValue1 = 0; }, 0x2},
        {"intValue2 -2", [](ms::Light& l) { l.intValue2 = -2; }, 0x4},
        {"quad with one 0",
         [](ms::Light& l) {
             l.quad = {kInf, kInf, 0, kInf};
         },
         0x8},
        {"quad of NaN and +inf",
         [](ms::Light& l) {
             l.quad = {NAN, kInf, NAN, kInf};
         },
         0x0},
        {"value1 NaN", [](ms::Light& l) { l.value1 = NAN; }, 0x0},
        {"value1 -inf", [](ms::Light& l) { l.value1 = -kInf; }, 0x10},
        {"value2 0", [](ms::Light& l) { l.value2 = 0; }, 0x20},
        {"value3 1", [](ms::Light& l) { l.value3 = 1; }, 0x40},
        {"bits 0 and 7 stay", [](ms::Light& l) { l.lightDataFlags = 0xFFFF; }, 0xFF81},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto light = newLight();
        c.edit(*light);
        light->updateDataFlags();
        EXPECT_EQ(light->lightDataFlags, c.flags);
    }
}

// updateDataFlags sets bits 1 to 6 from the values and bit 7 is added by hand, so 0xFE announces
// every field. Both stream kinds must restore -0.0f with its sign, a NaN, -inf and negative
// integers, re-serialize to the same bytes and leave nothing unread.
TEST(Light, RoundTripsEveryAnnouncedFieldFromBothStreamKinds) {
    auto light = newLight();
    light->position = {1, 2, 3};
    light->intValue1 = 2;
    light->intValue2 = -7;
    light->quad = {1, 0.5f, -0.0f, NAN};
    light->value1 = 100;
    light->value2 = -kInf;
    light->value3 = 0.25f;
    light->intValue3 = -3;
    light->updateDataFlags();
    light->lightDataFlags |= ms::Light::HasIntValue3;
    ASSERT_EQ(light->lightDataFlags, 0xFEu);
    const std::string bytes = serialized(*light);

    for (StreamKind kind : kBothKinds) {
        SCOPED_TRACE(nameOf(kind));
        auto in = openStream(kind, bytes);
        const auto read = ms::Entity::create(*in);
        ASSERT_EQ(read->getType(), ms::Entity::LightType);
        const auto& r = static_cast<const ms::Light&>(*read);
        EXPECT_EQ(r.position, light->position);
        EXPECT_EQ(r.intValue2, -7);
        EXPECT_TRUE(std::signbit(r.quad.z));
        EXPECT_TRUE(std::isnan(r.quad.w));
        EXPECT_EQ(r.value2, -kInf);
        EXPECT_EQ(r.intValue3, -3);
        EXPECT_TRUE(sameLight(r, *light));
        EXPECT_EQ(r.checksumTransform(), light->checksumTransform());
        EXPECT_EQ(serialized(r), bytes);
        EXPECT_EQ(in->peek(), std::char_traits<char>::eof());
    }
}

TEST(Light, TransformUnchangedStillWritesTheLightPart) {
    auto light = newLight();
    // The transform's Unchanged flag neither drops the light part nor makes the light count as
    // unchanged.
    light->dataFlags = ms::Transform::Unchanged;
    light->intValue1 = 9;
    light->lightDataFlags = ms::Light::HasIntValue1;
    EXPECT_EQ(lightPart(*light), hex("02 00 00 00  09 00 00 00"));
    EXPECT_FALSE(light->isUnchanged());
    // Bit 0 is LightUnchanged. With it set the light part shrinks to the flag word alone.
    light->lightDataFlags |= ms::Light::LightUnchanged;
    EXPECT_TRUE(light->isUnchanged());
    EXPECT_EQ(lightPart(*light), hex("03 00 00 00"));

    // A reader keeps what is not announced.
    light->lightDataFlags = ms::Light::HasIntValue1;
    // Only intValue1 is announced, so the light that is read keeps its defaults, -1 and +inf, for
    // every other field.
    const auto read = ms::Entity::create(*openStream(StreamKind::Plain, serialized(*light)));
    const auto& r = static_cast<const ms::Light&>(*read);
    EXPECT_EQ(r.intValue1, 9);
    EXPECT_EQ(r.intValue2, -1);
    EXPECT_EQ(r.value1, kInf);
}

// b differs from a by one edit. sameLight ignores position, lets a NaN in quad.w match 4, and
// allows a float difference of 0.00009 but not 0.0002. diff into a new light and strip of b
// against a must report the same verdict through the LightUnchanged bit.
TEST(Light, EqualityToleratesLessThanOneTenThousandthAndNaN) {
    const struct {
        const char* name;
        void (*edit)(ms::Light&);
        bool equal;
    } cases[] = {
        {"value2 + 0.00009", [](ms::Light& l) { l.value2 += 0.00009f; }, true},
        {"value2 + 0.0002", [](ms::Light& l) { l.value2 += 0.0002f; }, false},
        {"quad.w NaN", [](ms::Light& l) { l.quad.w = NAN; }, true},
        {"intValue3", [](ms::Light& l) { l.intValue3 = 0; }, false},
        {"intValue1", [](ms::Light& l) { l.intValue1 = 1; }, false},
        {"position only",
         [](ms::Light& l) {
             l.position = {9, 9, 9};
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = newLight();
        auto b = newLight();
        a->value2 = b->value2 = 1;
        a->quad = b->quad = {1, 2, 3, 4};
        c.edit(*b);
        EXPECT_EQ(sameLight(*a, *b), c.equal);

        auto d = ms::Light::create();
        ASSERT_TRUE(d->diff(*a, *b));
        EXPECT_EQ((d->lightDataFlags & ms::Light::LightUnchanged) != 0, c.equal);
        ASSERT_TRUE(b->strip(*a));
        EXPECT_EQ((b->lightDataFlags & ms::Light::LightUnchanged) != 0, c.equal);
    }
}

TEST(Light, MergeCopiesEveryLightFieldButTheFlagWord) {
    auto base = newLight();
    base->intValue1 = 4;
    base->quad = {1, 2, 3, 4};
    base->value3 = 6;
    base->intValue3 = 8;
    base->updateDataFlags();
    auto light = newLight();
    light->dataFlags = ms::Transform::Unchanged;
    light->lightDataFlags = ms::Light::LightUnchanged;
    // The target is marked LightUnchanged, so merge copies every light field from the base but
    // keeps the target's own flag word.
    ASSERT_TRUE(light->merge(*base));
    EXPECT_TRUE(sameLight(*light, *base));
    EXPECT_EQ(light->lightDataFlags, ms::Light::LightUnchanged);

    auto changed = newLight();
    changed->lightDataFlags = 0;
    ASSERT_TRUE(changed->merge(*base));
    // A target without LightUnchanged keeps its own values, so intValue1 stays at the default -1.
    EXPECT_EQ(changed->intValue1, -1) << "only an unchanged light takes the base's values";
}

TEST(Light, LerpBlendsQuadAndValuesOnly) {
    auto a = newLight();
    auto b = newLight();
    a->value1 = 0;
    b->value1 = 10;
    a->quad = {0, 0, 0, 0};
    b->quad = {4, 8, 12, 16};
    b->intValue1 = 3;
    b->intValue3 = 3;
    auto out = newLight();
    out->intValue1 = 6;
    // With t = 0.25, value1 becomes 0 + 0.25 × 10 = 2.5 and the quad becomes 0.25 × (4, 8, 12, 16)
    // = (1, 2, 3, 4). The integers and the flag word stay as out had them, not as a or b have
    // them.
    ASSERT_TRUE(out->lerp(*a, *b, 0.25f));
    EXPECT_EQ(out->value1, 2.5f);
    EXPECT_EQ(out->quad, (mu::float4{1, 2, 3, 4}));
    EXPECT_EQ(out->intValue1, 6) << "keeps its own";
    EXPECT_EQ(out->intValue3, -1);
    EXPECT_EQ(out->lightDataFlags, ms::Light::kDefaultLightDataFlags);
}

TEST(Light, ChecksumSignExtendsTheFirstIntegersAndZeroExtendsTheThird) {
    auto a = newLight();
    auto b = newLight();
    b->intValue1 = 0;
    EXPECT_EQ(b->checksumTransform() - a->checksumTransform(), 1u);
    b->intValue1 = -1;
    b->intValue2 = 0;
    EXPECT_EQ(b->checksumTransform() - a->checksumTransform(), 1u);
    b->intValue2 = -1;
    b->intValue3 = 0;
    EXPECT_EQ(a->checksumTransform() - b->checksumTransform(), 4294967295u);
    b->intValue3 = -1;
    b->value3 = 1;
    EXPECT_EQ(b->checksumTransform() - a->checksumTransform(), 0x3f800000ull - 0x7f800000ull);
    b->value3 = kInf;
    b->lightDataFlags = 0xFF;
    EXPECT_EQ(b->checksumTransform(), a->checksumTransform()) << "the flag word takes no part";
}

// copy is destroyed before light at the end of the block, so light goes back to the pool last. The
// next create hands it out again, reset to the defaults: flag word 62, integers -1, floats +inf,
// the default transform flags and an empty path.
TEST(Light, CloneCopiesEveryFieldAndReleasedLightComesBackWithDefaults) {
    ms::Light* address = nullptr;
    {
        auto light = newLight();
        light->intValue2 = 4;
        light->value1 = NAN;
        light->lightDataFlags = 0x81;
        light->order = 2;
        const auto copy = light->clone();
        ASSERT_EQ(copy->getType(), ms::Entity::LightType);
        const auto& c = static_cast<const ms::Light&>(*copy);
        EXPECT_EQ(c.path, "/l");
        EXPECT_EQ(c.intValue2, 4);
        EXPECT_TRUE(std::isnan(c.value1));
        EXPECT_EQ(c.lightDataFlags, 0x81u);
        EXPECT_EQ(c.order, 2);
        address = light.get();
    }
    auto again = ms::Light::create();
    EXPECT_EQ(again.get(), address) << "the light dropped last";
    EXPECT_EQ(again->lightDataFlags, 62u);
    EXPECT_EQ(again->intValue1, -1);
    EXPECT_EQ(again->intValue2, -1);
    EXPECT_EQ(again->quad, (mu::float4{kInf, kInf, kInf, kInf}));
    EXPECT_EQ(again->value1, kInf);
    EXPECT_EQ(again->value3, kInf);
    EXPECT_EQ(again->intValue3, -1);
    EXPECT_EQ(again->dataFlags, ms::Transform::kDefaultDataFlags);
    EXPECT_TRUE(again->path.empty());
}

}  // namespace
