// The light and light-group records a light sync collects in the converter session: built from
// host objects by one table of per-type rules, written either into the lights XML text or as
// light entities of the connector for its lights JSON.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "host/BaseObject.h"
#include "orvel/conversion/RendererVersion.h"

namespace orvel::conversion {
class ConverterSession;
}

namespace Orvel {

using orvel::conversion::ConverterSession;

// The renderer's light types (2 is never produced).
inline constexpr std::int32_t LightPoint = 0;
inline constexpr std::int32_t LightSpot = 1;
inline constexpr std::int32_t LightArea = 3;

class OrvelLight {
public:
    // Placement and id come from placing, everything else from light. Area sizes stay as the
    // host gives them for renderers before 2.7; from 2.7 they are in millimetres.
    OrvelLight(std::int32_t groupId, const host::BaseObject& placing, const host::BaseObject& light,
               double unitScale, orvel::conversion::RendererVersionNumber rendererVersion);
    virtual ~OrvelLight() = default;

    // Appends the light to the lights XML text, or hands it to the connector as an entity; both
    // record its type in the session's statistics.
    virtual void write(std::u16string& stream, ConverterSession& session) const = 0;

    // The matrix as the renderer takes it: rows (a1.z, a1.x, a1.y, 0), (a2.z, a2.x, a2.y, 0),
    // (-a3.z, -a3.x, -a3.y, 0), (off.z, off.x, off.y, 1).
    std::array<double, 16> rendererMatrix() const;

    std::int32_t groupId = 0;
    std::int32_t type = LightPoint;
    double sizeX = 0.0;
    double sizeY = 0.0;
    double brightness = 0.0;
    // Offset, then axes 1, 2 and 3, each x, y, z, in centimetres.
    std::array<double, 12> transform{};
    std::u16string id;
    std::u16string name;
    std::u16string path;
    std::array<float, 3> color{1.0f, 1.0f, 1.0f};
};

class OrvelLightXML final : public OrvelLight {
public:
    using OrvelLight::OrvelLight;
    void write(std::u16string& stream, ConverterSession& session) const override;
};

class OrvelLightJSON final : public OrvelLight {
public:
    using OrvelLight::OrvelLight;
    void write(std::u16string& stream, ConverterSession& session) const override;
};

class OrvelLightGroup {
public:
    OrvelLightGroup(std::int32_t groupId, std::int32_t parentGroupId, std::u16string groupName)
        : id(groupId), parentId(parentGroupId), name(std::move(groupName)) {}
    virtual ~OrvelLightGroup() = default;

    virtual void write(std::u16string& stream, ConverterSession& session) const = 0;

    std::int32_t id = 0;
    std::int32_t parentId = NoParentGroup;  // the JSON form does not carry it
    std::u16string name;

    static constexpr std::int32_t NoParentGroup = -1;
};

class OrvelLightGroupXML final : public OrvelLightGroup {
public:
    using OrvelLightGroup::OrvelLightGroup;
    void write(std::u16string& stream, ConverterSession& session) const override;
};

class OrvelLightGroupJSON final : public OrvelLightGroup {
public:
    using OrvelLightGroup::OrvelLightGroup;
    void write(std::u16string& stream, ConverterSession& session) const override;
};

}  // namespace Orvel
