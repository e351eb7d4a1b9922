// Shader baking and colour mixing of 2048 x 2048 pictures through the host's bitmap and
// parallel-for, each paired with a plain serial loop doing the same per-pixel work into a plain
// array, the two timed in alternation in every iteration. Reports the worker count, the median
// times and speedup (serial / parallel time, above 1.0: the parallel pass is faster) and, at the
// end, the median speedup over the repetitions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "BaselineRatio.h"
#include "BenchMain.h"
#include "host/BaseBitmap.h"
#include "host/Color.h"
#include "host/Threads.h"
#include "host/standin/Shaders.h"
#include "orvel/conversion/ShaderBaker.h"
#include "orvel/conversion/TextureExport.h"

namespace {

using orvel::bench::median;

constexpr int Edge = 2048;
constexpr std::int64_t Pixels = std::int64_t{Edge} * Edge;

// The cheap shader both bake passes sample.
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

// The passes of one benchmark: the host's parallel pass and the plain serial loop.
struct PassPair {
    std::function<void()> parallel;
    std::function<void()> serial;
};

double secondsOf(const std::function<void()>& pass) {
    const auto start = std::chrono::steady_clock::now();
    pass();
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Both passes in every iteration, their order swapped from one iteration to the next so that
// neither always meets the caches and the machine as the other left them. The iteration time is
// the parallel pass's; speedup is the median over the iterations of serial / parallel time.
void measurePair(benchmark::State& state, const PassPair& passes) {
    std::vector<double> parallel, serial, speedups;
    bool parallelFirst = true;
    for (auto _ : state) {
        double p = 0, s = 0;
        if (parallelFirst) {
            p = secondsOf(passes.parallel);
            s = secondsOf(passes.serial);
        } else {
            s = secondsOf(passes.serial);
            p = secondsOf(passes.parallel);
        }
        parallelFirst = !parallelFirst;
        state.SetIterationTime(p);
        parallel.push_back(p);
        serial.push_back(s);
        speedups.push_back(s / p);
    }
    state.SetItemsProcessed(state.iterations() * Pixels);
    state.counters["workers"] = host::GetWorkerThreadCount();
    state.counters["parallel_ms"] = median(parallel) * 1e3;
    state.counters["serial_ms"] = median(serial) * 1e3;
    state.counters["speedup"] = median(speedups);
}

void BM_Bake(benchmark::State& state) {
    CheapShader shader;
    host::BaseBitmap bitmap;
    if (bitmap.Init(Edge, Edge) != host::IMAGERESULT::OK) {
        state.SkipWithError("no bitmap");
        return;
    }
    bool baked = true;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(Pixels) * 4);
    const PassPair passes{
        [&] { baked = orvel::conversion::ShaderBaker(nullptr, shader, bitmap) && baked; },
        [&] {
            host::BaseShader* sampled = &shader;  // sampled as any host shader: by the host's call
            benchmark::DoNotOptimize(sampled);
            std::uint8_t* const out = pixels.data();
            host::ChannelData cd;
            for (int y = 0; y < Edge; ++y) {
                for (int x = 0; x < Edge; ++x) {
                    cd.p = host::Vector(static_cast<double>(x) / Edge,
                                        static_cast<double>(y) / Edge, 0.0);
                    const host::Vector c = sampled->Sample(&cd);
                    std::uint8_t* p = out + (static_cast<std::size_t>(y) * Edge + x) * 4;
                    p[0] = static_cast<std::uint8_t>(toBakedByte(c.x));
                    p[1] = static_cast<std::uint8_t>(toBakedByte(c.y));
                    p[2] = static_cast<std::uint8_t>(toBakedByte(c.z));
                }
            }
            benchmark::DoNotOptimize(pixels.data());
        }};
    measurePair(state, passes);
    if (!baked)
        state.SkipWithError("bake failed");
}

// The mix of normal mode as a plain loop, its operands in locals the stores cannot alias.
void mixSerially(std::uint8_t* pixels, std::size_t size, const int (&rgb)[3], float strength) {
    const int colour[3] = {rgb[0], rgb[1], rgb[2]};
    const float s = strength;
    for (std::size_t i = 0; i < size; i += 4) {
        for (int k = 0; k < 3; ++k) {
            const float v =
                static_cast<float>(colour[k]) * (1.0f - s) + static_cast<float>(pixels[i + k]) * s;
            const int mixed = static_cast<int>(v);
            pixels[i + k] = static_cast<std::uint8_t>(mixed < 0 ? 0 : (mixed > 255 ? 255 : mixed));
        }
    }
    benchmark::DoNotOptimize(pixels);
}

void BM_Mix(benchmark::State& state) {
    host::BaseBitmap bitmap;
    if (bitmap.Init(Edge, Edge) != host::IMAGERESULT::OK) {
        state.SkipWithError("no bitmap");
        return;
    }
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(Pixels) * 4);
    for (int y = 0; y < Edge; ++y) {
        for (int x = 0; x < Edge; ++x) {
            const int rgb[3] = {(x * 7) & 255, (y * 3) & 255, (x + y) & 255};
            bitmap.SetPixel(x, y, rgb[0], rgb[1], rgb[2]);
            std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * Edge + x) * 4];
            for (int k = 0; k < 3; ++k)
                p[k] = static_cast<std::uint8_t>(rgb[k]);
        }
    }
    orvel::conversion::TextureSource source;
    source.colour = host::Vector(1.0, 0.5, 0.0);
    source.mixStrength = 0.5f;
    source.mixMode = orvel::conversion::MIX_NORMAL;
    const host::Color8 c = host::ColorToColor8(source.colour);
    const int colour[3] = {c.r, c.g, c.b};
    const float s = source.mixStrength;
    const PassPair passes{[&] { orvel::conversion::ApplyColorMix(bitmap, source); },
                          [&] { mixSerially(pixels.data(), pixels.size(), colour, s); }};
    measurePair(state, passes);
}

BENCHMARK(BM_Bake)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Mix)->Unit(benchmark::kMillisecond)->UseManualTime();

// The console output, then per benchmark the median of its repetitions' speedups.
class SpeedupReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto speedup = run.counters.find("speedup");
            if (run.run_type == Run::RT_Iteration && !run.error_occurred &&
                speedup != run.counters.end())
                speedups_[run.run_name.function_name].push_back(speedup->second.value);
        }
    }

    void PrintSpeedups() const {
        std::printf("workers: %d\n", host::GetWorkerThreadCount());
        for (const auto& [name, values] : speedups_) {
            std::printf(
                "speedup %s (serial / parallel): median %.3f of %zu repetitions, min %.3f\n",
                name.c_str(), median(values), values.size(),
                *std::min_element(values.begin(), values.end()));
        }
    }

private:
    std::map<std::string, std::vector<double>> speedups_;
};

}  // namespace

int main(int argc, char** argv) {
    SpeedupReporter reporter;
    const int status = orvel::bench::runBenchmarks(argc, argv, nullptr, &reporter);
    if (status == 0)
        reporter.PrintSpeedups();
    return status;
}
