// Host text storage and its UTF-8 import and export.
#include "host/String.h"

#include <cstring>

#include "orvel/platform/Utf.h"

namespace host {

// The UTF-8 input is converted once and kept as UTF-16 code units, which every other member works
// on.
String::String(std::string_view utf8) : units_(orvel::platform::utf8ToUtf16(utf8)) {}

Int64 String::GetUtf8Length() const {
    return static_cast<Int64>(ToUtf8().size());
}

// Needs room for the bytes plus a terminating NUL, so "abc" needs capacity 4 and returns 3. A null
// buffer or a capacity of 3 writes nothing and returns 0, the same value an empty text returns
// after writing only the NUL.
Int64 String::CopyUtf8(char* buffer, Int64 capacity) const {
    const std::string bytes = ToUtf8();
    const auto size = static_cast<Int64>(bytes.size());
    if (buffer == nullptr || capacity < size + 1)
        return 0;
    std::memcpy(buffer, bytes.data(), bytes.size());
    buffer[size] = '\0';
    return size;
}

void String::SetUtf8(const char* bytes, Int64 length) {
    // A null pointer or a length of zero or less empties the text instead of failing.
    if (bytes == nullptr || length <= 0) {
        units_.clear();
        return;
    }
    units_ = orvel::platform::utf8ToUtf16(std::string_view(bytes, static_cast<size_t>(length)));
}

std::string String::ToUtf8() const {
    return orvel::platform::utf16ToUtf8(units_);
}

// The count is in UTF-16 code units, not characters. substr clamps a count past the end to the
// whole text, so Left(3) of "hello" is "hel" and Left(9) is "hello".
String String::Left(Int64 count) const {
    if (count <= 0)
        return {};
    return String(units_.substr(0, static_cast<size_t>(count)));
}

bool String::StartsWith(const String& prefix) const {
    // The compared span is clamped to this text's size, so a prefix longer than the text never
    // matches, and an empty prefix always does.
    return units_.compare(0, prefix.units_.size(), prefix.units_) == 0;
}

String& String::operator+=(const String& other) {
    units_ += other.units_;
    return *this;
}

String String::operator+(const String& other) const {
    String result = *this;
    result += other;
    return result;
}

// Lets a UTF-8 literal lead a concatenation, as in "n=" + StringFromInt(5).
String operator+(const char* utf8, const String& text) {
    return String(utf8) + text;
}

String StringFromInt(Int64 value) {
    return String(std::to_string(value));
}

}  // namespace host
