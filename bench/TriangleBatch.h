// The triangles the scene-send benchmarks hand to the connector: flat position, normal and uv
// arrays of a given size, each triangle with its own three vertices.
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

namespace orvel::bench {

struct Geometry {
    std::vector<float> positions, normals, uvs;
};

// Positions repeat every 1,000 floats from seed, normals point along z, uvs step by sevenths.
inline Geometry makeGeometry(std::size_t triangles, float seed) {
    Geometry g;
    g.positions.resize(triangles * 9);
    g.normals.resize(triangles * 9);
    g.uvs.resize(triangles * 6);
    for (std::size_t i = 0; i < g.positions.size(); ++i) {
        g.positions[i] = seed + static_cast<float>(i % 1000) * 0.25f;
        g.normals[i] = (i % 3 == 2) ? 1.0f : 0.0f;
    }
    for (std::size_t i = 0; i < g.uvs.size(); ++i)
        g.uvs[i] = static_cast<float>(i % 7) / 7.0f;
    return g;
}

inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace orvel::bench
