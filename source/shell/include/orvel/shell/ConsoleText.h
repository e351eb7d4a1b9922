// Text from outside the plug-in (a datagram, an update reply) as the plug-in may show it: which
// characters a terminal acts on, and those made visible.
#pragma once

#include <string>
#include <string_view>

namespace orvel::shell {

// C0, DEL and C1: what a terminal acts on rather than shows.
constexpr bool IsControlCharacter(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// The UTF-8 text with each control character written as an escape ("\x1b" below U+0080,
// "\u009b" for C1), so that a local sender cannot clear the console or set its title through what
// the plug-in prints; ill-formed UTF-8 becomes U+FFFD, as everywhere else.
std::string EscapeControlCharacters(std::string_view text);

}  // namespace orvel::shell
