// Escaped text and locale-free numbers in wide XML text.
#include "WideXml.h"

#include <charconv>

namespace Orvel::detail {

void appendAscii(std::u16string& out, std::string_view text) {
    out.append(text.begin(), text.end());
}

void appendEscaped(std::u16string& out, std::u16string_view text) {
    for (const char16_t unit : text) {
        switch (unit) {
            case u'&':
                out += u"&amp;";
                break;
            case u'<':
                out += u"&lt;";
                break;
            case u'>':
                out += u"&gt;";
                break;
            default:
                out += unit;
                break;
        }
    }
}

void appendNumber(std::u16string& out, float value) {
    // Widening is exact, and six significant digits hide the float's binary error: 1.52f is
    // 1.51999998… as a double and still prints "1.52".
    appendNumber(out, static_cast<double>(value));
}

void appendNumber(std::u16string& out, double value) {
    char buffer[32];
    // std::to_chars ignores the locale, so the decimal point is always "."; 32 bytes easily holds
    // the longest six-digit general form, such as "-1.23457e+308".
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    // result.ptr marks the end of the written characters; no terminator is written or needed.
    appendAscii(out, std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

}  // namespace Orvel::detail
