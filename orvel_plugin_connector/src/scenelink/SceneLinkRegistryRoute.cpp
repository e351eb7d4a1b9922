// The mode-1 adapter's registry route: finished objects are refined, converted and handed, in
// the native session's axes and units, to the MaxAdapter base, so that they end up in the
// native scene registry; instances and removals follow them there. Nothing in the system
// switches the route on (OrvelSync::usesSceneRegistry); tests do.
#include <string>
#include <vector>

#include "files/FileUtils.h"
#include "ms/EntityConverter.h"
#include "scenelink/OrvelSceneLink.h"
#include "scenelink/SceneLinkAdapter.h"

namespace orvel::connector {

namespace {

// The native axes: (x, y, z) -> (-z, -x, y), lengths from metres to centimetres.
constexpr float NativeUnits = 100.0f;

void appendNativePosition(std::vector<float>& out, const mu::float3& p) {
    out.insert(out.end(), {-NativeUnits * p.z, -NativeUnits * p.x, NativeUnits * p.y});
}

void appendNativeDirection(std::vector<float>& out, const mu::float3& n) {
    out.insert(out.end(), {-n.z, -n.x, n.y});
}

// The session's converters, in list order (none until its scene settings are set).
void convert(const OrvelSync& session, ms::Entity& entity) {
    for (const auto& converter : session.entityConverters())
        converter->convertEntity(entity);
}

// Bit 2 of the object flags: the object was opened with its flag true.
constexpr std::int32_t OpenedWithFlag = 0x4;

}  // namespace

mu::Matrix4x4 SceneLinkAdapter::toNativeMatrix(const std::shared_ptr<ms::Transform>& transform) {
    const mu::Quaternion& q = transform->rotation;
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    const mu::float3& s = transform->scale;
    const mu::float3& p = transform->position;
    // The rotation of q conjugated by the axis map, each column scaled by the scale component
    // that lands on its axis (z, x, y).
    const float r[3][3] = {
        {1 - 2 * x * x - 2 * y * y, 2 * x * z + 2 * y * w, 2 * w * x - 2 * y * z},
        {2 * x * z - 2 * y * w, 1 - 2 * y * y - 2 * z * z, -2 * x * y - 2 * w * z},
        {-2 * y * z - 2 * w * x, 2 * w * z - 2 * x * y, 1 - 2 * x * x - 2 * z * z},
    };
    const float columnScale[3] = {s.z, s.x, s.y};
    mu::Matrix4x4 m = mu::Matrix4x4::identity();
    for (int c = 0; c < 3; ++c) {
        for (int row = 0; row < 3; ++row)
            m.m[c * 4 + row] = r[c][row] * columnScale[c];
        m.m[c * 4 + 3] = 0.0f;
    }
    // Lengths go to centimetres; the scale factors do not.
    m.m[12] = -NativeUnits * p.z;
    m.m[13] = -NativeUnits * p.x;
    m.m[14] = NativeUnits * p.y;
    m.m[15] = 1.0f;
    return m;
}

void SceneLinkAdapter::addSubmeshToBase(const ms::Submesh& submesh, const ms::Mesh& mesh) {
    if (submesh.topology != ms::Topology::Triangles)
        return;
    const std::size_t points = mesh.points.size();
    // Normals or UVs that do not count the points are not handed over: the base then keeps no
    // normals, or writes zero UVs.
    const bool withNormals = mesh.normals.size() == points;
    const bool withUVs = mesh.m_uv[0].size() == points;
    const auto count = static_cast<std::size_t>(submesh.index_count);
    std::vector<float> positions, normals, uvs;
    positions.reserve(3 * count);
    normals.reserve(withNormals ? 3 * count : 0);
    uvs.reserve(withUVs ? 2 * count : 0);
    // Backwards: the triangles come in reverse order, each with its winding turned around.
    for (std::int32_t i = submesh.index_offset + submesh.index_count - 1; i >= submesh.index_offset;
         --i) {
        const auto v = static_cast<std::size_t>(mesh.indices[static_cast<std::size_t>(i)]);
        appendNativePosition(positions, mesh.points[v]);
        if (withNormals)
            appendNativeDirection(normals, mesh.normals[v]);
        if (withUVs)
            uvs.insert(uvs.end(), {mesh.m_uv[0][v].x, mesh.m_uv[0][v].y});
    }
    MaxAdapter::addTriangles(session_->materialName(submesh.material_id),
                             static_cast<std::uint32_t>(count / 3), positions.data(),
                             withNormals ? normals.data() : nullptr, withUVs ? uvs.data() : nullptr,
                             0);
}

void SceneLinkAdapter::commitToRegistry(const std::shared_ptr<ms::Mesh>& mesh) {
    const std::lock_guard lock(mutex_);
    if ((mesh->objectFlags & OpenedWithFlag) == 0)
        return;
    mesh->refine_settings.flags |= ms::RefineSettings::SplitByLimit;
    mesh->refine();
    convert(*session_, *mesh);
    const mu::Matrix4x4 m = toNativeMatrix(mesh);
    // The base keys the object's record by the path, leading slash included.
    const std::u16string path = utf8ToWide(mesh->path);
    if (!path.empty())
        MaxAdapter::beginMesh(path, m.m, path, true);
    if ((mesh->meshDataFlags & ms::Mesh::HasSubmeshes) != 0) {
        for (const ms::Submesh& submesh : mesh->submeshes)
            addSubmeshToBase(submesh, *mesh);
    }
    MaxAdapter::commitMeshes();
}

void SceneLinkAdapter::addInstanceToRegistry(const std::shared_ptr<ms::Transform>& instance) {
    convert(*session_, *instance);
    const std::u16string source = utf8ToWide(instance->referencePath);
    const std::u16string object = utf8ToWide(instance->path);
    MaxAdapter::addInstance(source, object, toNativeMatrix(instance).m, object, true);
}

void SceneLinkAdapter::removeFromRegistry(const std::u16string& object) {
    const std::lock_guard lock(mutex_);
    // Under the key the object's commit opened.
    MaxAdapter::removeObject(u"/" + object);
}

}  // namespace orvel::connector
