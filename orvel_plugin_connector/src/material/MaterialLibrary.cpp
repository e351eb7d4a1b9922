// The renderer's material templates.
#include "material/MaterialLibrary.h"

namespace orvel::connector {

// The library numbers in the paths are not the template index.
const std::array<std::u16string_view, MaterialTemplateCount> MaterialTemplatePaths = {
    u"/Game/MatLib2/Base/Base/Base_9/m.m",  u"/Game/MatLib2/Base/Base/Base_2/m.m",
    u"/Game/MatLib2/Base/Base/Base_5/m.m",  u"/Game/MatLib2/Base/Base/Base_11/m.m",
    u"/Game/MatLib2/Base/Base/Base_6/m.m",  u"/Game/MatLib2/Base/Base/Base_12/m.m",
    u"/Game/MatLib2/Base/Base/Base_13/m.m", u"/Game/MatLib2/Base/Base/Base_15/m.m",
    u"/Game/MatLib2/Base/Base/Base_17/m.m", u"/Game/MatLib2/Base/Base/Base_18/m.m",
};

// This table is in the same order as MaterialTemplatePaths: entry i of each table belongs to
// template i, so the two must change together; for example, index 3 is template_car_paint with
// Base_11.
const std::array<std::string_view, MaterialTemplateCount> MaterialTemplateNames = {
    "template_custom",       "template_transparent", "template_water",        "template_car_paint",
    "template_displacement", "template_cloth",       "template_custom_alpha", "template_foliage",
    "template_video",        "template_grass",
};

std::optional<std::u16string_view> materialTemplatePath(std::int32_t index) {
    // The sign is checked before the cast, so a negative index such as -1 cannot wrap into a huge
    // size_t; 10 and above fall outside as well.
    if (index < 0 || static_cast<std::size_t>(index) >= MaterialTemplateCount)
        return std::nullopt;
    return MaterialTemplatePaths[static_cast<std::size_t>(index)];
}

std::optional<std::string_view> materialTemplateName(std::int32_t index) {
    // The bounds are the same as in materialTemplatePath, so both lookups accept exactly the
    // indices 0 to 9.
    if (index < 0 || static_cast<std::size_t>(index) >= MaterialTemplateCount)
        return std::nullopt;
    return MaterialTemplateNames[static_cast<std::size_t>(index)];
}

}  // namespace orvel::connector
