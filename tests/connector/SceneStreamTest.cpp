// Byte layouts of the scene stream, the scene block size and the file and shared-memory sinks.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "exchange/SceneStream.h"
#include "orvel/testing/LinkFixture.h"
#include "orvel/testing/TestEnvironment.h"

using namespace orvel::connector;

namespace {

// "0B 00 00 00 ..." -> bytes; white space is ignored, so pieces may be glued together.
std::string hex(const std::string& text) {
    // White space is removed first and the digits are then read in pairs, so a final odd digit is
    // dropped by the i + 1 bound.
    std::string digits;
    for (const char c : text) {
        if (!std::isspace(static_cast<unsigned char>(c)))
            digits.push_back(c);
    }
    std::string bytes;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Keeps each sink call as a separate string, so tests can check the call boundaries as well as the
// joined bytes.
struct Recorder {
    std::vector<std::string> calls;
    ByteSink sink() {
        // The lambda captures this, so the Recorder must outlive every sink it hands out.
        return [this](const void* data, std::size_t size) {
            calls.emplace_back(static_cast<const char*>(data), size);
        };
    }
    std::string bytes() const {
        std::string all;
        for (const auto& call : calls)
            all += call;
        return all;
    }
};

Mesh triangle(std::u16string name) {
    return Mesh{std::move(name), {0, 0, 0, 1, 0, 0, 0, 1, 0}, {}, {0, 0, 1, 0, 0, 1}, {},
                {0, 1, 2}};
}

// Each array is a 32-bit little-endian count of elements followed by the elements, and each text
// is a count of UTF-16 units followed by the units.
const char* const TriangleMeshRecord =
    "01 00 00 00  54 00"                                // "T"
    "09 00 00 00  00 00 00 00 00 00 00 00 00 00 00 00"  // 9 positions
    "             00 00 80 3F 00 00 00 00 00 00 00 00"
    "             00 00 00 00 00 00 80 3F 00 00 00 00"
    "00 00 00 00"                                                   // no normals
    "06 00 00 00  00 00 00 00 00 00 00 00 00 00 80 3F 00 00 00 00"  // 6 uvs
    "             00 00 00 00 00 00 80 3F"
    "00 00 00 00"                                        // no extra bytes
    "03 00 00 00  00 00 00 00 01 00 00 00 02 00 00 00";  // 3 indices

struct OneTriangleScene : ::testing::Test {
    // One material, one mesh T and one instance i that uses both.
    OneTriangleScene() {
        registry.addMaterialRecord(u"M", std::make_shared<Material>(u"M", u"<m/>"));
        registry.addMesh(triangle(u"T"));
        registry.addInstance(u"T", u"M", IdentityMatrix, u"i");
    }
    SceneRegistry registry;
};

}  // namespace

TEST(SceneStreamWriters, EachItemIsACountCallThenADataCall) {
    Recorder r;
    writeText(u"", r.sink());
    writeText(u"Aé", r.sink());
    writeInt(-2, r.sink());
    writeFloats(std::vector<float>{}, r.sink());
    writeFloats(std::vector<float>{0.5f}, r.sink());
    // An empty item still makes a data call of size zero. Text goes out as UTF-16, so é takes two
    // bytes, and -2 is written as a two's-complement int.
    const std::vector<std::string> expected = {
        hex("00 00 00 00"), "", hex("02 00 00 00"), hex("41 00 E9 00"), hex("FE FF FF FF"),
        hex("00 00 00 00"), "", hex("01 00 00 00"), hex("00 00 00 3F"),
    };
    EXPECT_EQ(r.calls, expected);
}

TEST(SceneStreamWriters, MeshWithoutNormalsWritesAZeroCountInFieldThree) {
    Recorder r;
    writeMesh(triangle(u"T"), r.sink());
    EXPECT_EQ(r.bytes(), hex(TriangleMeshRecord));
}

TEST_F(OneTriangleScene, WholeStreamIsByteExact) {
    const auto folder = orvel::testing::makeTempFolder();
    const auto path = folder / "1.orvelmesh";
    // The file sink writes through a stdio handle that the test opens, and fclose must succeed
    // before the file is read back.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    writeScene(registry, u"{}", toFile(file));
    ASSERT_EQ(std::fclose(file), 0);

    // The order is version, scene info text, the material table, the instance table (mesh name,
    // material name and 16 matrix floats for each instance), and then the mesh table.
    const std::string expected =
        hex(std::string("0B 00 00 00"                                      // version 11
                        "02 00 00 00  7B 00 7D 00"                         // scene info "{}"
                        "01 00 00 00"                                      // one material
                        "01 00 00 00  4D 00"                               //   "M"
                        "04 00 00 00  3C 00 6D 00 2F 00 3E 00"             //   "<m/>"
                        "01 00 00 00"                                      // one instance
                        "01 00 00 00  54 00"                               //   mesh "T"
                        "01 00 00 00  4D 00"                               //   material "M"
                        "00 00 80 3F 00 00 00 00 00 00 00 00 00 00 00 00"  // identity matrix
                        "00 00 00 00 00 00 80 3F 00 00 00 00 00 00 00 00"
                        "00 00 00 00 00 00 00 00 00 00 80 3F 00 00 00 00"
                        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 80 3F"
                        "01 00 00 00") +  // one mesh
            TriangleMeshRecord);
    EXPECT_EQ(orvel::testing::readFile(path), expected);
}

TEST_F(OneTriangleScene, MeshNoInstanceUsesIsStillWritten) {
    // U has no instance but is still written after T, so the mesh count becomes 2 and U's record
    // ends the stream.
    registry.addMesh(triangle(u"U"));
    Recorder all;
    writeScene(registry, u"", all.sink());
    Recorder unused;
    writeMesh(*registry.getMesh(u"U"), unused.sink());
    const std::string stream = all.bytes();
    const std::string tail = hex("02 00 00 00") + hex(TriangleMeshRecord) + unused.bytes();
    ASSERT_GE(stream.size(), tail.size());
    EXPECT_EQ(stream.substr(stream.size() - tail.size()), tail);
}

TEST_F(OneTriangleScene, TriangleCountAndInstancePaths) {
    registry.addInstance(u"T", u"M", IdentityMatrix, u"second");
    // Two instances of a one-triangle mesh count as two triangles, and each path is the instance
    // name and the material name joined by a slash.
    EXPECT_EQ(sceneTriangleCount(registry), 2u);
    EXPECT_EQ(instancePathsJson(registry), u"{\"instance_paths\":[\"i/M\",\"second/M\"]}");
}

TEST(SceneBlockSize, IsTheLargestPhase) {
    struct Case {
        const char* what;
        std::u16string xml;
        int instances;
        std::u16string instanceName;
        std::size_t bigMeshTriangles;  // registered, used by no instance
        std::size_t expected;
    };
    const Case cases[] = {
        // (1 + 100) x 2 + 8 = 210 beats one instance record (76), 36-byte positions and the
        // paths {"instance_paths":["i/M"]} (26 units: 56 bytes).
        {"materials", std::u16string(100, u'x'), 1, u"i", 0, 210},
        // 10 x ((1 + 1) x 2 + 72) = 760; paths 80 units: 164 bytes.
        {"instances", u"<m/>", 10, u"i", 0, 760},
        // 300 triangles, 2700 floats of positions.
        {"largest array", u"<m/>", 1, u"i", 300, 10800},
        // Instance names appear only in the paths: 21 + 504 units, x 2 + 4.
        {"instance paths", u"<m/>", 1, std::u16string(500, u'n'), 0, 1054},
        // {"instance_paths":[]} is 21 units.
        {"empty", u"<m/>", 0, u"i", 0, 46},
    };
    // Each case makes a different phase the largest one, and that largest phase alone sets the
    // block size.
    for (const auto& c : cases) {
        SceneRegistry registry;
        registry.addMaterialRecord(u"M", std::make_shared<Material>(u"M", c.xml));
        registry.addMesh(triangle(u"T"));
        for (int i = 0; i < c.instances; ++i) {
            registry.addInstance(u"T", u"M", IdentityMatrix, c.instanceName);
        }
        if (c.bigMeshTriangles) {
            // Three vertices per triangle: 300 triangles make 900 vertices and 2700 position
            // floats, which is 10800 bytes.
            const std::size_t vertices = c.bigMeshTriangles * 3;
            registry.addMeshFromParts(u"big", std::vector<float>(vertices * 3), {},
                                      std::vector<float>(vertices * 2), {},
                                      std::vector<std::int32_t>(vertices));
        }
        EXPECT_EQ(streamBlockSize(registry, instancePathsJson(registry)), c.expected) << c.what;
    }
}

// Only what the send puts into the block counts: no path phase without instance paths, and no
// extra bytes, which never leave the plug-in.
TEST(SceneBlockSize, CountsOnlyWhatTheSendWrites) {
    SceneRegistry registry;
    registry.addMaterialRecord(u"M", std::make_shared<Material>(u"M", u"<m/>"));
    registry.addMesh(triangle(u"T"));
    registry.addInstance(u"T", u"M", IdentityMatrix, std::u16string(500, u'n'));
    registry.addMeshFromParts(u"extra", std::vector<float>(9), {}, std::vector<float>(6),
                              std::vector<std::uint8_t>(4000), std::vector<std::int32_t>(3));
    // One instance record: (1 + 1) x 2 + 72.
    EXPECT_EQ(streamBlockSize(registry, std::nullopt), 76u);
    // With paths, the 500-unit name makes the path phase the largest, while the 4000 extra bytes
    // are never counted.
    EXPECT_EQ(streamBlockSize(registry, instancePathsJson(registry)), 1054u);
}

TEST(SceneBlockSize, SizeFieldRefusesWhatItCannotHold) {
    // The size goes into a 32-bit field, so values up to 0xFFFFFFFF pass through and anything
    // larger is refused.
    EXPECT_EQ(blockSizeField(0), 0u);
    EXPECT_EQ(blockSizeField(0xFFFFFFFFull), 0xFFFFFFFFu);
    EXPECT_FALSE(blockSizeField(0x100000000ull));
    EXPECT_FALSE(blockSizeField(0x100000010ull));
}

// The block as a byte vector that records every run it is handed.
struct RecordingBlock {
    std::vector<std::byte> bytes;
    std::vector<std::pair<std::size_t, std::size_t>> runs;  // offset, size
    bool refuse = false;

