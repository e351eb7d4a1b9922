// Speed of the mesh refiner's steps and of the polygon normals on a 1000 x 1000 quad grid with
// seamed per-corner UVs and on a 10,000-triangle fan around one point, without a split limit and
// with the limit 65,535. Each benchmark reports corners per second and, as x_memcpy, its time
// over that of a memcpy of the bytes its input and output arrays hold, measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "BenchMain.h"
#include "mu/AlignedArray.h"
#include "mu/MeshRefiner.h"
#include "mu/PolygonNormals.h"

namespace {

using mu::float2;
using mu::float3;
using Clock = std::chrono::steady_clock;

struct BenchMesh {
    std::vector<int> counts, indices, materialIds;
    std::vector<float3> points;
    std::vector<float2> uvs;  // per corner
};

template <class T>
std::size_t bytesOf(const T& array) {
    return array.size() * sizeof(*array.data());
}

// Quads of a side x side grid, counter-clockwise; UVs restart on every 10 x 10 tile, so points
// on tile borders carry two or four values. Materials come in 250 x 250 blocks of 8 ids.
BenchMesh quadGrid(int side) {
    BenchMesh mesh;
    const int row = side + 1;
    for (int y = 0; y <= side; ++y) {
        for (int x = 0; x <= side; ++x)
            mesh.points.push_back({float(x), float(y), 0.01f * float((x * y) % 7)});
    }
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            mesh.counts.push_back(4);
            mesh.materialIds.push_back((x / 250 + (y / 250) * 4) % 8);
            const int corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (const auto& c : corners) {
                mesh.indices.push_back((y + c[1]) * row + x + c[0]);
                mesh.uvs.push_back({float(x % 10 + c[0]) / 10, float(y % 10 + c[1]) / 10});
            }
        }
    }
    return mesh;
}

// A closed cone of triangles around a hub point 0; every triangle uses the hub, so the hub's
// corners each compare against all of them in the smooth-angle normals.
BenchMesh triangleFan(int triangles) {
    BenchMesh mesh;
    mesh.points.push_back({0, 0, 1});
    for (int k = 0; k < triangles; ++k) {
        const double a = 2 * 3.14159265358979 * k / triangles;
        mesh.points.push_back({float(std::cos(a)), float(std::sin(a)), 0});
    }
    for (int k = 0; k < triangles; ++k) {
        const int next = (k + 1) % triangles;
        mesh.counts.push_back(3);
        mesh.materialIds.push_back(k % 2);
        mesh.indices.insert(mesh.indices.end(), {0, k + 1, next + 1});
        const float u0 = float(k) / triangles, u1 = float(k + 1) / triangles;
        mesh.uvs.insert(mesh.uvs.end(), {{0.5f, 1}, {u0, 0}, {u1, 0}});
    }
    return mesh;
}

// Mesh sizes; CI passes smaller ones (--grid_side, --fan_triangles) to keep its run short.
int gridSide = 1000;
int fanTriangles = 10000;

const BenchMesh& meshNamed(const std::string& name) {
    static const BenchMesh grid = quadGrid(gridSide);
    static const BenchMesh fan = triangleFan(fanTriangles);
    return name == "grid" ? grid : fan;
}

// Takes this program's own --name=value flags out of argv before the benchmark library sees it.
void takeSizeFlags(int& argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--grid_side=", 0) == 0) {
            gridSide = std::max(1, std::stoi(arg.substr(12)));
        } else if (arg.rfind("--fan_triangles=", 0) == 0) {
            fanTriangles = std::max(3, std::stoi(arg.substr(16)));
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
}

// A refiner on the mesh with its UVs registered, which can run its steps up to any point.
struct Refinement {
    explicit Refinement(const BenchMesh& m, int splitLimit)
        : mesh(m), uv(m.uvs.data(), m.uvs.size(), &uvValues, &uvCorners) {
        refiner.splitLimit = splitLimit;
        refiner.counts = mesh.counts;
        refiner.indices = mesh.indices;
        refiner.points = mesh.points;
        refiner.attributes.push_back(&uv);
    }
    void split() {
        refiner.ensureConnection();
        refiner.splitVertices();
    }
    void indexBuffers() { refiner.buildIndexBuffers(false); }
    void submeshes() { refiner.buildSubmeshes(mesh.materialIds, false); }

    std::size_t meshBytes() const {
        return bytesOf(mesh.counts) + bytesOf(mesh.indices) + bytesOf(mesh.points);
    }
    std::size_t connectionBytes() const {
        const auto& c = refiner.connection;
        return bytesOf(c.useCounts) + bytesOf(c.offsets) + bytesOf(c.faces) + bytesOf(c.corners);
    }
    std::size_t splitOutputBytes() const {
        return bytesOf(refiner.newPoints) + bytesOf(refiner.newToOld) + bytesOf(refiner.newCounts) +
               bytesOf(refiner.newFaceSources) + bytesOf(refiner.newIndices) + bytesOf(uvValues) +
               bytesOf(uvCorners);
    }
    std::size_t indexBufferBytes() const {
        return bytesOf(refiner.triangleIndices) + bytesOf(refiner.lineIndices) +
               bytesOf(refiner.pointIndices);
    }

