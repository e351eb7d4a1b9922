// The geometry adapter of sync mode 1: builds one pooled SceneLink mesh per object and one
// pooled transform per instance, and hands them to the session's entity manager, whose next
// sync sends what changed.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "ms/Mesh.h"
#include "session/MaxAdapter.h"

namespace orvel::connector {

class OrvelSceneLink;

class SceneLinkAdapter : public MaxAdapter {
public:
    explicit SceneLinkAdapter(OrvelSceneLink& session);
    ~SceneLinkAdapter() override;

    // Opening an object: the hint reserves room for that many triangles (1 when it is 0 or
    // less); the flag false hides the object (its object flags lose bits 0 to 2). A call while
    // this thread has an object open on this adapter is dropped. The instance and material
    // names are not used: the object's path is "/" + its name.
    void begin(const std::u16string& object, const float matrix[16], std::int32_t expectedTriangles,
               bool flag) override;
    void begin(const std::u16string& object, const float matrix[16]) override;
    void beginMesh(const std::u16string& object, const float matrix[16],
                   std::int32_t expectedTriangles, const std::u16string& instanceName,
                   bool flag) override;
    void beginMesh(const std::u16string& object, const float matrix[16],
                   const std::u16string& instanceName, bool flag) override;
    // Finishes this thread's object and registers it with the entity manager.
    void commitMeshes() override;
    // Triangles of the open object, each with its own three vertices. The component order is
    // not applied: components arrive as x, y, z. Normals and uvs may be null.
    void addTriangles(const std::u16string& material, std::uint32_t n, const float* positions,
                      const float* normals, const float* uvs, CoordOrder order) override;
    // A batch whose index count is not a multiple of 3, or whose indices leave its vertices,
    // is refused with a warning. Without indices the vertices make triangles three by three.
    void addIndexedTriangles(const std::u16string& material, std::uint32_t vertexCount,
                             const float* positions, const float* normals, const float* uvs,
                             std::int32_t indexCount, const std::int32_t* indices,
                             CoordOrder order) override;
    // An instance transform with the source's path as its reference; dropped while this thread
    // has an object open on this adapter.
    void addInstance(const std::u16string& source, const std::u16string& object,
                     const float matrix[16], const std::u16string& instanceName,
                     bool flag) override;
    // Lists the object's path as deleted for the next sync; on the registry route the base
    // first queues the object's instances for removal.
    void removeObject(const std::u16string& object) override;

    // The transform's position, rotation and scale in the native session's space: axes
    // (x, y, z) -> (-z, -x, y), lengths in centimetres, scale factors as they are.
    static mu::Matrix4x4 toNativeMatrix(const std::shared_ptr<ms::Transform>& transform);
    // Hands one triangle submesh of a refined mesh to the base as a triangle batch in native
    // axes, its triangles walked backwards; other topologies are skipped.
    void addSubmeshToBase(const ms::Submesh& submesh, const ms::Mesh& mesh);

private:
    // What one thread is building through this adapter. The thread's token tells a live thread
    // from an ended one whose identifier came back.
    struct ThreadState {
        std::shared_ptr<ms::Mesh> mesh;  // empty while no object is open
        std::int32_t triangleHint = 1;
        std::weak_ptr<void> thread;
    };

    // The calling thread's state, made empty on first use.
    ThreadState& threadState();
    // The calling thread's open object, or null with a warning naming the operation.
    ms::Mesh* openMesh(const char* operation);
    void open(const std::u16string& object, const float matrix[16], std::int32_t hint, bool flag);
    // Appends count vertices: positions, normals when given, uvs when given (zeros otherwise
    // once some batch had uvs).
    static void appendVertices(ms::Mesh& mesh, std::size_t count, const float* positions,
                               const float* normals, const float* uvs);
    // One material id and a corner count of 3 per triangle.
    void appendFaces(ms::Mesh& mesh, const std::u16string& material, std::size_t triangles);

    // The registry route (SceneLinkRegistryRoute.cpp), taken while the session's routing flag
    // is set. The base has no lock of its own: it is only called with mutex_ held.
    // Refines the finished object and feeds it to the base; an object opened with its flag
    // false is dropped.
    void commitToRegistry(const std::shared_ptr<ms::Mesh>& mesh);
    // The instance, converted, placed in the base; the caller holds mutex_.
    void addInstanceToRegistry(const std::shared_ptr<ms::Transform>& instance);
    void removeFromRegistry(const std::u16string& object);

    OrvelSceneLink* session_;
    std::mutex mutex_;
    std::mutex statesMutex_;
    std::unordered_map<std::thread::id, ThreadState> states_;
};

}  // namespace orvel::connector
