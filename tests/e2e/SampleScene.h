// The scene both end-to-end programs hand to the connector: materials of both generations, an
// object of two parts, a floor and a copy of the object.
#pragma once

#include <cstdint>
#include <vector>

#include "orvel/connector/PluginConnector.h"

namespace orvel::testing::sample {

using namespace orvel::connector;

inline constexpr float Identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
inline constexpr float Moved[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 0, -2, 1};
inline constexpr CoordOrder ZXY = 4;

// n triangles with distinct positions, up-facing normals and uvs.
struct Triangles {
    explicit Triangles(std::uint32_t count, float seed) : n(count) {
        for (std::uint32_t i = 0; i < 9 * n; ++i)
            positions.push_back(seed + 0.25f * static_cast<float>(i));
        for (std::uint32_t i = 0; i < 3 * n; ++i)
            normals.insert(normals.end(), {0, 1, 0});
        for (std::uint32_t i = 0; i < 6 * n; ++i)
            uvs.push_back(0.5f * static_cast<float>(i % 3));
    }
    void addTo(PluginConnector* conn, const char16_t* material) const {
        PluginConnector::addTriangles(conn, material, n, positions.data(), normals.data(),
                                      uvs.data(), ZXY);
    }
    // As the renderer must get them: (x, y, z) handed in, (z, x, y) stored.
    std::vector<float> reorderedPositions() const {
        std::vector<float> out;
        for (std::size_t i = 0; i < positions.size(); i += 3)
            out.insert(out.end(), {positions[i + 2], positions[i], positions[i + 1]});
        return out;
    }
    std::uint32_t n;
    std::vector<float> positions, normals, uvs;
};

inline const Triangles SteelPart(2, 1.0f), LegacyPart(1, 50.0f), FloorPart(1, -20.0f);

// Two materials of each generation's kind, a cube of two parts, a floor and a copy of the cube.
inline void feedSampleScene(PluginConnector* conn) {
    PluginConnector::addMaterial(conn, u"Metal/Steel");
    PluginConnector::setMaterialType(conn, u"Metal/Steel", 1);
    PluginConnector::setMaterialFloatParameter(conn, u"Metal/Steel", u"Roughness", 0.25f);
    PluginConnector::setMaterialXml(conn, u"Legacy", u"<Material><Name>Legacy</Name></Material>");

    PluginConnector::beginMesh(conn, u"Cube", Identity, u"Cube", false);
    SteelPart.addTo(conn, u"Metal/Steel");
    LegacyPart.addTo(conn, u"Legacy");
    PluginConnector::commitMeshes(conn);
    PluginConnector::beginMesh(conn, u"Floor", Moved, u"Floor", false);
    FloorPart.addTo(conn, u"Legacy");
    PluginConnector::commitMeshes(conn);
    PluginConnector::addInstance(conn, u"Cube", u"Cube copy", Moved, u"Cube copy", false);
}

}  // namespace orvel::testing::sample
