// The geometry adapter: turns the conversion's object-by-object triangle calls into registry
// meshes (one per object and material) and instances, and remembers which instances belong to
// which object so that later instancing and removal can find them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "entity/NameTable.h"
#include "orvel/connector/ConnectorTypes.h"
#include "scene/SceneRegistry.h"

namespace orvel::connector {

class OrvelSync;

class MaxAdapter {
public:
    explicit MaxAdapter(OrvelSync& sync) : sync_(&sync) {}
    virtual ~MaxAdapter() = default;
    MaxAdapter(const MaxAdapter&) = delete;
    MaxAdapter& operator=(const MaxAdapter&) = delete;

    // Starts an object; the matrix places the instances its next commit makes. The hint
    // reserves room for that many triangles per material.
    virtual void begin(const std::u16string& object, const float matrix[16],
                       std::int32_t expectedTriangles, bool flag);
    virtual void begin(const std::u16string& object, const float matrix[16]);
    virtual void beginMesh(const std::u16string& object, const float matrix[16],
                           std::int32_t expectedTriangles, const std::u16string& instanceName,
                           bool flag);
    virtual void beginMesh(const std::u16string& object, const float matrix[16],
                           const std::u16string& instanceName, bool flag);
    // Registers the pending meshes (or replaces a registered mesh of the same name) and makes
    // one instance of each; the adapter is idle afterwards.
    virtual void commitMeshes();
    virtual void addTriangle(const std::u16string& material, const float* positions,
                             const float* normals, const float* uvs, CoordOrder order);
    // n triangles, each with its own three vertices: 9 n position floats, 9 n normal floats or
    // null, 6 n uv floats or null (zeros then).
    virtual void addTriangles(const std::u16string& material, std::uint32_t n,
                              const float* positions, const float* normals, const float* uvs,
                              CoordOrder order);
    virtual void addIndexedTriangles(const std::u16string& material, std::uint32_t vertexCount,
                                     const float* positions, const float* normals, const float* uvs,
                                     std::int32_t indexCount, const std::int32_t* indices,
                                     CoordOrder order);
    virtual void addInstanceUnnamed(const std::u16string& source, const std::u16string& object,
                                    const float matrix[16]);
    // Places the source object's meshes once more, sharing them: one instance per material.
    virtual void addInstance(const std::u16string& source, const std::u16string& object,
                             const float matrix[16], const std::u16string& instanceName, bool flag);
    // Queues the object's instances for removal at the next send and forgets the object.
    virtual void removeObject(const std::u16string& object);

    // The instances made for an object so far (empty when it is unknown).
    const std::vector<Instance*>& instancesOf(const std::u16string& object) const;

protected:
    // Writes count triples of src into dst in the given order; other orders leave dst as it is.
    // Large counts run as a parallel loop; the call returns when every triple is written.
    static void exchangeCoord(std::span<const float> src, std::span<float> dst, std::size_t count,
                              CoordOrder order);

    // A mesh being built. Its arrays may be ones a replaced mesh gave up, still holding that
    // mesh's elements past the counts filled so far: appending writes over them instead of first
    // zeroing the storage, and the commit cuts every array to its filled count.
    struct PendingMesh {
        Mesh mesh;
        std::size_t positions = 0;  // elements filled so far, per array
        std::size_t normals = 0;
        std::size_t uvs = 0;
        std::size_t indices = 0;
    };

    PendingMesh& pendingMesh(const std::u16string& material);
    // The object name with '_' turned into '@', then "_" and the material name.
    std::u16string pendingMeshName(const std::u16string& material) const;

    OrvelSync* sync_;
    std::u16string currentObject_;
    std::u16string currentInstanceName_;
    Matrix4 currentMatrix_ = IdentityMatrix;
    NameTable<std::unique_ptr<PendingMesh>> pendingMeshes_;
    std::unordered_map<std::u16string, std::vector<Instance*>> objectInstances_;
    std::int32_t expectedTriangles_ = 0;
    // Arrays given up by replaced meshes, with their old elements: a new pending mesh takes them
    // and fills them from the start.
    std::vector<Mesh> spareArrays_;

private:
    // Appends count vertices (positions and normals reordered, uvs or zeros) to the mesh.
    void appendVertices(PendingMesh& mesh, std::size_t count, const float* positions,
                        const float* normals, const float* uvs, CoordOrder order);
};

}  // namespace orvel::connector
