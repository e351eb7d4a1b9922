// The native renderer link's encodings, written once for every byte sink: the command codes,
// little-endian int32, texts as an int32 count of UTF-16 code units followed by the units, and
// arrays as an int32 element count followed by the elements. No padding anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace orvel::connector {

// The code that opens every message on a fresh connection.
enum class SocketCommand : std::int32_t {
    OPEN_PLUGIN_FILE = 3,
    SCENE_CAMERAS = 4,
    VIEW_CAMERA = 5,
    LIGHTS_XML = 6,
    REQUEST_SYNC = 7,
    REQUEST_SYNC_WITH_PATHS = 11,
    LIGHTS_JSON = 14,
    CAMERA_ANIMATIONS = 18,
};

// Where encoded bytes go: takes (data, size); a sink that cannot deliver loses the bytes
// without telling the writer.
using ByteSink = std::function<void(const void* data, std::size_t size)>;

void writeInt(std::int32_t value, const ByteSink& sink);
// int32 unit count, then the UTF-16LE units; no terminator.
void writeText(std::u16string_view text, const ByteSink& sink);
// int32 element count, then the raw elements. The data call is made even for no elements.
void writeFloats(std::span<const float> values, const ByteSink& sink);
void writeInts(std::span<const std::int32_t> values, const ByteSink& sink);
void writeBytes(std::span<const std::uint8_t> bytes, const ByteSink& sink);

}  // namespace orvel::connector
