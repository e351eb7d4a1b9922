// The arrays of a mesh as the families of mesh operations visit them (Mesh.cpp, MeshDelta.cpp,
// MeshChecksums.cpp, MeshBones.cpp): one list of each, so that a new array is added once.
#pragma once

#include <cstdint>

#include "ms/Mesh.h"

namespace ms::mesh_arrays {

// The arrays whose counts and bytes make the topology, in the order strip and merge visit them.
template <class M, class F>
void forEachTopologyArray(M& mesh, F&& f) {
    f(mesh.counts);
    f(mesh.indices);
    f(mesh.material_ids);
}

// The arrays the delta operations compare within a tolerance and lerp mixes.
template <class M, class F>
void forEachAttributeArray(M& mesh, F&& f) {
    f(mesh.points);
    f(mesh.normals);
    f(mesh.tangents);
    f(mesh.colors);
    f(mesh.velocities);
    for (auto& uv : mesh.m_uv)
        f(uv);
}

// Every array the mesh part may carry, with the bit that puts it on the wire.
template <class F>
void forEachWireArray(const Mesh& mesh, F&& f) {
    f(Mesh::HasIndices, mesh.indices);
    f(Mesh::HasCounts, mesh.counts);
    f(Mesh::HasPoints, mesh.points);
    f(Mesh::HasNormals, mesh.normals);
    f(Mesh::HasTangents, mesh.tangents);
    f(Mesh::HasColors, mesh.colors);
    f(Mesh::HasVelocities, mesh.velocities);
    f(Mesh::HasMaterialIds, mesh.material_ids);
    for (int i = 0; i < Mesh::kUVSetCount; ++i)
        f(Mesh::HasUV0 << i, mesh.m_uv[i]);
}

// Size 0; own storage stays for reuse, a view of borrowed memory is let go.
template <class T>
void makeEmpty(mu::CopyOnWriteArray<T>& array) {
    if (array.view() != nullptr)
        array = mu::CopyOnWriteArray<T>();
    else
        array.clear();
}

}  // namespace ms::mesh_arrays
