// Encodings of the native renderer link: little-endian int32, and texts as an int32 count of
// UTF-16 code units followed by the units.
#pragma once

#include <cstdint>
#include <string>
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

void appendInt32(std::string& out, std::int32_t value);
void appendFloat(std::string& out, float value);
// The count, then the code units as UTF-16LE; an empty text is the count 0 alone.
void appendText(std::string& out, std::u16string_view text);

}  // namespace orvel::connector
