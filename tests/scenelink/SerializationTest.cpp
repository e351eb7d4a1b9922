// The shared wire primitives: golden bytes of every item read back to the same bytes from both
// stream kinds, bools as bytes, list resizing, borrowing against copying, and checksums.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "WireTestSupport.h"
#include "ms/PropertyInfo.h"
#include "ms/Serialization.h"
#include "ms/Variant.h"
#include "mu/MemoryStream.h"
#include "mu/Vector.h"

namespace {

using namespace scenelink_testing;

// Checks the wire primitives shared by every record: integers and floats little-endian, bools as
// one byte, strings and arrays as a 4-byte count followed by data zero-padded to a multiple of 4,
// and lists as a count followed by their items. Each GoldenCase pairs a writer, a read-then-write
// round trip and the expected bytes; goldenCases builds the table through golden and goldenList,
// and the first test runs every case over both stream kinds. Later tests cover how lists are
// resized, when a mu::MemoryStream lends its buffer instead of copying, large reads from a plain
// stream, and checksumOf.
struct GoldenCase {
    std::string name;
    std::function<void(std::ostream&)> write;
    // Reads one item, then writes what it read.
    std::function<void(std::istream&, std::ostream&)> readBack;
    std::string bytes;
};

// The value is captured by copy for the writer. The reader starts from a value-initialised T, so a
// read that sets nothing shows up as a mismatch with the golden bytes.
template <class T>
GoldenCase golden(std::string name, T value, std::string_view spelled) {
    return {std::move(name), [value](std::ostream& os) { ms::write(os, value); },
            [](std::istream& is, std::ostream& os) {
                T read{};
                ms::read(is, read);
                ms::write(os, read);
            },
            hex(spelled)};
}

// Reads into an empty vector, which readList must size from the stored count before the list is
// written again.
template <class T>
GoldenCase goldenList(std::string name, std::vector<T> list, std::string_view spelled) {
    return {std::move(name), [list](std::ostream& os) { ms::writeList(os, list); },
            [](std::istream& is, std::ostream& os) {
                std::vector<T> read;
                ms::readList(is, read);
                ms::writeList(os, read);
            },
            hex(spelled)};
}

// Copies the values into a fresh array. Taking a vector rather than an initializer list lets it
// also serve values built at run time.
template <class T>
mu::CopyOnWriteArray<T> arrayOf(std::vector<T> values) {
    mu::CopyOnWriteArray<T> array;
    array.assign(values.data(), values.size());
    return array;
}

// Padding examples: "hello" has 5 bytes and gets 3 zero bytes to reach 8, "abcd" has 4 and gets
// none, and the 6-byte array gets 2. Bools are a single unpadded byte, and an empty string, array
// or list is just a zero count.
std::vector<GoldenCase> goldenCases() {
    return {
        golden("int32", std::int32_t{-2}, "fe ff ff ff"),
        golden("uint32", std::uint32_t{0x01020304}, "04 03 02 01"),
        golden("int64", std::int64_t{-1}, "ff ff ff ff ff ff ff ff"),
        golden("uint64", std::uint64_t{0x0102030405060708}, "08 07 06 05 04 03 02 01"),
        golden("float", 1.0f, "00 00 80 3f"),
        golden("bool true", true, "01"),
        golden("bool false", false, "00"),
        golden("float3 block", mu::float3{1, 2, 3}, "00 00 80 3f  00 00 00 40  00 00 40 40"),
        golden("quaternion block", mu::Quaternion{0, 0, 0, 1},
               "00 00 00 00  00 00 00 00  00 00 00 00  00 00 80 3f"),
        golden("empty string", std::string(), "00 00 00 00"),
        golden("5-byte string", std::string("hello"), "05 00 00 00  68 65 6c 6c 6f  00 00 00"),
        golden("4-byte string", std::string("abcd"), "04 00 00 00  61 62 63 64"),
        golden("empty byte array", mu::CopyOnWriteArray<char>(), "00 00 00 00"),
        golden("6-byte byte array", arrayOf<char>({1, 2, 3, 4, 5, 6}),
               "06 00 00 00  01 02 03 04 05 06  00 00"),
        golden("int32 array", arrayOf<std::int32_t>({1, -1}),
               "02 00 00 00  01 00 00 00  ff ff ff ff"),
        golden("float2 array", arrayOf<mu::float2>({{1, 2}}),
               "01 00 00 00  00 00 80 3f  00 00 00 40"),
        goldenList("empty list", std::vector<ms::Variant>(), "00 00 00 00"),
        goldenList("list of int32", std::vector<std::int32_t>{7, 8},
                   "02 00 00 00  07 00 00 00  08 00 00 00"),
    };
}

TEST(Serialization, GoldenBytesReadBackToTheSameBytes) {
    for (const GoldenCase& c : goldenCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(written(c.write), c.bytes);
        for (StreamKind kind : kBothKinds) {
            SCOPED_TRACE(nameOf(kind));
            auto in = openStream(kind, c.bytes);
            // The read must take the padding too, or the next field would start inside it; the
            // peek below checks that nothing is left over.
            EXPECT_EQ(written([&](std::ostream& os) { c.readBack(*in, os); }), c.bytes);
            EXPECT_EQ(in->peek(), std::char_traits<char>::eof()) << "every byte consumed";
        }
    }
}

TEST(Serialization, AnyBoolByteButZeroIsTrue) {
    const struct {
        const char* byte;
        bool value;
    } cases[] = {{"00", false}, {"01", true}, {"02", true}, {"ff", true}};
    for (const auto& c : cases) {
        for (StreamKind kind : kBothKinds) {
            SCOPED_TRACE(std::string(c.byte) + " from " + nameOf(kind));
            auto in = openStream(kind, hex(c.byte));
            // Starts from the opposite value, so the test fails if read leaves the bool untouched.
            bool value = !c.value;
            ms::read(*in, value);
            EXPECT_EQ(value, c.value);
        }
    }
}

// Each name is the prefix plus an index and each entry holds its index as an int, so old and new
// entries never compare equal.
std::vector<ms::Variant> namedVariants(int n, const char* prefix) {
    std::vector<ms::Variant> list(n);
    for (int i = 0; i < n; ++i) {
        list[i].name = prefix + std::to_string(i);
        list[i].setInt(i);
    }
    return list;
}

TEST(Serialization, ListTakesTheLengthItReads) {
    // Stored counts above the held count, below it and at zero. Each time the list must end up
    // exactly the stored one, with no old entries left over.
    const struct {
        int stored;
        int held;
    } cases[] = {{2, 5}, {5, 2}, {0, 3}};
    for (const auto& c : cases) {
        for (StreamKind kind : kBothKinds) {
            SCOPED_TRACE(std::to_string(c.stored) + " into " + std::to_string(c.held) + ", " +
                         nameOf(kind));
            const std::vector<ms::Variant> stored = namedVariants(c.stored, "new");
            auto in =
                openStream(kind, written([&](std::ostream& os) { ms::writeList(os, stored); }));
            std::vector<ms::Variant> list = namedVariants(c.held, "old");
            ms::readList(*in, list);
            EXPECT_EQ(list, stored);
        }
    }
}

TEST(Serialization, ObjectListsHoldFreshRecordsFromTheirFactory) {
    std::vector<std::shared_ptr<ms::PropertyInfo>> stored;
    for (const char* name : {"a", "bc"}) {
        stored.push_back(ms::PropertyInfo::create());
        stored.back()->name = name;
    }
    const std::string bytes = written([&](std::ostream& os) { ms::writeList(os, stored); });
    for (StreamKind kind : kBothKinds) {
        SCOPED_TRACE(nameOf(kind));
        auto in = openStream(kind, bytes);
        // There are five null slots before the read. readList must shrink the list to the stored
        // count and fill each slot with a new object, not the writer's pointers.
        std::vector<std::shared_ptr<ms::PropertyInfo>> list(5);
        ms::readList(*in, list);
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0]->name, "a");
        EXPECT_EQ(list[1]->name, "bc");
        EXPECT_NE(list[0], stored[0]);
    }
}

