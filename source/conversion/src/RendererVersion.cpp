// The numeric form of a renderer version text.
#include "orvel/conversion/RendererVersion.h"

#include <limits>

namespace orvel::conversion {
namespace {

// Saturation bounds shared by the three number helpers below.
constexpr std::int64_t Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t Min = std::numeric_limits<std::int64_t>::min();

bool isBlank(char16_t c) {
    // Space and the control characters from tab through carriage return (tab, line feed, vertical
    // tab, form feed, carriage return) count as blank.
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// One piece as a decimal number, saturated at the int64 range.
std::int64_t readPiece(std::u16string_view piece) {
    std::size_t i = 0;
    while (i < piece.size() && isBlank(piece[i]))
        ++i;
    bool negative = false;
    if (i < piece.size() && (piece[i] == u'+' || piece[i] == u'-')) {
        negative = piece[i] == u'-';
        ++i;
    }
    std::int64_t value = 0;
    // Reading stops at the first non-digit, so "3rc1" reads as 3, " 4" reads as 4, and a piece
    // with no digits reads as 0.
    for (; i < piece.size() && piece[i] >= u'0' && piece[i] <= u'9'; ++i) {
        const int digit = piece[i] - u'0';
        // Accumulated on the negative side, which holds one more value than the positive.
        if (value < (Min + digit) / 10) {
            value = Min;
            continue;
        }
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    // A positive piece that reached Min has no positive counterpart, so it saturates to Max
    // instead of being negated.
    return value == Min ? Max : -value;
}

std::int64_t saturatingMultiply(std::int64_t a, std::int64_t b) {
    std::int64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product))
        return (a < 0) != (b < 0) ? Min : Max;
    return product;
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b < 0 ? Min : Max;
    return sum;
}

}  // namespace

RendererVersionNumber rendererVersionNumber(std::u16string_view text) {
    std::int64_t sum = 0;
    std::int64_t weight = 1000000000000;
    // The weight steps through 10^12, 10^8, 10^4 and 1, then divides to 0, so at most four pieces
    // count. "26.1.3" gives 26000100030000, a fifth piece is ignored, and empty text gives 0.
    while (!text.empty() && weight != 0) {
        const std::size_t dot = text.find(u'.');
        const std::u16string_view piece = text.substr(0, dot);
        sum = saturatingAdd(sum, saturatingMultiply(readPiece(piece), weight));
        weight /= 10000;
        if (dot == std::u16string_view::npos)
            break;
        text.remove_prefix(dot + 1);
    }
    return sum;
}

}  // namespace orvel::conversion
