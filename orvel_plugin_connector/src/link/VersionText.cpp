// Version texts as the connector compares them: dot-separated parts read as numbers.
#include "link/VersionText.h"

#include <cstdint>
#include <limits>
#include <optional>

namespace orvel::connector {
namespace {

bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

// Leading blanks, an optional sign, then decimal digits up to the first other character;
// nullopt without a digit or beyond the int32 range.
std::optional<std::int32_t> leadingNumber(std::u16string_view part) {
    std::size_t i = 0;
    while (i < part.size() && isBlank(part[i]))
        ++i;
    bool negative = false;
    if (i < part.size() && (part[i] == u'+' || part[i] == u'-')) {
        negative = part[i] == u'-';
        ++i;
    }
    const std::size_t firstDigit = i;
    std::int64_t value = 0;
    constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    for (; i < part.size() && part[i] >= u'0' && part[i] <= u'9'; ++i) {
        value = value * 10 + (part[i] - u'0');
        if (value > limit)
            return std::nullopt;
    }
    if (i == firstDigit)
        return std::nullopt;
    value = negative ? -value : value;
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

}  // namespace

std::vector<std::u16string> splitVersion(std::u16string_view text) {
    std::vector<std::u16string> parts;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t dot = text.find(u'.', start);
        if (dot == std::u16string_view::npos) {
            parts.emplace_back(text.substr(start));
            break;
        }
        parts.emplace_back(text.substr(start, dot - start));
        start = dot + 1;
    }
    return parts;
}

bool isVersionAtLeast(std::u16string_view a, std::u16string_view b) {
    const auto partsA = splitVersion(a);
    const auto partsB = splitVersion(b);
    const std::size_t common = std::min(partsA.size(), partsB.size());
    for (std::size_t i = 0; i < common; ++i) {
        // A garbled installed version must not end the sync with an error nobody handles;
        // its unreadable parts count as 0, the oldest there is.
        const std::int32_t valueA = leadingNumber(partsA[i]).value_or(0);
        const std::int32_t valueB = leadingNumber(partsB[i]).value_or(0);
        if (valueA != valueB)
            return valueA > valueB;
    }
    return true;
}

}  // namespace orvel::connector
