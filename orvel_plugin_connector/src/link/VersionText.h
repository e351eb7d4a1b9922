// Version texts of the renderer's installation as the facade compares them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvel::connector {

// The parts of a version text between '.' characters: none for an empty text, no empty last
// part after a trailing '.', an empty part between two dots in a row.
std::vector<std::u16string> splitVersion(std::u16string_view text);

// Whether version a is at least version b, comparing the parts both texts have as decimal
// numbers (leading blanks and a sign allowed, reading stops at the first non-digit). A part
// that cannot be read as an int32 reads as 0; extra parts of the longer text are not looked at.
bool isVersionAtLeast(std::u16string_view a, std::u16string_view b);

}  // namespace orvel::connector
