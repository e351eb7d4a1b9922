// The host's text type: Unicode text held as UTF-16 code units, with UTF-8 import and export.
#pragma once

#include <string>
#include <string_view>

#include "host/Types.h"

namespace host {

class String {
public:
    String() = default;
    String(const char* utf8) : String(std::string_view(utf8 ? utf8 : "")) {}  // NOLINT
    String(std::string_view utf8);                                            // NOLINT
    String(const std::string& utf8) : String(std::string_view(utf8)) {}       // NOLINT
    String(std::u16string units) : units_(std::move(units)) {}                // NOLINT

    // Length of the UTF-8 form in bytes, without a terminator.
    Int64 GetUtf8Length() const;
    // Copies the UTF-8 form and a terminating zero into buffer when capacity holds both;
    // returns the number of bytes copied without the terminator (0 when it does not fit).
    Int64 CopyUtf8(char* buffer, Int64 capacity) const;
    // Replaces the text by the given UTF-8 bytes (ill-formed input becomes U+FFFD).
    void SetUtf8(const char* bytes, Int64 length);

    std::string ToUtf8() const;
    const std::u16string& Units() const { return units_; }
    bool IsEmpty() const { return units_.empty(); }
    bool IsPopulated() const { return !units_.empty(); }
    Int64 GetLength() const { return static_cast<Int64>(units_.size()); }
    // The first count code units (all when shorter).
    String Left(Int64 count) const;
    bool StartsWith(const String& prefix) const;

    String& operator+=(const String& other);
    String operator+(const String& other) const;
    bool operator==(const String& other) const = default;
    auto operator<=>(const String& other) const = default;

private:
    std::u16string units_;
};

String operator+(const char* utf8, const String& text);

// Decimal text of an integer.
String StringFromInt(Int64 value);

}  // namespace host

template <>
struct std::hash<host::String> {
    size_t operator()(const host::String& s) const noexcept {
        return std::hash<std::u16string>{}(s.Units());
    }
};
