// The scene model's one binary format, written and read in one place: little-endian scalars,
// bools as one byte, raw fixed blocks, padded strings and byte arrays, counted arrays and lists,
// and the change-detection checksums over the same fields.
//
// Every read is checked: input that ends early, or a length or count that the input cannot
// hold, throws std::runtime_error with kStreamEndedEarly before anything is allocated for it.
// From a stream whose dynamic type is exactly mu::MemoryStream, arrays are borrowed from its
// buffer (which must then outlive them); from any other stream, payloads arrive in bounded
// chunks and lists grow as their records arrive, so a lying count allocates nothing it claims.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <istream>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "mu/ArrayOps.h"
#include "mu/CopyOnWriteArray.h"
#include "mu/MemoryStream.h"

namespace ms {

static_assert(std::endian::native == std::endian::little, "values are written as they lie");

inline constexpr const char* kStreamEndedEarly = "[SceneLink] stream ended early";

// Most elements (or string bytes) one counted item may hold.
inline constexpr std::uint64_t kMaxWireCount = 0x7FFFFFFF;

[[noreturn]] void throwStreamEndedEarly();

// Integers, floats and enums: their little-endian bytes. bool has its own overloads.
template <class T>
concept WireScalar = (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) || std::is_enum_v<T>;

// Records written as their raw bytes with no count: float3, float4, quaternions, matrices.
template <class T>
concept FixedBlock = std::is_class_v<T> && std::is_trivially_copyable_v<T>;

namespace detail {

inline constexpr std::uint64_t kReadChunkBytes = 64 * 1024;

constexpr std::uint64_t paddingOf(std::uint64_t bytes) {
    return (4 - bytes % 4) % 4;
}

void writeRaw(std::ostream& os, const void* data, std::size_t size);
void writePadding(std::ostream& os, std::uint64_t bytes);

// Reads exactly size bytes or throws.
void readRaw(std::istream& is, void* data, std::size_t size);
void skipPadding(std::istream& is, std::uint64_t bytes);

// A uint32 count or length, refused above kMaxWireCount.
std::uint64_t readCount(std::istream& is);

// The stream itself when its dynamic type is exactly mu::MemoryStream (a subclass does not
// qualify: it may not keep its bytes where readInPlace finds them).
mu::MemoryStream* memoryStreamOf(std::istream& is);

// Refuses a memory stream holding fewer than bytes unread bytes; other streams cannot tell.
void requireAvailable(std::istream& is, std::uint64_t bytes);

// True when the stream's buffer already holds at least bytes unread bytes (a string stream holds
// all of its input there).
bool bufferedAtLeast(std::istream& is, std::uint64_t bytes);

// Reads count elements of elementSize bytes in bounded chunks; grow(n) makes room for n elements
// and returns the address of the first one's bytes.
template <class Grow>
void readGrowing(std::istream& is, std::uint64_t count, std::size_t elementSize, Grow&& grow) {
    const std::uint64_t perChunk = std::max<std::uint64_t>(1, kReadChunkBytes / elementSize);
    std::uint64_t done = 0;
    while (done < count) {
        const std::uint64_t n = std::min(count - done, perChunk);
        char* base = grow(static_cast<std::size_t>(done + n));
        readRaw(is, base + done * elementSize, static_cast<std::size_t>(n * elementSize));
        done += n;
    }
}

template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};

}  // namespace detail

// Scalars.
template <WireScalar T>
void write(std::ostream& os, T value) {
    detail::writeRaw(os, &value, sizeof value);
}
template <WireScalar T>
void read(std::istream& is, T& value) {
    detail::readRaw(is, &value, sizeof value);
}

// bool: one byte 0 or 1; read back, any byte but 0 is true.
void write(std::ostream& os, bool value);
void read(std::istream& is, bool& value);

// Fixed blocks.
template <FixedBlock T>
void write(std::ostream& os, const T& block) {
    detail::writeRaw(os, &block, sizeof block);
}
template <FixedBlock T>
void read(std::istream& is, T& block) {
    detail::readRaw(is, &block, sizeof block);
}

// Strings: uint32 length, the bytes, zero padding to a multiple of 4.
void write(std::ostream& os, std::string_view text);
void read(std::istream& is, std::string& text);

// Arrays: uint32 element count and the raw elements. Byte arrays are padded like strings; other
// elements are whole 32-bit words, so they never need padding.
template <class T>
void write(std::ostream& os, const mu::CopyOnWriteArray<T>& array) {
    static_assert(sizeof(T) == 1 || sizeof(T) % 4 == 0, "elements pad only as bytes");
    const std::uint64_t bytes = array.size() * sizeof(T);
    write(os, static_cast<std::uint32_t>(array.size()));
    detail::writeRaw(os, array.cdata(), static_cast<std::size_t>(bytes));
    detail::writePadding(os, bytes);
}

