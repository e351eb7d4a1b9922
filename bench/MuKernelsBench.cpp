// Throughput of every kernel in every build the processor supports, at working sets from L1 to
// main memory, beside the physical anchors (read, memcpy, copy, in-place scale, triad) and the
// plain scalar loops of the same formulas, all measured in the same run. bench/mu_ratio_table.py
// turns the JSON output into the table of ratios.
#include <benchmark/benchmark.h>
#include <emmintrin.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mu/AlignedArray.h"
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

void registerAll() {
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
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
