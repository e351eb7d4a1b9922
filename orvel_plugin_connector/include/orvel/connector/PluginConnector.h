// The connector's call surface for the scene conversion: the opaque PluginConnector handle with
// its entry points, and the free functions around it. This is the one connector header the
// conversion includes. Texts cross as NUL-terminated UTF-16 (null reads as the empty text) and
// are copied before use. No exception crosses the surface: failures end as a RendererStatus, a
// false result, -1 from addKeyFrame, or nothing, and are logged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "orvel/connector/ConnectorTypes.h"
#include "orvel/connector/RendererStatus.h"

namespace orvel::connector {

class OrvelSync;
class MaxAdapter;
struct ConnectorAccess;

// One sync session or archive export: its session and geometry adapter. Every entry point takes
// the handle first and does nothing (or returns its failure value) for a null handle or a
// connector without a session.
class PluginConnector {
public:
    explicit PluginConnector(SyncMode mode);
    ~PluginConnector();
    PluginConnector(const PluginConnector&) = delete;
    PluginConnector& operator=(const PluginConnector&) = delete;

    static void destroy(PluginConnector* conn);

    // Settings.
    static void setSceneName(PluginConnector* conn, const char16_t* name);
    static void setMaterialVersion(PluginConnector* conn, std::int32_t version);
    static void setSendAllMaterials(PluginConnector* conn, bool sendAll);

    // The renderer link. requestSync asks with command 11 when the installed renderer is at
    // least version 2.4 (or none is installed), else 7; only OK leaves the connection open for
    // syncScene, after which disconnect closes it. In sync mode 1 requestSync is the render-state
    // query of the sync server (no socket is opened) and syncScene sends the SceneLink session's
    // changes there.
    static RendererStatus requestSync(PluginConnector* conn);
    static void syncScene(PluginConnector* conn);
    // Whether the last syncScene went through whole; false when the exchange broke off, when
    // it ran without an accepted request, and for a connector without a session.
    static bool lastSyncSucceeded(PluginConnector* conn);
    static void disconnect(PluginConnector* conn);
    static bool isConnected(PluginConnector* conn);

    // Cameras: placement is 9 floats (position, direction, up), fov in degrees.
    static void addSceneCamera(PluginConnector* conn, const char16_t* id, const char16_t* name,
                               const float placement[9], float fov);
    static void sendSceneCameras(PluginConnector* conn, const char16_t* sceneName);
    static void sendViewCamera(PluginConnector* conn, const float placement[9], float fov);

    // Lights and light groups. addLight replaces a light of the same name with an empty one.
    static void addLight(PluginConnector* conn, const char16_t* name);
    static void clearLights(PluginConnector* conn);
    static void addLightGroup(PluginConnector* conn, const char16_t* groupId,
                              const char16_t* groupName);
    static void clearLightGroups(PluginConnector* conn);
    static void sendLightsXml(PluginConnector* conn, const char16_t* sceneName,
                              const char16_t* xml);
    static void sendLightsJson(PluginConnector* conn);

    // Camera animations, addressed with OBJECT_CAMERA_ANIMATION. addKeyFrame returns the new key
    // frame's index, or -1 for another kind or an unknown animation. Each key-frame value is a
    // group of five doubles: value, left tangent time and value, right tangent time and value.
    static void addCameraAnimation(PluginConnector* conn, const char16_t* name);
    static std::int32_t addKeyFrame(PluginConnector* conn, ConnectorObjectKind kind,
                                    const char16_t* animation, double time);
    static void setKeyFrameValue(PluginConnector* conn, ConnectorObjectKind kind,
                                 const char16_t* animation, const char16_t* key, std::int32_t index,
                                 const double values[5]);
    static void setKeyFrameValues(PluginConnector* conn, ConnectorObjectKind kind,
                                  const char16_t* animation, const char16_t* key,
                                  std::int32_t index, const double* values, std::size_t count);
    static void sendCameraAnimations(PluginConnector* conn);

    // Entity properties (see setIntProperty and setFloatProperty below for the scalar ones).
    static void setFloatArrayProperty(PluginConnector* conn, ConnectorObjectKind kind,
                                      const char16_t* objectName, const char16_t* key,
                                      const float* values, std::size_t count);
    static void setStringProperty(PluginConnector* conn, ConnectorObjectKind kind,
                                  const char16_t* objectName, const char16_t* key,
                                  const char16_t* text);

