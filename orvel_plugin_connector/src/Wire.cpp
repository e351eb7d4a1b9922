// The one writer of the link's value encodings.
#include "orvel/connector/Wire.h"

#include <bit>
#include <cstring>

namespace orvel::connector {

// The memcpy writers below put bytes out in memory order; this check makes that order
// little-endian.
static_assert(std::endian::native == std::endian::little,
              "the link's encodings are written as they lie in memory");

// Four bytes in little-endian order: 1 becomes 01 00 00 00.
void appendInt32(std::string& out, std::int32_t value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out.append(bytes, sizeof bytes);
}

void appendFloat(std::string& out, float value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out.append(bytes, sizeof bytes);
}

void appendText(std::string& out, std::u16string_view text) {
    // The prefix counts UTF-16 code units, not bytes: u"ab" becomes the count 2, then four text
    // bytes, eight bytes in all.
    appendInt32(out, static_cast<std::int32_t>(text.size()));
    out.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
}

}  // namespace orvel::connector
