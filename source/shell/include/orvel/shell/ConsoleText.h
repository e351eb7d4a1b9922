// Text from outside the plug-in (a datagram, an update reply) as the plug-in may show it: control
// characters made visible, and the rule for a version text the update notice may draw.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvel::shell {

// A longer latest version makes the update reply unusable.
inline constexpr std::size_t MaxVersionCharacters = 64;

// C0, DEL and C1: what a terminal acts on rather than shows.
constexpr bool IsControlCharacter(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// The UTF-8 text with each control character written as an escape ("\x1b" below U+0080,
// "\u009b" for C1), so that a local sender cannot clear the console or set its title through what
// the plug-in prints; ill-formed UTF-8 becomes U+FFFD, as everywhere else.
std::string EscapeControlCharacters(std::string_view text);

// True for a UTF-8 version text of at most MaxVersionCharacters characters (code points), none a
// control character.
bool IsShowableVersion(std::string_view text);

}  // namespace orvel::shell