    // Geometry. An object is beginMesh, its addTriangles, then commitMeshes; the matrix is 16
    // floats in rows (X axis, Y axis, Z axis, translation). addTriangles takes n triangles with
    // their own vertices: 9 n positions, 9 n normals or null, 6 n uvs or null. The flags are
    // not read.
    static void beginMesh(PluginConnector* conn, const char16_t* object, const float matrix[16],
                          const char16_t* instanceName, bool flag);
    static void addTriangles(PluginConnector* conn, const char16_t* material, std::uint32_t n,
                             const float* positions, const float* normals, const float* uvs,
                             CoordOrder order);
    static void addInstance(PluginConnector* conn, const char16_t* source, const char16_t* object,
                            const float matrix[16], const char16_t* instanceName, bool flag);
    static void removeObject(PluginConnector* conn, const char16_t* object);
    static void commitMeshes(PluginConnector* conn);

    // Materials, keyed by the name with each '/' as '@'. setMaterialXml registers a ready-XML
    // (first-generation) material or replaces the text of one; addMaterial registers a
    // second-generation material, which the remaining calls fill in. A call that finds no
    // material of its kind under the key does nothing.
    static void setMaterialXml(PluginConnector* conn, const char16_t* name, const char16_t* xml);
    static void addMaterial(PluginConnector* conn, const char16_t* name);
    static void clearMaterialParameters(PluginConnector* conn, const char16_t* name);
    static void setMaterialType(PluginConnector* conn, const char16_t* name,
                                std::int32_t templateIndex);
    static void setMaterialIntParameter(PluginConnector* conn, const char16_t* name,
                                        const char16_t* key, std::int32_t value);
    static void setMaterialFloatParameter(PluginConnector* conn, const char16_t* name,
                                          const char16_t* key, float value);
    static void setMaterialStringParameter(PluginConnector* conn, const char16_t* name,
                                           const char16_t* key, const char16_t* text);

    // Writes the scene archive (".orvela") to the path; true only when it was written whole.
    static bool exportArchive(PluginConnector* conn, const char16_t* targetPath);

private:
    friend struct ConnectorAccess;
    void createAdapter(SyncMode mode);

    // The mode the connector was made for: a later change of the process-wide mode does not
    // make it speak another way.
    SyncMode mode_;
    std::unique_ptr<OrvelSync> sync_;
    std::unique_ptr<MaxAdapter> adapter_;
    bool sendAllMaterials_ = false;
};

// Sets up the log (once per process) and creates a connector for the current SyncMode, with a
// fresh, empty scene registry. Null only when it could not be made.
PluginConnector* createConnector();

void setIntProperty(PluginConnector* conn, ConnectorObjectKind kind, const char16_t* objectName,
                    const char16_t* key, std::int32_t value);
void setFloatProperty(PluginConnector* conn, ConnectorObjectKind kind, const char16_t* objectName,
                      const char16_t* key, float value);

// Closes the log the first connector set up: its flusher thread ends and its file is flushed
// and closed (the module's end; a later createConnector sets it up again).
void closeConnectorLog();

// The plug-in information text every scene information carries; process-wide.
void setDccPluginInfo(const char16_t* text);

// Stores the path (with "[M_Realtime]" appended in sync mode 1), finds or starts the renderer
// through its launcher and waits until it has the file open; a first UNKNOWN_ERROR earns one
// more full run after a pause.
RendererStatus startRenderer(const char16_t* pluginFilePath);

// The renderer's state word (0 when it publishes none). With a cancelFlag pointer, the cancel
// flag's low 8 bits are stored there and the flag is cleared for the renderer.
std::int32_t getRendererState(char* cancelFlag);

// Copies the installed renderer's version text and its terminating zero into buffer only when
// capacity (in characters) holds both; returns the text's length + 1 in every case (0 only
// when the lookup itself failed).
std::uint32_t getInstallerVersion(char16_t* buffer, std::uint32_t capacity);

// Copies the user's persistent client identifier (32 upper-case hexadecimal digits) with its
// terminating zero into buffer when capacity holds both; returns its length + 1 in every case
// (0 only when no identifier could be made at all).
std::uint32_t getClientId(char* buffer, std::uint32_t capacity);

}  // namespace orvel::connector
