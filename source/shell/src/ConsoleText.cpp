// Control characters made visible.
#include "orvel/shell/ConsoleText.h"

#include <algorithm>
#include <cstdio>

#include "orvel/platform/Utf.h"

namespace orvel::shell {

std::string EscapeControlCharacters(std::string_view text) {
    // Every control character is a single UTF-16 unit: the units can be looked at one by one.
    const std::u16string units = platform::utf8ToUtf16(text);
    if (std::none_of(units.begin(), units.end(), IsControlCharacter))
        return platform::utf16ToUtf8(units);
    std::u16string shown;
    shown.reserve(units.size());
    for (const char16_t unit : units) {
        if (!IsControlCharacter(unit)) {
            shown += unit;
            continue;
        }
        char escape[8] = {};
        std::snprintf(escape, sizeof escape, unit < 0x80 ? "\\x%02x" : "\\u%04x",
                      static_cast<unsigned>(unit));
        shown.append(escape, escape + std::char_traits<char>::length(escape));
    }
    return platform::utf16ToUtf8(shown);
}

}  // namespace orvel::shell
