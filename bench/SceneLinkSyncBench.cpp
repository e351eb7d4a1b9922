// A first scene sync in sync mode 1 from the facade's calls to the sync-server stand-in holding
// the received scene, beside the mode-0 send of the same triangles through the same calls to the
// renderer stand-in, timed in the same iterations: 1 object of 1,000,000 triangles and 10,000
// objects of 100. Reports both modes' triangles per second and mode 1's time over mode 0's (over
// the sums, and the least and the median of the iterations' ratios).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "BenchMain.h"
#include "BenchWorld.h"
#include "TriangleBatch.h"
#include "link/LauncherState.h"
#include "orvel/connector/PluginConnector.h"
#include "orvel/peers/SyncServerStandIn.h"
#include "scenelink/RenderState.h"

namespace {

using namespace orvel::connector;
using Clock = std::chrono::steady_clock;
using orvel::bench::Geometry;
using orvel::bench::makeGeometry;
using orvel::bench::secondsSince;

constexpr float Identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The sync server of mode 1, answering every state query with "OK"; the process-wide sender
// posts to it. Made on first use, ended by main().
std::unique_ptr<orvel::peers::SyncServerStandIn>& syncServerSlot() {
    static std::unique_ptr<orvel::peers::SyncServerStandIn> slot;
    return slot;
}

orvel::peers::SyncServerStandIn& syncServer() {
    auto& server = syncServerSlot();
    if (!server) {
        orvel::peers::SyncServerScript script;
        script.queryTexts = {"OK"};
        server = orvel::peers::SyncServerStandIn::start(script);
        if (!server)
            std::abort();
        RenderStateSender& sender = getRenderStateSender();
        sender.clientSettings.server = "127.0.0.1";
        sender.clientSettings.port = server->port();
    }
    return *server;
}

// One first sync of a fresh connector of the mode, as the conversion drives it: the objects,
// the request and the send. True when the scene went through whole.
bool syncOnce(SyncMode mode, const std::vector<std::u16string>& names, const Geometry& geometry,
              std::uint32_t trianglesPerObject) {
    LauncherState::instance().syncMode = mode;
    PluginConnector* conn = createConnector();
    PluginConnector::setSceneName(conn, u"Bench");
    for (const std::u16string& name : names) {
        PluginConnector::beginMesh(conn, name.c_str(), Identity, name.c_str(), true);
        PluginConnector::addTriangles(conn, u"Material", trianglesPerObject,
                                      geometry.positions.data(), geometry.normals.data(),
                                      geometry.uvs.data(), 4);
        PluginConnector::commitMeshes(conn);
    }
    bool sent = PluginConnector::requestSync(conn) == RendererStatus::OK;
    if (sent) {
        PluginConnector::syncScene(conn);
        sent = PluginConnector::lastSyncSucceeded(conn);
        PluginConnector::disconnect(conn);
    }
    PluginConnector::destroy(conn);
    LauncherState::instance().syncMode = SYNC_NATIVE;
    return sent;
}

void BM_SceneLinkFirstSync(benchmark::State& state) {
    const auto objects = static_cast<std::size_t>(state.range(0));
    const auto trianglesPerObject = static_cast<std::uint32_t>(state.range(1));
    const Geometry geometry = makeGeometry(trianglesPerObject, 0.0f);
    std::vector<std::u16string> names;
    for (std::size_t i = 0; i < objects; ++i) {
        const std::string digits = std::to_string(i);
        names.push_back(u"Object" + std::u16string(digits.begin(), digits.end()));
    }
    auto& renderer = *orvel::bench::world("scenelink-sync").renderer;
    auto& server = syncServer();
    renderer.clearMessages();

    double mode1Seconds = 0, mode0Seconds = 0;
    std::vector<double> ratios;  // per iteration: the machine is shared, so the median says most
    for (auto _ : state) {
        server.clearRecords();
        const auto start1 = Clock::now();
        // The stand-in applies every message before it answers: when the sync returns, it
        // holds the scene.
        const bool sent1 = syncOnce(SYNC_SCENELINK, names, geometry, trianglesPerObject);
        const double mode1 = secondsSince(start1);

        const auto start0 = Clock::now();
        const bool sent0 = syncOnce(SYNC_NATIVE, names, geometry, trianglesPerObject) &&
                           renderer.waitForMessages(1, std::chrono::seconds(120));
        const double mode0 = secondsSince(start0);
        if (!sent1 || !sent0 || server.scene().entities.size() < objects) {
            state.SkipWithError("a sync failed");
            break;
        }
        state.SetIterationTime(mode1);
        mode1Seconds += mode1;
        mode0Seconds += mode0;
        ratios.push_back(mode1 / mode0);
        renderer.clearMessages();
    }
    if (state.iterations() == 0 || mode0Seconds <= 0)
        return;
    const auto iterations = static_cast<double>(state.iterations());
    const double triangles = static_cast<double>(objects) * trianglesPerObject;
    state.counters["mode1_ms"] = 1e3 * mode1Seconds / iterations;
    state.counters["mode0_ms"] = 1e3 * mode0Seconds / iterations;
    state.counters["mode1_tri_per_s"] = triangles * iterations / mode1Seconds;
    state.counters["mode0_tri_per_s"] = triangles * iterations / mode0Seconds;
    state.counters["mode1_vs_mode0"] = mode1Seconds / mode0Seconds;
    std::sort(ratios.begin(), ratios.end());
    state.counters["mode1_vs_mode0_min"] = ratios.front();
    state.counters["mode1_vs_mode0_median"] = ratios[ratios.size() / 2];
}

BENCHMARK(BM_SceneLinkFirstSync)
    ->Args({1, 1000000})
    ->Args({10000, 100})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    const int status = orvel::bench::runBenchmarks(argc, argv);
    syncServerSlot().reset();
    orvel::bench::worldSlot().reset();
    return status;
}
