// Material assignment keys and material export names.
#include "orvel/conversion/MaterialAssignmentKey.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <limits>

#include "LabelRecord.h"
#include "host/Filename.h"
#include "host/Ids.h"

namespace orvel::conversion {
namespace {

// Units in the last place that two tag values may differ by and still be the same assignment.
constexpr std::int64_t UlpTolerance = 8;

bool closeInUlps(float a, float b) {
    // Taken in 64 bits: values of opposite sign are more than 2^31 apart.
    const std::int64_t difference = static_cast<std::int64_t>(std::bit_cast<std::int32_t>(a)) -
                                    static_cast<std::int64_t>(std::bit_cast<std::int32_t>(b));
    return difference > -UlpTolerance && difference < UlpTolerance;
}

float tagValue(const host::TextureTag& tag, std::int32_t id, double fallback) {
    host::GeData data;
    // A parameter that cannot be read takes the fallback. The clamp keeps the value inside float
    // range before the cast, so 1e300 becomes the largest float.
    const double value = tag.GetParameter(host::DescID(id), data) ? data.GetFloat() : fallback;
    constexpr double limit = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(value, -limit, limit));
}

}  // namespace

bool MaterialAssignmentKey::operator==(const MaterialAssignmentKey& other) const {
    // Equality needs the same material pointer and near-equal tiling values; name and exportName
    // are not compared.
    return material == other.material && closeInUlps(offsetU, other.offsetU) &&
           closeInUlps(offsetV, other.offsetV) && closeInUlps(lengthU, other.lengthU) &&
           closeInUlps(lengthV, other.lengthV);
}

std::size_t MaterialAssignmentKeyHash::operator()(const MaterialAssignmentKey& key) const noexcept {
    // Only the material pointer is hashed, so keys that compare equal despite small differences in
    // their tiling values still land in the same bucket.
    return std::hash<const host::BaseMaterial*>{}(key.material);
}

host::String MakeMaterialExportName(const host::String& name, std::uint32_t materialVersion) {
    // Version 0 gives the name with a four-character UUID tag, version 1 gives a fresh UUID text,
    // and any other version gives an empty string.
    switch (materialVersion) {
        case 0:
            return detail::withUuidTag(name);
        case 1:
            return host::CreateUuidString();
        default:
            return {};
    }
}

host::String MaterialExportName(host::BaseMaterial& material, std::uint32_t materialVersion) {
    // A stored label wins, so a material keeps its first export name even after it is renamed or
    // the material version changes.
    if (auto stored = detail::readLabel(material))
        return *stored;
    host::String exportName = MakeMaterialExportName(material.GetName(), materialVersion);
    // The first call stores the new name on the material itself, and later calls read it back.
    detail::writeLabel(material, exportName);
    return exportName;
}

std::optional<MaterialAssignmentKey> MakeMaterialAssignmentKey(const host::TextureTag& tag,
                                                               std::uint32_t materialVersion) {
    host::BaseMaterial* material = tag.GetMaterial();
    // A tag without a material gives no key; CollectTextureAssignments then marks the object
    // dirty.
    if (material == nullptr)
        return std::nullopt;
    MaterialAssignmentKey key;
    key.material = material;
    key.name = material->GetName();
    key.exportName = MaterialExportName(*material, materialVersion);
    // A missing offset counts as 0 and a missing length as 1.
    key.offsetU = tagValue(tag, host::TEXTURETAG_OFFSET_U, 0.0);
    key.offsetV = tagValue(tag, host::TEXTURETAG_OFFSET_V, 0.0);
    key.lengthU = tagValue(tag, host::TEXTURETAG_LENGTH_U, 1.0);
    key.lengthV = tagValue(tag, host::TEXTURETAG_LENGTH_V, 1.0);
    return key;
}

}  // namespace orvel::conversion
