// The geometry adapter's pending meshes, commit, instancing and removal.
#include "orvel/connector/MaxAdapter.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <numeric>

#include "orvel/connector/OrvelSync.h"

namespace orvel::connector {
namespace {

// Source component of each output component, per order; order 0 means "leave as it is".
constexpr int Orders[6][3] = {
    {0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0},
};

// Below this many triples a parallel loop costs more than it saves.
constexpr std::size_t ParallelGrain = 16384;

}  // namespace

// Rewrites count xyz triples from src into dst by the order's row of Orders. For example, order 1
// is {0,2,1}, so (x,y,z) becomes (x,z,y). Order 0, an order outside 1..5 and a zero count leave
// dst untouched.
void MaxAdapter::exchangeCoord(std::span<const float> src, std::span<float> dst, std::size_t count,
                               CoordOrder order) {
    if (count == 0 || order < 1 || order > 5)
        return;
    const int* from = Orders[order];
    const float* in = src.data();
    float* out = dst.data();
    const auto run = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            // All three components are read before any is written, so a triple is reordered
            // correctly even when src and dst are the same memory.
            const float a = in[3 * i + from[0]];
            const float b = in[3 * i + from[1]];
            const float c = in[3 * i + from[2]];
            out[3 * i] = a;
            out[3 * i + 1] = b;
            out[3 * i + 2] = c;
        }
    };
    // A lone triple skips the parallel loop. For larger counts the grain keeps each chunk at 16384
    // triples or more, so fewer triples run as one chunk.
    if (count == 1) {
        run(0, 1);
        return;
    }
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, ParallelGrain),
                      [&](const tbb::blocked_range<std::size_t>& r) { run(r.begin(), r.end()); });
}

void MaxAdapter::begin(const std::u16string& object, const float matrix[16],
                       std::int32_t expectedTriangles, bool) {
    if (object.empty())
        return;
    begin(object, matrix);
    expectedTriangles_ = expectedTriangles;
}

// Only the transform and the current object change here; triangles already pending stay pending
// and are committed under whatever object is current at commit. try_emplace keeps an existing
// instance list for the object.
void MaxAdapter::begin(const std::u16string& object, const float matrix[16]) {
    if (object.empty())
        return;
    std::copy(matrix, matrix + 16, currentMatrix_.begin());
    currentInstanceName_.clear();
    currentObject_ = object;
    objectInstances_.try_emplace(object);
}

void MaxAdapter::beginMesh(const std::u16string& object, const float matrix[16],
                           std::int32_t expectedTriangles, const std::u16string& instanceName,
                           bool flag) {
    if (object.empty())
        return;
    beginMesh(object, matrix, instanceName, flag);
    expectedTriangles_ = expectedTriangles;
}

// Same as begin, except the instance name is kept and handed to addInstance at commit, where begin
// clears it.
void MaxAdapter::beginMesh(const std::u16string& object, const float matrix[16],
                           const std::u16string& instanceName, bool) {
    if (object.empty())
        return;
    std::copy(matrix, matrix + 16, currentMatrix_.begin());
    currentInstanceName_ = instanceName;
    currentObject_ = object;
    objectInstances_.try_emplace(object);
}

// Underscores in the object name become '@', so the one '_' left separates object from material:
// object "box_1" with material "red" gives "box@1_red".
std::u16string MaxAdapter::pendingMeshName(const std::u16string& material) const {
    std::u16string name = currentObject_;
    std::replace(name.begin(), name.end(), u'_', u'@');
    return name + u"_" + material;
}

// One pending mesh per material. The triangle hint sizes the arrays as three vertices per
// triangle: 100 triangles reserve 900 position floats, 900 normal floats and 600 uv floats.
Mesh& MaxAdapter::pendingMesh(const std::u16string& material) {
    if (auto* existing = pendingMeshes_.find(material))
        return **existing;
    auto mesh = std::make_unique<Mesh>();
    mesh->name = pendingMeshName(material);
    if (expectedTriangles_ > 0) {
        const auto hint = static_cast<std::size_t>(expectedTriangles_);
        mesh->positions.reserve(hint * 9);
        mesh->normals.reserve(hint * 9);
        mesh->uvs.reserve(hint * 6);
    }
    return **pendingMeshes_.insert(material, std::move(mesh));
}

// count is a vertex count. Each triple array is appended as is, then reordered from the caller's
// source into the appended tail. Missing uvs become zero pairs so uvs stay two per vertex, while
// missing normals add nothing and are sorted out at commit.
void MaxAdapter::appendVertices(Mesh& mesh, std::size_t count, const float* positions,
                                const float* normals, const float* uvs, CoordOrder order) {
    const auto appendTriples = [&](std::vector<float>& target, const float* source) {
        const std::size_t start = target.size();
        target.insert(target.end(), source, source + 3 * count);
        const std::span<float> added(target.data() + start, 3 * count);
        exchangeCoord(std::span<const float>(source, 3 * count), added, count, order);
    };
    if (positions != nullptr)
        appendTriples(mesh.positions, positions);
    if (normals != nullptr)
        appendTriples(mesh.normals, normals);
    if (uvs != nullptr) {
        mesh.uvs.insert(mesh.uvs.end(), uvs, uvs + 2 * count);
    } else {
        mesh.uvs.resize(mesh.uvs.size() + 2 * count, 0.0f);
    }
}

