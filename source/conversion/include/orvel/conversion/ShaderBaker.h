// Shader baking: a host shader sampled once per pixel over the unit UV square into a bitmap.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/BaseBitmap.h"
#include "host/BaseDocument.h"

namespace orvel::conversion {

// Edge length in pixels of baked shader images: 256, 512, 1024 (at load), 2048 or 4096, as the
// settings dialog sets it. Read once per baked texture.
extern std::atomic<std::int32_t> BakeResolution;

// Fills the bitmap (already initialised) with the shader's colours: pixel (x, y) samples
// (x / width, y / height), clamped to [0, 1] and scaled by 255.99. Parallel over columns; the
// shader's render state is freed on every path. False when the shader or a sampling context
// cannot be set up; doc may be nullptr.
bool ShaderBaker(host::BaseDocument* doc, host::BaseShader& shader, host::BaseBitmap& bitmap);

}  // namespace orvel::conversion
