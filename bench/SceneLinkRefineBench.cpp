// Mesh refinement of a mesh as the scene-link adapter builds it (every triangle with its own
// three vertices, per-point normals and UVs, FlipFaces, GenTangents and SplitByLimit without a
// limit) at 250,000 and 1,000,000 triangles. Each reports ns_per_corner (the best refine over
// the corner count) and x_baseline: the best refine over the best memcpy of the mesh's bytes,
// the two interleaved in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "BaselineRatio.h"
#include "BenchMain.h"
#include "ms/Mesh.h"
#include "mu/AlignedArray.h"

namespace {

using mu::float2;
using mu::float3;

// The arrays the adapter fills, kept outside any mesh so that each run starts from them.
struct AdapterArrays {
    std::vector<float3> points, normals;
    std::vector<float2> uvs;
    std::vector<std::int32_t> indices, counts, materialIds;

    std::size_t bytes() const {
        return points.size() * sizeof(float3) + normals.size() * sizeof(float3) +
               uvs.size() * sizeof(float2) +
               (indices.size() + counts.size() + materialIds.size()) * sizeof(std::int32_t);
    }
};

// Triangles in rows of 1000 quads cut in two, a few materials in runs as a document walk hands
// them over.
AdapterArrays adapterMesh(int triangles) {
    AdapterArrays a;
    const auto corners = static_cast<std::size_t>(triangles) * 3;
    a.points.reserve(corners);
    a.normals.reserve(corners);
    a.uvs.reserve(corners);
    a.indices.reserve(corners);
    const int row = 1000;
    for (int t = 0; t < triangles; ++t) {
        const int q = t / 2;
        const float x = float(q % row), y = float(q / row);
        const float corner[2][3][2] = {{{0, 0}, {1, 0}, {1, 1}}, {{0, 0}, {1, 1}, {0, 1}}};
        for (const auto& c : corner[t % 2]) {
            const float px = x + c[0], py = y + c[1];
            a.indices.push_back(static_cast<std::int32_t>(a.points.size()));
            a.points.push_back({px, py, 0.01f * float((q * 7) % 13)});
            a.normals.push_back({0.0f, 0.0f, 1.0f});
            a.uvs.push_back({px / row, py / row});
        }
        a.counts.push_back(3);
        a.materialIds.push_back((t / 5000) % 4);
    }
    return a;
}

template <class T>
void fill(mu::CopyOnWriteArray<T>& array, const std::vector<T>& values) {
    array.assign(values.data(), values.size());
}

void fillMesh(ms::Mesh& mesh, const AdapterArrays& a) {
    mesh.clear();
    fill(mesh.points, a.points);
    fill(mesh.normals, a.normals);
    fill(mesh.m_uv[0], a.uvs);
    fill(mesh.indices, a.indices);
    fill(mesh.counts, a.counts);
    fill(mesh.material_ids, a.materialIds);
    mesh.refine_settings.flags = ms::RefineSettings::FlipFaces | ms::RefineSettings::GenTangents |
                                 ms::RefineSettings::SplitByLimit;
}

void refineAdapterMesh(benchmark::State& state) {
    const AdapterArrays arrays = adapterMesh(static_cast<int>(state.range(0)));
    const std::size_t bytes = arrays.bytes();
    mu::AlignedArray<char> src, dst;
    src.resize(bytes);
    dst.resize(bytes);
    std::memset(src.data(), 1, bytes);
    std::memset(dst.data(), 2, bytes);

    const auto mesh = ms::Mesh::create();
    fillMesh(*mesh, arrays);
    const orvel::bench::BaselineTimes best = orvel::bench::measureAgainstBaseline(
        state, [&] { mesh->refine(); }, [&] { std::memcpy(dst.data(), src.data(), bytes); },
        [&] { fillMesh(*mesh, arrays); });
    const double corners = static_cast<double>(arrays.indices.size());
    state.counters["ns_per_corner"] = best.bestWork * 1e9 / corners;
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

}  // namespace

BENCHMARK(refineAdapterMesh)
    ->Arg(250000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
    return orvel::bench::runBenchmarks(argc, argv);
}
