// Memory-stream reads driven by the input: every borrowed address lies inside the buffer, every
// failed read leaves the stream failed, and no seek goes outside the buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzCheck.h"
#include "mu/CopyOnWriteArray.h"
#include "mu/MemoryStream.h"

namespace {

// The first bytes of the input are the script, the rest the stream's content.
struct Script {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool done() const { return at >= size; }
    // Past the script's end byte() yields 0 without advancing, so a number cut short is padded
    // with zero bytes.
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    // Big-endian over eight bytes, shifted as unsigned to avoid signed overflow: bytes 01 02 then
    // the end give 0x0102000000000000.
    std::int64_t number() {
        std::int64_t value = 0;
        for (int i = 0; i < 8; ++i)
            value = static_cast<std::int64_t>(static_cast<std::uint64_t>(value) << 8 | byte());
        return value;
    }
};

// Checks one array read: success matches !fail(), the size matches, a borrowed pointer stays
// inside the buffer, and the elements equal the bytes at the position before the read.
template <class T>
void readArray(mu::MemoryStream& stream, std::size_t count, const char* begin, const char* end) {
    mu::CopyOnWriteArray<T> array;
    const auto before = stream.tellg();
    const bool read = stream.readArrayInPlace(array, count);
    check(read == !stream.fail());
    if (read) {
        check(array.size() == count);
        if (count != 0) {
            const auto* first = reinterpret_cast<const char*>(array.cdata());
            const bool borrowed = first >= begin && first < end;
            check(!borrowed || first + count * sizeof(T) <= end);
            check(std::memcmp(first, begin + static_cast<std::ptrdiff_t>(before),
                              count * sizeof(T)) == 0);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    // The first byte is the script's length, capped by what remains: data[0]=10 with size 5 gives
    // a 4-byte script and an empty stream.
    const std::size_t scriptSize = std::min<std::size_t>(data[0], size - 1);
    Script script{data + 1, scriptSize};
    const char* begin = reinterpret_cast<const char*>(data + 1 + scriptSize);
    const char* end = reinterpret_cast<const char*>(data + size);
    mu::MemoryStream stream(begin, static_cast<std::size_t>(end - begin));
    while (!script.done()) {
        const std::uint8_t op = script.byte();
        const std::int64_t n = script.number();
        // op>>3 sets the bound: op 0x18 gives 3, so count falls in 0..7; at most op>>3 is 31.
        const auto count = static_cast<std::size_t>(n) % (std::size_t{1} << (op >> 3));
        switch (op % 6) {
            case 0: {
                const bool wasFailed = stream.fail();
                const char* p = stream.readInPlace(count);
                // A non-null pointer is allowed only on a stream that had not failed, and it must
                // lie wholly inside the buffer.
                check(p == nullptr || (!wasFailed && p >= begin && p + count <= end));
                check((p == nullptr) == stream.fail());
                break;
            }
            case 1: {
                std::vector<char> bytes(count % 4096);
                stream.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                check(static_cast<std::size_t>(stream.gcount()) <= bytes.size());
                break;
            }
            case 2: {
                static constexpr std::ios_base::seekdir dirs[] = {
                    std::ios_base::beg, std::ios_base::cur, std::ios_base::end};
                // op % 6 fixes op % 3 here: the direction comes from the bits above it.
                stream.seekg(n, dirs[(op / 6) % 3]);
                const auto position = stream.tellg();
                // tellg reports -1 on a failed stream; otherwise the position lies between 0 and
                // the buffer's size.
                check(position == std::streampos(-1) || (position >= 0 && position <= end - begin));
                break;
            }
            case 3:
                readArray<float>(stream, count, begin, end);
                break;
            case 4:
                // Passes n itself rather than count, so counts across the full 64-bit range reach
                // the reader.
                readArray<double>(stream, static_cast<std::size_t>(n), begin, end);
                break;
            default:
                // Clearing the failure lets later operations run on a good stream again.
                stream.clear();
                break;
        }
    }
    return 0;
}
