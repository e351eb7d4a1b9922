// GUIDs from libuuid's random generator.
#include "orvel/platform/Guid.h"

#include <uuid/uuid.h>

namespace orvel::platform {

Guid newGuid() {
    uuid_t bytes;
    ::uuid_generate_random(bytes);
    // The text form lists the bytes in order, so each field reads big-endian from its bytes.
    Guid guid;
    for (int i = 0; i < 4; ++i)
        guid.data1 = (guid.data1 << 8) | bytes[i];
    guid.data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    guid.data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i)
        guid.data4[i] = bytes[8 + i];
    return guid;
}

}  // namespace orvel::platform
