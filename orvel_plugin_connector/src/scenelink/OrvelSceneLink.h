// The session kind of sync mode 1: keeps the native session's state, but sends the scene to the
// renderer's sync server as SceneLink objects: entities and materials held by change-tracking
// managers, sent through the process-wide sender of the render-state query.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "entity/OrvelEntity.h"
#include "ms/AssetManager.h"
#include "ms/EntityManager.h"
#include "session/OrvelSync.h"

namespace tinyxml2 {
class XMLElement;
}

namespace orvel::connector {

class RenderStateSender;

// Name of the property record that carries the scene's configuration to the sync server.
inline constexpr std::string_view DccConfigName = "DCC_CONFIG";
// Appended to a material's name to make the path of its one-triangle cache mesh.
inline constexpr std::string_view MaterialCacheSuffix = "_mtlCache";

class OrvelSceneLink : public OrvelSync {
public:
    // Registers the default material, which takes id 0.
    OrvelSceneLink();
    // Takes its callbacks back out of the process-wide sender, which outlives the session.
    ~OrvelSceneLink() override;

    // A first-generation material document becomes a SceneLink material at once; the name is
    // unused, the document names the material. Throws when the document is empty, does not
    // parse, has no element, or holds a number or colour that cannot be read (std::invalid_argument
    // "invalid stof argument", std::out_of_range "stof argument out of range", the colour
    // parser's errors): nothing is registered then. With the registry route switched on, the
    // document is registered in the scene registry as the native session does and not converted.
    void addMaterial(const std::u16string& name, const std::u16string& xml) override;
    void countEntities(int& nonGeometryEntities, int& geometryEntities) override;
    // Converts the registry's pending materials, attaches the configuration record and sends
    // what is dirty; returns when the send is over. The flag is not used: every material goes.
    void syncRaw(bool sendAllMaterials) override;
    void syncRawWithPaths(bool sendAllMaterials) override;
    void syncMerged(bool sendAllMaterials) override;
    // Material numbers by material key ('/' as '@', the unnamed material as "No Material"),
    // given in order of first request from 0; safe from several threads.
    int materialId(const std::u16string& name) override;
    // The key that has the id; empty for an id never given out.
    std::u16string materialName(int id) override;

    ms::AssetManager& assetManager() { return assetManager_; }
    ms::EntityManager& entityManager() { return entityManager_; }

    // Fills the material from a document's root element and registers it with its cache mesh.
    void applyMaterialTemplate(const tinyxml2::XMLElement& root,
                               const std::shared_ptr<ms::Material>& material);
    // The hidden one-triangle mesh "/" + name + "_mtlCache" that carries a material's id.
    void addMaterialCacheMesh(std::int32_t id, const std::string& name);
    // "No Material": white, the custom template; not marked for sending beyond its first add.
    void addDefaultMaterial();

private:
    struct KeyHash {
        std::size_t operator()(const std::u16string& key) const { return entityKeyHash(key); }
    };

    void convertRegistryMaterials();
    void attachConfigRecord(RenderStateSender& sender);
    void installCallbacks(RenderStateSender& sender);

    // Declared so that they go in this order: the ids, the entity manager (it waits for its
    // checksum tasks), the asset manager.
    ms::AssetManager assetManager_;
    ms::EntityManager entityManager_;
    std::unordered_map<std::u16string, std::int32_t, KeyHash> materialIds_;
    std::vector<std::u16string> materialKeys_;  // by id
    std::mutex materialIdsMutex_;
    bool dccConfigSent_ = false;
    // What the sender's run came to, written by its callbacks; read once the run is over.
    enum class RunOutcome { Failed, NothingToSend, Succeeded };
    RunOutcome runOutcome_ = RunOutcome::Failed;
    // The sender this session put its callbacks in; null before its first sync.
    RenderStateSender* callbacksIn_ = nullptr;
};

}  // namespace orvel::connector
