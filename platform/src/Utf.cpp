// UTF-8 <-> UTF-16 conversion, following the Unicode "maximal subpart" practice for
// replacing ill-formed input.
#include "orvel/platform/Utf.h"

#include <cstdint>

namespace orvel::platform {
namespace {

// U+FFFD, written once for each lone surrogate, each stray byte, or each maximal ill-formed
// subpart.
constexpr char32_t kReplacement = 0xFFFD;

// Callers must pass a scalar value no higher than 0x10FFFF. For example, U+00E9 gives
// 0xC0|(0xE9>>6) = 0xC3, then 0x80|0x29 = 0xA9.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Code points above the BMP become a surrogate pair. For example, U+1F600 less 0x10000 is 0xF600,
// which gives 0xD800|0x3D = 0xD83D and 0xDC00|0x200 = 0xDE00.
void appendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 | (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
    }
}

}  // namespace

std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    // Every unit yields at least one byte, so the input size is a lower bound for the output.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t unit = text[i];
        // A pair is combined only when a high surrogate is directly followed by a low one. This
        // reverses the split done in appendUtf16.
        if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            char32_t low = text[++i];
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            appendUtf8(out, kReplacement);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

std::u16string utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // No sequence yields more units than bytes, so the input size is an upper bound for the
    // output.
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t lead = bytes[i];
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        // Length and the allowed range of the second byte for each lead byte; the narrowed
        // second-byte ranges reject overlong forms, surrogates and values above U+10FFFF.
        int length = 0;
        std::uint8_t low = 0x80, high = 0xBF;
        char32_t cp = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            cp = lead & 0x0F;
            if (lead == 0xE0)
                low = 0xA0;
            if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            cp = lead & 0x07;
            if (lead == 0xF0)
                low = 0x90;
            if (lead == 0xF4)
                high = 0x8F;
        } else {
            out.push_back(static_cast<char16_t>(kReplacement));
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool ok = true;
        for (int k = 1; k < length; ++k, ++j) {
            // Only the second byte has a narrowed range. For example, E0 followed by 0x80 would be
            // an overlong form.
            const std::uint8_t lo = (k == 1) ? low : 0x80;
            const std::uint8_t hi = (k == 1) ? high : 0xBF;
            // The failing byte is not consumed, so the next pass reads it again as a lead byte.
            // For example, E2 82 41 gives U+FFFD and then 'A'.
            if (j >= size || bytes[j] < lo || bytes[j] > hi) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (bytes[j] & 0x3F);
        }
        if (ok) {
            appendUtf16(out, cp);
        } else {
            out.push_back(static_cast<char16_t>(kReplacement));
        }
        // After a success j is past the whole sequence; after a failure it sits on the offending
        // byte.
        i = j;
    }
    return out;
}

}  // namespace orvel::platform
