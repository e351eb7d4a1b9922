// Sends the pending changes of a sync session as one update: an opening fence, the scene
// messages in a fixed order, the deletions and a closing fence, on a worker task.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ms/Asset.h"
#include "ms/Client.h"
#include "ms/Entity.h"
#include "ms/InstanceInfo.h"
#include "ms/PropertyInfo.h"
#include "ms/Scene.h"

namespace ms {

// The pending objects, the callbacks of a run and the numbers given to entity paths.
class SceneExporter {
public:
    using Callback = std::function<void()>;

    SceneExporter() = default;
    SceneExporter(const SceneExporter&) = delete;
    SceneExporter& operator=(const SceneExporter&) = delete;
    virtual ~SceneExporter() = default;

    // Empties every list but properties and separateEntities; entity numbers are kept.
    virtual void clear();
    virtual bool isSending() = 0;
    virtual void wait() = 0;
    virtual void kick() = 0;

    SceneSettings sceneSettings;
    std::vector<std::shared_ptr<Asset>> assets;
    std::vector<std::shared_ptr<Asset>> separateAssets;
    std::vector<std::shared_ptr<Asset>> materials;
    std::vector<std::shared_ptr<Entity>> transforms;
    std::vector<std::shared_ptr<Entity>> geometries;
    std::vector<std::shared_ptr<Asset>> trailingAssets;
    std::vector<std::shared_ptr<InstanceInfo>> instanceInfos;
    std::vector<std::shared_ptr<PropertyInfo>> properties;
    std::vector<std::shared_ptr<Entity>> separateEntities;
    std::vector<Identifier> deletedEntities;
    std::vector<Identifier> deletedList2;
    std::vector<Identifier> deletedList3;

    Callback prepareCallback;
    Callback sendStartCallback;
    Callback successCallback;
    Callback errorCallback;
    Callback completeCallback;

protected:
    // Gives every path seen for the first time the next number; known paths keep theirs.
    void assignEntityIds(std::vector<std::shared_ptr<Entity>>& entities);

    std::int32_t lastEntityId = 0;
    std::map<std::string, std::int32_t> entityIds;
};

// Uniform in [0, 1879048192], from a Mersenne Twister seeded by the system's random device.
std::int32_t generateSessionId();

class AsyncSceneSender : public SceneExporter {
public:
    // -1 draws a random session number.
    explicit AsyncSceneSender(std::int32_t session = -1);
    ~AsyncSceneSender() override;

    bool isSending() override;
    // Blocks until the running send has finished; what it threw is dropped.
    void wait() override;
    // Waits for the previous run, then starts a new one and returns.
    void kick() override;

    std::int32_t getSessionId() const { return sessionId; }

    std::string sceneName;
    bool fenceFlag = false;
    ClientSettings clientSettings;
    std::int32_t messageCounter = 0;

private:
    void send();
    bool sendRun();
    template <class M>
    void stamp(M& message);

    std::int32_t sessionId;
    std::future<void> task;
};

}  // namespace ms
