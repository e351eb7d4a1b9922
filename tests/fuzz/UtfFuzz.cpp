// The UTF-8 / UTF-16 pair on arbitrary input: it never fails, its output is always well formed,
// and well-formed text survives the round trip unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "orvel/platform/Utf.h"

namespace {

bool wellFormedUtf16(const std::u16string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return false;
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using orvel::platform::utf16ToUtf8;
    using orvel::platform::utf8ToUtf16;

    // The bytes as UTF-8: the result is well formed and stable under a second round trip.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::u16string wide = utf8ToUtf16(bytes);
    check(wellFormedUtf16(wide));
    const std::string narrow = utf16ToUtf8(wide);
    check(utf8ToUtf16(narrow) == wide);
    check(utf16ToUtf8(utf8ToUtf16(narrow)) == narrow);

    // The bytes as UTF-16 code units: well-formed text round-trips exactly; any text comes back
    // well formed.
    std::u16string units(size / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
    const std::u16string back = utf8ToUtf16(utf16ToUtf8(units));
    check(wellFormedUtf16(back));
    if (wellFormedUtf16(units))
        check(back == units);
    return 0;
}
