// Bitmaps as PNG bytes in memory, for the document's text form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/BaseBitmap.h"

namespace host::detail {

// The bitmap's pixels as an 8-bit RGB PNG; nullopt when it has none.
std::optional<std::string> EncodePng(const BaseBitmap& bitmap);
// The pixels of an 8-bit or 16-bit PNG into bitmap (its alpha dropped); false for bytes that are
// not a PNG of an allowed size, leaving the bitmap as it was.
bool DecodePng(std::string_view bytes, BaseBitmap& bitmap);

}  // namespace host::detail
