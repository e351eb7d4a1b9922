// Throughput of every kernel in every build the processor supports, at working sets from L1 to
// main memory, beside the physical anchors (read, memcpy, copy, in-place scale, triad) and the
// plain scalar loops of the same formulas, all measured in the same run. Vertex normals and
// tangents run on a grid mesh beside a memcpy of the bytes they must touch; the half
// conversions also beside plain F16C loops. bench/mu_ratio_table.py
// turns the JSON output into the table of ratios.
#include <benchmark/benchmark.h>
#include <emmintrin.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "BenchMain.h"
#include "F16cLoops.h"
#include "mu/AlignedArray.h"
#include "mu/ArrayOps.h"
#include "mu/KernelBuilds.h"
#include "mu/KernelReference.h"

namespace {

using mu::KernelSet;

// Working sets: all arrays of one call together.
const std::size_t kWorkingSets[] = {16u << 10, 1u << 20, 16u << 20, 256u << 20};

// Arrays of one benchmark: up to three of `bytes` each, n elements of the kernel's width.
struct Arrays {
    mu::AlignedArray<float> a, b, d;
    std::size_t bytes = 0;
    int n = 0;
    float* pa() { return a.data(); }
    float* pb() { return b.data(); }
    float* pd() { return d.data(); }
};

void fill(mu::AlignedArray<float>& v, std::size_t floats, float base) {
    v.resize(floats);
    for (std::size_t i = 0; i < floats; ++i)
        v[i] = base + static_cast<float>(i % 97) / 97.0f;
}

struct BenchKernel {
    const char* name;
    int arrays;    // arrays of `bytes` each; the last one is written unless in place
    bool inPlace;  // reads and writes one array
    int width;     // floats per element
    const char* anchor;
    std::function<void(const KernelSet&, Arrays&)> run;
};

auto f3(float* p) {
    return reinterpret_cast<mu::float3*>(p);
}
auto f4(float* p) {
    return reinterpret_cast<mu::float4*>(p);
}

const mu::Matrix4x4 kMatrix = {{0.8f, -0.6f, 0.0f, 0.0f, 0.6f, 0.8f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f,
                                0.0f, 1.0f, 2.0f, 3.0f, 1.0f}};

const std::vector<BenchKernel>& benchKernels() {
    static const std::vector<BenchKernel> kernels = {
        {"SumWords32", 1, false, 1, "read",
         [](const KernelSet& k, Arrays& x) {
             benchmark::DoNotOptimize(
                 k.sumWords32(reinterpret_cast<const std::uint32_t*>(x.pa()), x.n));
         }},
        {"AllNearEqual", 2, false, 1, "read",
         [](const KernelSet& k, Arrays& x) {
             benchmark::DoNotOptimize(k.allNearEqual(x.pa(), x.pb(), x.n, 100.0f));
         }},
        {"TransformPoints", 2, false, 3, "copy",
         [](const KernelSet& k, Arrays& x) {
             k.transformPoints(kMatrix.m, f3(x.pa()), f3(x.pd()), x.n);
         }},
        {"TransformDirections", 2, false, 3, "copy",
         [](const KernelSet& k, Arrays& x) {
             k.transformDirections(kMatrix.m, f3(x.pa()), f3(x.pd()), x.n);
         }},
        {"BoundsFloat3", 1, false, 3, "read",
         [](const KernelSet& k, Arrays& x) {
             mu::float3 lo, hi;
             k.boundsFloat3(f3(x.pa()), x.n, &lo, &hi);
             benchmark::DoNotOptimize(lo);
             benchmark::DoNotOptimize(hi);
         }},
        {"FlipXFloat3", 1, true, 3, "scale",
         [](const KernelSet& k, Arrays& x) { k.flipXFloat3(f3(x.pa()), x.n); }},
        {"FlipXFloat4", 1, true, 4, "scale",
         [](const KernelSet& k, Arrays& x) { k.flipXFloat4(f4(x.pa()), x.n); }},
        {"ScaleFloats", 1, true, 1, "scale",
         [](const KernelSet& k, Arrays& x) { k.scaleFloats(x.pa(), -1.0f, x.n); }},
        {"NormalizeFloat3", 1, true, 3, "scale",
         [](const KernelSet& k, Arrays& x) { k.normalizeFloat3(f3(x.pa()), x.n); }},
        {"LerpFloats", 3, false, 1, "triad",
         [](const KernelSet& k, Arrays& x) { k.lerpFloats(x.pd(), x.pa(), x.pb(), x.n, 0.3f); }},
        {"LerpNormals3", 3, false, 3, "triad",
         [](const KernelSet& k, Arrays& x) {
             k.lerpNormals3(f3(x.pd()), f3(x.pa()), f3(x.pb()), x.n, 0.3f);
         }},
        {"LerpTangents4", 3, false, 4, "triad",
         [](const KernelSet& k, Arrays& x) {
             k.lerpTangents4(f4(x.pd()), f4(x.pa()), f4(x.pb()), x.n, 0.3f);
         }},
        {"BoundsInt32", 1, false, 1, "read",
         [](const KernelSet& k, Arrays& x) {
             std::int32_t lo, hi;
             k.boundsInt32(reinterpret_cast<const std::int32_t*>(x.pa()), x.n, &lo, &hi);
             benchmark::DoNotOptimize(lo);
             benchmark::DoNotOptimize(hi);
         }},
        {"BoundsFloat", 1, false, 1, "read",
         [](const KernelSet& k, Arrays& x) {
             float lo, hi;
             k.boundsFloat(x.pa(), x.n, &lo, &hi);
             benchmark::DoNotOptimize(lo);
             benchmark::DoNotOptimize(hi);
         }},
        {"BoundsFloat2", 1, false, 2, "read",
         [](const KernelSet& k, Arrays& x) {
             mu::float2 lo, hi;
             k.boundsFloat2(reinterpret_cast<const mu::float2*>(x.pa()), x.n, &lo, &hi);
             benchmark::DoNotOptimize(lo);
             benchmark::DoNotOptimize(hi);
         }},
        {"BoundsFloat4", 1, false, 4, "read",
         [](const KernelSet& k, Arrays& x) {
             mu::float4 lo, hi;
             k.boundsFloat4(f4(x.pa()), x.n, &lo, &hi);
             benchmark::DoNotOptimize(lo);
             benchmark::DoNotOptimize(hi);
         }},
    };
    return kernels;
}

// Bytes moved per call: every source read once, the destination written once; in place the
// array is read and written.
std::size_t trafficOf(int arrays, bool inPlace, std::size_t bytes) {
    return inPlace ? 2 * bytes : static_cast<std::size_t>(arrays) * bytes;
}

void prepare(Arrays& x, int arrays, int width, std::size_t workingSet) {
    x.bytes = workingSet / static_cast<std::size_t>(arrays) / (4u * width) * (4u * width);
    x.n = static_cast<int>(x.bytes / (4u * width));
    const std::size_t floats = x.bytes / 4;
    fill(x.a, floats, 0.5f);
    if (arrays >= 2)
        fill(arrays == 2 ? x.d : x.b, floats, 0.75f);
    if (arrays >= 3)
        fill(x.d, floats, 0.0f);
    if (arrays == 2) {
        x.b.resize(floats);
        std::memcpy(x.b.data(), x.d.data(), x.bytes);
    }
}

void runKernel(benchmark::State& state, const BenchKernel& kernel, const KernelSet& set,
               std::size_t workingSet) {
    Arrays x;
    prepare(x, kernel.arrays, kernel.width, workingSet);
    for (auto _ : state) {
        kernel.run(set, x);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations()) *
        static_cast<std::int64_t>(trafficOf(kernel.arrays, kernel.inPlace, x.bytes)));
}