template <class T>
void read(std::istream& is, mu::CopyOnWriteArray<T>& array) {
    static_assert(sizeof(T) == 1 || sizeof(T) % 4 == 0, "elements pad only as bytes");
    const std::uint64_t count = detail::readCount(is);
    const std::uint64_t bytes = count * sizeof(T);
    if (mu::MemoryStream* memory = detail::memoryStreamOf(is)) {
        detail::requireAvailable(is, bytes + detail::paddingOf(bytes));
        if (!memory->readArrayInPlace(array, static_cast<std::size_t>(count)))
            throwStreamEndedEarly();
    } else if (detail::bufferedAtLeast(is, bytes)) {
        // The bytes are already there, so the count cannot lie: one allocation, one read.
        array.resizeDiscard(static_cast<std::size_t>(count));
        detail::readRaw(is, array.data(), static_cast<std::size_t>(bytes));
    } else {
        array.resizeDiscard(0);
        detail::readGrowing(is, count, sizeof(T), [&array](std::size_t n) {
            array.resize(n);
            return reinterpret_cast<char*>(array.data());
        });
    }
    detail::skipPadding(is, bytes);
}

// One element of a list: a record's own serialize / deserialize, or a plain value.
template <class T>
void writeItem(std::ostream& os, const T& item) {
    if constexpr (detail::IsSharedPtr<T>::value)
        item->serialize(os);
    else if constexpr (requires { item.serialize(os); })
        item.serialize(os);
    else
        write(os, item);
}

template <class T>
void readItem(std::istream& is, T& item) {
    if constexpr (requires { item.deserialize(is); })
        item.deserialize(is);
    else
        read(is, item);
}

// Lists: uint32 count, then each element (an object's serialisation starts with its type code).
template <class T>
void writeList(std::ostream& os, const std::vector<T>& list) {
    write(os, static_cast<std::uint32_t>(list.size()));
    for (const T& item : list)
        writeItem(os, item);
}

// Leaves exactly count elements: surplus ones are destroyed first, the others are read in
// place, and missing ones are value-initialised as their records arrive. When a read fails the
// list keeps only the elements read in full before it.
template <class T>
void readList(std::istream& is, std::vector<T>& list) {
    const std::uint64_t count = detail::readCount(is);
    detail::requireAvailable(is, count);  // every record takes at least one byte
    if (list.size() > count)
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(count), list.end());
    std::size_t i = 0;
    try {
        for (; i < count; ++i) {
            if (i == list.size())
                list.emplace_back();
            readItem(is, list[i]);
        }
    } catch (...) {
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i), list.end());
        throw;
    }
}

// Lists of objects: every element is replaced by what create(is) returns. The old objects are
// dropped first, so their pools can hand them straight back; a failed create adds nothing. A
// memory stream must hold at least minRecordBytes per record.
template <class T, class Create>
void readList(std::istream& is, std::vector<std::shared_ptr<T>>& list, Create&& create,
              std::uint64_t minRecordBytes = 1) {
    const std::uint64_t count = detail::readCount(is);
    detail::requireAvailable(is, count * minRecordBytes);
    list.clear();
    for (std::size_t i = 0; i < count; ++i)
        list.push_back(create(is));
}

// Lists of objects whose type reads one from a stream with T::create(is).
template <class T>
void readList(std::istream& is, std::vector<std::shared_ptr<T>>& list) {
    readList(is, list, [](std::istream& in) { return T::create(in); });
}

// An object of a family whose serialisation starts with an int32 type code: make(code) takes an
// object of that kind from its pool, or returns null for a code it does not know, which throws
// std::runtime_error(failure) with nothing read after the code.
template <class Make>
auto readTyped(std::istream& is, const char* failure, Make&& make) {
    std::int32_t type = 0;
    read(is, type);
    auto object = make(type);
    if (object == nullptr)
        throw std::runtime_error(failure);
    object->deserialize(is);
    return object;
}

// Checksums: unsigned sums that wrap. Blocks, texts and arrays add their whole little-endian
// 32-bit words (1 to 3 trailing bytes do not count); integers and bools add their zero-extended
// value.
inline std::uint64_t checksumOf(std::string_view text) {
    return mu::dataChecksum(text.data(), text.size());
}
template <class T>
std::uint64_t checksumOf(const mu::CopyOnWriteArray<T>& array) {
    return mu::dataChecksum(array.cdata(), array.size() * sizeof(T));
}
template <FixedBlock T>
std::uint64_t checksumOf(const T& block) {
    return mu::dataChecksum(&block, sizeof block);
}
inline std::uint64_t checksumOf(std::int32_t value) {
    return static_cast<std::uint32_t>(value);
}
inline std::uint64_t checksumOf(std::uint32_t value) {
    return value;
}
inline std::uint64_t checksumOf(float value) {
    return std::bit_cast<std::uint32_t>(value);
}
inline std::uint64_t checksumOf(bool value) {
    return value ? 1 : 0;
}

// Hashes (the scene's integrity sum): the last 8 bytes of an array as a little-endian uint64, or
// 0 when it holds fewer.
template <class T>
std::uint64_t tailHashOf(const mu::CopyOnWriteArray<T>& array) {
    const std::size_t bytes = array.size() * sizeof(T);
    std::uint64_t tail = 0;
    if (bytes >= sizeof tail)
        std::memcpy(&tail, reinterpret_cast<const char*>(array.cdata()) + bytes - sizeof tail,
                    sizeof tail);
    return tail;
}

}  // namespace ms
