// The geometry adapter's pending meshes, commit, instancing and removal.
#include "session/MaxAdapter.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "ParallelSlices.h"
#include "mu/AlignedMemory.h"
#include "session/OrvelSync.h"

namespace orvel::connector {
namespace {

// Source component of each output component, per order; order 0 means "leave as it is".
constexpr int Orders[6][3] = {
    {0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0},
};

// Below this many elements a parallel slice costs more than it saves.
constexpr std::size_t ParallelGrain = 16384;

template <typename Body>
void forRange(std::size_t count, const Body& body) {
    forSlices(count, ParallelGrain, body);
}

template <typename T>
void reserveArray(std::vector<T>& array, std::size_t count) {
    if (count <= array.capacity())
        return;
    // Geometric growth: a mesh fed one triangle at a time must not reallocate on every call.
    count = std::max(count, 2 * array.capacity());
    array.reserve(count);
    const std::size_t bytes = count * sizeof(T);
    if (bytes < mu::kHugePageAdviceBytes)
        return;
    mu::adviseHugePages(array.data(), bytes);
#ifdef MADV_POPULATE_WRITE
    // The pages past the kept elements are new: the kernel clears each the first time it is
    // touched. Touched here in slices across the workers, they are cleared in parallel, and the
    // resize that follows writes pages that are there. A kernel without page population leaves
    // them to the resize.
    constexpr std::uintptr_t Page = 4096;
    constexpr std::uintptr_t Huge = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(array.data());
    const std::uintptr_t fresh = (begin + array.size() * sizeof(T) + Page - 1) & ~(Page - 1);
    const std::uintptr_t end = begin + bytes;
    if (end <= fresh)
        return;
    // Sliced in whole pages: the kernel refuses a range that does not start on one.
    const std::size_t bytesLeft = end - fresh;
    forSlices((bytesLeft + Page - 1) / Page, Huge / Page, [&](std::size_t from, std::size_t to) {
        const std::size_t start = from * Page;
        ::madvise(reinterpret_cast<void*>(fresh + start), std::min(to * Page, bytesLeft) - start,
                  MADV_POPULATE_WRITE);
    });
#endif
}

// Room for count more elements after the filled ones; returns where they go, every one of
// which the caller writes. Only storage past the array's size is zeroed first (resize cannot
// leave it unset), so an array recycled from a mesh at least as large is written once.
template <typename T>
T* extend(std::vector<T>& array, std::size_t& filled, std::size_t count) {
    const std::size_t start = filled;
    filled += count;
    if (filled > array.size()) {
        reserveArray(array, filled);
        array.resize(filled);
    }
    return array.data() + start;
}

// Writes count triples of in to out, component i of each from component from[i] of its source.
void reorderTriples(const float* in, float* out, std::size_t count, const int* from) {
    forRange(count, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const float a = in[3 * i + from[0]];
            const float b = in[3 * i + from[1]];
            const float c = in[3 * i + from[2]];
            out[3 * i] = a;
            out[3 * i + 1] = b;
            out[3 * i + 2] = c;
        }
    });
}

// Appends count elements of source after the filled ones; a large run is copied in parallel.
template <typename T>
void appendCopy(std::vector<T>& target, std::size_t& filled, const T* source, std::size_t count) {
    T* out = extend(target, filled, count);
    forRange(count, [&](std::size_t begin, std::size_t end) {
        std::copy(source + begin, source + end, out + begin);
    });
}

// Appends count triples of source in the given order (other orders copy them as they are).
void appendTriples(std::vector<float>& target, std::size_t& filled, const float* source,
                   std::size_t count, CoordOrder order) {
    if (order < 1 || order > 5) {
        appendCopy(target, filled, source, 3 * count);
        return;
    }
    reorderTriples(source, extend(target, filled, 3 * count), count, Orders[order]);
}

}  // namespace

void MaxAdapter::exchangeCoord(std::span<const float> src, std::span<float> dst, std::size_t count,
                               CoordOrder order) {
    if (count == 0 || order < 1 || order > 5)
        return;
    reorderTriples(src.data(), dst.data(), count, Orders[order]);
}

void MaxAdapter::begin(const std::u16string& object, const float matrix[16],
                       std::int32_t expectedTriangles, bool) {
    if (object.empty())
        return;
    begin(object, matrix);
    expectedTriangles_ = expectedTriangles;
}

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

void MaxAdapter::beginMesh(const std::u16string& object, const float matrix[16],
                           const std::u16string& instanceName, bool) {
    if (object.empty())
        return;
    std::copy(matrix, matrix + 16, currentMatrix_.begin());
    currentInstanceName_ = instanceName;
    currentObject_ = object;
    objectInstances_.try_emplace(object);
}

std::u16string MaxAdapter::pendingMeshName(const std::u16string& material) const {
    std::u16string name = currentObject_;
    std::replace(name.begin(), name.end(), u'_', u'@');
    return name + u"_" + material;
}

