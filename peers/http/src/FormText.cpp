// Percent-encoded form and query texts.
#include "FormText.h"

#include <algorithm>
#include <optional>

namespace orvel::peers {
namespace {

// Gives the digit's value from 0 to 15, for example 11 for 'B'. With upperOnly, a lower-case 'b'
// gives nullopt.
std::optional<int> hexDigit(char c, bool upperOnly) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (!upperOnly && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return std::nullopt;
}

bool isFormSafe(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("-_.!~*'()").find(c) != std::string_view::npos;
}

// Returns nullopt on an escape that is cut short or has a non-hex digit. In strict mode, '+' falls
// through to the safe-character test and fails, as does any byte outside isFormSafe. For example,
// "a%2Bb" decodes to "a+b".
std::optional<std::string> decode(std::string_view text, bool strict) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Catches an escape such as "%4" at the end, which has only one digit after the '%'.
            if (i + 2 >= text.size())
                return std::nullopt;
            const auto high = hexDigit(text[i + 1], strict);
            const auto low = hexDigit(text[i + 2], strict);
            if (!high || !low)
                return std::nullopt;
            decoded += static_cast<char>(*high * 16 + *low);
            i += 2;
        } else if (c == '+' && !strict) {
            decoded += ' ';
        } else if (strict && !isFormSafe(c)) {
            return std::nullopt;
        } else {
            decoded += c;
        }
    }
    return decoded;
}

}  // namespace

// fields is cleared first, and may hold the earlier fields when false is returned. For example,
// "cid=7&t=event" gives ("cid","7") and ("t","event"), and "a=" gives an empty value. "=b", "a"
// and a trailing '&' all fail.
bool parseForm(std::string_view text, std::vector<std::pair<std::string, std::string>>& fields,
               bool strictEncoding) {
    fields.clear();
    if (text.empty())
        return true;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(text.find('&', start), text.size());
        const std::string_view field = text.substr(start, end - start);
        // The first '=' splits the field, so in "a=b=c" the value is "b=c"; strict decoding then
        // rejects the '='.
        const std::size_t equals = field.find('=');
        if (equals == std::string_view::npos)
            return false;
        auto key = decode(field.substr(0, equals), strictEncoding);
        auto value = decode(field.substr(equals + 1), strictEncoding);
        if (!key || !value || key->empty())
            return false;
        fields.emplace_back(std::move(*key), std::move(*value));
        if (end == text.size())
            return true;
        start = end + 1;
    }
}

}  // namespace orvel::peers
