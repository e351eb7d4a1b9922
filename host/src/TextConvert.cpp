// Host text conversions through the host's UTF-8 form.
#include "host/TextConvert.h"

#include <vector>

#include "orvel/platform/Utf.h"

namespace host {
namespace {

// The host text's UTF-8 form, asked for by length and then copied; nullopt-like empty result
// with ok = false when the copy does not match the announced length.
std::string readUtf8(const String& text, bool& ok) {
    const Int64 length = text.GetUtf8Length();
    std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
    const Int64 copied = text.CopyUtf8(buffer.data(), length + 1);
    ok = copied == length;
    return ok ? std::string(buffer.data(), static_cast<size_t>(length)) : std::string();
}

}  // namespace

std::u16string ToWString(const String& text) {
    bool ok = false;
    const std::string bytes = readUtf8(text, ok);
    return ok ? orvel::platform::utf8ToUtf16(bytes) : std::u16string();
}

std::string ToUtf8String(const String& text) {
    bool ok = false;
    return readUtf8(text, ok);
}

String FromWString(const std::u16string& text) {
    const std::string bytes = orvel::platform::utf16ToUtf8(text);
    String result;
    result.SetUtf8(bytes.data(), static_cast<Int64>(bytes.size()));
    return result;
}

std::u16string UrlToWString(const Filename& url) {
    return ToWString(url.GetString());
}

std::u16string PointerToHexId(UInt64 value) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    std::u16string text(16, u'0');
    size_t position = 16;
    do {
        text[--position] = kDigits[value & 0xF];
        value >>= 4;
    } while (value != 0 && position > 0);
    return text;
}

}  // namespace host
