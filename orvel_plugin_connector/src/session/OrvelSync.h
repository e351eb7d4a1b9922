// The native sync session: everything the conversion told the connector about the scene, and its
// transfer to the renderer (sync request, scene exchange through socket and scene block, camera
// and light messages) or into the scene stream of an archive.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "entity/NameTable.h"
#include "entity/OrvelEntity.h"
#include "exchange/ByteSink.h"
#include "exchange/SceneExchange.h"
#include "orvel/connector/RendererStatus.h"
#include "orvel/connector/Wire.h"
#include "scene/OrvelAnimation.h"
#include "scene/SceneRegistry.h"

namespace ms {
class EntityConverter;
}

namespace orvel::connector {

// A scene camera collected for one SCENE_CAMERAS message.
struct CameraView {
    std::u16string id;
    std::u16string name;
    std::array<float, 9> placement{};
    float fov = 0;
};

// An instance whose transform was baked into a mesh for one send, and what it had before.
struct FixedInstance {
    Instance* instance = nullptr;
    Mesh* mesh = nullptr;
    Matrix4 matrix{};
};

// Name of the mesh that carries every material to the renderer, and of its instances.
inline constexpr std::u16string_view CarrierMeshName = u"@g@m@orvel_";
inline constexpr std::u16string_view CarrierInstanceName = u"@orvel@gen@";

class OrvelSync {
public:
    OrvelSync();
    virtual ~OrvelSync();
    OrvelSync(const OrvelSync&) = delete;
    OrvelSync& operator=(const OrvelSync&) = delete;

    // Registers a ready-XML material under the name's key unless the key exists.
    virtual void addMaterial(const std::u16string& name, const std::u16string& xml);
    // Adds to the counters, without resetting them, the session's entities that are not
    // geometry and those that are; the native session holds none and adds nothing.
    virtual void countEntities(int& nonGeometryEntities, int& geometryEntities);
    // Writes the whole scene stream; true only when the file was opened, written and closed
    // without an error.
    virtual bool saveToFile(const std::u16string& path);
    // The orientation mode stored by the last setSceneSettings; 0 until then.
    virtual int orientationMode() const;
    // Whether the session routes its entities through the scene registry; nothing in the system
    // sets it.
    virtual bool usesSceneRegistry() const;
    virtual std::vector<std::shared_ptr<ms::EntityConverter>> entityConverters() const;
    // One scene send on the open sync connection, without and with the instance-path block.
    virtual void syncRaw(bool sendAllMaterials);
    virtual void syncRawWithPaths(bool sendAllMaterials);
    // One scene send of a copy of the registry merged per material.
    virtual void syncMerged(bool sendAllMaterials);
    virtual int materialId(const std::u16string& name);
    virtual std::u16string materialName(int id);
    // Scene settings of the SceneLink session kind; rebuilds the entity converters from them.
    virtual void setSceneSettings(const float* unitFactor, int mode, int orientationMode);

    void setSceneName(const std::u16string& name, int syncMode);
    const std::u16string& sceneName() const { return sceneName_; }

    // The sync request; remembers the command so the scene send that follows uses the
    // exchange that goes with it.
    RendererStatus requestSync(std::uint16_t port, SocketCommand command);
    // The scene send that matches the last accepted sync request (with the instance-path block
    // after REQUEST_SYNC_WITH_PATHS). Does nothing without an accepted request.
    void syncScene(bool sendAllMaterials);

    // False after a send whose exchange broke off (failed send, lost connection, time-out, a
    // scene block that could not be made); true after a send that completed or had nothing to
    // send.
    bool lastSendSucceeded() const { return lastSendSucceeded_; }

    // Tests only: switches the registry route on, which nothing in the system does.
    void setUsesSceneRegistry(bool uses) { usesSceneRegistry_ = uses; }

    // Material keys: '/' becomes '@'; the unnamed material is "No Material".
    static std::u16string materialKey(std::u16string_view name);
    bool hasMaterial(const std::u16string& name) const;

    // Geometry, as the adapter hands it over.
    void addMesh(Mesh mesh);
    // Replaces the arrays of a registered mesh when they pass the mesh checks (the old arrays
    // stay otherwise). The given arrays then hold the old arrays with their elements, which the
    // caller writes over or cuts: emptying them here would cost a zero fill when they grow back.
    void replaceMeshGeometry(const std::u16string& name, std::vector<float>& positions,
                             std::vector<float>& normals, std::vector<float>& uvs,
                             std::vector<std::uint8_t>& extraBytes,
                             std::vector<std::int32_t>& indices);
    // An instance of the registered mesh of that name; the material's key is registered with
    // the default material first when missing. Null when the registry refuses it.
    Instance* addInstance(const std::u16string& meshName, const std::u16string& materialName,
                          const float matrix[16], const std::u16string& instanceName);
    Instance* addInstanceOf(const Instance& existing, const float matrix[16],
                            const std::u16string& instanceName);

