// Typed values, property records and instance records: setters, equality, copies that view,
// and their wire forms byte for byte from both stream kinds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "WireTestSupport.h"
#include "ms/InstanceInfo.h"
#include "ms/PropertyInfo.h"
#include "ms/Serialization.h"
#include "ms/Variant.h"
#include "mu/MemoryStream.h"

namespace {

using namespace scenelink_testing;

// Copies the payload into a string, so expectations can be written as hex or as literals with
// embedded zeros.
std::string bytesOf(const ms::Variant& v) {
    return std::string(v.data.cdata(), v.data.size());
}

TEST(Variant, SettersReplaceTypeAndBytes) {
    ms::Variant v;
    EXPECT_EQ(v.type, ms::Variant::None);
    EXPECT_TRUE(v.data.empty());

    v.setInt(-2);
    EXPECT_EQ(v.type, ms::Variant::Int);
    // Integers are written little-endian: -2 becomes fe ff ff ff.
    EXPECT_EQ(bytesOf(v), hex("fe ff ff ff"));
    v.setFloat(1.0f);
    EXPECT_EQ(v.type, ms::Variant::Float);
    EXPECT_EQ(bytesOf(v), hex("00 00 80 3f"));
    // Three components are given, and the Float4 payload still takes 16 bytes, with zero in the
    // fourth slot.
    v.setFloat4({1, 2, 3});
    EXPECT_EQ(v.type, ms::Variant::Float4);
    EXPECT_EQ(bytesOf(v), hex("00 00 80 3f  00 00 00 40  00 00 40 40  00 00 00 00"));
    // The length 4 counts the terminating zero, so it is part of the payload.
    v.setString("abc", 4);
    EXPECT_EQ(v.type, ms::Variant::String);
    EXPECT_EQ(bytesOf(v), std::string("abc\0", 4));
    EXPECT_TRUE(v.name.empty()) << "setters leave the name alone";

    // The three-argument constructor sets the name, the String type and the payload in one step.
    const ms::Variant text("map", "xy", 3);
    EXPECT_EQ(text.name, "map");
    EXPECT_EQ(text.type, ms::Variant::String);
    EXPECT_EQ(bytesOf(text), std::string("xy\0", 3));
}

TEST(Variant, SerialisesNameTypeAndPaddedBytes) {
    ms::Variant v("ab", "abc", 4);
    // Each text or payload is a 4-byte length followed by its bytes, padded to a multiple of four.
    // Here that is name length 2, "ab" plus two pad bytes, type word 6, then length 4 and "abc\0".
    const std::string expected =
        hex("02 00 00 00  61 62 00 00"
            "  06 00 00 00"
            "  04 00 00 00  61 62 63 00");
    EXPECT_EQ(written([&](std::ostream& os) { v.serialize(os); }), expected);
    for (StreamKind kind : kBothKinds) {
        SCOPED_TRACE(nameOf(kind));
        auto in = openStream(kind, expected);
        ms::Variant read;
        // The target starts with another type and payload, so the equality check proves that
        // deserialize replaces both instead of keeping the old ones.
        read.setFloat4({9, 9, 9});
        read.deserialize(*in);
        EXPECT_EQ(read, v);
    }
}

TEST(Variant, EqualityComparesNameTypeAndBytes) {
    ms::Variant a;
    a.name = "x";
    a.setInt(1065353216);  // the bytes of 1.0f
    ms::Variant b;
    b.name = "x";
    b.setFloat(1.0f);
    EXPECT_EQ(bytesOf(a), bytesOf(b));
    EXPECT_FALSE(a == b) << "same bytes, other type";
    b.setInt(1065353216);
    EXPECT_TRUE(a == b);
    b.name = "y";
    EXPECT_FALSE(a == b);
    // Two default values are equal: empty name, type None and no bytes.
    EXPECT_TRUE(ms::Variant() == ms::Variant());
}

TEST(Variant, CopyViewsTheSourceUntilItChanges) {
    ms::Variant source("t", "text", 5);
    ms::Variant copy = source;
    // The copy shares the source's bytes, so both cdata pointers are the same address.
    EXPECT_EQ(copy.data.cdata(), source.data.cdata()) << "no bytes copied";
    EXPECT_EQ(copy, source);
    // A setter on the copy gives it bytes of its own; the source keeps its text and its String
    // type.
    copy.setInt(3);
    EXPECT_EQ(bytesOf(source), std::string("text\0", 5));
    EXPECT_EQ(source.type, ms::Variant::String);
}

TEST(Variant, ReadFromAMemoryStreamViewsItsBuffer) {
    const std::string bytes =
        hex("01 00 00 00  6e 00 00 00  01 00 00 00  04 00 00 00  2a 00 00 00");
    mu::MemoryStream memory(bytes.data(), bytes.size());
    ms::Variant v;
    v.deserialize(memory);
    // A read from a memory stream points into the caller's buffer instead of copying, so the
    // buffer must outlive the value.
    EXPECT_EQ(v.data.view(), bytes.data() + 16);
    v.setInt(7);  // a setter lets go of the view without writing into the buffer
    EXPECT_EQ(v.data.view(), nullptr);
    // The buffer still holds 0x2a after setInt(7).
    EXPECT_EQ(bytes[16], 0x2a);
}

// The record the session sends, byte for byte.
ms::PropertyInfo dccConfig() {
    ms::PropertyInfo record;
    record.name = "DCC_CONFIG";
    record.intValue = 1;
    const std::string json = R"({"dcc":"c4d"})";  // 13 bytes, padded by 3
    record.setString(json.data(), json.size());
    return record;
}

// The fields go on the wire in this order: type, intValue, text1 and text0 (each length 0), 16
// zero bytes for value0 and value1, the data (4+13+3), text2, then the name (4+10+2). That is 72
// bytes in all.
const std::string kDccConfigBytes =
    hex("04 00 00 00  01 00 00 00"                            // type text, intValue
        "  00 00 00 00  00 00 00 00"                          // text1, text0
        "  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00"  // value0, value1
        "  0d 00 00 00  7b 22 64 63 63 22 3a 22 63 34 64 22 7d  00 00 00"
        "  00 00 00 00"  // text2
        "  0a 00 00 00  44 43 43 5f 43 4f 4e 46 49 47  00 00");

TEST(PropertyInfo, ConfigurationRecordByteForByte) {
    const ms::PropertyInfo record = dccConfig();
    EXPECT_EQ(record.type, ms::PropertyInfo::String);
    EXPECT_EQ(written([&](std::ostream& os) { record.serialize(os); }), kDccConfigBytes);
}

TEST(PropertyInfo, EveryFieldSurvivesTheWireInItsOwnPlace) {
    // Every field gets a distinct value, so a read that swapped two fields would fail one of the
    // checks below.
    ms::PropertyInfo record;
    record.text0 = "zero";
    record.text1 = "one";
    record.text2 = "two!!";
    record.name = "n";
    record.type = 9;
    record.intValue = -5;
    record.value0 = {1, 2, 3, 4, 5, 6, 7, 8};
    record.value1 = {9, 10, 11, 12, 13, 14, 15, 16};
    record.data.assign("\x01\x02", 2);
    const std::string bytes = written([&](std::ostream& os) { record.serialize(os); });
    for (StreamKind kind : kBothKinds) {
        SCOPED_TRACE(nameOf(kind));
        auto in = openStream(kind, bytes);
        const auto read = ms::PropertyInfo::create(*in);
        EXPECT_EQ(read->text0, "zero");
        EXPECT_EQ(read->text1, "one");
        EXPECT_EQ(read->text2, "two!!");
        EXPECT_EQ(read->name, "n");
        EXPECT_EQ(read->type, 9);
        EXPECT_EQ(read->intValue, -5);
        EXPECT_EQ(read->value0, record.value0);
        EXPECT_EQ(read->value1, record.value1);
        EXPECT_EQ(read->data, record.data);
        // Only a memory stream leaves the data as a view; the other stream kind gives owned bytes.
        EXPECT_EQ(read->data.view() != nullptr, kind == StreamKind::Memory);
    }
}

TEST(InstanceInfo, EmptyRecordIsTwelveZeroBytes) {
    const auto record = ms::InstanceInfo::create();
    EXPECT_EQ(record->getHash(), 0u);
    // The 12 bytes are three zero words: the text0 length, the text1 length and the matrix count.
    EXPECT_EQ(written([&](std::ostream& os) { record->serialize(os); }), std::string(12, '\0'));
}

TEST(InstanceInfo, OneMatrixAndShortTextsTake84Bytes) {
    ms::InstanceInfo record;
    record.text0 = "abc";
    record.text1 = "path";
    mu::Matrix4x4 m = mu::Matrix4x4::identity();
    // Setting a translation entry makes the matrix differ from the identity.
    m.m[12] = 10;
    record.matrices.push_back(m);
    const std::string bytes = written([&](std::ostream& os) { record.serialize(os); });
    // 84 = 4+4 for "abc" padded, 4+4 for "path" (no padding needed), a 4-byte count and 64 matrix
    // bytes.
    ASSERT_EQ(bytes.size(), 84u);
    EXPECT_EQ(bytes.substr(0, 20),
              hex("03 00 00 00  61 62 63 00  04 00 00 00  70 61 74 68  01 00 00 00"));
    // The matrix follows the count as its raw 64 bytes in memory order.
    EXPECT_EQ(bytes.substr(20), std::string(reinterpret_cast<const char*>(&m), 64));

    for (StreamKind kind : kBothKinds) {
        SCOPED_TRACE(nameOf(kind));
        auto in = openStream(kind, bytes);
        const auto read = ms::InstanceInfo::create(*in);
        EXPECT_EQ(read->text0, "abc");
        EXPECT_EQ(read->text1, "path");
        ASSERT_EQ(read->matrices.size(), 1u);
        EXPECT_EQ(read->matrices[0], m);
    }
}

TEST(InstanceInfo, ReadFromAMemoryStreamViewsItsMatrices) {
    ms::InstanceInfo record;
    record.matrices.push_back(mu::Matrix4x4::identity());
    record.matrices.push_back(mu::Matrix4x4::identity());
    const std::string bytes = written([&](std::ostream& os) { record.serialize(os); });
    // 12 + 128 matches the serialized size: two empty text lengths and a count of 2, then two
    // 64-byte matrices. The copy gives the view a known base address.
    alignas(64) char buffer[12 + 128];
    std::memcpy(buffer, bytes.data(), sizeof buffer);
    mu::MemoryStream memory(buffer, sizeof buffer);
    const auto read = ms::InstanceInfo::create(memory);
    // The matrices are viewed at offset 12 of the buffer, right after the three header words.
    EXPECT_EQ(static_cast<const void*>(read->matrices.view()), buffer + 12);
    EXPECT_EQ(read->matrices.size(), 2u);
    // A viewed array reports capacity equal to its size.
    EXPECT_EQ(read->matrices.capacity(), 2u);
}

}  // namespace
