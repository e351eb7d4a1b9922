// A material as a texture tag applies it: the material with the tag's offsets and lengths,
// and the export name the material keeps across syncs, exports and saves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_set>

#include "host/BaseMaterial.h"
#include "host/BaseTag.h"

namespace orvel::conversion {

struct MaterialAssignmentKey {
    host::BaseMaterial* material = nullptr;
    host::String name;
    host::String exportName;
    float offsetU = 0.0f;
    float offsetV = 0.0f;
    float lengthU = 1.0f;
    float lengthV = 1.0f;

    // The same material, and each value within 8 units in the last place of the other's (the
    // difference of the bit patterns as 32-bit integers); the names take no part.
    bool operator==(const MaterialAssignmentKey& other) const;
};

// Over the material alone, so that keys equal within the tolerance hash alike.
struct MaterialAssignmentKeyHash {
    std::size_t operator()(const MaterialAssignmentKey& key) const noexcept;
};

// The distinct material assignments of a walk.
using MaterialAssignmentSet = std::unordered_set<MaterialAssignmentKey, MaterialAssignmentKeyHash>;

// The key of a texture tag for the material generation; none when the tag has no material. A
// material without an export name gets one, stored in it.
std::optional<MaterialAssignmentKey> MakeMaterialAssignmentKey(const host::TextureTag& tag,
                                                               std::uint32_t materialVersion);

// The material's stored export name; when it has none, a new one made and stored.
host::String MaterialExportName(host::BaseMaterial& material, std::uint32_t materialVersion);

// A new export name: generation 0 name + "[" + four characters of a new UUID text + "]",
// generation 1 the UUID text alone, any other generation empty.
host::String MakeMaterialExportName(const host::String& name, std::uint32_t materialVersion);

}  // namespace orvel::conversion
