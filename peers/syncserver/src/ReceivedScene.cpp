// The scene the sync-server stand-in keeps: messages applied as a server applies them.
#include <utility>

#include "orvel/peers/SyncServerStandIn.h"

namespace orvel::peers {
namespace {

// A geometry entity that only moved arrives as a plain transform of its path: the kept entity
// takes the transform's fields and keeps its own kind and data.
std::shared_ptr<ms::Entity> updated(const std::shared_ptr<ms::Entity>& kept,
                                    const std::shared_ptr<ms::Entity>& incoming) {
    if (!kept || incoming->getType() != ms::Entity::TransformType ||
        kept->getType() == ms::Entity::TransformType)
        return incoming;
    auto moved = kept->clone(true);
    auto* transform = dynamic_cast<ms::Transform*>(moved.get());
    if (transform == nullptr)
        return incoming;
    *transform = static_cast<const ms::Transform&>(*incoming);
    return moved;
}

void keepEntities(SyncServerScene& scene, const std::vector<std::shared_ptr<ms::Entity>>& list) {
    for (const auto& entity : list) {
        if (!entity)
            continue;
        auto& slot = scene.entities[entity->path];
        slot = updated(slot, entity);
    }
}

void deleteEntity(SyncServerScene& scene, const ms::Identifier& identifier) {
    if (!identifier.path.empty()) {
        scene.entities.erase(identifier.path);
        return;
    }
    std::erase_if(scene.entities, [&](const auto& entry) {
        return entry.second && entry.second->id == identifier.id;
    });
}

}  // namespace

void applyMessage(SyncServerScene& scene, const ms::Message& message) {
    if (const auto* set = dynamic_cast<const ms::SetMessage*>(&message)) {
        const ms::Scene& received = *set->scene;
        scene.settings = received.settings;
        for (const auto& asset : received.assets) {
            if (asset)
                scene.assets[asset->id] = asset;
        }
        keepEntities(scene, received.entities);
        keepEntities(scene, received.secondaryEntities);
        for (const auto& property : received.properties) {
            if (property)
                scene.properties[property->name] = property;
        }
    } else if (const auto* deletion = dynamic_cast<const ms::DeleteMessage*>(&message)) {
        for (const auto& identifier : deletion->deletedEntities)
            deleteEntity(scene, identifier);
    }
}

}  // namespace orvel::peers
