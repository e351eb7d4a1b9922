// Protocol messages: the header and every body byte for byte, reading back from both stream
// kinds, and the refusals (another protocol version, a scene failing its hash).
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "WireTestSupport.h"
#include "ms/Mesh.h"
#include "ms/Message.h"
#include "ms/Serialization.h"
#include "mu/CounterStream.h"

namespace {

using namespace scenelink_testing;

// Every message begins with these twenty bytes while its header fields are at their defaults. The
// refusal test below reads back a session id of -1 from the ff bytes, and a message id and an
// eight-byte timestamp follow, both zero.
const std::string kDefaultHeader =
    hex("7e 00 00 00  ff ff ff ff  00 00 00 00  00 00 00 00"
        "  00 00 00 00");

// Collects into a string exactly the bytes that the message's serialize writes.
std::string serialized(const ms::Message& message) {
    return written([&](std::ostream& os) { message.serialize(os); });
}

// Reads bytes into message from a stream of the given kind and checks that all were read. The
// stream is returned: what was read from a memory stream borrows its buffer.
std::unique_ptr<std::istream> readAll(ms::Message& message, StreamKind kind,
                                      const std::string& bytes) {
    auto in = openStream(kind, bytes);
    message.deserialize(*in);
    // A body that reads fewer or more bytes than were written would leave the position elsewhere.
    // EXPECT rather than ASSERT lets the stream still be returned, so the caller keeps the buffer
    // alive.
    EXPECT_EQ(in->tellg(), static_cast<std::streamoff>(bytes.size())) << nameOf(kind);
    return in;
}

TEST(MessageWire, HeaderIsTwentyBytesInFieldOrder) {
    ms::QueryMessage query;
    // With every field at its default, a query is the default header followed by its zero
    // four-byte type.
    EXPECT_EQ(serialized(query), kDefaultHeader + hex("00 00 00 00"));

    // Each field is written little-endian in field order. 0x01020304 becomes 04 03 02 01 at bytes
    // 4 to 7, the message id 5 sits at bytes 8 to 11, the 64-bit timestamp fills bytes 12 to 19,
    // and queryType comes after the twenty-byte header.
    query.sessionId = 0x01020304;
    query.messageId = 5;
    query.timestamp = 0x0A0B0C0D0E0F1011;
    query.queryType = 6;
    const std::string bytes = serialized(query);
    EXPECT_EQ(bytes, hex("7e 00 00 00  04 03 02 01  05 00 00 00  11 10 0f 0e 0d 0c 0b 0a"
                         "  06 00 00 00"));
    for (StreamKind kind : kBothKinds) {
        ms::QueryMessage back;
        readAll(back, kind, bytes);
        EXPECT_EQ(back.sessionId, 0x01020304);
        EXPECT_EQ(back.messageId, 5);
        EXPECT_EQ(back.timestamp, 0x0A0B0C0D0E0F1011);
        EXPECT_EQ(back.queryType, 6);
    }
}

TEST(MessageWire, BodiesByteForByte) {
    ms::FenceMessage fence;
    // An empty fence body is four zero words: the type, the length words of its two empty strings,
    // and the flag. That gives 20 + 16 = 36 bytes.
    const std::string emptyFence = kDefaultHeader + hex("00 00 00 00  00 00 00 00  00 00 00 00"
                                                        "  00 00 00 00");
    EXPECT_EQ(serialized(fence), emptyFence);
    EXPECT_EQ(emptyFence.size(), 36u);

    fence.type = ms::FenceMessage::End;
    fence.sceneName = "scene";
    fence.flag = 1;
    // A string is written as a length word followed by its characters, padded with zeros to a
    // multiple of four. "scene" has 5 characters, so it takes 8 bytes with three zero bytes of
    // padding.
    EXPECT_EQ(serialized(fence), kDefaultHeader + hex("02 00 00 00  00 00 00 00"
                                                      "  05 00 00 00  73 63 65 6e 65 00 00 00"
                                                      "  01 00 00 00"))
        << "the flag byte follows the second string's padding directly";

    ms::DeleteMessage deletion;
    // Each of the three entity lists writes a count word, so an empty deletion is three zeros. One
    // entry ("/a", 7) gives count 1, length 2, "/a" padded to 4 bytes, the word 7, and then the
    // other two lists' zero counts.
    EXPECT_EQ(serialized(deletion), kDefaultHeader + hex("00 00 00 00  00 00 00 00  00 00 00 00"));
    deletion.deletedEntities.emplace_back("/a", 7);
    EXPECT_EQ(serialized(deletion), kDefaultHeader + hex("01 00 00 00  02 00 00 00  2f 61 00 00"
                                                         "  07 00 00 00  00 00 00 00"
                                                         "  00 00 00 00"));

    // A query is only the header and its type word.
    EXPECT_EQ(serialized(ms::QueryMessage()).size(), 24u);
    EXPECT_EQ(serialized(ms::ResponseMessage()), kDefaultHeader + hex("00 00 00 00"));

    ms::SetMessage set;
    // The scene the message holds is written right after the header. A fresh set message already
    // holds one, so it writes these twenty bytes and not nothing.
    EXPECT_EQ(serialized(set), kDefaultHeader + hex("00 00 00 00 00 00 00 00  01 00 00 00"
                                                    "  00 00 00 00  00 00 80 3f"))
        << "a fresh set message holds an empty scene";
}

TEST(MessageWire, EveryKindReadsBackFromBothStreamKinds) {
    ms::FenceMessage fence;
    fence.type = ms::FenceMessage::Begin;
    fence.fenceText = "text";
    fence.sceneName = "a scene";
    fence.flag = 0xAB;
    ms::DeleteMessage deletion;
    // The -1 checks that negative values in the entries survive the round trip.
    deletion.deletedEntities = {{"/a", 1}, {"/bc", -1}};
    deletion.deletedList3 = {{"/z", 3}};
    ms::ResponseMessage response;
    response.text = {"ready", ""};

    for (StreamKind kind : kBothKinds) {
        SCOPED_TRACE(nameOf(kind));
        ms::FenceMessage fenceBack;
        readAll(fenceBack, kind, serialized(fence));
        EXPECT_EQ(fenceBack.type, 1);
        EXPECT_EQ(fenceBack.fenceText, "text");
        EXPECT_EQ(fenceBack.sceneName, "a scene");
        EXPECT_EQ(fenceBack.flag, 0xAB);

        ms::DeleteMessage deletionBack;
        // The list is pre-filled, so coming back empty shows that reading replaces a list's
        // contents rather than appending to them.
        deletionBack.deletedList2 = {{"/old", 9}};
        readAll(deletionBack, kind, serialized(deletion));
        EXPECT_EQ(deletionBack.deletedEntities, deletion.deletedEntities);
        EXPECT_TRUE(deletionBack.deletedList2.empty());
        EXPECT_EQ(deletionBack.deletedList3, deletion.deletedList3);

        ms::ResponseMessage held;
        // Five strings are held before a two-string message is read. Ending with exactly two shows
        // that reading resizes the list to the count read.
        held.text = {"1", "2", "3", "4", "5"};
        readAll(held, kind, serialized(response));
        EXPECT_EQ(held.text, response.text) << "2 strings read into a response of 5 leave 2";
    }
}

std::shared_ptr<ms::Mesh> triangle() {
    auto mesh = ms::Mesh::create();
    mesh->path = "/tri";
    mesh->points.resize(3);
    mesh->points[1] = {1, 0, 0};
    mesh->points[2] = {0, 1, 0};
    mesh->indices.resize(3);
    for (int i = 0; i < 3; ++i)
        mesh->indices[i] = i;
    // Called once the arrays are filled, so the flags are worked out from the arrays as they now
    // stand.
    mesh->updateDataFlags();
    return mesh;
}

TEST(SetMessage, CarriesItsSceneAndCountsWhatItWrites) {
    ms::SetMessage set;
    set.scene->entities = {triangle()};
    const std::string bytes = serialized(set);

    mu::CounterStream counter;
    // The counting stream has to report the same length as the real bytes. Otherwise a size taken
    // by counting would disagree with what is actually sent.
    set.serialize(counter);
    counter.flush();
    EXPECT_EQ(counter.size(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_EQ(serialized(set), bytes) << "the same message writes the same bytes twice";

    for (StreamKind kind : kBothKinds) {
        SCOPED_TRACE(nameOf(kind));
        ms::SetMessage back;
        // The held scene pointer is kept so the test can tell whether reading swapped in another
        // object.
        const auto before = back.scene;
        // The stream is kept alive: a scene read from a memory stream borrows its buffer, and it
        // is written out again below.
        const auto in = readAll(back, kind, bytes);
        EXPECT_NE(back.scene, before) << "a fresh scene replaces the held one";
        ASSERT_EQ(back.scene->entities.size(), 1u);
        EXPECT_EQ(back.scene->entities[0]->path, "/tri");
        EXPECT_EQ(serialized(back), bytes);
    }
}

TEST(SetMessage, SceneFailingItsHashLeavesThePreviousScene) {
    ms::SetMessage set;
    set.scene->entities = {triangle()};
    std::string bytes = serialized(set);
    // Flipping a bit in the final byte changes a point value that the hash covers, so the check
    // fails on reading.
    bytes[bytes.size() - 1] ^= 0x40;  // the last point is in the hash

    for (StreamKind kind : kBothKinds) {
        SCOPED_TRACE(nameOf(kind));
        ms::SetMessage back;
        const auto previous = back.scene;
        // The previous scene is marked so the test can see it is still the one held, and that it
        // was left untouched.
        previous->settings.scale = 3;
        auto in = openStream(kind, bytes);
        try {
            back.deserialize(*in);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), ms::kSceneHashMismatch);
        }
        EXPECT_EQ(back.scene, previous);
        EXPECT_EQ(back.scene->settings.scale, 3.0f);
    }
}

TEST(MessageWire, AnotherProtocolVersionIsRefusedAfterItsFourBytes) {
    // The first word, 0x7d, is not the version the default header writes. After it would come
    // session 1, message 2, a zero timestamp and query type 5, but none of these may be read.
    const std::string bytes =
        hex("7d 00 00 00  01 00 00 00  02 00 00 00  00 00 00 00 00 00 00 00"
            "  05 00 00 00");
    for (StreamKind kind : kBothKinds) {
        SCOPED_TRACE(nameOf(kind));
        ms::QueryMessage query;
        query.queryType = 9;
        auto in = openStream(kind, bytes);
        try {
            query.deserialize(*in);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Protocol version doesn't match");
        }
        // Reading stops right after the version word.
        EXPECT_EQ(in->tellg(), 4);
        // The rejected version stays in the message. Later fields keep what they held before: the
        // default session -1 and the queryType 9 set above.
        EXPECT_EQ(query.protocolVersion, 125) << "the version read is kept";
        EXPECT_EQ(query.sessionId, -1);
        EXPECT_EQ(query.queryType, 9);
    }
}

}  // namespace