// Physical anchors at the baseline instruction set: 16-byte loads and ordinary stores, unrolled
// with independent accumulators so that only the memory limits them. The copy loop is spelled
// with explicit stores so the compiler cannot turn it into memcpy.
void readPass(const float* a, std::size_t floats) {
    __m128i s0 = _mm_setzero_si128(), s1 = s0, s2 = s0, s3 = s0;
    const auto* p = reinterpret_cast<const __m128i*>(a);
    for (std::size_t i = 0; i + 4 <= floats / 4; i += 4) {
        s0 = _mm_add_epi64(s0, _mm_loadu_si128(p + i));
        s1 = _mm_add_epi64(s1, _mm_loadu_si128(p + i + 1));
        s2 = _mm_add_epi64(s2, _mm_loadu_si128(p + i + 2));
        s3 = _mm_add_epi64(s3, _mm_loadu_si128(p + i + 3));
    }
    benchmark::DoNotOptimize(_mm_add_epi64(_mm_add_epi64(s0, s1), _mm_add_epi64(s2, s3)));
}

void copyLoop(float* dst, const float* src, std::size_t floats) {
    for (std::size_t i = 0; i + 16 <= floats; i += 16) {
        const __m128 v0 = _mm_loadu_ps(src + i), v1 = _mm_loadu_ps(src + i + 4);
        const __m128 v2 = _mm_loadu_ps(src + i + 8), v3 = _mm_loadu_ps(src + i + 12);
        _mm_storeu_ps(dst + i, v0);
        _mm_storeu_ps(dst + i + 4, v1);
        _mm_storeu_ps(dst + i + 8, v2);
        _mm_storeu_ps(dst + i + 12, v3);
    }
}

