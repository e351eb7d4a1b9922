// The mode-1 session: material numbering, the registry's pending materials, the configuration
// record and one send through the process-wide sender.
#include "scenelink/OrvelSceneLink.h"

#include <algorithm>
#include <utility>

#include "files/FileUtils.h"
#include "ms/PropertyInfo.h"
#include "scenelink/RenderState.h"

namespace orvel::connector {

OrvelSceneLink::OrvelSceneLink() {
    addDefaultMaterial();
}

OrvelSceneLink::~OrvelSceneLink() {
    // The callbacks point at this session; a later session may have put its own in already.
    if (callbacksIn_ == nullptr || callbacksIn_->callbackOwner != this)
        return;
    RenderStateSender& sender = *callbacksIn_;
    sender.wait();
    sender.prepareCallback = nullptr;
    sender.successCallback = nullptr;
    sender.errorCallback = nullptr;
    sender.completeCallback = nullptr;
    sender.callbackOwner = nullptr;
}

int OrvelSceneLink::materialId(const std::u16string& name) {
    std::u16string key = materialKey(name);
    std::lock_guard lock(materialIdsMutex_);
    const auto next = static_cast<std::int32_t>(materialIds_.size());
    const auto [it, inserted] = materialIds_.try_emplace(std::move(key), next);
    if (inserted)
        materialKeys_.push_back(it->first);
    return it->second;
}

std::u16string OrvelSceneLink::materialName(int id) {
    std::lock_guard lock(materialIdsMutex_);
    if (id < 0 || static_cast<std::size_t>(id) >= materialKeys_.size())
        return {};
    return materialKeys_[static_cast<std::size_t>(id)];
}

void OrvelSceneLink::countEntities(int& nonGeometryEntities, int& geometryEntities) {
    for (const auto& entity : entityManager_.getAllEntities()) {
        if (entity->isGeometry()) {
            ++geometryEntities;
        } else {
            ++nonGeometryEntities;
        }
    }
}

void OrvelSceneLink::syncRawWithPaths(bool sendAllMaterials) {
    syncRaw(sendAllMaterials);
}

void OrvelSceneLink::syncMerged(bool sendAllMaterials) {
    syncRaw(sendAllMaterials);
}

void OrvelSceneLink::syncRaw(bool) {
    RenderStateSender& sender = getRenderStateSender();
    setLastSendSucceeded(false);  // until the run says otherwise
    sender.wait();
    convertRegistryMaterials();
    if (!dccConfigSent_)
        attachConfigRecord(sender);
    installCallbacks(sender);
    runOutcome_ = RunOutcome::Failed;  // until a callback of the run says otherwise
    sender.kick();
    sender.wait();
    setLastSendSucceeded(runOutcome_ == RunOutcome::NothingToSend ||
                         runOutcome_ == RunOutcome::Succeeded);
}

// Second-generation materials wait in the registry until a sync converts them; first-generation
// records there only get their number.
void OrvelSceneLink::convertRegistryMaterials() {
    SceneRegistry& sceneRegistry = registry();
    const std::vector<std::pair<std::u16string, std::shared_ptr<IOrvelMaterial>>> pending(
        sceneRegistry.materials().begin(), sceneRegistry.materials().end());
    for (const auto& [name, record] : pending) {
        const std::int32_t id = materialId(name);
        std::shared_ptr<ms::Material> material = record->toSceneLinkMaterial(name);
        if (!material)
            continue;
        material->id = id;
        assetManager_.add(material);
        assetManager_.touch(id);
        addMaterialCacheMesh(id, wideToUtf8(name));
    }
    sceneRegistry.removeUnusedMaterials();
}

// One record in the sender, whichever session put one there before: the sender keeps its
// properties from run to run, and an earlier scene's record must not go out with this one's.
void OrvelSceneLink::attachConfigRecord(RenderStateSender& sender) {
    auto record = ms::PropertyInfo::create();
    // A pooled record keeps what its last user left in it.
    record->text0.clear();
    record->text1.clear();
    record->text2.clear();
    record->value0.fill(0);
    record->value1.fill(0);
    record->name = std::string(DccConfigName);
    record->intValue = 1;
    const std::string json = OrvelEntity::parametersToJson(sceneInfoEntity).dump();
    record->setString(json.data(), json.size());
    std::erase_if(sender.properties, [](const std::shared_ptr<ms::PropertyInfo>& property) {
        return property && property->name == DccConfigName;
    });
    sender.properties.push_back(std::move(record));
}

// The callbacks run on the sender's worker task while syncRaw waits for it. A run that throws
// or fails ends in the error callback.
void OrvelSceneLink::installCallbacks(RenderStateSender& sender) {
    sender.prepareCallback = [this, &sender] {
        sender.sceneSettings.mode = settingsMode();
        sender.sceneSettings.scale = settingsScale();
        sender.transforms = entityManager_.getDirtyTransforms();
        sender.geometries = entityManager_.getDirtyGeometries();
        sender.materials = assetManager_.getDirtyAssets();
        sender.deletedEntities = entityManager_.getDeleted();
        // Stays so when the run finds nothing to send: no other callback follows then.
        runOutcome_ = RunOutcome::NothingToSend;
    };
    sender.successCallback = [this] {
        assetManager_.clearDirtyFlags();
        entityManager_.clearDirtyFlags();
        runOutcome_ = RunOutcome::Succeeded;
    };
    sender.errorCallback = [this] { runOutcome_ = RunOutcome::Failed; };
    sender.completeCallback = [this] { dccConfigSent_ = true; };
    sender.callbackOwner = this;
    callbacksIn_ = &sender;
}

}  // namespace orvel::connector