    SharedMemoryCursor cursor() {
        return SharedMemoryCursor(bytes.size(), [this](std::size_t offset, auto piece) {
            runs.emplace_back(offset, piece.size());
            if (refuse)
                return false;
            std::memcpy(bytes.data() + offset, piece.data(), piece.size());
            return true;
        });
    }
};

TEST(SharedMemorySink, WritesWithinTheBlockAndRefusesWhatDoesNotFit) {
    // Ten bytes filled with 0xAA, so bytes that were never written can be detected.
    RecordingBlock block{.bytes = std::vector<std::byte>(10, std::byte{0xAA}), .runs = {}};
    SharedMemoryCursor cursor = block.cursor();
    const ByteSink sink = toShareMem(cursor);
    writeInt(7, sink);
    writeInt(8, sink);
    EXPECT_EQ(cursor.offset(), 8u);
    EXPECT_EQ(cursor.failure(), SharedMemoryCursor::Failure::None);

    writeInt(9, sink);  // 4 bytes into the 2 left: nothing is written
    EXPECT_EQ(cursor.failure(), SharedMemoryCursor::Failure::DoesNotFit);
    // finish fails after the refused write, and no run ever reached the block, which shows the two
    // ints that did fit were held back too and never flushed.
    EXPECT_FALSE(cursor.finish());
    EXPECT_EQ(cursor.offset(), 8u);
    EXPECT_TRUE(block.runs.empty()) << "a failed phase wrote its pieces";
    EXPECT_EQ(block.bytes[8], std::byte{0xAA});
    EXPECT_EQ(block.bytes[9], std::byte{0xAA});

    // rewind resets the offset and the failure, so the phase can start again from 0.
    cursor.rewind();
    writeInt(0x01020304, sink);
    EXPECT_TRUE(cursor.finish());
    std::int32_t first = 0;
    std::memcpy(&first, block.bytes.data(), 4);
    EXPECT_EQ(first, 0x01020304);
    EXPECT_EQ(cursor.offset(), 4u);
}

// Small records go out in few large runs; a large array goes out as one run of its own, in place.
TEST(SharedMemorySink, GathersSmallPiecesAndWritesLargeOnesDirectly) {
    // Small pieces gather until 65536 bytes have collected and are then written as one run. The
    // large array first causes the remaining 80000 - 65536 = 14464 bytes to go out, then goes out
    // as a run of its own at offset 80000.
    RecordingBlock block{.bytes = std::vector<std::byte>(300 * 1024), .runs = {}};
    SharedMemoryCursor cursor = block.cursor();
    const ByteSink sink = toShareMem(cursor);
    for (int i = 0; i < 20000; ++i)
        writeInt(i, sink);  // 80000 bytes in 4-byte pieces
    const std::vector<std::byte> large(100 * 1024, std::byte{5});
    sink(large.data(), large.size());
    writeInt(-1, sink);
    ASSERT_TRUE(cursor.finish());
    const std::vector<std::pair<std::size_t, std::size_t>> runs = {
        {0, 65536}, {65536, 80000 - 65536}, {80000, 100 * 1024}, {80000 + 100 * 1024, 4}};
    EXPECT_EQ(block.runs, runs);
    std::int32_t value = 0;
    // 4 x 19999 is the offset of the last small int.
    std::memcpy(&value, block.bytes.data() + 4 * 19999, 4);
    EXPECT_EQ(value, 19999);
    EXPECT_EQ(block.bytes[80000 + 1234], std::byte{5});
    std::memcpy(&value, block.bytes.data() + 80000 + 100 * 1024, 4);
    EXPECT_EQ(value, -1);
}

TEST(SharedMemorySink, AFailedWriteFailsThePhase) {
    RecordingBlock block{.bytes = std::vector<std::byte>(16), .runs = {}};
    SharedMemoryCursor cursor = block.cursor();
    // With refuse set the writer returns false, and finish reports WriteFailed. After rewind the
    // same cursor succeeds once the writer accepts again.
    block.refuse = true;
    writeInt(1, toShareMem(cursor));
    EXPECT_FALSE(cursor.finish());
    EXPECT_EQ(cursor.failure(), SharedMemoryCursor::Failure::WriteFailed);
    block.refuse = false;
    cursor.rewind();
    writeInt(2, toShareMem(cursor));
    EXPECT_TRUE(cursor.finish());
}

namespace {
class SocketSinkTest : public orvel::testing::LinkTest {};
}  // namespace

TEST_F(SocketSinkTest, SendsEachPieceOnTheOpenConnection) {
    orvel::testing::ByteCapture capture;
    auto& client = SocketClient::instance();
    // toSocket writes on the SocketClient singleton's connection, so the connection is opened
    // first and closed before the capture is read.
    ASSERT_TRUE(client.connect(capture.port()));
    writeMesh(triangle(u"T"), toSocket());
    client.close();
    EXPECT_EQ(capture.bytes(), hex(TriangleMeshRecord));
}

TEST_F(SocketSinkTest, WithoutSocketNothingIsSent) {
    auto& client = SocketClient::instance();
    ASSERT_FALSE(client.hasSocket());
    // With no socket the write is dropped and no connection is opened.
    writeText(u"scene", toSocket());
    EXPECT_FALSE(client.hasSocket());
    EXPECT_FALSE(client.connected());
}
