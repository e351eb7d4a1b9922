// The parts of texture file names that every texture exporter shares.
#pragma once

#include <optional>

#include "orvel/conversion/TextureExport.h"

namespace orvel::conversion::detail {

// The slot text as it goes into file names: UTF-8 of at most 63 bytes; nullopt when longer.
std::optional<host::String> SlotText(const Orvel::OrvelTexture& texture);
// A file name of this material and slot: material name, "_", slot text, then the rest; cleaned.
host::Filename SlotFileName(const TextureSource& source, const host::String& slot,
                            const host::String& rest);
// The texture-path search's find when it names a regular file (or a link to one); a FIFO, a
// device or a folder is no texture, whatever its name: empty, with one diagnostic line.
host::Filename RegularTextureFile(const host::Filename& found);

}  // namespace orvel::conversion::detail
