// Texture and audio assets: wire forms byte for byte, the padded payload, hash and checksum
// (names outside both), a borrowed payload let go on clear, and reuse from their pools.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WireTestSupport.h"
#include "ms/MediaAssets.h"
#include "ms/Serialization.h"
#include "mu/ArrayOps.h"
#include "mu/MemoryStream.h"

namespace {

using namespace scenelink_testing;

template <class T>
std::string serialized(const T& object) {
    return written([&](std::ostream& os) { object.serialize(os); });
}

// The third 32-bit word reads ff ff ff ff (-1) on a fresh texture; the Audio test shows it carries
// the id. The remaining words stay 0, including the last one, which carries the payload length.
TEST(Texture, FreshTextureIs32Bytes) {
    auto texture = ms::Texture::create();
    // Eight little-endian 32-bit words: the kind word, a 0 word where no name is set, the id, four
    // int values and a zero payload length. Audio has one int value fewer, hence its 28 bytes
    // below.
    EXPECT_EQ(serialized(*texture), hex("03 00 00 00  00 00 00 00  ff ff ff ff  00 00 00 00"
                                        "  00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00"));
}

// 44100 is 0xac44, so it is written as 44 ac 00 00. The payload is a length word (5) then the five
// bytes, then zeros up to the next 4-byte boundary: 5 rounds up to 8.
TEST(Audio, FiveBytePayloadIsPaddedWithThreeZeros) {
    auto audio = ms::Audio::create();
    audio->id = 2;
    audio->intValue1 = 44100;
    audio->intValue2 = 2;
    audio->intValue3 = -1;
    audio->data.assign("\x01\x02\x03\x04\x05", 5);
    EXPECT_EQ(serialized(*audio), hex("05 00 00 00  00 00 00 00  02 00 00 00"
                                      "  44 ac 00 00  02 00 00 00  ff ff ff ff"
                                      "  05 00 00 00  01 02 03 04  05 00 00 00"));
}

// Both assets are read one after the other from a single stream. Asset::create picks the concrete
// type from the leading kind word, so the static_casts below are only valid after the type asserts
// pass.
TEST(MediaAssets, RoundTripFromBothStreamKinds) {
    auto texture = ms::Texture::create();
    texture->name = "albedo.png";
    texture->id = 4;
    texture->intValue1 = 1;
    texture->intValue2 = 512;
    texture->intValue3 = 256;
    texture->intValue4 = -7;
    texture->data.assign("PNGDATA-0123456789", 18);
    auto audio = ms::Audio::create();
    audio->name = "a";
    audio->intValue3 = 9;
    audio->data.assign("RIFF", 4);
    // The 18-byte texture payload is padded by 2 bytes and the 4-byte audio payload by none, so
    // each reader must skip padding to land on the next asset.
    const std::string bytes = serialized(*texture) + serialized(*audio);

    for (StreamKind kind : kBothKinds) {
        SCOPED_TRACE(nameOf(kind));
        auto in = openStream(kind, bytes);
        const auto t = ms::Asset::create(*in);
        const auto a = ms::Asset::create(*in);
        ASSERT_EQ(t->getAssetType(), ms::Asset::TextureType);
        ASSERT_EQ(a->getAssetType(), ms::Asset::AudioType);
        const auto& rt = static_cast<const ms::Texture&>(*t);
        const auto& ra = static_cast<const ms::Audio&>(*a);
        EXPECT_EQ(rt.name, "albedo.png");
        EXPECT_EQ(rt.intValue4, -7);
        EXPECT_EQ(rt.data, texture->data);
        // Only the memory stream lets the payload borrow its bytes, giving a non-null view; a
        // stream of the other kind gives an owned copy.
        EXPECT_EQ(rt.data.view() != nullptr, kind == StreamKind::Memory);
        EXPECT_EQ(ra.intValue3, 9);
        EXPECT_EQ(rt.checksum(), texture->checksum());
        EXPECT_EQ(ra.hash(), audio->hash());
        EXPECT_EQ(serialized(rt) + serialized(ra), bytes);
        // Hitting eof exactly shows that both reads consumed their padding and nothing more.
        EXPECT_EQ(in->peek(), std::char_traits<char>::eof());
    }
}

// The hash reads the payload's last eight bytes as a little-endian 64-bit value, and fewer than
// eight bytes give 0. For 9 bytes, the bytes 02 through 09 give 0x0908070605040302.
TEST(MediaAssets, HashIsThePayloadsLastEightBytes) {
    const struct {
        const char* name;
        std::string payload;
        std::uint64_t hash;
    } cases[] = {
        {"7 bytes", hex("01 02 03 04 05 06 07"), 0},
        {"8 bytes", hex("01 02 03 04 05 06 07 08"), 0x0807060504030201},
        {"9 bytes", hex("01 02 03 04 05 06 07 08 09"), 0x0908070605040302},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto texture = ms::Texture::create();
        // A header value that differs between cases, to show that only the payload feeds the hash.
        texture->intValue1 = 5;
        texture->data.assign(c.payload.data(), c.payload.size());
        EXPECT_EQ(texture->hash(), c.hash);
        auto audio = ms::Audio::create();
        audio->data.assign(c.payload.data(), c.payload.size());
        EXPECT_EQ(audio->hash(), c.hash);
    }
}

// Beyond the name, the differing id (8 against the default) leaves the checksum unchanged, so the
// id is not counted either.
TEST(MediaAssets, ChecksumCountsHeaderAndPayloadButNotTheName) {
    auto a = ms::Texture::create();
    auto b = ms::Texture::create();
    a->name = "one";
    b->name = "other";
    b->id = 8;
    a->data.assign("abcdefghij", 10);
    b->data.assign("abcdefghij", 10);
    EXPECT_EQ(a->checksum(), b->checksum());
    EXPECT_EQ(a->hash(), b->hash());
    // Of the 10 payload bytes, only the first 8 enter the checksum.
    EXPECT_EQ(a->checksum(), mu::dataChecksum("abcdefgh", 8)) << "the last 2 bytes do not count";

    b->intValue4 = -1;
    // An int value enters as its unsigned 32-bit form added to the sum: -1 adds 0xffffffff.
    EXPECT_EQ(b->checksum() - a->checksum(), 4294967295u);
    auto audio = ms::Audio::create();
    audio->intValue1 = -1;
    audio->intValue3 = 2;
    // The sum is 4294967295 from intValue1 plus 2 from intValue3. The empty payload and the
    // default id add nothing, and the result needs more than 32 bits, so the sum is not truncated.
    EXPECT_EQ(audio->checksum(), 4294967297u);
}

TEST(MediaAssets, BorrowedTextureIsClearedWithoutTouchingTheBuffer) {
    auto texture = ms::Texture::create();
    texture->data.assign("0123456789abcdef", 16);
    const std::string bytes = serialized(*texture);
    const std::vector<char> buffer(bytes.begin(), bytes.end());
    const std::vector<char> before = buffer;

    mu::MemoryStream in(buffer.data(), buffer.size());
    auto read = ms::Asset::create(in);
    auto& r = static_cast<ms::Texture&>(*read);
    ASSERT_NE(r.data.view(), nullptr);
    // The payload pointer lies inside the caller's buffer, so it is borrowed rather than copied.
    ASSERT_GE(r.data.cdata(), buffer.data());
    ASSERT_LT(r.data.cdata(), buffer.data() + buffer.size());
    // clear must drop the borrowed view without writing into the buffer, which is const here and
    // still owned by the test.
    r.clear();
    EXPECT_TRUE(r.data.empty());
    EXPECT_EQ(r.data.view(), nullptr);
    EXPECT_EQ(r.data.capacity(), 0u) << "owns no storage";
    EXPECT_EQ(r.id, -1);
    read.reset();
    // The buffer is compared after the asset is destroyed too, so neither clear nor destruction
    // touched the borrowed bytes.
    EXPECT_EQ(buffer, before);
}

// Assets released to their pools come back from create at the same address, and they must
// serialize exactly like fresh ones with their payload storage freed.
TEST(MediaAssets, ReleasedAssetsComeBackWithDefaults) {
    ms::Texture* textureAddress = nullptr;
    ms::Audio* audioAddress = nullptr;
    {
        auto texture = ms::Texture::create();
        texture->name = "t";
        texture->intValue2 = 3;
        texture->data.assign("abcd", 4);
        auto audio = ms::Audio::create();
        audio->id = 5;
        audio->intValue1 = 3;
        audio->data.assign("abcd", 4);
        textureAddress = texture.get();
        audioAddress = audio.get();
    }
    auto texture = ms::Texture::create();
    auto audio = ms::Audio::create();
    EXPECT_EQ(texture.get(), textureAddress);
    EXPECT_EQ(audio.get(), audioAddress);
    EXPECT_EQ(serialized(*texture), hex("03 00 00 00  00 00 00 00  ff ff ff ff  00 00 00 00"
                                        "  00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00"));
    EXPECT_EQ(serialized(*audio), hex("05 00 00 00  00 00 00 00  ff ff ff ff  00 00 00 00"
                                      "  00 00 00 00  00 00 00 00  00 00 00 00"));
    EXPECT_EQ(texture->data.capacity(), 0u) << "the payload's storage is released";
}

}  // namespace