MaxAdapter::PendingMesh& MaxAdapter::pendingMesh(const std::u16string& material) {
    if (auto* existing = pendingMeshes_.find(material))
        return **existing;
    auto pending = std::make_unique<PendingMesh>();
    Mesh& mesh = pending->mesh;
    // The arrays a committed mesh gave up: their pages are already touched. Their old elements
    // stay until written over; the commit cuts each array to what this mesh filled, so nothing
    // of the mesh that held them can show through.
    if (!spareArrays_.empty()) {
        mesh = std::move(spareArrays_.back());
        spareArrays_.pop_back();
        mesh.extraBytes.clear();
    }
    mesh.name = pendingMeshName(material);
    if (expectedTriangles_ > 0) {
        const auto hint = static_cast<std::size_t>(expectedTriangles_);
        reserveArray(mesh.positions, hint * 9);
        reserveArray(mesh.normals, hint * 9);
        reserveArray(mesh.uvs, hint * 6);
    }
    return **pendingMeshes_.insert(material, std::move(pending));
}

void MaxAdapter::appendVertices(PendingMesh& pending, std::size_t count, const float* positions,
                                const float* normals, const float* uvs, CoordOrder order) {
    Mesh& mesh = pending.mesh;
    if (positions != nullptr)
        appendTriples(mesh.positions, pending.positions, positions, count, order);
    if (normals != nullptr)
        appendTriples(mesh.normals, pending.normals, normals, count, order);
    if (uvs != nullptr) {
        appendCopy(mesh.uvs, pending.uvs, uvs, 2 * count);
    } else {
        std::fill_n(extend(mesh.uvs, pending.uvs, 2 * count), 2 * count, 0.0f);
    }
}

void MaxAdapter::addTriangle(const std::u16string& material, const float* positions,
                             const float* normals, const float* uvs, CoordOrder order) {
    addTriangles(material, 1, positions, normals, uvs, order);
}

void MaxAdapter::addTriangles(const std::u16string& material, std::uint32_t n,
                              const float* positions, const float* normals, const float* uvs,
                              CoordOrder order) {
    PendingMesh& pending = pendingMesh(material);
    if (positions == nullptr)
        return;  // nothing to place
    appendVertices(pending, 3 * static_cast<std::size_t>(n), positions, normals, uvs, order);
}

void MaxAdapter::addIndexedTriangles(const std::u16string& material, std::uint32_t vertexCount,
                                     const float* positions, const float* normals, const float* uvs,
                                     std::int32_t indexCount, const std::int32_t* indices,
                                     CoordOrder order) {
    PendingMesh& pending = pendingMesh(material);
    if (positions == nullptr)
        return;
    const auto base = static_cast<std::int32_t>(pending.positions / 3);
    appendVertices(pending, vertexCount, positions, normals, uvs, order);
    if (indices == nullptr || indexCount <= 0)
        return;
    const auto count = static_cast<std::size_t>(indexCount);
    std::int32_t* out = extend(pending.mesh.indices, pending.indices, count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = indices[i] + base;
}

void MaxAdapter::commitMeshes() {
    // Triangles without a begun object still land somewhere the caller can find them, under
    // the empty object name, rather than failing half-way through the commit.
    auto& made = objectInstances_[currentObject_];
    for (auto& [material, pending] : pendingMeshes_) {
        Mesh& mesh = pending->mesh;
        const std::size_t vertices = pending->positions / 3;
        if (pending->indices == 0) {
            std::int32_t* indices = extend(mesh.indices, pending->indices, vertices);
            forRange(vertices, [&](std::size_t begin, std::size_t end) {
                std::iota(indices + begin, indices + end, static_cast<std::int32_t>(begin));
            });
        }
        // Cutting a trivially destructible array to a smaller size only moves its end.
        mesh.positions.resize(pending->positions);
        mesh.normals.resize(pending->normals / 3 == vertices ? pending->normals : 0);
        mesh.uvs.resize(pending->uvs);
        mesh.indices.resize(pending->indices);
        // The pending mesh is dropped after the commit, so its arrays move into the registry; a
        // mesh it replaces hands back its old arrays, which the next pending mesh fills.
        const std::u16string name = mesh.name;
        if (sync_->registry().hasMesh(name)) {
            sync_->replaceMeshGeometry(name, mesh.positions, mesh.normals, mesh.uvs,
                                       mesh.extraBytes, mesh.indices);
            spareArrays_.push_back(std::move(mesh));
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

const std::vector<Instance*>& MaxAdapter::instancesOf(const std::u16string& object) const {
    static const std::vector<Instance*> none;
    const auto it = objectInstances_.find(object);
    return it == objectInstances_.end() ? none : it->second;
}

}  // namespace orvel::connector