void scaleLoop(float* v, float s, std::size_t floats) {
    const __m128 k = _mm_set1_ps(s);
    for (std::size_t i = 0; i + 16 <= floats; i += 16) {
        _mm_storeu_ps(v + i, _mm_mul_ps(_mm_loadu_ps(v + i), k));
        _mm_storeu_ps(v + i + 4, _mm_mul_ps(_mm_loadu_ps(v + i + 4), k));
        _mm_storeu_ps(v + i + 8, _mm_mul_ps(_mm_loadu_ps(v + i + 8), k));
        _mm_storeu_ps(v + i + 12, _mm_mul_ps(_mm_loadu_ps(v + i + 12), k));
    }
}

void triadLoop(float* out, const float* a, const float* b, float s, std::size_t floats) {
    const __m128 k = _mm_set1_ps(s);
    for (std::size_t i = 0; i + 8 <= floats; i += 8) {
        _mm_storeu_ps(out + i, _mm_add_ps(_mm_loadu_ps(a + i), _mm_mul_ps(k, _mm_loadu_ps(b + i))));
        _mm_storeu_ps(out + i + 4,
                      _mm_add_ps(_mm_loadu_ps(a + i + 4), _mm_mul_ps(k, _mm_loadu_ps(b + i + 4))));
    }
}

struct Anchor {
    const char* name;
    int arrays;
    bool inPlace;
    std::function<void(Arrays&)> run;
};

const std::vector<Anchor>& anchors() {
    static const std::vector<Anchor> list = {
        {"read", 1, false, [](Arrays& x) { readPass(x.pa(), x.bytes / 4); }},
        {"memcpy", 2, false, [](Arrays& x) { std::memcpy(x.pd(), x.pa(), x.bytes); }},
        {"copy", 2, false, [](Arrays& x) { copyLoop(x.pd(), x.pa(), x.bytes / 4); }},
        {"scale", 1, true, [](Arrays& x) { scaleLoop(x.pa(), -1.0f, x.bytes / 4); }},
        {"triad", 3, false,
         [](Arrays& x) { triadLoop(x.pd(), x.pa(), x.pb(), 0.3f, x.bytes / 4); }},
    };
    return list;
}

void runAnchor(benchmark::State& state, const Anchor& anchor, std::size_t workingSet) {
    Arrays x;
    prepare(x, anchor.arrays, 1, workingSet);
    for (auto _ : state) {
        anchor.run(x);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations()) *
        static_cast<std::int64_t>(trafficOf(anchor.arrays, anchor.inPlace, x.bytes)));
}

std::string joined(const char* first, const char* second, const std::string& size) {
    std::string name = first;
    name += '/';
    name += second;
    name += size;
    return name;
}

// ---- Format conversions: n elements of src and dst with src + dst bytes = the working set ----

std::size_t srcBytes(const mu::Conversion& c) {
    return c.encodes ? 4 : static_cast<std::size_t>(mu::storedBytes(c.encoding));
}
std::size_t dstBytes(const mu::Conversion& c) {
    return c.encodes ? static_cast<std::size_t>(mu::storedBytes(c.encoding)) : 4;
}

// The plain F16C loop of a half conversion; null for the others.
using F16cLoop = void (*)(void*, const void*, int);
F16cLoop f16cLoopOf(const mu::Conversion& c) {
    if (c.encoding != mu::Encoding::Half)
        return nullptr;
    if (c.encodes) {
        return [](void* d, const void* s, int n) {
            bench::floatToHalfF16c(static_cast<std::uint16_t*>(d), static_cast<const float*>(s), n);
        };
    }
    return [](void* d, const void* s, int n) {
        bench::halfToFloatF16c(static_cast<float*>(d), static_cast<const std::uint16_t*>(s), n);
    };
}

// Sources of n elements: floats in [-1.5, 1.5] (values of every half range for the half
// encoder), or stored values from a byte pattern.
struct ConversionArrays {
    mu::AlignedArray<unsigned char> src, dst;
    int n = 0;
};

