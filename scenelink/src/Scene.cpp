// Scenes: flags, hash and the written order (secondary entities before properties).
#include "ms/Scene.h"

#include <stdexcept>

#include "ms/ObjectPool.h"
#include "ms/Serialization.h"

namespace ms {

std::shared_ptr<Scene> Scene::create() {
    return makePooled<Scene>();
}

void Scene::updateFlags() {
    // Sets the bit when on, clears it otherwise.
    const auto setIf = [this](std::uint32_t bit, bool on) {
        flags = on ? flags | bit : flags & ~bit;
    };
    // HasSettings is always set, so settings are always written.
    flags |= HasSettings;
    setIf(HasAssets, !assets.empty());
    setIf(HasEntities, !entities.empty());
    setIf(HasConstraints, !constraints.empty());
    setIf(HasInstanceInfos, !instanceInfos.empty());
    setIf(HasProperties, !properties.empty());
    setIf(HasSecondaryEntities, !secondaryEntities.empty());
}

std::uint64_t Scene::hash() const {
    // Constraints and properties are not part of the hash; the sum wraps as unsigned, so list
    // order does not change it.
    std::uint64_t sum = 0;
    for (const auto& asset : assets)
        sum += asset->hash();
    for (const auto& entity : entities)
        sum += entity->hash();
    for (const auto& info : instanceInfos)
        sum += info->getHash();
    for (const auto& entity : secondaryEntities)
        sum += entity->hash();
    return sum;
}

void Scene::serialize(std::ostream& os) {
    // Flags are refreshed from the lists first, which is why this method is not const; an empty
    // list writes nothing at all.
    updateFlags();
    // The hash is written before the data it covers; deserialize recomputes it after reading
    // everything.
    write(os, hash());
    write(os, flags);
    if ((flags & HasSettings) != 0) {
        write(os, settings.mode);
        write(os, settings.scale);
    }
    if ((flags & HasAssets) != 0)
        writeList(os, assets);
    if ((flags & HasEntities) != 0)
        writeList(os, entities);
    if ((flags & HasConstraints) != 0)
        writeList(os, constraints);
    if ((flags & HasInstanceInfos) != 0)
        writeList(os, instanceInfos);
    // Secondary entities go before properties, unlike the declaration order; deserialize reads
    // them in the same order.
    if ((flags & HasSecondaryEntities) != 0)
        writeList(os, secondaryEntities);
    if ((flags & HasProperties) != 0)
        writeList(os, properties);
}

void Scene::deserialize(std::istream& is) {
    std::uint64_t storedHash = 0;
    // The stored hash is held back until every list has been read.
    read(is, storedHash);
    read(is, flags);
    if ((flags & HasSettings) != 0) {
        read(is, settings.mode);
        read(is, settings.scale);
    }
    if ((flags & HasAssets) != 0)
        readList(is, assets);
    if ((flags & HasEntities) != 0)
        readList(is, entities);
    if ((flags & HasConstraints) != 0)
        readList(is, constraints);
    if ((flags & HasInstanceInfos) != 0)
        readList(is, instanceInfos);
    if ((flags & HasSecondaryEntities) != 0)
        readList(is, secondaryEntities);
    if ((flags & HasProperties) != 0)
        readList(is, properties);
    // A mismatch throws only after the lists have been filled, so the scene is left holding the
    // data that was read.
    if (hash() != storedHash)
        throw std::runtime_error(kSceneHashMismatch);
}

void Scene::clear() {
    flags = 0;
    settings = SceneSettings();
    assets.clear();
    entities.clear();
    constraints.clear();
    instanceInfos.clear();
    properties.clear();
    secondaryEntities.clear();
}

void resetForPool(Scene& scene) {
    // Pooled scenes are returned emptied.
    scene.clear();
}

}  // namespace ms