    const BenchMesh& mesh;
    mu::AlignedArray<float2> uvValues;
    mu::AlignedArray<int> uvCorners;
    mu::MeshRefiner::ExpandedAttribute<float2> uv;
    mu::MeshRefiner refiner;
};

// Best of several memcpy runs of `bytes`, in seconds, on buffers already paged in.
double memcpySeconds(std::size_t bytes) {
    mu::AlignedArray<char> src, dst;
    src.resize(bytes);
    dst.resize(bytes);
    std::memset(src.data(), 1, bytes);
    std::memset(dst.data(), 2, bytes);
    double best = 1e30;
    for (int i = 0; i < 5; ++i) {
        const auto t0 = Clock::now();
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::ClobberMemory();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

// Times step() over the benchmark's iterations; bytes are what the step reads and writes.
void measure(benchmark::State& state, std::size_t corners, std::size_t bytes,
             const std::function<void()>& step) {
    const double copy = memcpySeconds(bytes);
    double total = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        step();
        benchmark::ClobberMemory();
        total += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(corners));
    state.counters["x_memcpy"] = total / iterations / copy;
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

enum class Step { Connection, Split, IndexBuffers, Submeshes, AllSteps };

void runRefinerStep(benchmark::State& state, const std::string& meshName, Step step, int limit) {
    Refinement r(meshNamed(meshName), limit);
    const std::size_t corners = r.mesh.indices.size();
    // Run once so that every array has its size and the step's inputs exist.
    r.split();
    r.indexBuffers();
    r.submeshes();
    const std::size_t uvBytes = bytesOf(r.mesh.uvs);
    const std::size_t idBytes = bytesOf(r.mesh.materialIds);
    const std::size_t submeshBytes = bytesOf(r.refiner.submeshIndices);
    switch (step) {
        case Step::Connection:
            measure(state, corners,
                    bytesOf(r.mesh.counts) + bytesOf(r.mesh.indices) + r.connectionBytes(), [&] {
                        r.refiner.connection.useCounts.resize(0);
                        r.refiner.ensureConnection();
                    });
            break;
        case Step::Split:
            measure(state, corners, r.meshBytes() + uvBytes + r.splitOutputBytes(),
                    [&] { r.split(); });
            break;
        case Step::IndexBuffers:
            measure(
                state, corners,
                bytesOf(r.refiner.newCounts) + bytesOf(r.refiner.newIndices) + r.indexBufferBytes(),
                [&] { r.indexBuffers(); });
            break;
        case Step::Submeshes:
            measure(state, corners,
                    r.indexBufferBytes() + bytesOf(r.refiner.newCounts) +
                        bytesOf(r.refiner.newFaceSources) + idBytes + submeshBytes,
                    [&] { r.submeshes(); });
            break;
        case Step::AllSteps:
            measure(state, corners,
                    r.meshBytes() + uvBytes + idBytes + r.splitOutputBytes() +
                        r.indexBufferBytes() + submeshBytes,
                    [&] {
                        r.split();
                        r.indexBuffers();
                        r.submeshes();
                    });
            break;
    }
}

void runNormals(benchmark::State& state, const std::string& meshName, bool smooth) {
    const BenchMesh& mesh = meshNamed(meshName);
    mu::CopyOnWriteArray<float3> normals;
    auto generate = [&] {
        if (smooth) {
            mu::generatePolygonNormalsWithSmoothAngle(normals, mesh.points, mesh.counts,
                                                      mesh.indices, 60.0f, false);
        } else {
            mu::generatePolygonNormals(normals, mesh.points, mesh.counts, mesh.indices, false);
        }
    };
    generate();
    const std::size_t bytes =
        bytesOf(mesh.points) + bytesOf(mesh.counts) + bytesOf(mesh.indices) + bytesOf(normals);
    measure(state, mesh.indices.size(), bytes, generate);
}

void registerAll() {
    const struct {
        const char* name;
        Step step;
    } steps[] = {{"splitVertices", Step::Split},
                 {"buildIndexBuffers", Step::IndexBuffers},
                 {"buildSubmeshes", Step::Submeshes},
                 {"allSteps", Step::AllSteps}};
    for (const std::string mesh : {"grid", "fan"}) {
        auto add = [&](const std::string& name, std::function<void(benchmark::State&)> fn) {
            benchmark::RegisterBenchmark((mesh + "/" + name).c_str(), std::move(fn))
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        };
        add("ensureConnection",
            [=](benchmark::State& s) { runRefinerStep(s, mesh, Step::Connection, 0); });
        for (const auto& step : steps) {
            for (const int limit : {0, 65535}) {
                const std::string suffix = limit == 0 ? "/nolimit" : "/limit65535";
                add(step.name + suffix, [=, s = step.step](benchmark::State& st) {
                    runRefinerStep(st, mesh, s, limit);
                });
            }
        }
        add("polygonNormals", [=](benchmark::State& s) { runNormals(s, mesh, false); });
        add("smoothAngleNormals", [=](benchmark::State& s) { runNormals(s, mesh, true); });
    }
}

}  // namespace

int main(int argc, char** argv) {
    takeSizeFlags(argc, argv);
    return orvel::bench::runBenchmarks(argc, argv, registerAll);
}