void prepareConversion(ConversionArrays& x, const mu::Conversion& c, std::size_t workingSet) {
    x.n = static_cast<int>(workingSet / (srcBytes(c) + dstBytes(c)));
    x.src.resize(static_cast<std::size_t>(x.n) * srcBytes(c));
    x.dst.resize(static_cast<std::size_t>(x.n) * dstBytes(c));
    std::memset(x.dst.data(), 0, x.dst.size());
    if (srcBytes(c) == 4 && dstBytes(c) != 4) {
        auto* f = reinterpret_cast<float*>(x.src.data());
        for (int i = 0; i < x.n; ++i)
            f[i] = static_cast<float>(i % 3001) / 1000.0f - 1.5f;
    } else {
        for (std::size_t i = 0; i < x.src.size(); ++i)
            x.src[i] = static_cast<unsigned char>(i * 37 % 251);
        if (srcBytes(c) == 2) {  // halves: keep them finite (exponent below 31)
            for (std::size_t i = 1; i < x.src.size(); i += 2)
                x.src[i] &= 0xBB;
        }
    }
}

// The fastest of the timed calls of one side of a paired measurement.
struct FastestCall {
    double seconds = std::numeric_limits<double>::infinity();

    // Runs f twice and times the second call, so that each side finds its own arrays where a
    // run of it alone would leave them (in the cache up to the last level's size).
    template <class F>
    double time(F&& f) {
        f();
        benchmark::ClobberMemory();
        const auto start = std::chrono::steady_clock::now();
        f();
        benchmark::ClobberMemory();
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        seconds = std::min(seconds, elapsed);
        return elapsed;
    }
};

// A build's conversion is timed in alternation with the copy anchor (and a half conversion
// with the plain F16C loop as well), call by call in the same iterations, the kernel first in
// one iteration and last in the next. On a machine shared with other work both sides then meet
// the same disturbances; the ratios of their fastest calls are reported as the counters vs_copy
// and vs_f16c, beside the kernel's own speed.
void runConversion(benchmark::State& state, const mu::Conversion& c, const KernelSet* set,
                   std::size_t workingSet) {
    ConversionArrays x;
    prepareConversion(x, c, workingSet);
    const auto bytes = static_cast<double>(x.src.size() + x.dst.size());
    if (set == nullptr) {  // the F16C loop alone
        for (auto _ : state) {
            f16cLoopOf(c)(x.dst.data(), x.src.data(), x.n);
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                                static_cast<std::int64_t>(bytes));
        return;
    }
    Arrays copy;
    prepare(copy, 2, 1, workingSet);
    const bool pairF16c = f16cLoopOf(c) != nullptr && bench::processorHasF16c();
    FastestCall kernel, anchor, f16c;
    bool kernelFirst = true;
    for (auto _ : state) {
        const auto timeAnchors = [&] {
            anchor.time([&] { copyLoop(copy.pd(), copy.pa(), copy.bytes / 4); });
            if (pairF16c)
                f16c.time([&] { f16cLoopOf(c)(x.dst.data(), x.src.data(), x.n); });
        };
        if (!kernelFirst)
            timeAnchors();
        state.SetIterationTime(kernel.time([&] { c.run(*set, x.dst.data(), x.src.data(), x.n); }));
        if (kernelFirst)
            timeAnchors();
        kernelFirst = !kernelFirst;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes));
    const double kernelSpeed = bytes / kernel.seconds;
    state.counters["vs_copy"] =
        kernelSpeed / (2.0 * static_cast<double>(copy.bytes) / anchor.seconds);
    if (pairF16c)
        state.counters["vs_f16c"] = f16c.seconds / kernel.seconds;
}

// ---- Vertex normals and tangents on a grid of side x side vertices ----

// A gently curved grid: u and v along x and y, two triangles per cell, in grid order or with
// the triangles shuffled (scattered reads of points and scattered additions into the sums).
struct GridMesh {
    std::vector<mu::float3> points, normals;
    std::vector<mu::float2> uvs;
    std::vector<std::int32_t> indices[2];  // grid order, shuffled
    int vertices = 0, triangles = 0;
};

