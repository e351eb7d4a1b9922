// The one UTF-8 <-> UTF-16 conversion pair of the program; never throws, ill-formed input
// becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace orvel::platform {

// The halves of a character beyond U+FFFF in UTF-16.
constexpr bool isHighSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
constexpr bool isLowSurrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Surrogate pairs become one four-byte sequence; an unpaired surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);

// Characters beyond U+FFFF become surrogate pairs; each maximal ill-formed subsequence
// (overlong, surrogate code point, truncated, out of range) becomes one U+FFFD.
std::u16string utf8ToUtf16(std::string_view text);

}  // namespace orvel::platform
