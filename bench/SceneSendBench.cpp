// One scene send, from the adapter's calls to the renderer stand-in holding the rebuilt scene,
// against a plain memcpy of the same geometry bytes measured in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchMain.h"
#include "orvel/connector/LauncherState.h"
#include "orvel/connector/MaxAdapter.h"
#include "orvel/connector/OrvelSync.h"
#include "orvel/connector/SocketClient.h"
#include "orvel/peers/RendererStandIn.h"
#include "orvel/platform/Settings.h"

namespace {

using namespace orvel::connector;
using Clock = std::chrono::steady_clock;

struct Geometry {
    std::vector<float> positions, normals, uvs;
};

Geometry makeGeometry(std::size_t triangles) {
    Geometry g;
    g.positions.resize(triangles * 9);
    g.normals.resize(triangles * 9);
    g.uvs.resize(triangles * 6);
    for (std::size_t i = 0; i < g.positions.size(); ++i) {
        g.positions[i] = static_cast<float>(i % 1000) * 0.25f;
        g.normals[i] = (i % 3 == 2) ? 1.0f : 0.0f;
    }
    for (std::size_t i = 0; i < g.uvs.size(); ++i)
        g.uvs[i] = static_cast<float>(i % 7) / 7.0f;
    return g;
}

// Made on first use, ended by main() after the run, so its blocks leave /dev/shm with it.
std::unique_ptr<orvel::peers::RendererStandIn>& rendererSlot() {
    static std::unique_ptr<orvel::peers::RendererStandIn> slot;
    return slot;
}

orvel::peers::RendererStandIn& renderer() {
    auto& instance = rendererSlot();
    if (!instance) {
        orvel::platform::setSettingOverride("ORVEL_SHM_NAMESPACE",
                                            "orvelbench" + std::to_string(::getpid()) + "_");
        instance = std::make_unique<orvel::peers::RendererStandIn>();
        if (!instance->start())
            std::abort();
        LauncherState::instance().readPort();
    }
    return *instance;
}

// Sends meshCount objects of trianglesPerMesh triangles each, as the conversion would.
void BM_SceneSend(benchmark::State& state) {
    const auto meshCount = static_cast<std::size_t>(state.range(0));
    const auto trianglesPerMesh = static_cast<std::size_t>(state.range(1));
    const Geometry geometry = makeGeometry(trianglesPerMesh);
    const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::vector<std::u16string> names;
    for (std::size_t m = 0; m < meshCount; ++m) {
        const std::string digits = std::to_string(m);
        names.push_back(u"Object" + std::u16string(digits.begin(), digits.end()));
    }
    // The bytes a memcpy baseline moves: every array once, as the exchange moves it.
    const std::size_t geometryBytes = meshCount * (trianglesPerMesh * (9 + 9 + 6) * sizeof(float) +
                                                   trianglesPerMesh * 3 * sizeof(std::int32_t));
    static std::vector<char> source, target;
    source.resize(std::max(source.size(), geometryBytes), 1);
    target.resize(std::max(target.size(), geometryBytes));
    auto& standIn = renderer();
    standIn.clearMessages();
    double sendSeconds = 0, copySeconds = 0;

    for (auto _ : state) {
        const auto start = Clock::now();
        OrvelSync sync;
        sync.setSceneName(u"Bench", 0);
        MaxAdapter adapter(sync);
        for (std::size_t m = 0; m < meshCount; ++m) {
            adapter.beginMesh(names[m], matrix, names[m], false);
            adapter.addTriangles(u"Material", static_cast<std::uint32_t>(trianglesPerMesh),
                                 geometry.positions.data(), geometry.normals.data(),
                                 geometry.uvs.data(), 4);
            adapter.commitMeshes();
        }
        if (sync.requestSync(LauncherState::instance().port,
                             SocketCommand::REQUEST_SYNC_WITH_PATHS) != RendererStatus::OK) {
            state.SkipWithError("sync request refused");
            break;
        }
        sync.syncScene(false);
        SocketClient::instance().close();
        standIn.waitForMessages(1, std::chrono::seconds(120));
        sendSeconds += std::chrono::duration<double>(Clock::now() - start).count();

        state.PauseTiming();
        standIn.clearMessages();
        const auto copyStart = Clock::now();
        std::memcpy(target.data(), source.data(), geometryBytes);
        benchmark::DoNotOptimize(target.data());
        copySeconds += std::chrono::duration<double>(Clock::now() - copyStart).count();
        state.ResumeTiming();
    }
    const double triangles = static_cast<double>(meshCount * trianglesPerMesh);
    state.counters["triangles_per_second"] = benchmark::Counter(
        triangles * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["time_vs_memcpy"] = copySeconds > 0 ? sendSeconds / copySeconds : 0;
    state.SetBytesProcessed(static_cast<std::int64_t>(geometryBytes) * state.iterations());
}

BENCHMARK(BM_SceneSend)
    ->Args({1, 1000000})
    ->Args({10000, 100})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const int status = orvel::bench::runBenchmarks(argc, argv);
    rendererSlot().reset();
    return status;
}