const GridMesh& gridMesh(int side) {
    static std::map<int, std::unique_ptr<GridMesh>> meshes;
    std::unique_ptr<GridMesh>& slot = meshes[side];
    if (slot)
        return *slot;
    slot = std::make_unique<GridMesh>();
    GridMesh& g = *slot;
    const float step = 1.0f / static_cast<float>(side - 1);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const float fx = static_cast<float>(x) * step, fy = static_cast<float>(y) * step;
            g.points.push_back({fx, fy, 0.1f * std::sin(6.0f * fx) * std::cos(5.0f * fy)});
            g.uvs.push_back({fx, fy});
        }
    }
    for (int y = 0; y + 1 < side; ++y) {
        for (int x = 0; x + 1 < side; ++x) {
            const std::int32_t v = y * side + x;
            g.indices[0].insert(g.indices[0].end(),
                                {v, v + 1, v + side + 1, v, v + side + 1, v + side});
        }
    }
    g.vertices = side * side;
    g.triangles = static_cast<int>(g.indices[0].size() / 3);
    std::vector<int> order(static_cast<std::size_t>(g.triangles));
    for (int t = 0; t < g.triangles; ++t)
        order[static_cast<std::size_t>(t)] = t;
    std::shuffle(order.begin(), order.end(), std::mt19937(1234));
    for (int t : order) {
        const auto* tri = &g.indices[0][3 * static_cast<std::size_t>(t)];
        g.indices[1].insert(g.indices[1].end(), tri, tri + 3);
    }
    g.normals.resize(static_cast<std::size_t>(g.vertices));
    mu::reference::kernelSet().computeVertexNormals(g.normals.data(), g.points.data(),
                                                    g.indices[0].data(), g.triangles, g.vertices);
    return g;
}

// Bytes a vertex kernel must touch: indices, points (and UVs and normals), scratch sums with
// their padding to 16 lanes, output.
std::size_t meshTraffic(const GridMesh& g, bool tangents) {
    const auto t = static_cast<std::size_t>(g.triangles), v = static_cast<std::size_t>(g.vertices);
    const std::size_t padded = (v + 15) / 16 * 16;
    return tangents ? 12 * t + (12 + 8 + 12) * v + 24 * padded + 16 * v
                    : 12 * t + 12 * v + 12 * padded + 12 * v;
}

enum class MeshVariant { Build, Wrapper, Memcpy };

bool isPaired(MeshVariant variant, const KernelSet* set) {
    return variant == MeshVariant::Wrapper ||
           (variant == MeshVariant::Build && set != &mu::reference::kernelSet());
}

// A build and the wrapper are timed in alternation with the scalar loop, call by call in the
// same iterations and in turns first, as the conversions are with their anchors; the ratio of
// the fastest calls is the counter vs_scalar.
void runMesh(benchmark::State& state, bool tangents, MeshVariant variant, const KernelSet* set,
             int side, int order) {
    const GridMesh& g = gridMesh(side);
    const std::int32_t* indices = g.indices[order].data();
    const std::size_t traffic = meshTraffic(g, tangents);
    mu::AlignedArray<float> out;
    out.resize(static_cast<std::size_t>(g.vertices) * 4);
    mu::AlignedArray<unsigned char> from, to;
    if (variant == MeshVariant::Memcpy) {
        from.resize(traffic);
        to.resize(traffic);
        std::memset(from.data(), 1, traffic);
        std::memset(to.data(), 0, traffic);
    }
    auto* out3 = reinterpret_cast<mu::float3*>(out.data());
    auto* out4 = reinterpret_cast<mu::float4*>(out.data());
    const auto call = [&](MeshVariant v, const KernelSet* k) {
        switch (v) {
            case MeshVariant::Memcpy:
                std::memcpy(to.data(), from.data(), traffic);
                break;
            case MeshVariant::Wrapper:
                if (tangents) {
                    benchmark::DoNotOptimize(mu::generateTriangleTangents(
                        out4, g.points.data(), g.uvs.data(), g.normals.data(), indices, g.triangles,
                        g.vertices));
                } else {
                    benchmark::DoNotOptimize(mu::generateTriangleNormals(
                        out3, g.points.data(), indices, g.triangles, g.vertices));
                }
                break;
            case MeshVariant::Build:
                if (tangents) {
                    k->computeVertexTangents(out4, g.points.data(), g.uvs.data(), g.normals.data(),
                                             indices, g.triangles, g.vertices);
                } else {
                    k->computeVertexNormals(out3, g.points.data(), indices, g.triangles,
                                            g.vertices);
                }
                break;
        }
        benchmark::ClobberMemory();
    };
    const KernelSet* scalarSet = &mu::reference::kernelSet();
    if (isPaired(variant, set)) {
        FastestCall self, scalar;
        bool selfFirst = true;
        for (auto _ : state) {
            if (!selfFirst)
                scalar.time([&] { call(MeshVariant::Build, scalarSet); });
            state.SetIterationTime(self.time([&] { call(variant, set); }));
            if (selfFirst)
                scalar.time([&] { call(MeshVariant::Build, scalarSet); });
            selfFirst = !selfFirst;
        }
        state.counters["vs_scalar"] = scalar.seconds / self.seconds;
    } else {
        for (auto _ : state)
            call(variant, set);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(traffic));
}

