// Material names the renderer knows: the templates of its material library, by template index,
// and the material of meshes that name none.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orvel::connector {

inline constexpr std::size_t MaterialTemplateCount = 10;

// Paths in the renderer's material library and the template names, by template index.
extern const std::array<std::u16string_view, MaterialTemplateCount> MaterialTemplatePaths;
extern const std::array<std::string_view, MaterialTemplateCount> MaterialTemplateNames;

// nullopt for an index outside the tables, so a stray index can never read past them.
std::optional<std::u16string_view> materialTemplatePath(std::int32_t index);
std::optional<std::string_view> materialTemplateName(std::int32_t index);

// Material name used for meshes that name no material.
inline constexpr std::u16string_view NoMaterialName = u"No Material";

}  // namespace orvel::connector
