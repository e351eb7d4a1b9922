// The one writer of the link's value encodings.
#include "orvel/connector/Wire.h"

#include <bit>

namespace orvel::connector {

static_assert(std::endian::native == std::endian::little,
              "the link's encodings are written as the values lie in memory");

namespace {

template <typename T>
void writeArray(std::span<const T> values, const ByteSink& sink) {
    writeInt(static_cast<std::int32_t>(values.size()), sink);
    sink(values.data(), values.size_bytes());
}

}  // namespace

void writeInt(std::int32_t value, const ByteSink& sink) {
    sink(&value, sizeof value);
}

void writeText(std::u16string_view text, const ByteSink& sink) {
    // The count is 32 bits: a longer text is cut to the units that count announces.
    const auto count = static_cast<std::uint32_t>(text.size());
    writeInt(static_cast<std::int32_t>(count), sink);
    sink(text.data(), std::size_t{count} * sizeof(char16_t));
}

void writeFloats(std::span<const float> values, const ByteSink& sink) {
    writeArray(values, sink);
}

void writeInts(std::span<const std::int32_t> values, const ByteSink& sink) {
    writeArray(values, sink);
}

void writeBytes(std::span<const std::uint8_t> bytes, const ByteSink& sink) {
    writeArray(bytes, sink);
}

}  // namespace orvel::connector
