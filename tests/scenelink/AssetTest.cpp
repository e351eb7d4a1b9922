// Assets and constraints: wire forms byte for byte, factories, parameters by name, checksums,
// hashes and reuse from their pools.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "WireTestSupport.h"
#include "ms/Asset.h"
#include "ms/Constraint.h"
#include "ms/Serialization.h"
#include "mu/ArrayOps.h"

namespace {

using namespace scenelink_testing;

// Writes one object through its own serialize into a string, so byte-level expectations can be
// compared with hex literals.
template <class T>
std::string serialized(const T& object) {
    return written([&](std::ostream& os) { object.serialize(os); });
}

// Runs the factory on both stream kinds and requires the given runtime_error text. The tellg check
// after the throw requires that only the four-byte type code was consumed before the factory gave
// up.
template <class Create>
void expectFactoryError(const std::string& bytes, Create&& create, const char* message) {
    for (StreamKind kind : kBothKinds) {
        SCOPED_TRACE(nameOf(kind));
        auto in = openStream(kind, bytes);
        try {
            create(*in);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), message);
        }
        EXPECT_EQ(in->tellg(), 4) << "only the code is read";
    }
}

TEST(Material, FreshMaterialIs28Bytes) {
    // A fresh material writes 28 bytes, which is seven four-byte words.
    auto m = ms::Material::create();
    EXPECT_EQ(serialized(*m), hex("04 00 00 00  00 00 00 00  ff ff ff ff  00 00 00 00"
                                  "  00 00 00 00  00 00 00 00  00 00 00 00"));
}

TEST(Material, RoundTripsEveryFieldFromBothStreamKinds) {
    auto m = ms::Material::create();
    m->name = "steel";
    m->id = 3;
    m->intValue = -2;
    m->textValue = "text";
    ms::Variant color;
    color.name = "diffuse_color";
    color.setFloat4({1, 0.5f, 0});
    m->setParam(color);
    m->setParam(ms::Variant("map", "a.png", 6));
    m->namedFlags = {{"lit", true}, {"shadow", false}};
    const std::string bytes = serialized(*m);
    // The last 24 bytes cover the two named flags and are checked byte for byte before the round
    // trip.
    EXPECT_EQ(bytes.substr(bytes.size() - 24),
              hex("6c 69 74 00  01 00 00 00  06 00 00 00  73 68 61 64  6f 77 00 00  00 00 00 00"))
        << "each flag's byte is followed by 3 zero bytes";

    for (StreamKind kind : kBothKinds) {
        SCOPED_TRACE(nameOf(kind));
        auto in = openStream(kind, bytes);
        // Asset::create reads the type code and builds the matching kind, so the result is checked
        // as a Material before the cast. Serializing it again must give the same bytes from either
        // stream kind.
        const auto read = ms::Asset::create(*in);
        ASSERT_EQ(read->getAssetType(), ms::Asset::MaterialType);
        const auto& r = static_cast<const ms::Material&>(*read);
        EXPECT_EQ(r.name, "steel");
        EXPECT_EQ(r.id, 3);
        EXPECT_EQ(r.intValue, -2);
        EXPECT_EQ(r.textValue, "text");
        EXPECT_EQ(r.params, m->params);
        ASSERT_EQ(r.namedFlags.size(), 2u);
        EXPECT_TRUE(r.namedFlags[0].enabled);
        EXPECT_EQ(r.namedFlags[1].name, "shadow");
        EXPECT_EQ(r.checksum(), m->checksum());
        EXPECT_EQ(serialized(r), bytes);
    }
}

TEST(Material, SetParamReplacesInPlaceAndLookupFindsByName) {
    auto m = ms::Material::create();
    ms::Variant first;
    first.name = "diffuse_color";
    first.setFloat4({1, 0, 0});
    m->setParam(first);
    m->setParam(ms::Variant("map", "a", 2));
    ms::Variant second;
    second.name = "diffuse_color";
    second.setFloat(0.5f);
    // It has the same name as the first parameter, so setParam overwrites index 0 instead of
    // appending. The count stays 2 and "map" keeps index 1.
    m->setParam(second);

    ASSERT_EQ(m->params.size(), 2u);
    EXPECT_EQ(m->params[0], second) << "the second value at the first one's position";
    EXPECT_EQ(m->params[1].name, "map");
    ASSERT_NE(m->findParam("map"), nullptr);
    EXPECT_EQ(m->findParam("map")->type, ms::Variant::String);
    EXPECT_EQ(m->findParam("diffuse_color"), &m->params[0]);
    EXPECT_EQ(m->findParam("diffuse"), nullptr) << "a prefix is not the name";
    // The string holds five characters with a zero byte after "map". The lookup compares only up
    // to that byte, so it finds "map".
    EXPECT_EQ(m->findParam(std::string("map\0x", 5)), &m->params[1]) << "names end at a zero byte";
}

