// Percent-encoded "key=value&..." texts, as in queries and form bodies.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvel::peers {

// Splits and decodes ('+' is a space). With strictEncoding every byte must be a letter, a digit,
// one of - _ . ! ~ * ' ( ) or an upper-case %XX escape. False on a malformed text.
bool parseForm(std::string_view text, std::vector<std::pair<std::string, std::string>>& fields,
               bool strictEncoding = false);

}  // namespace orvel::peers
