// The connector's in-memory scene: meshes, materials and the instances that place them, as the
// next send or archive will carry them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "entity/NameTable.h"
#include "material/Material.h"

namespace orvel::connector {

class OrvelMaterial;

// Triangle geometry with per-vertex arrays; every triangle names its three vertices in indices.
struct Mesh {
    std::u16string name;
    std::vector<float> positions;          // x, y, z per vertex
    std::vector<float> normals;            // x, y, z per vertex, or empty
    std::vector<float> uvs;                // u, v per vertex
    std::vector<std::uint8_t> extraBytes;  // carried and written, never filled here
    std::vector<std::int32_t> indices;     // three per triangle
};

// The checks every mesh passes before it is registered: whole position triples, normals for
// every vertex or none, and one uv pair per vertex. Indices are not checked.
bool meshArraysValid(const std::vector<float>& positions, const std::vector<float>& normals,
                     const std::vector<float>& uvs);

// Rows: X axis, Y axis, Z axis, translation; a point maps to x·row0 + y·row1 + z·row2 + row3.
using Matrix4 = std::array<float, 16>;
inline constexpr Matrix4 IdentityMatrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// One placement of a registered mesh with a registered material; the registry owns both.
struct Instance {
    IOrvelMaterial* material = nullptr;
    Mesh* mesh = nullptr;
    Matrix4 matrix = IdentityMatrix;
    std::u16string name;
};

// Meshes and materials by exact name, instances in creation order. A copy shares the mesh,
// material and instance objects with its source.
class SceneRegistry {
public:
    // The first value of every scene stream.
    static constexpr std::int32_t StreamVersion = 11;

    std::int32_t version() const { return version_; }
    const std::u16string& name() const { return name_; }

    const NameTable<std::shared_ptr<IOrvelMaterial>>& materials() const { return materials_; }
    const NameTable<std::shared_ptr<Mesh>>& meshes() const { return meshes_; }
    const std::vector<std::shared_ptr<Instance>>& instances() const { return instances_; }
    // The session reorders and trims the list for its carrier instances.
    std::vector<std::shared_ptr<Instance>>& instances() { return instances_; }

    Mesh* getMesh(std::u16string_view name) const;
    bool hasMesh(std::u16string_view name) const { return meshes_.contains(name); }
    IOrvelMaterial* getMaterial(std::u16string_view name) const;
    bool hasMaterial(std::u16string_view name) const { return materials_.contains(name); }

    // Registers a new second-generation material with no parameters and template 0; null when
    // the name is taken (the registered material stays).
    OrvelMaterial* addMaterial(const std::u16string& name);
    // Registers a record made elsewhere; null when the name is taken.
    IOrvelMaterial* addMaterialRecord(const std::u16string& name,
                                      std::shared_ptr<IOrvelMaterial> material);

    // Null unless both the mesh and the material are registered.
    Instance* addInstance(std::u16string_view meshName, std::u16string_view materialName,
                          const Matrix4& matrix, std::u16string instanceName);

    // The meshes at least one instance uses, in the registry's mesh order.
    std::vector<Mesh*> meshesInUse() const;

    // Stable: the kept instances keep their relative order.
    void removeInstances(const std::unordered_set<Instance*>& removed);
    void removeUnusedMeshes();
    // Instances point at their material: a material that one uses stays.
    void removeUnusedMaterials();

    // Registers the mesh under its name; null when the name is taken or the arrays fail the
    // mesh checks.
    Mesh* addMesh(Mesh mesh);
    Mesh* addMeshFromParts(std::u16string name, std::vector<float> positions,
                           std::vector<float> normals, std::vector<float> uvs,
                           std::vector<std::uint8_t> extraBytes, std::vector<std::int32_t> indices);
    // Replaces the arrays of a registered mesh when they pass the mesh checks; otherwise nothing.
    void replaceMeshParts(std::u16string_view name, const std::vector<float>& positions,
                          const std::vector<float>& normals, const std::vector<float>& uvs,
                          std::vector<std::uint8_t> extraBytes, std::vector<std::int32_t> indices);

private:
    std::int32_t version_ = StreamVersion;
    std::u16string name_;
    NameTable<std::shared_ptr<IOrvelMaterial>> materials_;
    NameTable<std::shared_ptr<Mesh>> meshes_;
    std::vector<std::shared_ptr<Instance>> instances_;
};

}  // namespace orvel::connector
