// The entity manager's first registration of a scene: every mesh added (its checksums computed
// on the worker pool), then the dirty geometries listed, for 10,000 meshes of 100 triangles and
// for one mesh of 1M triangles. Each benchmark times that interleaved with its baseline, the same
// checksums computed in a plain parallel loop on as many threads, and reports x_baseline, the best
// time of the work over the best time of the baseline, and x_baseline_mean, the same over the
// means.
#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>
#include <tbb/task_arena.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BaselineRatio.h"
#include "BenchMain.h"
#include "SceneLinkGridMesh.h"
#include "ms/EntityManager.h"
#include "ms/Mesh.h"

namespace {

using Meshes = std::vector<std::shared_ptr<ms::Entity>>;

constexpr int kSmallMeshes = 10000;

// 5 x 10 quads: 100 triangles over 66 points with normals and one UV set.
std::shared_ptr<ms::Mesh> smallMesh(int n) {
    constexpr int kX = 10, kY = 5, kRow = kX + 1;
    auto mesh = ms::Mesh::create();
    mesh->path = "/mesh_" + std::to_string(n);
    mesh->position = {float(n % 100), float(n / 100), 0};
    for (int y = 0; y <= kY; ++y) {
        for (int x = 0; x <= kX; ++x) {
            mesh->points.push_back({float(x), float(y), 0.001f * float(n)});
            mesh->normals.push_back({0, 0, 1});
            mesh->m_uv[0].push_back({float(x) / kX, float(y) / kY});
        }
    }
    for (int y = 0; y < kY; ++y) {
        for (int x = 0; x < kX; ++x) {
            const std::int32_t a = y * kRow + x, b = a + 1, c = a + kRow + 1, d = a + kRow;
            for (const std::int32_t i : {a, b, c, a, c, d})
                mesh->indices.push_back(i);
        }
    }
    mesh->updateDataFlags();
    return mesh;
}

const Meshes& smallMeshes() {
    static const Meshes meshes = [] {
        Meshes built;
        for (int n = 0; n < kSmallMeshes; ++n)
            built.push_back(smallMesh(n));
        return built;
    }();
    return meshes;
}

const Meshes& largeMesh() {
    static const Meshes meshes{orvel::bench::gridMesh()};
    return meshes;
}

// The manager's way, from a fresh manager: add all, then ask for what must be sent.
std::size_t registerAll(const Meshes& meshes, std::unique_ptr<ms::EntityManager>& manager) {
    manager = std::make_unique<ms::EntityManager>();
    for (const auto& mesh : meshes)
        manager->add(mesh);
    return manager->getDirtyGeometries().size();
}

// The same checksums in a plain parallel loop, one mesh per iteration, on as many threads as the
// manager's checksum tasks may use (the processors this process may use).
std::uint64_t plainChecksums(const Meshes& meshes) {
    static tbb::task_arena arena(tbb::task_arena::automatic);
    return arena.execute([&] {
        return tbb::parallel_reduce(
            tbb::blocked_range<std::size_t>(0, meshes.size()), std::uint64_t{0},
            [&](const tbb::blocked_range<std::size_t>& range, std::uint64_t sum) {
                for (std::size_t i = range.begin(); i != range.end(); ++i)
                    sum += meshes[i]->checksumTransform() + meshes[i]->checksumGeometry();
                return sum;
            },
            std::plus<>());
    });
}

void measure(benchmark::State& state, const Meshes& meshes) {
    std::unique_ptr<ms::EntityManager> manager;
    std::size_t listed = 0;
    const auto best = orvel::bench::measureAgainstBaseline(
        state, [&] { listed = registerAll(meshes, manager); },
        [&] { benchmark::DoNotOptimize(plainChecksums(meshes)); }, [&] { manager.reset(); });
    if (listed != meshes.size())
        state.SkipWithError("not every mesh was listed as dirty");
    std::uint64_t triangles = 0;
    for (const auto& mesh : meshes)
        triangles += static_cast<const ms::Mesh&>(*mesh).indices.size() / 3;
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["work_ms"] = best.bestWork * 1e3;
    state.counters["baseline_ms"] = best.bestBaseline * 1e3;
}

void BM_RegisterSmallMeshes(benchmark::State& state) {
    measure(state, smallMeshes());
}

void BM_RegisterLargeMesh(benchmark::State& state) {
    measure(state, largeMesh());
}

BENCHMARK(BM_RegisterSmallMeshes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RegisterLargeMesh)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return orvel::bench::runBenchmarks(argc, argv);
}
