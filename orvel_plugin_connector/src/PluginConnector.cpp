// The connector's call surface: each entry point checks its handle, converts its texts and
// forwards to the session or the adapter under a guard that keeps exceptions inside.
#include "orvel/connector/PluginConnector.h"

#include <spdlog/spdlog.h>

#include <limits>

#include "ConnectorAccess.h"
#include "ConnectorLog.h"
#include "FacadeGuard.h"
#include "link/Launcher.h"
#include "link/LauncherState.h"
#include "link/SocketClient.h"
#include "link/VersionText.h"
#include "material/OrvelMaterial.h"
#include "scenelink/OrvelSceneLink.h"
#include "scenelink/RenderState.h"
#include "scenelink/SceneLinkAdapter.h"
#include "session/MaxAdapter.h"
#include "session/OrvelSync.h"
#include "session/PluginInfo.h"

namespace orvel::connector {

// Returns the session the connector owns, or null for a null handle. It is also null when the
// connector's mode made no session. Every entry point that goes through it turns either case into
// a no-op.
OrvelSync* ConnectorAccess::session(PluginConnector* conn) {
    return conn != nullptr ? conn->sync_.get() : nullptr;
}

// Returns the adapter, or null for a null handle. The adapter is also null when there is no
// session, or when the mode is neither native nor SceneLink, so the mesh calls then do nothing.
MaxAdapter* ConnectorAccess::adapter(PluginConnector* conn) {
    return conn != nullptr ? conn->adapter_.get() : nullptr;
}

namespace {

// The version from which the renderer takes the sync request with instance paths.
constexpr std::u16string_view InstancePathsVersion = u"2.4";

// A null pointer becomes an empty text, so entry points pass caller strings straight through
// without checking them. A non-null value must be null-terminated.
std::u16string text(const char16_t* value) {
    return value == nullptr ? std::u16string() : std::u16string(value);
}

// The session kind of the mode. A connector of any other mode has no session and every entry
// point on it does nothing.
std::unique_ptr<OrvelSync> createSession(SyncMode mode) {
    // Only these two modes get a session; the SceneLink session is the derived kind that
    // createAdapter later casts back to.
    if (mode == SYNC_NATIVE)
        return std::make_unique<OrvelSync>();
    if (mode == SYNC_SCENELINK)
        return std::make_unique<OrvelSceneLink>();
    // The connector is still built with a null session. Later calls then find nothing to forward
    // to.
    spdlog::error("no session for sync mode {}", mode);
    return nullptr;
}

// The entity a property setter addresses; null for an unknown kind or name.
OrvelEntity* entityFor(OrvelSync& sync, ConnectorObjectKind kind, const char16_t* objectName) {
    // The name is converted for every kind but is only read by the three kinds that look up a
    // table.
    const std::u16string name = text(objectName);
    switch (kind) {
        // Scene, scene info and extra are fixed members of the session, so these kinds ignore the
        // object name and never return null.
        case OBJECT_SCENE:
            return &sync.sceneEntity;
        case OBJECT_LIGHT: {
            auto* light = sync.lights.find(name);
            return light != nullptr ? light->get() : nullptr;
        }
        case OBJECT_NAMED: {
            auto* entity = sync.namedEntities.find(name);
            return entity != nullptr ? entity->get() : nullptr;
        }
        case OBJECT_SCENE_INFO:
            return &sync.sceneInfoEntity;
        case OBJECT_CAMERA_ANIMATION: {
            auto* animation = sync.cameraAnimations.find(name);
            return animation != nullptr ? animation->get() : nullptr;
        }
        case OBJECT_EXTRA:
            return &sync.thirdEntity;
        // An unknown kind yields null, and storeProperty then stores nothing.
        default:
            return nullptr;
    }
}

OrvelAnimationEntity* animationFor(OrvelSync& sync, ConnectorObjectKind kind,
                                   const char16_t* name) {
    // Only camera animations carry key frames. Any other kind makes addKeyFrame return -1 and
    // makes setKeyFrameValues do nothing.
    if (kind != OBJECT_CAMERA_ANIMATION)
        return nullptr;
    auto* animation = sync.cameraAnimations.find(text(name));
    return animation != nullptr ? animation->get() : nullptr;
}

// The second-generation material under the name's key, or null.
OrvelMaterial* orvelMaterialFor(OrvelSync& sync, const char16_t* name) {
    // The cast yields null both for a missing key and for a material of another class, so the
    // material parameter setters skip both.
    return dynamic_cast<OrvelMaterial*>(
        sync.registry().getMaterial(OrvelSync::materialKey(text(name))));
}

// Puts value under name, replacing what was there.
template <typename Value>
void putReplacing(NameTable<Value>& table, const std::u16string& name, Value value) {
    // Each table keeps one value per name. Adding a light under an existing name swaps in a fresh
    // entity, and the properties set on the old one are lost.
    if (Value* existing = table.find(name)) {
        *existing = std::move(value);
    } else {
        table.insert(name, std::move(value));
    }
}

// Runs body with the connector's session when there is one.
template <typename Body>
void withSession(const char* operation, PluginConnector* conn, Body&& body) noexcept {
    // guarded keeps any exception out of the caller. A missing session skips the body silently.
    guarded(operation, [&] {
        OrvelSync* sync = ConnectorAccess::session(conn);
        if (sync != nullptr)
            body(*sync);
    });
}

template <typename Body>
void withAdapter(const char* operation, PluginConnector* conn, Body&& body) noexcept {
    guarded(operation, [&] {
        MaxAdapter* adapter = ConnectorAccess::adapter(conn);
        if (adapter != nullptr)
            body(*adapter);
    });
}

// The store runs only when both the session and the addressed entity exist. Otherwise the property
// is dropped without a report.
void storeProperty(const char* operation, PluginConnector* conn, ConnectorObjectKind kind,
                   const char16_t* objectName,
                   const std::function<void(OrvelEntity&)>& store) noexcept {
    withSession(operation, conn, [&](OrvelSync& sync) {
        if (OrvelEntity* entity = entityFor(sync, kind, objectName))
            store(*entity);
    });
}

// Each call reads the installer's version anew, so two calls can give different answers if the
// installation changes between them.
bool instancePathsSupported() {
    return isVersionAtLeast(readInstallerVersion(), InstancePathsVersion);
}

}  // namespace

PluginConnector::PluginConnector(SyncMode mode) : mode_(mode), sync_(createSession(mode)) {
    // This runs in the constructor body, after sync_ is set, because createAdapter returns early
    // when there is no session.
    createAdapter(mode);
}

PluginConnector::~PluginConnector() {
    // The adapter points into the session's registry: it goes first.
    adapter_.reset();
    sync_.reset();
}

void PluginConnector::createAdapter(SyncMode mode) {
    if (!sync_)
        return;
    // The native adapter works on the session's registry; this is why the destructor resets it
    // before the session.
    if (mode == SYNC_NATIVE)
        adapter_ = std::make_unique<MaxAdapter>(*sync_);
    if (mode == SYNC_SCENELINK)
        adapter_ = std::make_unique<SceneLinkAdapter>(static_cast<OrvelSceneLink&>(*sync_));
}

PluginConnector* createConnector() {
    // On an exception the caller gets a null connector. The log is set up before construction so
    // that createSession's error for an unknown mode reaches it.
    return guarded("createConnector", static_cast<PluginConnector*>(nullptr), [] {
        initConnectorLog();
        // The mode comes from the launcher state at creation time and stays fixed for the
        // connector's lifetime in mode_.
        return new PluginConnector(LauncherState::instance().syncMode);
    });
}

void PluginConnector::destroy(PluginConnector* conn) {
    // Deleting a null handle does nothing.
    guarded("destroy", [&] { delete conn; });
}

void PluginConnector::setSceneName(PluginConnector* conn, const char16_t* name) {
    withSession("setSceneName", conn, [&](OrvelSync& sync) {
        // The launcher's current mode is passed here, not the connector's stored mode_.
        sync.setSceneName(text(name), LauncherState::instance().syncMode);
    });
}

void PluginConnector::setMaterialVersion(PluginConnector* conn, std::int32_t version) {
    withSession("setMaterialVersion", conn,
                [&](OrvelSync& sync) { sync.materialVersion = version; });
}

void PluginConnector::setSendAllMaterials(PluginConnector* conn, bool sendAll) {
    // This is set without a guard and even without a session. syncScene reads the flag on each
    // send.
    if (conn != nullptr)
        conn->sendAllMaterials_ = sendAll;
}

RendererStatus PluginConnector::requestSync(PluginConnector* conn) {
    // A missing session reports UNKNOWN_ERROR. The SceneLink mode asks the render state and never
    // opens the socket request.
    return guarded("requestSync", RendererStatus::UNKNOWN_ERROR, [&] {
        OrvelSync* sync = ConnectorAccess::session(conn);
        if (sync == nullptr)
            return RendererStatus::UNKNOWN_ERROR;
        if (conn->mode_ == SYNC_SCENELINK)
            return queryRenderState(getRenderStateSender());
        // With installer 2.4 or later the renderer is asked for the exchange that carries instance
        // paths; with an older one it gets the plain request.
        const SocketCommand command = instancePathsSupported()
                                          ? SocketCommand::REQUEST_SYNC_WITH_PATHS
                                          : SocketCommand::REQUEST_SYNC;
        const RendererStatus status = sync->requestSync(LauncherState::instance().port, command);
        // The command is logged as its integer value, beside the status code.
        SPDLOG_INFO("sync request {}: status {}", static_cast<int>(command), toInt(status));
        return status;
    });
}

void PluginConnector::syncScene(PluginConnector* conn) {
    withSession("syncScene", conn, [&](OrvelSync& sync) {
        if (conn->mode_ == SYNC_SCENELINK) {
            // Both reach the SceneLink session's one send; the choice stays as in mode 0.
            if (instancePathsSupported()) {
                sync.syncRawWithPaths(conn->sendAllMaterials_);
            } else {
                sync.syncRaw(conn->sendAllMaterials_);
            }
        } else {
            // The session sends the exchange that matches the request the renderer accepted,
            // so a version read in between cannot make the two disagree.
            sync.syncScene(conn->sendAllMaterials_);
        }
        // The outcome is read back from the session after the send, whichever branch ran.
        SPDLOG_INFO("scene sent: {}", sync.lastSendSucceeded() ? "complete" : "broke off");
    });
}

bool PluginConnector::lastSyncSucceeded(PluginConnector* conn) {
    // No guard is needed here: the call only reads a flag. It reports false when there is no
    // session.
    const OrvelSync* sync = ConnectorAccess::session(conn);
    return sync != nullptr && sync->lastSendSucceeded();
}

void PluginConnector::disconnect(PluginConnector* conn) {
    withSession("disconnect", conn, [&](OrvelSync& sync) {
        // Closing happens only while linked. A second disconnect does nothing, and the shared
        // socket client from SocketClient::instance() stays untouched.
        if (!sync.linked)
            return;
        SocketClient::instance().close();
        sync.linked = false;
    });
}

bool PluginConnector::isConnected(PluginConnector* conn) {
    const OrvelSync* sync = ConnectorAccess::session(conn);
    // This reflects the session's linked flag, which disconnect clears. It does not probe the
    // socket.
    return sync != nullptr && sync->linked;
}

void PluginConnector::addSceneCamera(PluginConnector* conn, const char16_t* id,
                                     const char16_t* name, const float placement[9], float fov) {
    // placement is nine floats. A null array is rejected before any session lookup.
    if (placement == nullptr)
        return;
    withSession("addSceneCamera", conn, [&](OrvelSync& sync) {
        sync.addSceneCamera(text(id), text(name), placement, fov);
    });
}

void PluginConnector::sendSceneCameras(PluginConnector* conn, const char16_t* sceneName) {
    withSession("sendSceneCameras", conn,
                [&](OrvelSync& sync) { sync.sendSceneCameras(text(sceneName)); });
}

void PluginConnector::sendViewCamera(PluginConnector* conn, const float placement[9], float fov) {
    if (placement == nullptr)
        return;
    withSession("sendViewCamera", conn,
                [&](OrvelSync& sync) { sync.sendViewCamera(placement, fov); });
}

void PluginConnector::addLight(PluginConnector* conn, const char16_t* name) {
    withSession("addLight", conn, [&](OrvelSync& sync) {
        // A new entity with no properties replaces any light already stored under this name.
        putReplacing(sync.lights, text(name), std::make_unique<NamedEntity>());
    });
}

void PluginConnector::clearLights(PluginConnector* conn) {
    // Assigning an empty table drops every light entity, together with its properties.
    withSession("clearLights", conn, [&](OrvelSync& sync) { sync.lights = {}; });
}

void PluginConnector::addLightGroup(PluginConnector* conn, const char16_t* groupId,
                                    const char16_t* groupName) {
    withSession("addLightGroup", conn, [&](OrvelSync& sync) {
        // The group name is stored under its id; re-adding an id overwrites the name.
        putReplacing(sync.lightGroups, text(groupId), text(groupName));
    });
}

void PluginConnector::clearLightGroups(PluginConnector* conn) {
    withSession("clearLightGroups", conn, [&](OrvelSync& sync) { sync.lightGroups = {}; });
}

void PluginConnector::sendLightsXml(PluginConnector* conn, const char16_t* sceneName,
                                    const char16_t* xml) {
    withSession("sendLightsXml", conn,
                [&](OrvelSync& sync) { sync.sendLightsXml(text(sceneName), text(xml)); });
}

void PluginConnector::sendLightsJson(PluginConnector* conn) {
    withSession("sendLightsJson", conn, [&](OrvelSync& sync) { sync.sendLightsJson(); });
}

void PluginConnector::addCameraAnimation(PluginConnector* conn, const char16_t* name) {
    withSession("addCameraAnimation", conn, [&](OrvelSync& sync) {
        const std::u16string animationName = text(name);
        auto animation = std::make_unique<OrvelAnimationEntity>();
        // The length passed counts the terminating null: "Cam" is stored with length 4.
        animation->setStringParameter(u"Name", animationName.c_str(), animationName.size() + 1);
        // Re-adding an animation under a name already used replaces it, together with all its key
        // frames.
        putReplacing(sync.cameraAnimations, animationName, std::move(animation));
    });
}

std::int32_t PluginConnector::addKeyFrame(PluginConnector* conn, ConnectorObjectKind kind,
                                          const char16_t* animation, double time) {
    return guarded("addKeyFrame", std::int32_t{-1}, [&] {
        OrvelSync* sync = ConnectorAccess::session(conn);
        OrvelAnimationEntity* entity =
            sync != nullptr ? animationFor(*sync, kind, animation) : nullptr;
        // The count check keeps the new frame's index representable as int32; -1 signals no
        // animation or no room left.
        if (entity == nullptr ||
            entity->keyFrames.size() >=
                static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
            return std::int32_t{-1};
        }
        // Frames are appended in call order, not sorted by time. On an empty animation the first
        // call returns index 0, the next 1.
        entity->keyFrames.emplace_back(time);
        return static_cast<std::int32_t>(entity->keyFrames.size() - 1);
    });
}

void PluginConnector::setKeyFrameValue(PluginConnector* conn, ConnectorObjectKind kind,
                                       const char16_t* animation, const char16_t* key,
                                       std::int32_t index, const double values[5]) {
    // Exactly one key frame's worth of values: five doubles.
    setKeyFrameValues(conn, kind, animation, key, index, values, 1);
}

void PluginConnector::setKeyFrameValues(PluginConnector* conn, ConnectorObjectKind kind,
                                        const char16_t* animation, const char16_t* key,
                                        std::int32_t index, const double* values,
                                        std::size_t count) {
    // Values come in groups of five per count. The limit keeps count * 5 * sizeof(double) from
    // overflowing size_t.
    if (values == nullptr || count > std::numeric_limits<std::size_t>::max() / 5 / sizeof(double))
        return;
    withSession("setKeyFrameValues", conn, [&](OrvelSync& sync) {
        OrvelAnimationEntity* entity = animationFor(sync, kind, animation);
        // The index must come from addKeyFrame on the same animation; an index out of range is
        // ignored.
        if (entity == nullptr || index < 0 ||
            static_cast<std::size_t>(index) >= entity->keyFrames.size()) {
            return;
        }
        // For count 3, fifteen doubles are read from values under the given key.
        entity->keyFrames[static_cast<std::size_t>(index)].setDoubleArrayParameter(
            text(key), values, count * 5);
    });
}

void PluginConnector::sendCameraAnimations(PluginConnector* conn) {
    withSession("sendCameraAnimations", conn,
                [&](OrvelSync& sync) { sync.sendCameraAnimations(); });
}

void setIntProperty(PluginConnector* conn, ConnectorObjectKind kind, const char16_t* objectName,
                    const char16_t* key, std::int32_t value) {
    storeProperty("setIntProperty", conn, kind, objectName,
                  [&](OrvelEntity& entity) { entity.setIntParameter(text(key), &value); });
}

void setFloatProperty(PluginConnector* conn, ConnectorObjectKind kind, const char16_t* objectName,
                      const char16_t* key, float value) {
    storeProperty("setFloatProperty", conn, kind, objectName,
                  [&](OrvelEntity& entity) { entity.setFloatParameter(text(key), &value); });
}

void PluginConnector::setFloatArrayProperty(PluginConnector* conn, ConnectorObjectKind kind,
                                            const char16_t* objectName, const char16_t* key,
                                            const float* values, std::size_t count) {
    // A null array is accepted only with count 0, which stores an empty array.
    if (values == nullptr && count != 0)
        return;
    storeProperty("setFloatArrayProperty", conn, kind, objectName, [&](OrvelEntity& entity) {
        entity.setFloatArrayParameter(text(key), values, count);
    });
}

void PluginConnector::setStringProperty(PluginConnector* conn, ConnectorObjectKind kind,
                                        const char16_t* objectName, const char16_t* key,
                                        const char16_t* value) {
    storeProperty("setStringProperty", conn, kind, objectName, [&](OrvelEntity& entity) {
        const std::u16string stored = text(value);
        // The stored length counts the terminating null, so an empty or null value is stored with
        // length 1.
        entity.setStringParameter(text(key), stored.c_str(), stored.size() + 1);
    });
}

void PluginConnector::beginMesh(PluginConnector* conn, const char16_t* object,
                                const float matrix[16], const char16_t* instanceName, bool flag) {
    // The matrix is sixteen floats. A null matrix rejects the call before the adapter is reached.
    if (matrix == nullptr)
        return;
    withAdapter("beginMesh", conn, [&](MaxAdapter& adapter) {
        adapter.beginMesh(text(object), matrix, text(instanceName), flag);
    });
}

void PluginConnector::addTriangles(PluginConnector* conn, const char16_t* material, std::uint32_t n,
                                   const float* positions, const float* normals, const float* uvs,
                                   CoordOrder order) {
    // positions may be null only when n is 0. normals and uvs are passed on as given.
    if (positions == nullptr && n != 0)
        return;
    withAdapter("addTriangles", conn, [&](MaxAdapter& adapter) {
        adapter.addTriangles(text(material), n, positions, normals, uvs, order);
    });
}

void PluginConnector::addInstance(PluginConnector* conn, const char16_t* source,
                                  const char16_t* object, const float matrix[16],
                                  const char16_t* instanceName, bool flag) {
    if (matrix == nullptr)
        return;
    withAdapter("addInstance", conn, [&](MaxAdapter& adapter) {
        adapter.addInstance(text(source), text(object), matrix, text(instanceName), flag);
    });
}

void PluginConnector::removeObject(PluginConnector* conn, const char16_t* object) {
    withAdapter("removeObject", conn,
                [&](MaxAdapter& adapter) { adapter.removeObject(text(object)); });
}

void PluginConnector::commitMeshes(PluginConnector* conn) {
    withAdapter("commitMeshes", conn, [&](MaxAdapter& adapter) { adapter.commitMeshes(); });
}

void PluginConnector::setMaterialXml(PluginConnector* conn, const char16_t* name,
                                     const char16_t* xml) {
    withSession("setMaterialXml", conn, [&](OrvelSync& sync) {
        IOrvelMaterial* existing = sync.registry().getMaterial(OrvelSync::materialKey(text(name)));
        // A name with no material yet is added with this XML. An existing material of the Material
        // class gets its XML replaced. Any other existing material is left as it is.
        if (existing == nullptr) {
            sync.addMaterial(text(name), text(xml));
        } else if (auto* material = dynamic_cast<Material*>(existing)) {
            material->setXml(text(xml));
        }
    });
}

void PluginConnector::addMaterial(PluginConnector* conn, const char16_t* name) {
    withSession("addMaterial", conn, [&](OrvelSync& sync) {
        const std::u16string key = OrvelSync::materialKey(text(name));
        // An existing material is kept, with its parameters, rather than recreated.
        if (!sync.registry().hasMaterial(key))
            sync.registry().addMaterial(key);
    });
}

void PluginConnector::clearMaterialParameters(PluginConnector* conn, const char16_t* name) {
    withSession("clearMaterialParameters", conn, [&](OrvelSync& sync) {
        if (OrvelMaterial* material = orvelMaterialFor(sync, name))
            material->clearParameters();
    });
}

void PluginConnector::setMaterialType(PluginConnector* conn, const char16_t* name,
                                      std::int32_t templateIndex) {
    withSession("setMaterialType", conn, [&](OrvelSync& sync) {
        if (OrvelMaterial* material = orvelMaterialFor(sync, name))
            material->setTemplateIndex(templateIndex);
    });
}

void PluginConnector::setMaterialIntParameter(PluginConnector* conn, const char16_t* name,
                                              const char16_t* key, std::int32_t value) {
    withSession("setMaterialIntParameter", conn, [&](OrvelSync& sync) {
        if (OrvelMaterial* material = orvelMaterialFor(sync, name))
            material->setIntParameter(text(key), &value);
    });
}

void PluginConnector::setMaterialFloatParameter(PluginConnector* conn, const char16_t* name,
                                                const char16_t* key, float value) {
    withSession("setMaterialFloatParameter", conn, [&](OrvelSync& sync) {
        if (OrvelMaterial* material = orvelMaterialFor(sync, name))
            material->setFloatParameter(text(key), &value);
    });
}

void PluginConnector::setMaterialStringParameter(PluginConnector* conn, const char16_t* name,
                                                 const char16_t* key, const char16_t* value) {
    withSession("setMaterialStringParameter", conn, [&](OrvelSync& sync) {
        if (OrvelMaterial* material = orvelMaterialFor(sync, name)) {
            const std::u16string stored = text(value);
            material->setStringParameter(text(key), stored.c_str(), stored.size() + 1);
        }
    });
}

bool PluginConnector::exportArchive(PluginConnector* conn, const char16_t* targetPath) {
    return guarded("exportArchive", false, [&] {
        OrvelSync* sync = ConnectorAccess::session(conn);
        // Short-circuiting means a missing session or a null path returns false without attempting
        // the export.
        return sync != nullptr && targetPath != nullptr && sync->exportArchive(text(targetPath));
    });
}

void setDccPluginInfo(const char16_t* value) {
    // This needs no connector; the text is set for the whole process.
    guarded("setDccPluginInfo", [&] { setDccPluginInfoText(text(value)); });
}

}  // namespace orvel::connector
