// Mode-1 geometry: objects are built per thread and per adapter, their matrices either kept as
// the transform or baked into the vertices, and finished objects and instances go to the
// session's entity manager.
#include "scenelink/SceneLinkAdapter.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "ParallelSlices.h"
#include "files/FileUtils.h"
#include "mu/ArrayOps.h"
#include "scene/OrvelModelUtils.h"
#include "scenelink/OrvelSceneLink.h"

namespace orvel::connector {

namespace {

// Indices go out as int32: a mesh never holds more vertices than they can reach.
constexpr std::size_t MaxVertices = static_cast<std::size_t>(std::numeric_limits<int>::max());

// Alive as long as its thread: an entry whose token has gone belongs to an ended thread.
const std::shared_ptr<char>& threadToken() {
    thread_local const auto token = std::make_shared<char>();
    return token;
}

std::string pathOf(const std::u16string& name) {
    std::string path = wideToUtf8(name);
    path.insert(path.begin(), '/');
    return path;
}

mu::Matrix4x4 toMatrix(const float matrix[16]) {
    mu::Matrix4x4 m;
    std::memcpy(m.m, matrix, sizeof m.m);
    return m;
}

Matrix4 toConnectorMatrix(const mu::Matrix4x4& m) {
    Matrix4 out;
    std::memcpy(out.data(), m.m, sizeof m.m);
    return out;
}

// Bits 0 to 2 of the object flags make an object visible; a hidden object keeps the rest.
constexpr std::int32_t VisibleBits = 0x7;

mu::float3 cross(const mu::float3& a, const mu::float3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The cofactor matrix of the upper 3x3: it carries normals through any invertible matrix (up to
// a positive scale, the determinant's magnitude), so the normals are not renormalised here.
mu::Matrix4x4 normalMatrix(const mu::Matrix4x4& m) {
    const mu::float3 c0{m.m[0], m.m[1], m.m[2]};
    const mu::float3 c1{m.m[4], m.m[5], m.m[6]};
    const mu::float3 c2{m.m[8], m.m[9], m.m[10]};
    const mu::float3 n0 = cross(c1, c2), n1 = cross(c2, c0), n2 = cross(c0, c1);
    return {{n0.x, n0.y, n0.z, 0, n1.x, n1.y, n1.z, 0, n2.x, n2.y, n2.z, 0, 0, 0, 0, 1}};
}

void bakeTransform1(ms::Mesh& mesh) {
    const mu::Matrix4x4& m = mesh.refine_settings.transform1;
    mu::float3* points = mesh.points.data();
    mu::transformPointArray(m, points, points, mesh.points.size());
    mu::float3* normals = mesh.normals.data();
    mu::transformDirectionArray(normalMatrix(m), normals, normals, mesh.normals.size());
    mesh.refine_settings.flags &= ~std::uint32_t{ms::RefineSettings::BakeTransform1};
}

// Below this many elements a parallel slice costs more than it saves.
constexpr std::size_t ParallelGrain = 16384;

// Room for count more elements; where they go. Large runs are filled in parallel slices: first
// touch of fresh memory is most of the cost, and it is spread over the workers.
template <class T>
T* extend(mu::CopyOnWriteArray<T>& array, std::size_t count) {
    const std::size_t base = array.size();
    array.resize(base + count);
    return array.data() + base;
}

template <class T>
void appendCopy(mu::CopyOnWriteArray<T>& array, const float* values, std::size_t count) {
    // An empty batch may come with null arrays, and memcpy takes no null address even for no
    // bytes.
    if (count == 0)
        return;
    T* out = extend(array, count);
    const auto* in = reinterpret_cast<const unsigned char*>(values);
    forSlices(count, ParallelGrain, [&](std::size_t begin, std::size_t end) {
        std::memcpy(out + begin, in + begin * sizeof(T), (end - begin) * sizeof(T));
    });
}

template <class T>
void appendFilled(mu::CopyOnWriteArray<T>& array, std::size_t count, const T& value) {
    T* out = extend(array, count);
    forSlices(count, ParallelGrain, [&](std::size_t begin, std::size_t end) {
        std::fill(out + begin, out + end, value);
    });
}

// first, first + 1, ... after the array's elements.
void appendSequence(mu::CopyOnWriteArray<std::int32_t>& array, std::size_t first,
                    std::size_t count) {
    std::int32_t* out = extend(array, count);
    forSlices(count, ParallelGrain, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            out[i] = static_cast<std::int32_t>(first + i);
    });
}

}  // namespace

SceneLinkAdapter::SceneLinkAdapter(OrvelSceneLink& session)
    : MaxAdapter(session), session_(&session) {}

// Objects left open on this adapter go with it; the pool gets them back.
SceneLinkAdapter::~SceneLinkAdapter() = default;

SceneLinkAdapter::ThreadState& SceneLinkAdapter::threadState() {
    const std::shared_ptr<char>& token = threadToken();
    std::lock_guard lock(statesMutex_);
    const auto [it, inserted] = states_.try_emplace(std::this_thread::get_id());
    ThreadState& state = it->second;
    const bool sameThread =
        !inserted && !state.thread.owner_before(token) && !token.owner_before(state.thread);
    if (!sameThread) {
        // A new thread, or an ended one's identifier reused: nothing of the old state is its.
        state = ThreadState{};
        state.thread = token;
        std::erase_if(states_, [](const auto& entry) { return entry.second.thread.expired(); });
    }
    return state;
}

ms::Mesh* SceneLinkAdapter::openMesh(const char* operation) {
    ms::Mesh* mesh = threadState().mesh.get();
    if (mesh == nullptr)
        spdlog::warn("{}: no object is open on this thread; the call is ignored", operation);
    return mesh;
}

void SceneLinkAdapter::begin(const std::u16string& object, const float matrix[16],
                             std::int32_t expectedTriangles, bool flag) {
    open(object, matrix, expectedTriangles, flag);
}

void SceneLinkAdapter::begin(const std::u16string& object, const float matrix[16]) {
    open(object, matrix, threadState().triangleHint, true);
}

void SceneLinkAdapter::beginMesh(const std::u16string& object, const float matrix[16],
                                 std::int32_t expectedTriangles, const std::u16string&, bool flag) {
    open(object, matrix, expectedTriangles, flag);
}

void SceneLinkAdapter::beginMesh(const std::u16string& object, const float matrix[16],
                                 const std::u16string&, bool flag) {
    open(object, matrix, 1, flag);
}

void SceneLinkAdapter::open(const std::u16string& object, const float matrix[16], std::int32_t hint,
                            bool flag) {
    ThreadState& state = threadState();
    state.triangleHint = hint;
    if (state.mesh)
        return;  // the object open on this thread stays open

    auto mesh = ms::Mesh::create();
    mesh->path = pathOf(object);
    const std::size_t triangles = static_cast<std::size_t>(std::max(hint, 1));
    mesh->indices.reserve(3 * triangles);
    mesh->points.reserve(3 * triangles);
    mesh->normals.reserve(3 * triangles);
    mesh->m_uv[0].reserve(3 * triangles);
    mesh->material_ids.reserve(triangles);
    mesh->counts.reserve(triangles);

    // A matrix the renderer cannot take as position, rotation and scale is baked into the
    // vertices when the object is finished.
    const mu::Matrix4x4 m = toMatrix(matrix);
    const Matrix4 axes = toConnectorMatrix(m);
    if (!OrvelModelUtils::isOrthogonal(axes) || OrvelModelUtils::hasExtremeScale(axes)) {
        mesh->assignMatrix(mu::Matrix4x4::identity());
        mesh->refine_settings.transform1 = m;
        mesh->refine_settings.flags |= ms::RefineSettings::BakeTransform1;
    } else {
        mesh->assignMatrix(m);
    }
    if (!flag)
        mesh->objectFlags &= ~VisibleBits;
    state.mesh = std::move(mesh);
}

void SceneLinkAdapter::appendVertices(ms::Mesh& mesh, std::size_t count, const float* positions,
                                      const float* normals, const float* uvs) {
    const std::size_t base = mesh.points.size();
    appendCopy(mesh.points, positions, count);
    // Normals that end up not counting the points are dropped when the object is finished.
    if (normals != nullptr)
        appendCopy(mesh.normals, normals, count);
    // The uv set is empty or counts the points: vertices without uvs of their own get (0, 0)
    // once some batch had uvs.
    auto& uv = mesh.m_uv[0];
    if (uvs != nullptr) {
        appendFilled(uv, base - uv.size(), mu::float2{0, 0});
        appendCopy(uv, uvs, count);
    } else if (!uv.empty()) {
        appendFilled(uv, count, mu::float2{0, 0});
    }
}

void SceneLinkAdapter::appendFaces(ms::Mesh& mesh, const std::u16string& material,
                                   std::size_t triangles) {
    appendFilled(mesh.material_ids, triangles, std::int32_t{session_->materialId(material)});
    appendFilled(mesh.counts, triangles, std::int32_t{3});
}

void SceneLinkAdapter::addTriangles(const std::u16string& material, std::uint32_t n,
                                    const float* positions, const float* normals, const float* uvs,
                                    CoordOrder) {
    ms::Mesh* mesh = openMesh("addTriangles");
    if (mesh == nullptr)
        return;
    const std::size_t vertices = 3 * std::size_t{n};
    const std::size_t base = mesh->points.size();
    if ((positions == nullptr && n != 0) || vertices > MaxVertices - base) {
        spdlog::warn("addTriangles: batch of {} triangles refused for {}", n, mesh->path);
        return;
    }
    appendVertices(*mesh, vertices, positions, normals, uvs);
    appendSequence(mesh->indices, base, vertices);
    appendFaces(*mesh, material, n);
}

void SceneLinkAdapter::addIndexedTriangles(const std::u16string& material,
                                           std::uint32_t vertexCount, const float* positions,
                                           const float* normals, const float* uvs,
                                           std::int32_t indexCount, const std::int32_t* indices,
                                           CoordOrder order) {
    if (indices == nullptr || (indexCount == 0 && vertexCount != 0)) {
        addTriangles(material, vertexCount / 3, positions, normals, uvs, order);
        return;
    }
    ms::Mesh* mesh = openMesh("addIndexedTriangles");
    if (mesh == nullptr)
        return;
    const std::size_t base = mesh->points.size();
    const std::size_t vertices = vertexCount;
    const auto outside = [&](std::int32_t index) {
        return index < 0 || static_cast<std::size_t>(index) >= vertices;
    };
    if (indexCount < 0 || indexCount % 3 != 0 || (positions == nullptr && vertices != 0) ||
        vertices > MaxVertices - base || std::any_of(indices, indices + indexCount, outside)) {
        spdlog::warn("addIndexedTriangles: batch of {} vertices and {} indices refused for {}",
                     vertexCount, indexCount, mesh->path);
        return;
    }
    appendVertices(*mesh, vertices, positions, normals, uvs);
    const std::size_t count = static_cast<std::size_t>(indexCount);
    std::int32_t* out = extend(mesh->indices, count);
    forSlices(count, ParallelGrain, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            out[i] = static_cast<std::int32_t>(base + static_cast<std::size_t>(indices[i]));
    });
    appendFaces(*mesh, material, count / 3);
}

void SceneLinkAdapter::commitMeshes() {
    if (openMesh("commitMeshes") == nullptr)
        return;
    // The thread's object is closed whatever happens below.
    const std::shared_ptr<ms::Mesh> mesh = std::move(threadState().mesh);

    std::uint32_t& flags = mesh->refine_settings.flags;
    if (session_->orientationMode() == 0)
        flags |= ms::RefineSettings::FlipFaces;
    flags |= ms::RefineSettings::GenTangents;
    if (mesh->normals.size() != mesh->points.size())
        mesh->normals.clear();
    if ((flags & ms::RefineSettings::BakeTransform1) != 0)
        bakeTransform1(*mesh);
    if (session_->usesSceneRegistry()) {
        commitToRegistry(mesh);
        return;
    }
    // The default route; the entity manager takes meshes of several threads at once.
    session_->entityManager().add(mesh);
}

void SceneLinkAdapter::addInstance(const std::u16string& source, const std::u16string& object,
                                   const float matrix[16], const std::u16string&, bool flag) {
    if (threadState().mesh)
        return;
    auto instance = ms::Transform::create();
    instance->path = pathOf(object);
    instance->assignMatrix(toMatrix(matrix));
    instance->referencePath = pathOf(source);
    if (!flag)
        instance->objectFlags &= ~VisibleBits;
    std::unique_lock lock(mutex_);
    if (session_->usesSceneRegistry()) {
        addInstanceToRegistry(instance);
        return;
    }
    lock.unlock();
    // The default route, as for meshes.
    session_->entityManager().add(std::move(instance));
}

void SceneLinkAdapter::removeObject(const std::u16string& object) {
    if (session_->usesSceneRegistry())
        removeFromRegistry(object);
    session_->entityManager().erase(pathOf(object));
}

}  // namespace orvel::connector
