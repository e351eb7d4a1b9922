// One scene send, from the adapter's calls to the renderer stand-in holding the rebuilt scene,
// against a plain memcpy of the same geometry bytes timed in the same iterations. Two figures
// per case: the plug-in's own time (adapter calls, commit, block writes, socket writes: the
// whole less the waits for the renderer's replies and acknowledgements) and the whole send
// including the stand-in's rebuild. The first send of a session and a later send of a changed
// scene in a kept session are separate cases.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchMain.h"
#include "link/LauncherState.h"
#include "link/SocketClient.h"
#include "orvel/peers/RendererStandIn.h"
#include "orvel/platform/Settings.h"
#include "session/MaxAdapter.h"
#include "session/OrvelSync.h"

namespace {

using namespace orvel::connector;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Geometry {
    std::vector<float> positions, normals, uvs;
};

Geometry makeGeometry(std::size_t triangles, float seed) {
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

// One session of the benchmark: the connector's session, its adapter and the object names.
class Session {
public:
    Session(std::size_t meshCount, std::size_t trianglesPerMesh)
        : trianglesPerMesh_(trianglesPerMesh), adapter_(sync_) {
        sync_.setSceneName(u"Bench", 0);
        for (std::size_t m = 0; m < meshCount; ++m) {
            const std::string digits = std::to_string(m);
            names_.push_back(u"Object" + std::u16string(digits.begin(), digits.end()));
        }
    }

    // Hands every object to the adapter as the conversion would; a kept session first removes
    // the objects of its last send, so that each mesh replaces the one of the same name.
    void build(const Geometry& geometry, bool replace) {
        static constexpr float Matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        for (const std::u16string& name : names_) {
            if (replace)
                adapter_.removeObject(name);
            adapter_.beginMesh(name, Matrix, name, false);
            adapter_.addTriangles(u"Material", static_cast<std::uint32_t>(trianglesPerMesh_),
                                  geometry.positions.data(), geometry.normals.data(),
                                  geometry.uvs.data(), 4);
            adapter_.commitMeshes();
        }
    }

    bool send() {
        if (sync_.requestSync(LauncherState::instance().port,
                              SocketCommand::REQUEST_SYNC_WITH_PATHS) != RendererStatus::OK) {
            return false;
        }
        sync_.syncScene(false);
        SocketClient::instance().close();
        return sync_.lastSendSucceeded();
    }

private:
    std::size_t trianglesPerMesh_;
    OrvelSync sync_;
    MaxAdapter adapter_;
    std::vector<std::u16string> names_;
};

// meshCount objects of trianglesPerMesh triangles each. A first send makes a new session each
// iteration; a later send keeps one session and sends a scene whose every vertex changed.
void runSceneSend(benchmark::State& state, bool firstSend) {
    const auto meshCount = static_cast<std::size_t>(state.range(0));
    const auto trianglesPerMesh = static_cast<std::size_t>(state.range(1));
    const Geometry geometry[2] = {makeGeometry(trianglesPerMesh, 0.0f),
                                  makeGeometry(trianglesPerMesh, 0.5f)};
    // The bytes the exchange moves: every array once.
    const std::size_t geometryBytes = meshCount * (trianglesPerMesh * (9 + 9 + 6) * sizeof(float) +
                                                   trianglesPerMesh * 3 * sizeof(std::int32_t));
    std::vector<char> source(geometryBytes, 1), target(geometryBytes, 0);
    auto& standIn = renderer();
    auto& socket = SocketClient::instance();
    standIn.clearMessages();

    // A kept session is warmed by two sends: the second is the first to replace meshes, and
    // so the first that leaves arrays to recycle.
    std::unique_ptr<Session> kept;
    if (!firstSend) {
        kept = std::make_unique<Session>(meshCount, trianglesPerMesh);
        for (int warmUp = 0; warmUp < 2; ++warmUp) {
            kept->build(geometry[1], warmUp > 0);
            if (!kept->send() || !standIn.waitForMessages(1, std::chrono::seconds(120))) {
                state.SkipWithError("warm-up send failed");
                return;
            }
            standIn.clearMessages();
        }
    }

    double ownSeconds = 0, wholeSeconds = 0, copySeconds = 0;
    std::size_t round = 0;
    for (auto _ : state) {
        const auto waitBefore = socket.receiveWait();
        const auto start = Clock::now();
        std::unique_ptr<Session> fresh;
        Session* session = kept.get();
        if (firstSend) {
            fresh = std::make_unique<Session>(meshCount, trianglesPerMesh);
            session = fresh.get();
        }
        session->build(geometry[round++ % 2], !firstSend);
        const bool sent = session->send();
        const double own = secondsSince(start) -
                           std::chrono::duration<double>(socket.receiveWait() - waitBefore).count();
        if (!sent || !standIn.waitForMessages(1, std::chrono::seconds(120))) {
            state.SkipWithError("scene send failed");
            break;
        }
        const double whole = secondsSince(start);
        state.SetIterationTime(whole);
        ownSeconds += own;
        wholeSeconds += whole;

        const auto copyStart = Clock::now();
        std::memcpy(target.data(), source.data(), geometryBytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
        copySeconds += secondsSince(copyStart);

        // The session's end (first sends) and the stand-in's bookkeeping are not the send.
        fresh.reset();
        standIn.clearMessages();
    }
    if (copySeconds <= 0 || state.iterations() == 0)
        return;
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["own_vs_memcpy"] = ownSeconds / copySeconds;
    state.counters["whole_vs_memcpy"] = wholeSeconds / copySeconds;
    state.counters["own_ms"] = 1e3 * ownSeconds / iterations;
    state.counters["memcpy_ms"] = 1e3 * copySeconds / iterations;
    state.counters["whole_us_per_mesh"] =
        1e6 * wholeSeconds / iterations / static_cast<double>(meshCount);
    state.SetBytesProcessed(static_cast<std::int64_t>(geometryBytes) * state.iterations());
}

void BM_SceneSendFirst(benchmark::State& state) {
    runSceneSend(state, true);
}

void BM_SceneSendChanged(benchmark::State& state) {
    runSceneSend(state, false);
}

BENCHMARK(BM_SceneSendFirst)
    ->Args({1, 1000000})
    ->Args({10000, 100})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_SceneSendChanged)
    ->Args({1, 1000000})
    ->Args({10000, 100})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    const int status = orvel::bench::runBenchmarks(argc, argv);
    rendererSlot().reset();
    return status;
}
