// Control characters made visible, and the version text the update notice may draw.
#include "orvel/shell/ConsoleText.h"

#include <algorithm>
#include <cstdio>

#include "orvel/platform/Utf.h"

namespace orvel::shell {
namespace {

// Every control character is a single UTF-16 unit, so the units can be looked at one by one.
bool isLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

std::string EscapeControlCharacters(std::string_view text) {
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

bool IsShowableVersion(std::string_view text) {
    // The longest allowed text takes four bytes a character: a longer one is not converted.
    if (text.size() > 4 * MaxVersionCharacters)
        return false;
    const std::u16string units = platform::utf8ToUtf16(text);
    if (std::any_of(units.begin(), units.end(), IsControlCharacter))
        return false;
    const auto characters = units.size() - static_cast<std::size_t>(std::count_if(
                                               units.begin(), units.end(), isLowSurrogate));
    return characters <= MaxVersionCharacters;
}

}  // namespace orvel::shell