TEST(Serialization, MemoryStreamLendsArraysOtherStreamsGiveOwnStorage) {
    const std::string bytes = hex("06 00 00 00  01 02 03 04 05 06  00 00  07 00 00 00");
    // The count sits at offset 0 and the six data bytes at 4, followed by 2 padding bytes and then
    // the int 7 at offset 12.
    mu::MemoryStream memory(bytes.data(), bytes.size());
    mu::CopyOnWriteArray<char> borrowed;
    ms::read(memory, borrowed);
    // The memory stream lends its buffer: the array views it at the data's offset and owns
    // nothing, so its capacity equals its size.
    EXPECT_EQ(borrowed.view(), bytes.data() + 4);
    EXPECT_EQ(borrowed.size(), 6u);
    EXPECT_EQ(borrowed.capacity(), 6u);
    std::int32_t next = 0;
    ms::read(memory, next);
    EXPECT_EQ(next, 7) << "the padding was skipped";

    std::istringstream plain(bytes);
    mu::CopyOnWriteArray<char> owned;
    owned.share(bytes.data(), 2);  // a view the read must drop, not write through
    ms::read(plain, owned);
    // A copying read drops the earlier view and owns its copy, which equals the borrowed one. The
    // source's first data byte is still 1, so nothing was written through the old view.
    EXPECT_EQ(owned.view(), nullptr);
    EXPECT_EQ(owned, borrowed);
    EXPECT_EQ(bytes[4], 1);
}

