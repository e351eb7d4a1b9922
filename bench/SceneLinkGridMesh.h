// The bulk of every sync for the SceneLink benchmarks: a 1M-triangle grid mesh with points,
// normals, tangents, one UV set, counts, indices and material ids.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "ms/Mesh.h"

namespace orvel::bench {

// 1000 x 500 quads, two triangles each.
constexpr int kQuadsX = 1000;
constexpr int kQuadsY = 500;

inline std::shared_ptr<ms::Mesh> gridMesh() {
    auto mesh = ms::Mesh::create();
    mesh->path = "/grid";
    const int row = kQuadsX + 1;
    // The points are shared by neighbouring quads: 1001 × 501 = 501,501 points.
    const std::size_t pointCount = static_cast<std::size_t>(row) * (kQuadsY + 1);
    // 2ull keeps the product in 64 bits: 2 × 1000 × 500 = 1,000,000 triangles.
    const std::size_t triangles = 2ull * kQuadsX * kQuadsY;
    mesh->points.resize(pointCount);
    mesh->normals.resize(pointCount);
    mesh->tangents.resize(pointCount);
    mesh->m_uv[0].resize(pointCount);
    for (int y = 0; y <= kQuadsY; ++y) {
        for (int x = 0; x <= kQuadsX; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * row + x;
            // Heights step by 0.01 over (x*y) % 7, so z stays in 0 to 0.06. For example, x = 3, y
            // = 4 gives 12 % 7 = 5 and z = 0.05.
            mesh->points[i] = {float(x), float(y), 0.01f * float((x * y) % 7)};
            mesh->normals[i] = {0, 0, 1};
            mesh->tangents[i] = {1, 0, 0, 1};
            mesh->m_uv[0][i] = {float(x) / kQuadsX, float(y) / kQuadsY};
        }
    }
    mesh->counts.resize(triangles);
    mesh->indices.resize(triangles * 3);
    mesh->material_ids.resize(triangles);
    std::int32_t* counts = mesh->counts.data();
    std::int32_t* indices = mesh->indices.data();
    std::int32_t* materials = mesh->material_ids.data();
    std::size_t t = 0;
    for (int y = 0; y < kQuadsY; ++y) {
        for (int x = 0; x < kQuadsX; ++x) {
            // a is the quad's lower-left corner and d sits one row above it. The largest index,
            // 500,500, fits in int32.
            const std::int32_t a = y * row + x, b = a + 1, c = a + row + 1, d = a + row;
            const std::int32_t corners[6] = {a, b, c, a, c, d};
            // Both triangles' six indices go in at t*3 before the inner loop advances t by two.
            std::memcpy(indices + t * 3, corners, sizeof corners);
            for (int k = 0; k < 2; ++k, ++t) {
                counts[t] = 3;
                // x / 250 gives four column bands, 0 to 3, across the 1000 quads.
                materials[t] = (x / 250) % 4;
            }
        }
    }
    mesh->updateDataFlags();
    return mesh;
}

}  // namespace orvel::bench
