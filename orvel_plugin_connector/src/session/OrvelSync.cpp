// The native sync session: scene sends, transform baking, material carriers, the scene exchange
// and the payloads of the camera and light messages.
#include "session/OrvelSync.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>

#include "exchange/SceneExchange.h"
#include "exchange/SceneStream.h"
#include "files/FileUtils.h"
#include "link/LauncherState.h"
#include "link/SocketClient.h"
#include "material/Material.h"
#include "material/MaterialLibrary.h"
#include "ms/EntityConverter.h"
#include "orvel/connector/ConnectorTypes.h"
#include "scene/OrvelModelUtils.h"
#include "session/PluginInfo.h"
#include "session/SyncRequest.h"

namespace orvel::connector {
namespace {

// The first-generation text of the default material; its Name reads DEFAULT whatever the key.
constexpr std::u16string_view DefaultMaterialXml =
    u"<Material><Name>DEFAULT</Name><Type>Custom</Type><Opacity>1.00</Opacity>"
    u"<DiffuseColor>#FFFFFF</DiffuseColor><EmissiveColor>#FFFFFF</EmissiveColor>"
    u"<EmissiveStrength>0</EmissiveStrength><TintColor>#FFFFFF</TintColor>"
    u"<Roughness>0.40</Roughness><BumpAmount>0.10</BumpAmount><Metallic>0</Metallic>"
    u"<Specular>0.30</Specular><IndexOfRefraction>1.52</IndexOfRefraction>"
    u"<IsSolidGlass>false</IsSolidGlass><TextureWidth>1.00</TextureWidth>"
    u"<TextureHeight>1.00</TextureHeight></Material>";

// Copies the 16 floats in the order given, with no transposition, so the caller's layout must
// already match Matrix4's.
Matrix4 toMatrix(const float m[16]) {
    Matrix4 matrix;
    std::copy(m, m + 16, matrix.begin());
    return matrix;
}

// Dumps compact JSON (no indentation or line breaks) and converts the UTF-8 text to a wide string.
std::u16string dumpJson(const nlohmann::json& json) {
    return utf8ToWide(json.dump());
}

// The carrier's second and third corner lie at least 0.002 from the anchor along x and y, even
// where float spacing near the anchor is coarse.
float carrierOffset(float anchor) {
    // The step doubles until the sum actually moves away from the anchor. At anchor 0 the first
    // sum is 0.00512052 and the loop never runs. At anchor 1e6, where float spacing is 0.0625,
    // adding 0.00512052, 0.01024104 and 0.02048208 each rounds back to 1e6. Adding 0.04096416 then
    // rounds up to 1e6 + 0.0625, which ends the loop.
    float step = 0.00512052f;
    float moved = anchor + 0.00512052f;
    while (moved - anchor < 0.002f) {
        step = step * 2;
        moved = moved + step;
    }
    return moved;
}

}  // namespace

// Every member that dereferences registry_ relies on this allocation; resetRegistry is the only
// other place that swaps in a fresh one.
OrvelSync::OrvelSync() : registry_(std::make_unique<SceneRegistry>()) {}

OrvelSync::~OrvelSync() = default;

// An empty name maps to NoMaterialName. Otherwise each '/' becomes '@', so u"Wood/Oak" gives the
// key u"Wood@Oak".
std::u16string OrvelSync::materialKey(std::u16string_view name) {
    if (name.empty())
        return std::u16string(NoMaterialName);
    std::u16string key(name);
    std::replace(key.begin(), key.end(), u'/', u'@');
    return key;
}

// Callers pass the raw name, and the lookup uses its key.
bool OrvelSync::hasMaterial(const std::u16string& name) const {
    return registry_->hasMaterial(materialKey(name));
}

// The first registration of a key wins; later XML for the same key is ignored.
void OrvelSync::addMaterial(const std::u16string& name, const std::u16string& xml) {
    const std::u16string key = materialKey(name);
    if (registry_->hasMaterial(key))
        return;
    registry_->addMaterialRecord(key, std::make_shared<Material>(key, xml));
}

// The native session holds no such entities, so both counters keep the values they had.
void OrvelSync::countEntities(int&, int&) {}

int OrvelSync::orientationMode() const {
    return orientationMode_;
}

bool OrvelSync::usesSceneRegistry() const {
    return usesSceneRegistry_;
}

// Returns a copy of the vector, so the caller shares the converters themselves with the session.
std::vector<std::shared_ptr<ms::EntityConverter>> OrvelSync::entityConverters() const {
    return entityConverters_;
}

// The native session keeps no id table: every name maps to 0.
int OrvelSync::materialId(const std::u16string&) {
    return 0;
}

// Every id maps to an empty name.
std::u16string OrvelSync::materialName(int) {
    return {};
}

// A null or zero unitFactor keeps the previous scale (1 until set). A unitFactor of 2.54 gives 100
// / 2.54 ≈ 39.37. The converters are rebuilt on every call, whether or not the scale changed.
void OrvelSync::setSceneSettings(const float* unitFactor, int mode, int orientationMode) {
    settingsMode_ = mode;
    orientationMode_ = orientationMode;
    if (unitFactor != nullptr && *unitFactor != 0.0f)
        settingsScale_ = 100.0f / *unitFactor;
    entityConverters_ = ms::createEntityConverters({0, -1, 4, 0}, {mode, settingsScale_}, false);
}

// Under SYNC_SCENELINK, "House" becomes "House[M_Realtime]". That name then goes into the sync
// request, the view camera, the lights JSON and both scene entities.
void OrvelSync::setSceneName(const std::u16string& name, int syncMode) {
    sceneName_ = name;
    if (syncMode == SYNC_SCENELINK)
        sceneName_ += u"[M_Realtime]";
    sceneEntity.name = sceneName_;
    sceneInfoEntity.name = sceneName_;
}

// A refused request clears requestAccepted_, so the next syncScene logs an error instead of
// sending. linked is only ever set here, never cleared.
RendererStatus OrvelSync::requestSync(std::uint16_t port, SocketCommand command) {
    const RendererStatus status = connector::requestSync(port, command, sceneName_);
    requestAccepted_ = status == RendererStatus::OK;
    if (requestAccepted_) {
        acceptedCommand_ = command;
        linked = true;
    }
    return status;
}

void OrvelSync::syncScene(bool sendAllMaterials) {
    if (!requestAccepted_) {
        spdlog::error("scene send without an accepted sync request");
        lastSendSucceeded_ = false;
        return;
    }
    // The flag drops before the send, so a second syncScene needs a new accepted request.
    requestAccepted_ = false;  // one exchange per accepted request
    if (acceptedCommand_ == SocketCommand::REQUEST_SYNC_WITH_PATHS) {
        syncRawWithPaths(sendAllMaterials);
    } else {
        syncRaw(sendAllMaterials);
    }
}

void OrvelSync::syncRaw(bool sendAllMaterials) {
    sendOnce(sendAllMaterials, false);
}

void OrvelSync::syncRawWithPaths(bool sendAllMaterials) {
    sendOnce(sendAllMaterials, true);
}

// Removals run first so removed instances are neither baked nor sent. An empty registry counts as
// a successful send. Carriers are added after the baking, so they are never baked themselves.
// After the transfer, the carriers go and the original meshes and matrices come back. Once that
// restore is done, no instance points at the baked meshes any more.
void OrvelSync::sendOnce(bool sendAllMaterials, bool withInstancePaths) {
    applyRemovals();
    lastSendSucceeded_ = true;
    if (registry_->instances().empty())
        return;
    fixInstanceTransforms(*registry_);
    if (sendAllMaterials)
        addMaterialCarriers(*registry_);
    lastSendSucceeded_ = transferScene(*registry_, withInstancePaths);
    if (sendAllMaterials)
        removeCarrierInstances(*registry_);
    restoreFixedInstances();
    registry_->removeUnusedMeshes();
}

// Works on a merged copy, so the baked meshes and carrier instances live only in that copy. It
// always sends without the instance-path block and ignores requestAccepted_. Only the final
// cleanup of unused meshes touches the session's own registry.
void OrvelSync::syncMerged(bool sendAllMaterials) {
    applyRemovals();
    lastSendSucceeded_ = true;
    if (registry_->instances().empty())
        return;
    SceneRegistry merged = *registry_;
    OrvelModelUtils::mergeByMaterial(merged);
    fixInstanceTransforms(merged);
    if (sendAllMaterials)
        addMaterialCarriers(merged);
    lastSendSucceeded_ = sendScene(merged);
    if (sendAllMaterials)
        removeCarrierInstances(merged);
    restoreFixedInstances();
    registry_->removeUnusedMeshes();
}

// Clearing the set keeps the next send from acting on pointers to instances that are already
// removed.
void OrvelSync::applyRemovals() {
    registry_->removeInstances(removalSet);
    removalSet.clear();
}

// Instances that are null or meshless are skipped. So are those with an identity matrix, and those
// that are orthogonal without extreme scale. Any other instance gets a world-space copy of its
// mesh. The third bake of mesh "Box" is named "@orvelfix@2Box".
void OrvelSync::fixInstanceTransforms(SceneRegistry& registry) {
    int baked = 0;
    for (const auto& instance : registry.instances()) {
        if (!instance || instance->mesh == nullptr)
            continue;
        const Matrix4& m = instance->matrix;
        if (m == IdentityMatrix)
            continue;
        if (OrvelModelUtils::isOrthogonal(m) && !OrvelModelUtils::hasExtremeScale(m))
            continue;
        const Mesh& source = *instance->mesh;
        Mesh mesh;
        mesh.name = u"@orvelfix@" + utf8ToWide(std::to_string(baked)) + source.name;
        mesh.positions = OrvelModelUtils::calcWorldVertex(source.positions, m);
        // Normals are transformed only when at least one triple exists; otherwise the baked mesh
        // has none.
        if (source.normals.size() >= 3) {
            mesh.normals = OrvelModelUtils::calcWorldNormal(source.normals, m);
        }
        mesh.uvs = source.uvs;
        mesh.extraBytes = source.extraBytes;
        mesh.indices = source.indices;
        // The instance moves to the baked mesh only once the registry took it.
        Mesh* registered = registry.addMesh(std::move(mesh));
        // When the registry refuses the mesh, the instance keeps its mesh and matrix and goes out
        // unbaked. The counter does not advance, so the next bake reuses that number.
        if (registered == nullptr)
            continue;
        // The old mesh and matrix are recorded before they are overwritten, so
        // restoreFixedInstances can put them back.
        fixedInstances_.push_back({instance.get(), instance->mesh, instance->matrix});
        instance->mesh = registered;
        instance->matrix = IdentityMatrix;
        ++baked;
    }
}

// Must run after each send and before the next bake, since the records hold raw pointers into the
// registry's instances.
void OrvelSync::restoreFixedInstances() {
    for (const FixedInstance& fixed : fixedInstances_) {
        fixed.instance->mesh = fixed.mesh;
        fixed.instance->matrix = fixed.matrix;
    }
    fixedInstances_.clear();
}

// Builds a tiny triangle at the first vertex of the first instance's mesh and places it with that
// instance's matrix, so it sits next to real geometry. At anchor (0,0,0) the corners are (0,0,0),
// (0.00512052,0,0) and (0,0.00512052,0). Each registered material then gets one instance of that
// triangle.
void OrvelSync::addMaterialCarriers(SceneRegistry& registry) {
    std::array<float, 3> p{0, 0, 0};
    Matrix4 matrix = IdentityMatrix;
    if (!registry.instances().empty()) {
        const Instance& first = *registry.instances().front();
        if (first.mesh != nullptr && first.mesh->positions.size() >= 3) {
            std::copy_n(first.mesh->positions.begin(), 3, p.begin());
        }
        matrix = first.matrix;
    }
    const float x1 = carrierOffset(p[0]);
    const float y1 = carrierOffset(p[1]);
    std::vector<float> positions = {p[0], p[1], p[2], x1, p[1], p[2], p[0], y1, p[2]};
    std::vector<float> normals = {1, 0, 0, 1, 0, 0, 1, 0, 0};
    std::vector<float> uvs = {1, 0, 1, 0, 1, 0};
    std::vector<std::int32_t> indices = {0, 1, 2};
    const std::u16string meshName(CarrierMeshName);
    if (registry.hasMesh(meshName)) {
        registry.replaceMeshParts(meshName, positions, normals, uvs, {}, std::move(indices));
    } else {
        registry.addMeshFromParts(meshName, std::move(positions), std::move(normals),
                                  std::move(uvs), {}, std::move(indices));
    }
    // Keys are gathered first, so the material table is not walked while instances are added.
    std::vector<std::u16string> keys;
    for (const auto& entry : registry.materials())
        keys.push_back(entry.first);
    for (const auto& key : keys) {
        Instance* carrier =
            registry.addInstance(meshName, key, matrix, std::u16string(CarrierInstanceName));
        if (carrier != nullptr)
            carrierInstances_.push_back(carrier);
    }
}

// Each carrier is found by pointer, swapped with the last instance and popped. This does not keep
// the order of the remaining instances. Carriers that are no longer present are skipped.
void OrvelSync::removeCarrierInstances(SceneRegistry& registry) {
    auto& instances = registry.instances();
    for (Instance* carrier : carrierInstances_) {
        const auto it = std::find_if(instances.begin(), instances.end(),
                                     [&](const auto& i) { return i.get() == carrier; });
        if (it == instances.end())
            continue;
        std::iter_swap(it, instances.end() - 1);
        instances.pop_back();
    }
    carrierInstances_.clear();
}

// An empty registry returns true without touching the socket. sceneBlock_ is reused from one send
// to the next.
bool OrvelSync::transferScene(const SceneRegistry& registry, bool withInstancePaths) {
    if (registry.instances().empty())
        return true;
    return sendSceneExchange(registry, sceneInfoJson(registry), withInstancePaths, sceneBlock_,
                             SocketClient::instance());
}

// Version 0 stores the first-generation default XML under the key. Version 1 lets the registry
// build its own material. Any other version registers nothing.
void OrvelSync::addDefaultMaterial(const std::u16string& key) {
    if (materialVersion == 0) {
        registry_->addMaterialRecord(
            key, std::make_shared<Material>(key, std::u16string(DefaultMaterialXml)));
    } else if (materialVersion == 1) {
        registry_->addMaterial(key);
    }
}

// The first mesh of a name wins; a later mesh with the same name is dropped.
void OrvelSync::addMesh(Mesh mesh) {
    if (registry_->hasMesh(mesh.name))
        return;
    registry_->addMesh(std::move(mesh));
}

void OrvelSync::replaceMeshGeometry(const std::u16string& name, std::vector<float>& positions,
                                    std::vector<float>& normals, std::vector<float>& uvs,
                                    std::vector<std::uint8_t>& extraBytes,
                                    std::vector<std::int32_t>& indices) {
    // By swap: the caller gets the mesh's old arrays back, elements and all, to write over.
    Mesh* mesh = registry_->getMesh(name);
    // When the mesh is missing or the arrays fail the checks, nothing is swapped and the caller's
    // arrays stay as they were.
    if (mesh != nullptr && meshArraysValid(positions, normals, uvs)) {
        mesh->positions.swap(positions);
        mesh->normals.swap(normals);
        mesh->uvs.swap(uvs);
        mesh->extraBytes.swap(extraBytes);
        mesh->indices.swap(indices);
    }
}

// The name is turned into a key before the lookup, and a missing key gets the default material of
// the current materialVersion.
Instance* OrvelSync::addInstance(const std::u16string& meshName, const std::u16string& materialName,
                                 const float matrix[16], const std::u16string& instanceName) {
    const std::u16string key = materialKey(materialName);
    if (!registry_->hasMaterial(key))
        addDefaultMaterial(key);
    return registry_->addInstance(meshName, key, toMatrix(matrix), instanceName);
}

Instance* OrvelSync::addInstanceOf(const Instance& existing, const float matrix[16],
                                   const std::u16string& instanceName) {
    // Null when the existing instance lacks a mesh or a material.
    if (existing.mesh == nullptr || existing.material == nullptr)
        return nullptr;
    return addInstance(existing.mesh->name, existing.material->name(), matrix, instanceName);
}

// Views accumulate until a sendSceneCameras that actually sends them.
void OrvelSync::addSceneCamera(const std::u16string& id, const std::u16string& name,
                               const float placement[9], float fov) {
    CameraView view{id, name, {}, fov};
    std::copy(placement, placement + 9, view.placement.begin());
    cameraViews.push_back(std::move(view));
}

void OrvelSync::sendViewCamera(const float placement[9], float fov) {
    // Payload order: nine raw floats (36 bytes), the 4-byte fov, then the scene name.
    sendFireAndForget(SocketCommand::VIEW_CAMERA, [&](SocketClient& client) {
        client.sendBytes(placement, 9 * sizeof(float));
        client.sendBytes(&fov, sizeof fov);
        client.sendWString(sceneName_);
    });
}

void OrvelSync::sendSceneCameras(const std::u16string& sceneNameText) {
    // Payload order: the scene name, the view count, then per view its id, name, nine placement
    // floats and fov.
    sendFireAndForget(SocketCommand::SCENE_CAMERAS, [&](SocketClient& client) {
        // Without a scene name the renderer gets the bare code and the views wait for a send
        // that names the scene.
        if (sceneNameText.empty())
            return;
        client.sendWString(sceneNameText);
        client.sendInt(static_cast<std::int32_t>(cameraViews.size()));
        for (const CameraView& view : cameraViews) {
            client.sendWString(view.id);
            client.sendWString(view.name);
            client.sendBytes(view.placement.data(), sizeof view.placement);
            client.sendBytes(&view.fov, sizeof view.fov);
        }
        // The views are cleared only once they have been written; a skipped message keeps them for
        // the next one.
        cameraViews.clear();
    });
}

void OrvelSync::sendLightsXml(const std::u16string& sceneNameText, const std::u16string& xml) {
    // Payload order: the scene name, then the XML.
    sendFireAndForget(SocketCommand::LIGHTS_XML, [&](SocketClient& client) {
        client.sendWString(sceneNameText);
        client.sendWString(xml);
    });
}

void OrvelSync::sendLightsJson() {
    // The JSON is built before the guard, whether or not the message goes out.
    const std::u16string json = lightsJson();
    sendFireAndForget(SocketCommand::LIGHTS_JSON,
                      [&](SocketClient&) { writeText(json, toSocket()); });
}

void OrvelSync::sendCameraAnimations() {
    const std::u16string json = cameraAnimationsJson();
    sendFireAndForget(SocketCommand::CAMERA_ANIMATIONS, [&](SocketClient& client) {
        client.sendWString(json);
        // The animations are cleared only after they have been written.
        cameraAnimations = {};
    });
}

std::u16string OrvelSync::sceneInfoJson(const SceneRegistry& registry) const {
    // Null entity parameters become an empty object, so the fields below can be added.
    nlohmann::json json = OrvelEntity::parametersToJson(sceneInfoEntity);
    if (json.is_null())
        json = nlohmann::json::object();
    json["triangleCount"] = sceneTriangleCount(registry);
    json["textureFolder"] = wideToUtf8(registry.name());
    // In 64 bits: the field is public and INT32_MAX + 1 must not overflow.
    json["materialVersion"] =
        static_cast<std::uint32_t>(static_cast<std::int64_t>(materialVersion) + 1);
    json["dccPluginInfo"] = wideToUtf8(dccPluginInfo());
    return dumpJson(json);
}

std::u16string OrvelSync::lightsJson() const {
    // The "lights" and "groups" keys appear only when their tables have entries, because push_back
    // on a missing key is what creates the array.
    nlohmann::json json = nlohmann::json::object();
    for (const auto& [name, light] : lights) {
        json["lights"].push_back(OrvelEntity::parametersToJson(*light));
    }
    for (const auto& [id, name] : lightGroups) {
        json["groups"].push_back({{"id", wideToUtf8(id)}, {"name", wideToUtf8(name)}});
    }
    json["model_file_path"] = wideToUtf8(sceneName_);
    return dumpJson(json);
}

// With no animations the result is {"CameraAnimations":[]}.
std::u16string OrvelSync::cameraAnimationsJson() const {
    nlohmann::json animations = nlohmann::json::array();
    for (const auto& [name, animation] : cameraAnimations)
        animations.push_back(animation->toJson());
    return dumpJson({{"CameraAnimations", std::move(animations)}});
}

// Version 1 wraps the material XML in an OrvelMaterials_2 element; other versions concatenate it
// with no root element.
std::u16string OrvelSync::materialsXml() const {
    std::u16string xml;
    if (materialVersion == 1)
        xml += u"<OrvelMaterials_2>\n";
    for (const auto& entry : registry_->materials())
        xml += entry.second->xml();
    if (materialVersion == 1)
        xml += u"</OrvelMaterials_2>\n";
    return xml;
}

// The info JSON is built before the file is opened. A failed write is logged with the path and
// returns false.
bool OrvelSync::saveToFile(const std::u16string& path) {
    const std::u16string info = sceneInfoJson(*registry_);
    const bool saved =
        writeFileThrough(path, [&](const ByteSink& sink) { writeScene(*registry_, info, sink); });
    if (!saved)
        spdlog::error("scene stream not written: {}", wideToUtf8(path));
    return saved;
}

}  // namespace orvel::connector