TEST(Material, ChecksumCountsValuesNotNames) {
    auto m = ms::Material::create();
    m->intValue = 2;
    m->textValue = "abcd";
    ms::Variant v;
    v.name = "roughness";
    v.setFloat(1.0f);
    m->setParam(v);
    m->namedFlags = {{"a", true}, {"b", false}};
    const float one = 1.0f;
    // The sum is intValue 2, plus the data checksums of the four text bytes and of the float's
    // four bytes, plus 1 for the one enabled flag. Names, ids and flag names add nothing.
    const std::uint64_t expected = 2 + mu::dataChecksum("abcd", 4) + mu::dataChecksum(&one, 4) + 1;
    EXPECT_EQ(m->checksum(), expected);
    EXPECT_EQ(m->hash(), expected);

    // Renaming the parameter, changing its type tag, the material's name and id, and a flag name
    // all leave the sum as it was. Enabling the second flag adds exactly 1.
    m->params[0].name = "smoothness";
    m->params[0].type = ms::Variant::Int;
    m->name = "renamed";
    m->id = 9;
    m->namedFlags[0].name = "c";
    EXPECT_EQ(m->checksum(), expected);
    m->namedFlags[1].enabled = true;
    EXPECT_EQ(m->checksum(), expected + 1);
}

TEST(FileAsset, HashIsTheLastEightBytesAndChecksumTheWholeWords) {
    const struct {
        const char* name;
        std::string data;
        std::uint64_t hash;
    } cases[] = {
        {"7 bytes", std::string("\x01\x02\x03\x04\x05\x06\x07"), 0},
        {"8 bytes", hex("01 02 03 04 05 06 07 08"), 0x0807060504030201ull},
        {"12 bytes", hex("aa bb cc dd 01 02 03 04 05 06 07 08"), 0x0807060504030201ull},
    };
    // The hash is the last eight bytes read little-endian, so byte 01 is the lowest. Under eight
    // bytes the hash is 0, and in the 12-byte case the leading four bytes play no part.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = ms::FileAsset::create();
        f->data.assign(c.data.data(), c.data.size());
        EXPECT_EQ(f->hash(), c.hash);
        // The checksum must equal mu::dataChecksum over the full data, whatever its length.
        EXPECT_EQ(f->checksum(), mu::dataChecksum(c.data.data(), c.data.size()));
    }
}

TEST(FileAsset, SixBytesArePaddedAndOnlyTheirFirstWordIsSummed) {
    auto f = ms::FileAsset::create();
    f->name = "f";
    // Of the six bytes, the first word holds 1 and the last two bytes do not fill a word, so the
    // checksum is 1. The written form pads the data to eight bytes and reads back to the same
    // bytes.
    f->data.assign("\x01\x00\x00\x00\x09\x09", 6);
    const std::string bytes = serialized(*f);
    EXPECT_EQ(bytes, hex("01 00 00 00  01 00 00 00  66 00 00 00  ff ff ff ff"
                         "  06 00 00 00  01 00 00 00  09 09 00 00"));
    EXPECT_EQ(f->checksum(), 1u);
    for (StreamKind kind : kBothKinds) {
        auto in = openStream(kind, bytes);
        EXPECT_EQ(serialized(*ms::Asset::create(*in)), bytes) << nameOf(kind);
    }
}

TEST(Asset, FactoryRefusesCodesOfKindsItCannotBuild) {
    // Each code is written as an asset's type code followed by eight more bytes, and each must be
    // refused with the same message.
    for (std::int32_t code : {0, 6, -1}) {
        SCOPED_TRACE(code);
        std::string bytes = written([&](std::ostream& os) { ms::write(os, code); });
        bytes += hex("00 00 00 00  ff ff ff ff");
        expectFactoryError(
            bytes, [](std::istream& is) { ms::Asset::create(is); }, "Asset::create() failed");
    }
}

TEST(Asset, ReleasedAssetsComeBackCleared) {
    {
        // The block builds assets with fields set and drops them at its end. The creates after it
        // must then show every checked field at its default, whichever objects they are given.
        auto m = ms::Material::create();
        m->name = "m";
        m->id = 1;
        m->intValue = 1;
        m->textValue = "t";
        m->params.resize(1);
        m->namedFlags.resize(1);
        auto f = ms::FileAsset::create();
        f->name = "f";
        f->data.assign("abc", 3);
    }
    auto m = ms::Material::create();
    EXPECT_EQ(serialized(*m).size(), 28u) << "a fresh material's form";
    auto f = ms::FileAsset::create();
    EXPECT_TRUE(f->name.empty());
    EXPECT_EQ(f->id, -1);
    EXPECT_TRUE(f->data.empty());
}

