// Shader baking and colour mixing of 2048 x 2048 pictures through the host's bitmap and
// parallel-for, each against a plain serial loop doing the same per-pixel work into a plain
// array in the same run. Reports pixels per second, the worker count and, at the end, each
// parallel/serial time ratio (below 1.0: the parallel pass is faster).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "BenchMain.h"
#include "host/BaseBitmap.h"
#include "host/Color.h"
#include "host/Threads.h"
#include "host/standin/Shaders.h"
#include "orvel/conversion/ShaderBaker.h"
#include "orvel/conversion/TextureExport.h"

namespace {

constexpr int Edge = 2048;
constexpr std::int64_t Pixels = std::int64_t{Edge} * Edge;

// The cheap shader of both bake benchmarks.
host::Vector cheapShader(const host::ChannelData& cd) {
    return {cd.p.x, cd.p.y, 0.5};
}

// A fixture shader that only samples (no counting shared between threads).
class CheapShader : public host::BaseShader {
public:
    CheapShader() : BaseShader(host::standin::FixtureShaderType) {}
    host::Vector Sample(host::ChannelData* cd) override { return cheapShader(*cd); }
};

int toBakedByte(double component) {
    if (!(component > 0.0))
        return 0;
    return static_cast<int>((component < 1.0 ? component : 1.0) * 255.99);
}

void BM_BakeBaker(benchmark::State& state) {
    CheapShader shader;
    host::BaseBitmap bitmap;
    if (bitmap.Init(Edge, Edge) != host::IMAGERESULT::OK)
        state.SkipWithError("no bitmap");
    for (auto _ : state) {
        if (!orvel::conversion::ShaderBaker(nullptr, shader, bitmap))
            state.SkipWithError("bake failed");
    }
    state.SetItemsProcessed(state.iterations() * Pixels);
    state.counters["workers"] = host::GetWorkerThreadCount();
}

void BM_BakeSerialLoop(benchmark::State& state) {
    CheapShader cheap;
    host::BaseShader* shader = &cheap;  // sampled as any host shader is: through the host's call
    benchmark::DoNotOptimize(shader);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(Pixels) * 4);
    host::ChannelData cd;
    for (auto _ : state) {
        for (int y = 0; y < Edge; ++y) {
            for (int x = 0; x < Edge; ++x) {
                cd.p =
                    host::Vector(static_cast<double>(x) / Edge, static_cast<double>(y) / Edge, 0.0);
                const host::Vector c = shader->Sample(&cd);
                std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * Edge + x) * 4];
                p[0] = static_cast<std::uint8_t>(toBakedByte(c.x));
                p[1] = static_cast<std::uint8_t>(toBakedByte(c.y));
                p[2] = static_cast<std::uint8_t>(toBakedByte(c.z));
            }
        }
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Pixels);
}

void fill(host::BaseBitmap& bitmap) {
    for (int y = 0; y < Edge; ++y) {
        for (int x = 0; x < Edge; ++x)
            bitmap.SetPixel(x, y, (x * 7) & 255, (y * 3) & 255, (x + y) & 255);
    }
}

void BM_MixApplyColorMix(benchmark::State& state) {
    host::BaseBitmap bitmap;
    if (bitmap.Init(Edge, Edge) != host::IMAGERESULT::OK)
        state.SkipWithError("no bitmap");
    fill(bitmap);
    orvel::conversion::TextureSource source;
    source.colour = host::Vector(1.0, 0.5, 0.0);
    source.mixStrength = 0.5f;
    source.mixMode = orvel::conversion::MIX_NORMAL;
    for (auto _ : state)
        orvel::conversion::ApplyColorMix(bitmap, source);
    state.SetItemsProcessed(state.iterations() * Pixels);
    state.counters["workers"] = host::GetWorkerThreadCount();
}

void BM_MixSerialLoop(benchmark::State& state) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(Pixels) * 4);
    for (int y = 0; y < Edge; ++y) {
        for (int x = 0; x < Edge; ++x) {
            std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * Edge + x) * 4];
            p[0] = static_cast<std::uint8_t>((x * 7) & 255);
            p[1] = static_cast<std::uint8_t>((y * 3) & 255);
            p[2] = static_cast<std::uint8_t>((x + y) & 255);
        }
    }
    const host::Color8 c = host::ColorToColor8(host::Vector(1.0, 0.5, 0.0));
    const int colour[3] = {c.r, c.g, c.b};
    const float s = 0.5f;
    for (auto _ : state) {
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
            for (int k = 0; k < 3; ++k) {
                const float v = static_cast<float>(colour[k]) * (1.0f - s) +
                                static_cast<float>(pixels[i + k]) * s;
                const int mixed = static_cast<int>(v);
                pixels[i + k] =
                    static_cast<std::uint8_t>(mixed < 0 ? 0 : (mixed > 255 ? 255 : mixed));
            }
        }
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Pixels);
}

BENCHMARK(BM_BakeBaker)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BakeSerialLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MixApplyColorMix)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MixSerialLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

// The console output, and the real time per iteration of each benchmark for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }

    void PrintRatios() const {
        std::printf("workers: %d\n", host::GetWorkerThreadCount());
        const std::pair<const char*, const char*> pairs[] = {
            {"BM_BakeBaker/real_time", "BM_BakeSerialLoop/real_time"},
            {"BM_MixApplyColorMix/real_time", "BM_MixSerialLoop/real_time"},
        };
        for (const auto& [parallel, serial] : pairs) {
            const auto p = seconds_.find(parallel);
            const auto s = seconds_.find(serial);
            if (p != seconds_.end() && s != seconds_.end() && s->second > 0.0)
                std::printf("ratio %s / %s: %.3f\n", parallel, serial, p->second / s->second);
        }
    }

private:
    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter;
    const int status = orvel::bench::runBenchmarks(argc, argv, nullptr, &reporter);
    if (status == 0)
        reporter.PrintRatios();
    return status;
}
