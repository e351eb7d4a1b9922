// The scene as the renderer stand-in rebuilt it from one scene exchange.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::peers {

struct ReceivedMaterial {
    std::u16string name;
    std::u16string xml;
};

struct ReceivedInstance {
    std::u16string mesh;
    std::u16string material;
    std::array<float, 16> matrix{};
};

struct ReceivedMesh {
    std::u16string name;
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<float> uvs;
    std::int32_t extraByteCount = 0;
    std::vector<std::int32_t> indices;
};

struct ReceivedScene {
    std::int32_t version = 0;
    std::u16string sceneInfoJson;
    std::vector<ReceivedMaterial> materials;
    std::vector<ReceivedInstance> instances;
    std::vector<ReceivedMesh> meshes;
    std::optional<std::u16string> instancePathsJson;
    std::size_t acknowledgements = 0;  // how many the stand-in sent
    std::size_t blockSize = 0;
    bool complete = false;  // the final acknowledgement went out

    const ReceivedMesh* mesh(std::u16string_view name) const {
        for (const auto& m : meshes) {
            if (m.name == name)
                return &m;
        }
        return nullptr;
    }
};

}  // namespace orvel::peers
