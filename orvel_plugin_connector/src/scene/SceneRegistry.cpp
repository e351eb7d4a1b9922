// The scene registry's tables and their add, lookup and removal rules.
#include "scene/SceneRegistry.h"

#include <algorithm>

#include "material/OrvelMaterial.h"

namespace orvel::connector {

// For example, 9 position floats (3 vertices) need 6 uv floats and either 0 or 9 normal floats.
// Empty positions with empty uvs pass.
bool meshArraysValid(const std::vector<float>& positions, const std::vector<float>& normals,
                     const std::vector<float>& uvs) {
    const std::size_t n = positions.size();
    if (n % 3 != 0)
        return false;
    if (!normals.empty() && normals.size() != n)
        return false;
    // n is a multiple of 3 by this point, so n / 3 is the exact vertex count.
    return uvs.size() == n / 3 * 2;
}

// The returned pointer is owned by the shared_ptr in the table. It is null when the name is
// absent.
Mesh* SceneRegistry::getMesh(std::u16string_view name) const {
    const auto* mesh = meshes_.find(name);
    return mesh ? mesh->get() : nullptr;
}

IOrvelMaterial* SceneRegistry::getMaterial(std::u16string_view name) const {
    const auto* material = materials_.find(name);
    return material ? material->get() : nullptr;
}

// The name is checked before anything is constructed, so a taken name leaves the registered
// material as it was. The caller gets the concrete type, while the table stores it as
// IOrvelMaterial.
OrvelMaterial* SceneRegistry::addMaterial(const std::u16string& name) {
    if (materials_.contains(name))
        return nullptr;
    auto material = std::make_shared<OrvelMaterial>(name);
    OrvelMaterial* made = material.get();
    materials_.insert(name, std::move(material));
    return made;
}

IOrvelMaterial* SceneRegistry::addMaterialRecord(const std::u16string& name,
                                                 std::shared_ptr<IOrvelMaterial> material) {
    auto* stored = materials_.insert(name, std::move(material));
    return stored ? stored->get() : nullptr;
}

// The instance keeps plain pointers to the mesh and material owned by the tables. This is why
// removeUnusedMeshes and removeUnusedMaterials keep whatever any instance still uses.
Instance* SceneRegistry::addInstance(std::u16string_view meshName, std::u16string_view materialName,
                                     const Matrix4& matrix, std::u16string instanceName) {
    Mesh* mesh = getMesh(meshName);
    IOrvelMaterial* material = getMaterial(materialName);
    if (!mesh || !material)
        return nullptr;
    instances_.push_back(
        std::make_shared<Instance>(Instance{material, mesh, matrix, std::move(instanceName)}));
    return instances_.back().get();
}

// Instances are collected into a set first, then the mesh table is walked. The result therefore
// follows table order and lists each mesh once, however many instances use it.
std::vector<Mesh*> SceneRegistry::meshesInUse() const {
    std::unordered_set<const Mesh*> used;
    used.reserve(meshes_.size());
    for (const auto& instance : instances_)
        used.insert(instance->mesh);
    std::vector<Mesh*> inUse;
    for (const auto& [name, mesh] : meshes_) {
        if (used.contains(mesh.get()))
            inUse.push_back(mesh.get());
    }
    return inUse;
}

void SceneRegistry::removeInstances(const std::unordered_set<Instance*>& removed) {
    if (removed.empty())
        return;
    std::erase_if(instances_, [&](const std::shared_ptr<Instance>& instance) {
        return removed.contains(instance.get());
    });
}

// Call this after removing instances to drop the meshes they alone used.
void SceneRegistry::removeUnusedMeshes() {
    const auto inUse = meshesInUse();
    const std::unordered_set<const Mesh*> used(inUse.begin(), inUse.end());
    meshes_.eraseIf([&](const std::u16string&, const std::shared_ptr<Mesh>& mesh) {
        return !used.contains(mesh.get());
    });
}

void SceneRegistry::removeUnusedMaterials() {
    std::unordered_set<const IOrvelMaterial*> used;
    for (const auto& instance : instances_)
        used.insert(instance->material);
    materials_.eraseIf([&](const std::u16string&, const std::shared_ptr<IOrvelMaterial>& material) {
        return !used.contains(material.get());
    });
}

Mesh* SceneRegistry::addMesh(Mesh mesh) {
    if (meshes_.contains(mesh.name))
        return nullptr;
    if (!meshArraysValid(mesh.positions, mesh.normals, mesh.uvs))
        return nullptr;
    // The key is copied out before the mesh is moved. Taking it from mesh.name inside the same
    // call would depend on the unspecified order in which arguments are evaluated, and the key
    // could end up empty.
    auto name = mesh.name;
    auto* stored = meshes_.insert(std::move(name), std::make_shared<Mesh>(std::move(mesh)));
    return stored ? stored->get() : nullptr;
}

Mesh* SceneRegistry::addMeshFromParts(std::u16string name, std::vector<float> positions,
                                      std::vector<float> normals, std::vector<float> uvs,
                                      std::vector<std::uint8_t> extraBytes,
                                      std::vector<std::int32_t> indices) {
    // The same rules as addMesh apply: null on a taken name or on arrays that fail the checks.
    return addMesh(Mesh{std::move(name), std::move(positions), std::move(normals), std::move(uvs),
                        std::move(extraBytes), std::move(indices)});
}

void SceneRegistry::replaceMeshParts(std::u16string_view name, const std::vector<float>& positions,
                                     const std::vector<float>& normals,
                                     const std::vector<float>& uvs,
                                     std::vector<std::uint8_t> extraBytes,
                                     std::vector<std::int32_t> indices) {
    // An unknown name or failing arrays leave the old arrays untouched without any signal. The
    // mesh object itself stays the same, so instances still point at it after a replacement.
    Mesh* mesh = getMesh(name);
    if (!mesh || !meshArraysValid(positions, normals, uvs))
        return;
    mesh->positions = positions;
    mesh->normals = normals;
    mesh->uvs = uvs;
    mesh->extraBytes = std::move(extraBytes);
    mesh->indices = std::move(indices);
}

}  // namespace orvel::connector