void MaxAdapter::addTriangle(const std::u16string& material, const float* positions,
                             const float* normals, const float* uvs, CoordOrder order) {
    addTriangles(material, 1, positions, normals, uvs, order);
}

// n triangles are 3n unindexed vertices. The pending mesh is created even when positions is null.
void MaxAdapter::addTriangles(const std::u16string& material, std::uint32_t n,
                              const float* positions, const float* normals, const float* uvs,
                              CoordOrder order) {
    Mesh& mesh = pendingMesh(material);
    if (positions == nullptr)
        return;  // nothing to place
    appendVertices(mesh, 3 * static_cast<std::size_t>(n), positions, normals, uvs, order);
}

// Indices are shifted by the vertices already in the mesh, so they point into the block just
// appended: with 4 vertices present, indices 0,1,2 become 4,5,6.
void MaxAdapter::addIndexedTriangles(const std::u16string& material, std::uint32_t vertexCount,
                                     const float* positions, const float* normals, const float* uvs,
                                     std::int32_t indexCount, const std::int32_t* indices,
                                     CoordOrder order) {
    Mesh& mesh = pendingMesh(material);
    if (positions == nullptr)
        return;
    const auto base = static_cast<std::int32_t>(mesh.positions.size() / 3);
    appendVertices(mesh, vertexCount, positions, normals, uvs, order);
    if (indices == nullptr || indexCount <= 0)
        return;
    mesh.indices.reserve(mesh.indices.size() + static_cast<std::size_t>(indexCount));
    for (std::int32_t i = 0; i < indexCount; ++i)
        mesh.indices.push_back(indices[i] + base);
}

// Each pending mesh is finished, then either replaces the geometry of an existing mesh of the same
// name or is moved into the registry. It is then placed once with the current matrix and instance
// name, and the new instance is recorded under the current object. Afterwards all per-object state
// is reset, so a new begin is needed before more geometry.
void MaxAdapter::commitMeshes() {
    // Triangles without a begun object still land somewhere the caller can find them, under
    // the empty object name, rather than failing half-way through the commit.
    auto& made = objectInstances_[currentObject_];
    for (auto& [material, pending] : pendingMeshes_) {
        Mesh& mesh = *pending;
        const std::size_t vertices = mesh.positions.size() / 3;
        // Normals are kept only when there is exactly one per vertex; a partial set would misalign
        // with positions.
        if (mesh.normals.size() / 3 != vertices)
            mesh.normals.clear();
        // An unindexed mesh gets one index per vertex in order: 6 vertices give 0..5.
        if (mesh.indices.empty()) {
            mesh.indices.resize(vertices);
            std::iota(mesh.indices.begin(), mesh.indices.end(), 0);
        }
        // The pending mesh is dropped after the commit, so its arrays move into the registry.
        const std::u16string name = mesh.name;
        if (sync_->registry().hasMesh(name)) {
            sync_->replaceMeshGeometry(name, mesh.positions, mesh.normals, mesh.uvs,
                                       mesh.extraBytes, mesh.indices);
        } else {
            sync_->addMesh(std::move(mesh));
        }
        const float* matrix = currentMatrix_.data();
        if (Instance* instance = sync_->addInstance(name, material, matrix, currentInstanceName_)) {
            made.push_back(instance);
        }
    }
    pendingMeshes_ = {};
    currentObject_.clear();
    currentInstanceName_.clear();
    expectedTriangles_ = 0;
}

void MaxAdapter::addInstanceUnnamed(const std::u16string& source, const std::u16string& object,
                                    const float matrix[16]) {
    addInstance(source, object, matrix, u"/", false);
}

// Every instance recorded under source is placed again with the new matrix and recorded under
// object. The object's entry exists afterwards even when source is unknown and nothing is placed.
void MaxAdapter::addInstance(const std::u16string& source, const std::u16string& object,
                             const float matrix[16], const std::u16string& instanceName, bool) {
    objectInstances_.try_emplace(object);
    const auto from = objectInstances_.find(source);
    if (from == objectInstances_.end())
        return;
    // A snapshot: instancing an object onto itself must not read what it appends.
    const std::vector<Instance*> sources = from->second;
    auto& made = objectInstances_[object];
    for (Instance* existing : sources) {
        if (existing == nullptr)
            continue;
        if (Instance* instance = sync_->addInstanceOf(*existing, matrix, instanceName)) {
            made.push_back(instance);
        }
    }
}

// The object's instances are queued in the session's removalSet rather than removed here. Its
// entry is erased, so a second call for the same object does nothing.
void MaxAdapter::removeObject(const std::u16string& object) {
    const auto it = objectInstances_.find(object);
    if (it == objectInstances_.end())
        return;
    for (Instance* instance : it->second) {
        if (instance != nullptr)
            sync_->removalSet.insert(instance);
    }
    objectInstances_.erase(it);
}

// An unknown object yields a shared empty list, so the returned reference is always valid to read.
// A reference into the map lasts only until that object's entry changes.
const std::vector<Instance*>& MaxAdapter::instancesOf(const std::u16string& object) const {
    static const std::vector<Instance*> none;
    const auto it = objectInstances_.find(object);
    return it == objectInstances_.end() ? none : it->second;
}

}  // namespace orvel::connector
