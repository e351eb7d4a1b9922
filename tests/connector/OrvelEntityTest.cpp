// Parameter keys, the parameter store and the exact JSON the renderer reads from entities.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "entity/OrvelEntity.h"

using namespace orvel::connector;

namespace {

// Checks entityKeyHash, the 64-bit FNV-1a hash over a name's UTF-16 little-endian bytes, against
// precomputed values, and how NamedEntity stores parameters. Each setter files an EntityParameter
// (kind, name, raw bytes) under the hash of its name, so a later setter with the same name
// replaces the earlier one. OrvelEntity::parametersToJson then turns the store into JSON with
// converted values, and dumpParameters gives its dumped text for exact comparison.
std::string dumpParameters(const NamedEntity& entity) {
    return OrvelEntity::parametersToJson(entity).dump();
}

}  // namespace

// Expected values computed independently (Python, over the UTF-16-LE encoding of each name).
TEST(EntityKeyHash, MatchesFnv1aOverUtf16LittleEndianBytes) {
    // The names cover ASCII, characters beyond ASCII, CJK and one character stored as a surrogate
    // pair, so the byte order of every code unit matters.
    const struct {
        std::u16string name;
        std::uint64_t hash;
    } cases[] = {
        {u"", 0xcbf29ce484222325ULL},
        {u"Roughness", 0x2eb29122ba875fd9ULL},
        {u"Name", 0xf4ce0862aa45f482ULL},
        {u"\u00C4", 0x0ab17007b70a4209ULL},
        {u"Gr\u00F6\u00DFe", 0xf18479359751a2a4ULL},
        {u"\u540D\u524D", 0x99fc42972ae4ff7bULL},
        {u"\U0001F600", 0xf39a100fb654058aULL},
    };
    for (const auto& c : cases) {
        // Narrows each code unit only to label a failure.
        EXPECT_EQ(entityKeyHash(c.name), c.hash) << std::string(c.name.begin(), c.name.end());
    }
}

// Each kind has its own JSON shape: an int or a float is a scalar, a float or double array is a
// list, and a text is converted to UTF-8 without its zero unit. A one-element float array becomes
// a scalar, and zero-length arrays are left out.
TEST(OrvelEntity, EachKindIsWrittenByteExact) {
    NamedEntity entity;
    const std::int32_t count = -7;
    const float intensity = 0.1f;
    const float color[3] = {1.0f, 0.5f, 0.25f};
    const double keys[2] = {0.1, 2.0};
    const std::u16string text = u"Gr\u00FC\u00DF";
    entity.setIntParameter(u"Count", &count);
    entity.setFloatParameter(u"Intensity", &intensity);
    entity.setFloatArrayParameter(u"Color", color, 3);
    entity.setDoubleArrayParameter(u"Keys", keys, 2);
    entity.setStringParameter(u"Label", text.c_str(), text.size() + 1);
    entity.setStringParameter(u"Empty", u"", 1);
    entity.setFloatArrayParameter(u"None", color, 0);
    entity.setFloatArrayParameter(u"One", color + 1, 1);
    entity.setDoubleArrayParameter(u"NoDoubles", keys, 0);
    // Setting Count again replaces the first entry, leaving one Count.
    entity.setIntParameter(u"Count", &count);
    EXPECT_EQ(
        dumpParameters(entity),
        "{\"Color\":[1.0,0.5,0.25],\"Count\":-7,\"Empty\":\"\",\"Intensity\":"
        "0.10000000149011612,\"Keys\":[0.1,2.0],\"Label\":\"Gr\xC3\xBC\xC3\x9F\",\"One\":0.5}");
}

// All three setters file under the same hash, so the last one decides the kind and the bytes (4
// bytes, one float). The stored name is the one given first.
TEST(OrvelEntity, LaterSetterReplacesKindAndBytesButKeepsFirstName) {
    NamedEntity entity;
    const std::int32_t asInt = 2;
    const float asFloat = 0.25f;
    const float many[4] = {1, 2, 3, 4};
    entity.setFloatArrayParameter(u"Roughness", many, 4);
    entity.setIntParameter(u"Roughness", &asInt);
    entity.setFloatParameter(u"Roughness", &asFloat);
    ASSERT_EQ(entity.parameters().size(), 1u);
    const EntityParameter& stored = entity.parameters().at(entityKeyHash(u"Roughness"));
    EXPECT_EQ(stored.kind, FloatParameter);
    EXPECT_EQ(stored.data.size(), 4u);
    EXPECT_EQ(stored.count(), 1u);
    EXPECT_EQ(stored.name, u"Roughness");
    EXPECT_EQ(dumpParameters(entity), "{\"Roughness\":0.25}");
}

TEST(OrvelEntity, ElementCountsFollowTheKind) {
    // For 24 bytes, counts are 6 for 4-byte ints and floats, 3 for doubles, 12 for 2-byte string
    // units, and 0 for an unknown kind such as 5.
    EntityParameter p{IntParameter, u"p", std::vector<char>(24)};
    EXPECT_EQ(p.count(), 6u);
    p.kind = FloatParameter;
    EXPECT_EQ(p.count(), 6u);
    p.kind = DoubleParameter;
    EXPECT_EQ(p.count(), 3u);
    p.kind = StringParameter;
    EXPECT_EQ(p.count(), 12u);
    p.kind = 5;
    EXPECT_EQ(p.count(), 0u);
}

// With a count of 3 and no zero unit, the text is just the first three units.
TEST(OrvelEntity, TextWithoutZeroUnitEndsWithItsData) {
    NamedEntity entity;
    entity.setStringParameter(u"Path", u"abcdef", 3);
    EXPECT_EQ(dumpParameters(entity), "{\"Path\":\"abc\"}");
}

// An empty entity writes null. A named one writes its name as model_file_path, and a parameter of
// that name does not replace it.
TEST(OrvelEntity, NamedEntityAddsModelFilePathAndEmptyEntityIsNull) {
    NamedEntity light;
    EXPECT_EQ(dumpParameters(light), "null");

    NamedEntity sceneInfo;
    sceneInfo.name = u"Sc\u00E8ne";
    EXPECT_EQ(dumpParameters(sceneInfo), "{\"model_file_path\":\"Sc\xC3\xA8ne\"}");

    const std::u16string shadowed = u"param";
    sceneInfo.setStringParameter(u"model_file_path", shadowed.c_str(), shadowed.size() + 1);
    EXPECT_EQ(dumpParameters(sceneInfo), "{\"model_file_path\":\"Sc\xC3\xA8ne\"}");
}
