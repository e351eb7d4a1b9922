// The labels the plug-in keeps in documents and materials: UTF-8 bytes in the node's unique-id
// record under the plug-in's id, saved with the document.
#pragma once

#include <optional>

#include "host/BaseList2D.h"

namespace orvel::conversion::detail {

// The stored label without a trailing zero byte; nullopt when the node has none.
std::optional<host::String> readLabel(const host::BaseList2D& node);
// Stores the label's UTF-8 bytes, without a terminating zero.
void writeLabel(host::BaseList2D& node, const host::String& label);
// text + "[" + the first four characters of a new UUID text + "]".
host::String withUuidTag(const host::String& text);

}  // namespace orvel::conversion::detail