// Constraints

ms::ParentSourceRecord record(std::uint32_t first) {
    // Fills seven consecutive words starting at first, so record(1) and record(8) together cover 1
    // to 14 without a gap.
    ms::ParentSourceRecord r{};
    for (std::uint32_t i = 0; i < 7; ++i)
        r.words[i] = first + i;
    return r;
}

TEST(Constraint, WireForms) {
    auto position = ms::PositionConstraint::create();
    position->path = "/a";
    EXPECT_EQ(serialized(*position), hex("03 00 00 00  02 00 00 00  2f 61 00 00  00 00 00 00"));

    auto parent = ms::ParentConstraint::create();
    parent->path = "/c";
    parent->sourcePaths = {"/p"};
    parent->sourceRecords.push_back(record(1));
    parent->sourceRecords.push_back(record(8));
    std::string expected =
        hex("02 00 00 00  02 00 00 00  2f 63 00 00  01 00 00 00"
            "  02 00 00 00  2f 70 00 00  02 00 00 00");
    // Each record word is a small number written as a four-byte little-endian integer, so it
    // appears as its value byte followed by three zero bytes. The two records give 14 such words.
    for (std::uint8_t word = 1; word <= 14; ++word)
        expected += std::string(1, static_cast<char>(word)) + std::string(3, '\0');
    EXPECT_EQ(serialized(*parent), expected);
}

TEST(Constraint, EveryKindRoundTripsFromBothStreamKinds) {
    std::vector<std::shared_ptr<ms::Constraint>> all = {
        ms::AimConstraint::create(), ms::ParentConstraint::create(),
        ms::PositionConstraint::create(), ms::RotationConstraint::create(),
        ms::ScaleConstraint::create()};
    for (std::size_t i = 0; i < all.size(); ++i) {
        // The vector is in type-code order, so element i must report code i + 1, from aim at 1 to
        // scale at 5.
        EXPECT_EQ(all[i]->getType(), static_cast<ms::Constraint::Type>(i + 1));
        all[i]->path = "/target";
        all[i]->sourcePaths = {"/s1", "/source2"};
    }
    // Only the parent constraint carries records, so one record is added to it to cover that part
    // of its wire form.
    static_cast<ms::ParentConstraint&>(*all[1]).sourceRecords.push_back(record(3));
    const std::string bytes = written([&](std::ostream& os) { ms::writeList(os, all); });
    for (StreamKind kind : kBothKinds) {
        SCOPED_TRACE(nameOf(kind));
        auto in = openStream(kind, bytes);
        std::vector<std::shared_ptr<ms::Constraint>> read;
        ms::readList(*in, read);
        EXPECT_EQ(written([&](std::ostream& os) { ms::writeList(os, read); }), bytes);
    }
}

TEST(Constraint, ReadingReplacesTheSourcesAndReleasedOnesComeBackCleared) {
    auto source = ms::ScaleConstraint::create();
    source->sourcePaths = {"/a", "/b"};
    // substr(4) drops the type code that Constraint::create would consume, leaving the body that
    // deserialize reads directly.
    const std::string bytes = serialized(*source).substr(4);
    auto target = ms::ScaleConstraint::create();
    target->sourcePaths = {"/x", "/y", "/z"};
    target->deserialize(*openStream(StreamKind::Plain, bytes));
    // The target started with three source paths and ends with exactly the two it read, so reading
    // replaces the list instead of appending to it.
    EXPECT_EQ(target->sourcePaths, (std::vector<std::string>{"/a", "/b"}));

    {
        auto parent = ms::ParentConstraint::create();
        parent->path = "/p";
        parent->sourcePaths = {"/s"};
        parent->sourceRecords.push_back(record(1));
    }
    auto reused = ms::ParentConstraint::create();
    EXPECT_TRUE(reused->path.empty());
    EXPECT_TRUE(reused->sourcePaths.empty());
    EXPECT_TRUE(reused->sourceRecords.empty());
}

TEST(Constraint, UnknownCodeIsAnError) {
    // Unlike the asset codes, the refused codes here include 7. Each must stop after the code with
    // the constraint factory's message.
    for (std::int32_t code : {0, 6, 7, -1}) {
        SCOPED_TRACE(code);
        std::string bytes = written([&](std::ostream& os) { ms::write(os, code); });
        bytes += hex("00 00 00 00  00 00 00 00");
        expectFactoryError(
            bytes, [](std::istream& is) { ms::Constraint::create(is); },
            "Constraint::create() failed");
    }
}

}  // namespace
