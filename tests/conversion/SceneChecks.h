// What tests look for in a scene the conversion produced (as the renderer stand-in rebuilt it or
// as an archive holds it): mesh names, the instances of a mesh, the meshes of document objects.
#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "host/BaseMaterial.h"
#include "host/BaseObject.h"
#include "host/TextConvert.h"
#include "orvel/conversion/ConverterSession.h"
#include "orvel/peers/ReceivedScene.h"
#include "session/OrvelSync.h"

namespace orvel::testing {

using Matrix16 = std::array<float, 16>;

inline constexpr Matrix16 Identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The export name the conversion gave a material.
inline std::u16string exportName(const host::BaseMaterial& material) {
    return host::ToWString(
        host::String(material.FindUniqueID(conversion::LabelRecordId).value_or("")));
}

// The mesh of an object's triangles of one material.
inline std::u16string meshName(const host::BaseObject& op, std::u16string_view material) {
    return host::PointerToHexId(op.GetGUID()) + u"_" + std::u16string(material);
}

// The instance matrices of a mesh in the scene, in the order received.
inline std::vector<Matrix16> instancesOf(const peers::ReceivedScene& scene,
                                         std::u16string_view mesh) {
    std::vector<Matrix16> matrices;
    for (const auto& instance : scene.instances) {
        if (instance.mesh == mesh)
            matrices.push_back(instance.matrix);
    }
    return matrices;
}

// The meshes of document objects: the connector adds one that carries the materials.
inline std::size_t objectMeshCount(const peers::ReceivedScene& scene) {
    return static_cast<std::size_t>(
        std::count_if(scene.meshes.begin(), scene.meshes.end(),
                      [](const auto& mesh) { return mesh.name != connector::CarrierMeshName; }));
}

}  // namespace orvel::testing
