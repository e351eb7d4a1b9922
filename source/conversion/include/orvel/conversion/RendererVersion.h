// The plug-in's own version texts and the numeric form of the installed renderer's version,
// with the versions from which the renderer takes newer formats.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvel::conversion {

inline constexpr std::string_view PluginVersion = "3.0.0.0020";
inline constexpr std::string_view HostVersionLabel = "S26";

// a.b.c.d as a * 10^12 + b * 10^8 + c * 10^4 + d.
using RendererVersionNumber = std::int64_t;

// Second-generation materials from 2.3.0.0, lights as JSON from 2.7.0.0.
inline constexpr RendererVersionNumber MaterialParametersVersion = 2000300000000;
inline constexpr RendererVersionNumber JsonLightsVersion = 2000700000000;

// The pieces between '.' read as decimal numbers (leading blanks and a sign allowed, reading
// stops at the first non-digit, no digit reads as 0) and weighed 10^12, 10^8, 10^4 and 1; later
// pieces weigh nothing. A piece above 9999 carries into the one before it. Pieces, products and
// the sum saturate at the int64 range instead of overflowing.
RendererVersionNumber rendererVersionNumber(std::u16string_view text);

}  // namespace orvel::conversion