    void addSceneCamera(const std::u16string& id, const std::u16string& name,
                        const float placement[9], float fov);

    // The fire-and-forget messages; each runs only past the link's guard.
    void sendViewCamera(const float placement[9], float fov);
    void sendSceneCameras(const std::u16string& sceneNameText);
    void sendLightsXml(const std::u16string& sceneNameText, const std::u16string& xml);
    void sendLightsJson();
    void sendCameraAnimations();

    // The scene archive: the scene stream, the material XML, the information JSON and (material
    // version 1) the texture files, stored into the target's zip entries straight from memory
    // and from the texture files. True only when the zip is complete; a failed export leaves
    // no archive.
    bool exportArchive(const std::u16string& target);
    // Every existing texture file of the registry's second-generation materials, in material
    // order; none unless material version is 1.
    std::vector<std::u16string> textureFiles() const;
    // The material XML in UTF-8 with every line feed written as CR LF.
    std::string materialXmlBytes() const;
    // {"instanceIdArray": [...], "productID": new GUID text}, compact, no line end; the array
    // is left out when the registry has no instance.
    std::string infoJsonBytes() const;
    bool writeMaterialXmlFile(const std::u16string& path) const;
    bool writeInfoJsonFile(const std::u16string& path) const;

    std::u16string sceneInfoJson(const SceneRegistry& registry) const;
    std::u16string lightsJson() const;
    std::u16string cameraAnimationsJson() const;
    std::u16string materialsXml() const;

    SceneRegistry& registry() { return *registry_; }
    const SceneRegistry& registry() const { return *registry_; }
    void resetRegistry() { registry_ = std::make_unique<SceneRegistry>(); }

    // Fields the facade reads and writes directly.
    NamedEntity sceneInfoEntity;                                        // object kind 3
    NamedEntity sceneEntity;                                            // object kind 0
    NamedEntity thirdEntity;                                            // object kind 5
    NameTable<std::unique_ptr<NamedEntity>> lights;                     // object kind 1
    NameTable<std::unique_ptr<OrvelAnimationEntity>> cameraAnimations;  // object kind 4
    NameTable<std::unique_ptr<NamedEntity>> namedEntities;              // object kind 2
    NameTable<std::u16string> lightGroups;                              // group id -> group name
    std::vector<CameraView> cameraViews;
    std::unordered_set<Instance*> removalSet;
    std::int32_t materialVersion = 0;
    bool linked = false;

protected:
    // The scene settings of the last setSceneSettings: mode 0 and scale 1 until then.
    std::int32_t settingsMode() const { return settingsMode_; }
    float settingsScale() const { return settingsScale_; }
    // For session kinds that send another way and report their own outcome.
    void setLastSendSucceeded(bool succeeded) { lastSendSucceeded_ = succeeded; }

private:
    void applyRemovals();
    void fixInstanceTransforms(SceneRegistry& registry);
    void restoreFixedInstances();
    void addMaterialCarriers(SceneRegistry& registry);
    void removeCarrierInstances(SceneRegistry& registry);
    void sendOnce(bool sendAllMaterials, bool withInstancePaths);
    // Create the scene block for the registry and run the exchange; false when it broke off.
    bool sendScene(const SceneRegistry& registry) { return transferScene(registry, false); }
    bool sendSceneWithPaths(const SceneRegistry& registry) { return transferScene(registry, true); }
    bool transferScene(const SceneRegistry& registry, bool withInstancePaths);
    void addDefaultMaterial(const std::u16string& key);

    std::u16string sceneName_;
    std::int32_t settingsMode_ = 0;
    float settingsScale_ = 1.0f;
    std::int32_t orientationMode_ = 0;
    bool usesSceneRegistry_ = false;
    std::unique_ptr<SceneRegistry> registry_;
    std::vector<std::shared_ptr<ms::EntityConverter>> entityConverters_;
    std::vector<Instance*> carrierInstances_;
    std::vector<FixedInstance> fixedInstances_;
    SceneBlock sceneBlock_;
    SocketCommand acceptedCommand_ = SocketCommand::REQUEST_SYNC;
    bool requestAccepted_ = false;
    bool lastSendSucceeded_ = true;
};

}  // namespace orvel::connector