// A stream type derived from mu::MemoryStream is not one: only the exact type lends its buffer.
class DerivedMemoryStream : public mu::MemoryStream {
public:
    using mu::MemoryStream::MemoryStream;
};

TEST(Serialization, OnlyTheExactMemoryStreamTypeLends) {
    const std::string bytes = hex("02 00 00 00  01 00 00 00  02 00 00 00");
    DerivedMemoryStream derived(bytes.data(), bytes.size());
    mu::CopyOnWriteArray<std::int32_t> array;
    ms::read(derived, array);
    // The derived stream type gets a copy, even though its buffer holds the values just as an
    // exact memory stream's would.
    EXPECT_EQ(array.view(), nullptr);
    EXPECT_EQ(array, arrayOf<std::int32_t>({1, 2}));
}

TEST(Serialization, MisalignedBufferIsCopiedNotBorrowed) {
    // Starting one byte into a 16-aligned buffer puts the count at an odd address and the matrices
    // at offset 5, which no Matrix4x4 alignment allows, so the read must copy. The second matrix
    // gets 5 at index 12 so it can be told apart from the first.
    alignas(16) char buffer[1 + 4 + 2 * 64] = {};
    const std::uint32_t count = 2;
    std::memcpy(buffer + 1, &count, 4);
    mu::Matrix4x4 matrices[2] = {mu::Matrix4x4::identity(), mu::Matrix4x4::identity()};
    matrices[1].m[12] = 5;
    std::memcpy(buffer + 5, matrices, sizeof matrices);

    mu::MemoryStream memory(buffer + 1, sizeof buffer - 1);
    mu::CopyOnWriteArray<mu::Matrix4x4> read;
    ms::read(memory, read);
    EXPECT_EQ(read.view(), nullptr);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1], matrices[1]);
}

TEST(Serialization, LargePayloadsFromAPlainStreamArriveWhole) {
    // 100000 points of 12 bytes each make 1.2 million bytes, and the string has 300001 characters.
    // The 'y' in the middle shows the text arrived whole and in place, not just at the right
    // length.
    std::vector<mu::float3> points(100000);
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i] = {float(i), float(i) + 0.5f, -float(i)};
    std::string text(300001, 'x');
    text[150000] = 'y';
    const std::string bytes = written([&](std::ostream& os) {
        ms::write(os, arrayOf(points));
        ms::write(os, text);
    });
    std::istringstream plain(bytes);
    mu::CopyOnWriteArray<mu::float3> readPoints;
    std::string readText;
    ms::read(plain, readPoints);
    ms::read(plain, readText);
    EXPECT_EQ(readPoints, arrayOf(points));
    EXPECT_EQ(readText, text);
}

TEST(Serialization, ChecksumsSumWholeWordsAndZeroExtendedValues) {
    // checksumOf sums only whole 4-byte little-endian words. "abc" has no whole word, so it sums
    // to 0. "abcde" gives its first word, a, b, c, d, as 0x64636261 and drops the trailing e.
    // Scalars are zero-extended, so -1 as int32 counts 4294967295, true counts 1, and 1.0f counts
    // its bit pattern.
    EXPECT_EQ(ms::checksumOf(std::string_view("abc")), 0u);
    EXPECT_EQ(ms::checksumOf(std::string_view("abcde")), 0x64636261u);
    EXPECT_EQ(ms::checksumOf(std::int32_t{-1}), 4294967295u);
    EXPECT_EQ(ms::checksumOf(true), 1u);
    EXPECT_EQ(ms::checksumOf(1.0f), 0x3f800000u);
    // Each float of a vector counts as a separate word, so two 1.0f values give twice the pattern.
    EXPECT_EQ(ms::checksumOf(mu::float2{1.0f, 1.0f}), 2u * 0x3f800000u);
    EXPECT_EQ(ms::checksumOf(arrayOf<std::uint32_t>({0xffffffff, 2})), 0x100000001u)
        << "sums in 64 bits";
}

}  // namespace
