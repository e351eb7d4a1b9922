// Parsing of "#RRGGBB" colour texts.
#include "material/OrvelColor.h"

#include <cctype>
#include <cstring>
#include <stdexcept>
#include <string>

namespace orvel::connector {

namespace {

// Builds a std::runtime_error message with the failed condition, then "Line: N", a tab, the fixed
// constructor name and this source file. It never returns, so a failed check stops construction
// before any channel is read.
[[noreturn]] void refuse(const char* condition, int line) {
    throw std::runtime_error(std::string(condition) + "\nLine: " + std::to_string(line) +
                             "\tFunction: OrvelColor::OrvelColor\nFile: " + __FILE__);
}

int digit(char c) {
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Letters are upper-cased first and then offset by 55, so 'a' becomes 'A' (65) and yields 10,
    // and 'F' yields 15.
    return upper >= '0' && upper <= '9' ? upper - '0' : upper - 55;
}

float channel(const char* pair) {
    constexpr float oneIn255 = 1.0f / 255.0f;
    // The two hex digits give 16 * high + low, scaled to the range 0 to 1. For "FF", 16 * 15 + 15
    // = 255, which gives 1.0. For "80" the value is 128 / 255, about 0.502.
    return static_cast<float>(16 * digit(pair[0]) + digit(pair[1])) * oneIn255;
}

}  // namespace

OrvelColor::OrvelColor(const char* text) {
    if (text == nullptr)
        refuse("str == nullptr", __LINE__);
    if (text[0] != '#')
        refuse("str[0] != '#'", __LINE__);
    // Counting stops at 16 characters. The text must be exactly '#' plus six digits. An empty text
    // never reaches this check because its first character is not '#'.
    if (strnlen(text, 16) != 7)
        refuse("strnlen_s(str, 16) != 7", __LINE__);
    r = channel(text + 1);
    g = channel(text + 3);
    b = channel(text + 5);
}

}  // namespace orvel::connector
