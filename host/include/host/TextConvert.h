// Conversions between host texts and file names and the wide (UTF-16) and UTF-8 texts of the
// connector and the standard library, and the 16-digit textual id of a 64-bit value.
#pragma once

#include <string>

#include "host/Filename.h"

namespace host {

// Host text -> UTF-16; characters beyond U+FFFF become surrogate pairs.
std::u16string ToWString(const String& text);
// Host text -> UTF-8 bytes.
std::string ToUtf8String(const String& text);
// UTF-16 -> host text; surrogate pairs become one character.
String FromWString(const std::u16string& text);
// A file name's full path text -> UTF-16.
std::u16string UrlToWString(const Filename& url);
// Always 16 upper-case hexadecimal digits, zero-padded on the left.
std::u16string PointerToHexId(UInt64 value);

}  // namespace host
