// The checked primitives beneath every reader and writer of the scene model.
#include "ms/Serialization.h"

#include <stdexcept>
#include <typeinfo>

namespace ms {

void throwStreamEndedEarly() {
    // A too-large count in readCount throws this same error as a short stream.
    throw std::runtime_error(kStreamEndedEarly);
}

namespace detail {

void writeRaw(std::ostream& os, const void* data, std::size_t size) {
    // An empty block makes no call at all, so data may be null when size is 0.
    if (size != 0)
        os.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void writePadding(std::ostream& os, std::uint64_t bytes) {
    static constexpr char kZeros[4] = {};
    writeRaw(os, kZeros, static_cast<std::size_t>(paddingOf(bytes)));
}

void readRaw(std::istream& is, void* data, std::size_t size) {
    // A short read throws rather than leaving a half-filled value.
    if (size != 0 && !is.read(static_cast<char*>(data), static_cast<std::streamsize>(size)))
        throwStreamEndedEarly();
}

void skipPadding(std::istream& is, std::uint64_t bytes) {
    char padding[4];
    readRaw(is, padding, static_cast<std::size_t>(paddingOf(bytes)));
}

std::uint64_t readCount(std::istream& is) {
    // Counts travel as 32 bits and are widened after the limit check; any count above
    // kMaxWireCount is rejected before anything is allocated.
    std::uint32_t count = 0;
    read(is, count);
    if (count > kMaxWireCount)
        throwStreamEndedEarly();
    return count;
}

mu::MemoryStream* memoryStreamOf(std::istream& is) {
    // Only an exact MemoryStream matches; a type derived from it gets null.
    if (typeid(is) != typeid(mu::MemoryStream))
        return nullptr;
    return &static_cast<mu::MemoryStream&>(is);
}

void requireAvailable(std::istream& is, std::uint64_t bytes) {
    // Streams other than MemoryStream are not checked here; they fail later, in readRaw, when the
    // bytes run out.
    if (memoryStreamOf(is) == nullptr)
        return;
    // A memory stream's get area is its whole buffer, so this is exactly what is left.
    const std::streamsize left = is.rdbuf()->in_avail();
    if (left < 0 || static_cast<std::uint64_t>(left) < bytes)
        throwStreamEndedEarly();
}

bool bufferedAtLeast(std::istream& is, std::uint64_t bytes) {
    std::streambuf* buf = is.rdbuf();
    if (buf == nullptr)
        return false;
    const std::streamsize left = buf->in_avail();
    // Reports false whenever nothing is buffered, even for a request of 0 bytes.
    return left > 0 && static_cast<std::uint64_t>(left) >= bytes;
}

}  // namespace detail

void write(std::ostream& os, bool value) {
    // Written as one byte, 0 or 1; read treats any nonzero byte as true.
    const std::uint8_t byte = value ? 1 : 0;
    detail::writeRaw(os, &byte, 1);
}

void read(std::istream& is, bool& value) {
    std::uint8_t byte = 0;
    detail::readRaw(is, &byte, 1);
    value = byte != 0;
}

void write(std::ostream& os, std::string_view text) {
    // A 32-bit length comes first, then the bytes, then padding computed from the length.
    write(os, static_cast<std::uint32_t>(text.size()));
    detail::writeRaw(os, text.data(), text.size());
    detail::writePadding(os, text.size());
}

void read(std::istream& is, std::string& text) {
    const std::uint64_t length = detail::readCount(is);
    // On a memory stream, a length larger than what remains throws before the string is resized.
    detail::requireAvailable(is, length + detail::paddingOf(length));
    text.clear();
    // The callback resizes the string to n and hands readGrowing its storage to read into.
    detail::readGrowing(is, length, 1, [&text](std::size_t n) {
        text.resize(n);
        return text.data();
    });
    // The padding after the text is read and discarded.
    detail::skipPadding(is, length);
}

}  // namespace ms