void registerMeshBenchmarks(const std::vector<const KernelSet*>& sets) {
    // 1001 x 1001 vertices are 2,000,000 triangles; the small grid keeps the CI run brief.
    for (int side : {65, 1001}) {
        for (int order = 0; order < 2; ++order) {
            const std::string tail =
                std::string(order == 0 ? "/grid/grid" : "/shuffled/grid") + std::to_string(side);
            for (bool tangents : {false, true}) {
                const std::string kernel = tangents ? "Tangents/" : "Normals/";
                auto add = [&](const std::string& variantName, MeshVariant variant,
                               const KernelSet* set) {
                    auto* b = benchmark::RegisterBenchmark(
                        (kernel + variantName + tail).c_str(), [=](benchmark::State& s) {
                            runMesh(s, tangents, variant, set, side, order);
                        });
                    b->Unit(benchmark::kMillisecond);
                    if (isPaired(variant, set))
                        b->UseManualTime();
                };
                add("memcpy", MeshVariant::Memcpy, nullptr);
                for (const KernelSet* set : sets)
                    add(set->name, MeshVariant::Build, set);
                add("wrapper", MeshVariant::Wrapper, nullptr);
            }
        }
    }
}

void registerAll() {
    // The build the dispatch entries (and the wrappers) run here: the one the goals are judged on.
    mu::ensureCpuLevel();
    const KernelSet* dispatched = mu::supportedKernelSet(mu::buildForLevel(mu::cachedCpuLevel()));
    benchmark::AddCustomContext("dispatched_build", dispatched != nullptr ? dispatched->name : "-");
    std::vector<const KernelSet*> sets;
    for (mu::KernelBuild build :
         {mu::KernelBuild::SSE4, mu::KernelBuild::AVX, mu::KernelBuild::AVX512}) {
        if (const KernelSet* set = mu::supportedKernelSet(build))
            sets.push_back(set);
    }
    sets.push_back(&mu::reference::kernelSet());
    for (std::size_t ws : kWorkingSets) {
        std::string size = "/";
        size += std::to_string(ws);
        for (const Anchor& anchor : anchors()) {
            benchmark::RegisterBenchmark(
                joined("anchor", anchor.name, size).c_str(),
                [&anchor, ws](benchmark::State& s) { runAnchor(s, anchor, ws); })
                ->Unit(benchmark::kMicrosecond);
        }
        for (const BenchKernel& kernel : benchKernels()) {
            for (const KernelSet* set : sets) {
                benchmark::RegisterBenchmark(
                    joined(kernel.name, set->name, size).c_str(),
                    [&kernel, set, ws](benchmark::State& s) { runKernel(s, kernel, *set, ws); })
                    ->Unit(benchmark::kMicrosecond);
            }
        }
        for (const mu::Conversion& c : mu::conversions()) {
            for (const KernelSet* set : sets) {
                benchmark::RegisterBenchmark(
                    joined(c.name, set->name, size).c_str(),
                    [&c, set, ws](benchmark::State& s) { runConversion(s, c, set, ws); })
                    ->UseManualTime()
                    ->Unit(benchmark::kMicrosecond);
            }
            if (f16cLoopOf(c) != nullptr && bench::processorHasF16c()) {
                benchmark::RegisterBenchmark(
                    joined(c.name, "f16c", size).c_str(),
                    [&c, ws](benchmark::State& s) { runConversion(s, c, nullptr, ws); })
                    ->Unit(benchmark::kMicrosecond);
            }
        }
    }
    registerMeshBenchmarks(sets);
}

}  // namespace

int main(int argc, char** argv) {
    // Anchors and kernels run in a shuffled order unless the caller says otherwise, so that a
    // machine whose speed drifts during the run favours neither.
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    if (std::none_of(args.begin(), args.end(), [](const char* arg) {
            return std::string_view(arg).starts_with("--benchmark_enable_random_interleaving");
        })) {
        args.insert(args.begin() + 1, interleave.data());
    }
    const int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    return orvel::bench::runBenchmarks(count, args.data(), registerAll);
}
