// Appending to the wide texts of the first-generation material XML: escaped text and numbers
// formatted as "%g" does in the "C" locale.
#pragma once

#include <string>
#include <string_view>

namespace Orvel::detail {

// ASCII literal text, widened.
void appendAscii(std::u16string& out, std::string_view text);
// Text with "&", "<" and ">" as their entity references.
void appendEscaped(std::u16string& out, std::u16string_view text);
// At most six significant digits, no trailing zeros: 1.52, 10000, 1e+06.
void appendNumber(std::u16string& out, float value);
void appendNumber(std::u16string& out, double value);

}  // namespace Orvel::detail
