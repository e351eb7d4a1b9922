// GUIDs from libuuid, in the field layout the rest of the program formats.
#pragma once

#include <array>
#include <cstdint>

namespace orvel::platform {

struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};
};

// A new random GUID; the fields are read from the UUID's bytes in their text order.
Guid newGuid();

}  // namespace orvel::platform
