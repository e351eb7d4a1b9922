// The unit of transfer of the sync protocol: typed lists behind a flag word, the scene-wide
// conversion settings, and a 64-bit hash that the reader checks.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <vector>

#include "ms/Asset.h"
#include "ms/Constraint.h"
#include "ms/Entity.h"
#include "ms/InstanceInfo.h"
#include "ms/PropertyInfo.h"

namespace ms {

inline constexpr const char* kSceneHashMismatch = "[SceneLink] scene hash doesn't match";

struct SceneSettings {
    // Coordinate correction, compared as a whole value; anything else means none.
    enum Mode : std::int32_t {
        None = 0,
        FlipHandedness = 1,
        ZUp = 2,
        FlipHandednessAndZUp = 3,
    };

    std::int32_t mode = None;
    float scale = 1.0f;
};

// Scenes come from their pool and go back to it, cleared, when the last reference is dropped.
class Scene {
public:
    // flags bits: which parts follow on the wire. Higher bits are carried as they are.
    enum Flag : std::uint32_t {
        HasSettings = 0x1,
        HasAssets = 0x2,
        HasEntities = 0x4,
        HasConstraints = 0x8,
        HasInstanceInfos = 0x10,
        HasProperties = 0x20,
        HasSecondaryEntities = 0x40,
    };

    static std::shared_ptr<Scene> create();

    // Recomputes flags, then writes the hash and the flagged parts.
    void serialize(std::ostream& os);
    // Reads the flagged parts into this scene, then throws std::runtime_error
    // kSceneHashMismatch when the stored hash is not that of what was read (which is kept).
    // A list whose reading fails keeps the elements read before the failure.
    void deserialize(std::istream& is);

    // Assets, entities, instance infos and secondary entities.
    std::uint64_t hash() const;
    void clear();

    std::uint32_t flags = 0;
    SceneSettings settings;
    std::vector<std::shared_ptr<Asset>> assets;
    std::vector<std::shared_ptr<Entity>> entities;
    std::vector<std::shared_ptr<Constraint>> constraints;
    std::vector<std::shared_ptr<InstanceInfo>> instanceInfos;
    std::vector<std::shared_ptr<PropertyInfo>> properties;
    std::vector<std::shared_ptr<Entity>> secondaryEntities;

private:
    void updateFlags();
};

void resetForPool(Scene& scene);

}  // namespace ms
