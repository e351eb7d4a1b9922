/*
 * Collects a scene's assets, entities, instance infos and deletion lists in SceneExporter and
 * sends them over a Client as one fenced run. AsyncSceneSender::kick runs send on a background
 * thread, after waiting out any earlier run, so runs never overlap. sendRun refreshes data flags,
 * gives each entity an id kept per path, sorts by order, then sends a Begin fence, a series of
 * SetMessages each holding one slice of the scene, an optional DeleteMessage and an End fence,
 * stopping at the first refused send. Afterwards the success or error callback runs, then
 * completeCallback, then clear.
 */
#include "ms/SceneSender.h"

#include <pthread.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <random>

#include "ms/Message.h"

namespace ms {

void SceneExporter::clear() {
    assets.clear();
    separateAssets.clear();
    materials.clear();
    transforms.clear();
    geometries.clear();
    trailingAssets.clear();
    instanceInfos.clear();
    deletedEntities.clear();
    deletedList2.clear();
    deletedList3.clear();
}

void SceneExporter::assignEntityIds(std::vector<std::shared_ptr<Entity>>& entities) {
    for (auto& entity : entities) {
        // Ids are keyed by path and entityIds is not cleared by clear, so a path keeps its id
        // across runs. Example: paths A, B, A get ids 1, 2, 1.
        auto [it, added] = entityIds.try_emplace(entity->path, 0);
        if (added)
            it->second = ++lastEntityId;
        entity->id = it->second;
    }
}

std::int32_t generateSessionId() {
    std::random_device device;
    std::mt19937 engine(device());
    return std::uniform_int_distribution<std::int32_t>(0, 0x70000000)(engine);
}

AsyncSceneSender::AsyncSceneSender(std::int32_t session)
    : sessionId(session == -1 ? generateSessionId() : session) {}

AsyncSceneSender::~AsyncSceneSender() {
    // Waiting here keeps this alive while the task's lambda still uses it.
    wait();
}

bool AsyncSceneSender::isSending() {
    // A zero-length wait only asks whether the task has finished.
    return task.valid() && task.wait_for(std::chrono::seconds(0)) == std::future_status::timeout;
}

void AsyncSceneSender::wait() {
    if (!task.valid())
        return;
    task.wait();
    // Resetting the future after it finishes makes isSending false and turns later waits into
    // no-ops.
    task = {};
}

void AsyncSceneSender::kick() {
    // Waiting first means a new run never starts while the previous one is still sending.
    wait();
    task = std::async(std::launch::async, [this] {
        pthread_setname_np(pthread_self(), "orvel-scenesend");
        send();
    });
}

template <class M>
void AsyncSceneSender::stamp(M& message) {
    message.sessionId = sessionId;
    // The counter is never reset, so message ids keep rising across runs.
    message.messageId = messageCounter++;
    // Steady-clock nanoseconds, which measure elapsed time rather than wall-clock time.
    message.timestamp = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
}

namespace {

std::int32_t orderOf(const Entity& entity) {
    const auto* transform = dynamic_cast<const Transform*>(&entity);
    // Entities that are not a Transform sort as order 0.
    return transform ? transform->order : 0;
}

void sortByOrder(std::vector<std::shared_ptr<Entity>>& entities) {
    // std::sort is not stable, so entities with equal order may be sent in any relative order.
    std::sort(entities.begin(), entities.end(),
              [](const auto& a, const auto& b) { return orderOf(*a) < orderOf(*b); });
}

void call(const SceneExporter::Callback& callback) {
    if (callback)
        callback();
}

// Runs a callback on the failure path; a second failure there must not hide the first.
void callGuarded(const SceneExporter::Callback& callback) noexcept {
    try {
        call(callback);
    } catch (const std::exception& e) {
        spdlog::error("[SceneLink] send callback failed: {}", e.what());
    } catch (...) {
        spdlog::error("[SceneLink] send callback failed");
    }
}

}  // namespace

// Every failure, thrown or returned, reaches the owner through errorCallback and
// completeCallback, so a session never waits on a run that ended silently.
void AsyncSceneSender::send() {
    bool succeeded = false;
    try {
        call(prepareCallback);
        const bool nothingToSend = assets.empty() && separateAssets.empty() && materials.empty() &&
                                   transforms.empty() && geometries.empty() &&
                                   trailingAssets.empty() && instanceInfos.empty() &&
                                   separateEntities.empty() && deletedEntities.empty() &&
                                   deletedList2.empty() && deletedList3.empty();
        if (nothingToSend)
            return;
        succeeded = sendRun();
    } catch (const std::exception& e) {
        spdlog::error("[SceneLink] send failed: {}", e.what());
    } catch (...) {
        spdlog::error("[SceneLink] send failed");
    }
    if (succeeded) {
        try {
            // A throw from the success callback is logged and turns the run into a failure
            // reported through errorCallback.
            call(successCallback);
        } catch (const std::exception& e) {
            spdlog::error("[SceneLink] send success callback failed: {}", e.what());
            callGuarded(errorCallback);
        }
    } else {
        callGuarded(errorCallback);
    }
    // completeCallback runs on both paths, after success or error.
    callGuarded(completeCallback);
    clear();
}

bool AsyncSceneSender::sendRun() {
    call(sendStartCallback);
    // Flags are refreshed before anything is serialized, so the written bits match each entity's
    // arrays.
    for (auto* list : {&transforms, &geometries, &separateEntities})
        for (auto& entity : *list)
            entity->updateDataFlags();
    // Ids are assigned before sorting; they depend only on path, not on position.
    assignEntityIds(transforms);
    assignEntityIds(geometries);
    assignEntityIds(separateEntities);
    sortByOrder(transforms);
    sortByOrder(geometries);
    sortByOrder(separateEntities);

    Client client(clientSettings);
    auto fence = [&](FenceMessage::Type type) {
        FenceMessage message;
        stamp(message);
        message.type = type;
        // Only the Begin fence carries the fence text, scene name and flag.
        if (type == FenceMessage::Begin) {
            message.fenceText = clientSettings.fenceText;
            message.sceneName = sceneName;
            message.flag = fenceFlag ? 1 : 0;
        }
        return client.sendFence(message);
    };
    // fill puts the objects into the message's fresh scene.
    auto sendScene = [&](auto&& fill) {
        // Every SetMessage gets its own stamp and the shared scene settings.
        SetMessage message;
        stamp(message);
        message.scene->settings = sceneSettings;
        fill(*message.scene);
        return client.sendSet(message);
    };

    // Send order is fixed: geometries go before the transforms and materials sent together, and
    // each separate asset and separate entity gets a message of its own. The first refused send
    // returns false, so no End fence follows.
    if (!fence(FenceMessage::Begin))
        return false;
    if (!assets.empty() && !sendScene([&](Scene& s) { s.assets = assets; }))
        return false;
    for (const auto& asset : separateAssets)
        if (!sendScene([&](Scene& s) { s.assets = {asset}; }))
            return false;
    if (!properties.empty() && !sendScene([&](Scene& s) { s.properties = properties; }))
        return false;
    if (!geometries.empty() && !sendScene([&](Scene& s) { s.entities = geometries; }))
        return false;
    if ((!materials.empty() || !transforms.empty()) && !sendScene([&](Scene& s) {
            s.assets = materials;
            s.entities = transforms;
        }))
        return false;
    for (const auto& entity : separateEntities)
        if (!sendScene([&](Scene& s) { s.secondaryEntities = {entity}; }))
            return false;
    if (!instanceInfos.empty() && !sendScene([&](Scene& s) { s.instanceInfos = instanceInfos; }))
        return false;
    if (!trailingAssets.empty() && !sendScene([&](Scene& s) { s.assets = trailingAssets; }))
        return false;
    // A DeleteMessage goes out only when at least one of the three lists has entries.
    if (!deletedEntities.empty() || !deletedList2.empty() || !deletedList3.empty()) {
        DeleteMessage message;
        stamp(message);
        message.deletedEntities = deletedEntities;
        message.deletedList2 = deletedList2;
        message.deletedList3 = deletedList3;
        if (!client.sendDelete(message))
            return false;
    }
    return fence(FenceMessage::End);
}

}  // namespace ms
