// Counting and memory streams: exact byte counts however the bytes arrive, on many threads at
// once, and borrowing from and seeking in a memory buffer without ever reaching past its end.
#include <gtest/gtest.h>

#include <cstdint>
#include <ios>
#include <limits>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "mu/CounterStream.h"
#include "mu/MemoryStream.h"

namespace {

struct WriteCase {
    const char* name;
    std::vector<std::size_t> writes;
};

// The sizes sit on and around 4096, the figure the case names call the scratch area. That covers a
// write that fills it exactly, one that overflows it by one byte, and single bytes that cross its
// edge.
const WriteCase kWriteCases[] = {
    {"nothing", {}},
    {"ten bytes", {10}},
    {"exactly the scratch area", {4096}},
    {"one byte past the scratch area", {4097}},
    {"single bytes across the boundary", {4095, 1, 1}},
    {"ten thousand in one write", {10000}},
    {"ten thousand in uneven writes", {1, 999, 3000, 4096, 1904}},
    {"ten thousand bytes one at a time", std::vector<std::size_t>(10000, 1)},
};

// Every write takes a prefix of the same 10000-byte string, so no write length in kWriteCases may
// exceed 10000. The flush comes before size() because bytes still in the put area are not counted
// until then.
std::streamsize countWrites(const std::vector<std::size_t>& writes) {
    const std::string bytes(10000, 'x');
    mu::CounterStream stream;
    for (std::size_t n : writes)
        stream.write(bytes.data(), static_cast<std::streamsize>(n));
    stream.flush();
    EXPECT_TRUE(stream.good());
    return stream.size();
}

// Each case is checked against the sum of its write lengths. SCOPED_TRACE names the case, so a
// failure inside the shared loop still shows which one it was.
TEST(CounterStream, CountsEveryByteWritten) {
    for (const WriteCase& c : kWriteCases) {
        SCOPED_TRACE(c.name);
        const auto expected =
            static_cast<std::streamsize>(std::accumulate(c.writes.begin(), c.writes.end(), 0ul));
        EXPECT_EQ(countWrites(c.writes), expected);
    }
}

// Ten put() calls stay uncounted until the flush. The second stream, filled and flushed in
// between, must neither start above zero nor change the first stream's count. A second flush with
// nothing new must leave 10 as it is.
TEST(CounterStream, BytesInThePutAreaCountAfterTheFlush) {
    mu::CounterStream stream;
    for (char c : std::string("0123456789"))
        stream.put(c);
    EXPECT_EQ(stream.size(), 0);
    mu::CounterStream second;  // a second stream starts at zero and leaves the first alone
    second << std::string(5000, 'y');
    second.flush();
    stream.flush();
    EXPECT_EQ(stream.size(), 10);
    EXPECT_EQ(second.size(), 5000);
    stream.flush();
    EXPECT_EQ(stream.size(), 10);
}

TEST(CounterStream, BlockWritesCountAtOnceBesideSingleCharacters) {
    mu::CounterStream stream;
    stream.put('a');
    const std::string block(1 << 20, 'z');
    stream.write(block.data(), static_cast<std::streamsize>(block.size()));
    // At this point the count is 1048576 and excludes the earlier 'a'. That byte still sits in the
    // put area and is added only by the flush, giving 1048577.
    EXPECT_EQ(stream.size(), 1 << 20) << "a block write is counted, not buffered";
    stream.flush();
    EXPECT_EQ(stream.size(), (1 << 20) + 1);
}

TEST(CounterStream, CountsOnEightThreadsAtOnce) {
    // There is one slot per thread and case, 8 × 8 = 64, and each is written by only its own
    // thread, so the slots need no locking. The markers -1 (never set) and -2 (rounds disagreed)
    // can never equal a real count, so either one fails the check below.
    std::vector<std::streamsize> results(8 * std::size(kWriteCases), -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &results] {
            for (int round = 0; round < 20; ++round) {
                for (std::size_t i = 0; i < std::size(kWriteCases); ++i) {
                    const std::streamsize got = countWrites(kWriteCases[i].writes);
                    std::streamsize& slot = results[t * std::size(kWriteCases) + i];
                    if (slot == -1 || slot == got)
                        slot = got;
                    else
                        slot = -2;  // differed between rounds
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t i = 0; i < results.size(); ++i) {
        // The slot index is t × 8 + i, so i % 8 recovers the case regardless of which thread wrote
        // it.
        const auto& writes = kWriteCases[i % std::size(kWriteCases)].writes;
        EXPECT_EQ(results[i],
                  static_cast<std::streamsize>(std::accumulate(writes.begin(), writes.end(), 0ul)))
            << kWriteCases[i % std::size(kWriteCases)].name;
    }
}

TEST(MemoryStream, ReadInPlaceReturnsTheBytesAReadWouldDeliver) {
    const std::string bytes = "abcdefghij";
    mu::MemoryStream stream(bytes.data(), bytes.size());
    char first[2];
    stream.read(first, 2);
    // After two bytes have been read, readInPlace hands back a pointer into the caller's buffer at
    // offset 2 and moves on by 3. The following get() therefore yields 'f', the sixth byte.
    const char* p = stream.readInPlace(3);
    EXPECT_EQ(p, bytes.data() + 2);
    EXPECT_EQ(std::string(p, 3), "cde");
    char next = 0;
    stream.get(next);
    EXPECT_EQ(next, 'f');
    EXPECT_TRUE(stream.good());
}

TEST(MemoryStream, ReadInPlaceOnAShortBufferFails) {
    std::vector<char> owned = {'1', '2', '3', '4'};
    mu::MemoryStream stream(owned);
    // Taking 3 of the 4 bytes leaves 1, so the request for 2 fails and sets failbit.
    ASSERT_NE(stream.readInPlace(3), nullptr);
    EXPECT_EQ(stream.readInPlace(2), nullptr);
    EXPECT_TRUE(stream.fail());
    EXPECT_EQ(stream.readInPlace(0), nullptr);  // a failed stream hands out nothing more

    mu::MemoryStream empty;
    // A request for zero bytes from an empty stream does not fail it; only asking for a byte that
    // is not there does.
    empty.readInPlace(0);
    EXPECT_FALSE(empty.fail());
    EXPECT_EQ(empty.readInPlace(1), nullptr);
    EXPECT_TRUE(empty.fail());
}

// A seek that lands inside the stream, its end included, moves there; any other (an offset whose
// sum with the position or the end overflows among them) fails the stream and leaves the
// position where it was.
TEST(MemoryStream, SeeksLandInsideTheStreamOrFail) {
    constexpr std::streamoff Most = std::numeric_limits<std::streamoff>::max();
    constexpr std::streamoff Least = std::numeric_limits<std::streamoff>::min();
    // -1 works as the failure marker because every valid target in this table lies between 0 and
    // 16.
    constexpr std::streamoff Fails = -1;
    const auto beg = std::ios_base::beg;
    const auto cur = std::ios_base::cur;
    const auto end = std::ios_base::end;
    const struct {
        const char* name;
        std::streamoff offset;
        std::ios_base::seekdir dir;
        std::streamoff at;
    } cases[] = {
        {"from the start", 3, beg, 3},
        {"to the end from the start", 16, beg, 16},
        {"back to the start from here", -11, cur, 0},
        {"on to the end from here", 5, cur, 16},
        {"back to the start from the end", -16, end, 0},
        {"the end", 0, end, 16},
        {"before the start", -1, beg, Fails},
        {"past the end", 17, beg, Fails},
        {"past the end from here", 6, cur, Fails},
        {"before the start from here", -12, cur, Fails},
        {"past the end from the end", 1, end, Fails},
        {"the greatest offset from the start", Most, beg, Fails},
        {"the greatest offset from here overflows", Most, cur, Fails},
        {"the greatest offset from the end overflows", Most, end, Fails},
        {"the least offset from here", Least, cur, Fails},
        {"the least offset from the end", Least, end, Fails},
    };
    const std::string bytes = "0123456789ABCDEF";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mu::MemoryStream stream(bytes.data(), bytes.size());
        char first[11];
        // Reading 11 bytes first puts the position away from both ends. That lets the cur cases
        // differ from beg: -11 from 11 lands at 0, while 6 from 11 reaches 17 and fails.
        ASSERT_TRUE(stream.read(first, sizeof first));
        stream.seekg(c.offset, c.dir);
        if (c.at == Fails) {
            EXPECT_TRUE(stream.fail());
            // clear() must come first, because tellg() reports -1 while failbit is set. The byte
            // at offset 11 of "0123456789ABCDEF" is 'B'.
            stream.clear();
            EXPECT_EQ(stream.tellg(), std::streampos(11));
            EXPECT_EQ(stream.get(), 'B');
        } else {
            EXPECT_FALSE(stream.fail());
            EXPECT_EQ(stream.tellg(), std::streampos(c.at));
        }
    }
}

TEST(MemoryStream, ArraysAreBorrowedWhenAlignedAndCopiedOtherwise) {
    alignas(16) const std::uint32_t words[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
    const char* base = reinterpret_cast<const char*>(words);

    mu::MemoryStream aligned(base, sizeof(words));
    mu::CopyOnWriteArray<std::uint32_t> a;
    // Two uint32 values take 8 bytes. At the 16-aligned start, the array borrows the buffer, so
    // view() is the words pointer itself.
    ASSERT_TRUE(aligned.readArrayInPlace(a, 2));
    EXPECT_EQ(a.view(), words);
    EXPECT_EQ(a[1], 0x22222222u);  // writing access copies out, the buffer stays as it was

    mu::MemoryStream misaligned(base, sizeof(words));
    // Skipping one byte leaves the position at an odd address, so the elements cannot be borrowed
    // and are copied instead.
    misaligned.readInPlace(1);
    mu::CopyOnWriteArray<std::uint32_t> b;
    ASSERT_TRUE(misaligned.readArrayInPlace(b, 2));
    EXPECT_EQ(b.view(), nullptr);
    ASSERT_EQ(b.size(), 2u);
    // On a little-endian machine, bytes 1 to 4 are 11 11 11 22, which read as 0x22111111.
    EXPECT_EQ(b.cdata()[0], 0x22111111u);
    EXPECT_EQ(b.cdata()[1], 0x33222222u);

    EXPECT_FALSE(misaligned.readArrayInPlace(b, 2));  // 7 bytes left, 8 wanted
    EXPECT_TRUE(misaligned.fail());
    // After 9 of the 16 bytes have been consumed, the failed read leaves b holding its earlier two
    // elements.
    EXPECT_EQ(b.size(), 2u);
}

}  // namespace
