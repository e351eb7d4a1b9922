// A first model sync of a document of 1,000,000 quads with UVW and normal tags, as one object
// and as 1,000 objects of 1,000, up to the scene rebuilt by the renderer stand-in; paired with
// the same 2,000,000 triangles handed from prepared arrays straight to the connector's facade
// and sent to the same stand-in, the two timed in turns in every iteration.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "BaselineRatio.h"
#include "BenchMain.h"
#include "BenchWorld.h"
#include "host/standin/Fixture.h"
#include "orvel/conversion/ModelSync.h"
#include "orvel/peers/RendererStandIn.h"

namespace {

using orvel::bench::median;

using namespace orvel::conversion;
using Clock = std::chrono::steady_clock;
namespace fixture = host::fixture;
using orvel::bench::BenchWorld;

constexpr host::Int32 TotalQuads = 1000000;
constexpr float Identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

BenchWorld& world() {
    return orvel::bench::world("model-sync");
}

// objects polygon objects of TotalQuads / objects quads each, side by side, with tags.
std::unique_ptr<host::BaseDocument> makeDocument(host::Int32 objects) {
    auto doc = fixture::NewDocument();
    const host::Int32 quads = TotalQuads / objects;
    const host::Int32 columns = objects == 1 ? 1000 : quads;
    const fixture::Mesh grid = fixture::GridMesh(columns, quads / columns);
    const std::vector<host::CornerData> normals(grid.polygons.size(),
                                                {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}});
    for (host::Int32 i = 0; i < objects; ++i) {
        auto* op = fixture::AddPolygon(*doc, "Grid" + std::to_string(i), grid);
        op->SetRelPos({0, 0, static_cast<double>(i) * 2});
        fixture::AddUVWTag(*op);
        fixture::AddNormalTag(*op, normals);
    }
    return doc;
}

bool waitForScene(orvel::peers::RendererStandIn& renderer) {
    const bool arrived = renderer.waitForMessages(1, std::chrono::seconds(300));
    renderer.clearMessages();
    return arrived;
}

// The facade fed from prepared arrays: what the sync hands over, without the walk and the fill.
// The connector is made before the clock starts, as the sync's is.
double sendPrepared(host::Int32 objects, const std::vector<float>& positions,
                    const std::vector<float>& normals, const std::vector<float>& uvs) {
    std::vector<std::u16string> names;
    for (host::Int32 i = 0; i < objects; ++i) {
        const std::string digits = std::to_string(i);
        names.push_back(u"Grid" + std::u16string(digits.begin(), digits.end()));
    }
    const auto triangles = static_cast<std::uint32_t>(positions.size() / 9);
    PluginConnector* conn = orvel::connector::createConnector();
    const auto start = Clock::now();
    for (const auto& name : names) {
        PluginConnector::beginMesh(conn, name.c_str(), Identity, name.c_str(), true);
        PluginConnector::addTriangles(conn, u"Grid", triangles, positions.data(), normals.data(),
                                      uvs.data(), 4);
        PluginConnector::commitMeshes(conn);
    }
    const bool sent = PluginConnector::requestSync(conn) == orvel::connector::RendererStatus::OK;
    if (sent)
        PluginConnector::syncScene(conn);
    PluginConnector::disconnect(conn);
    const bool arrived = sent && waitForScene(*world().renderer);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    PluginConnector::destroy(conn);
    return arrived ? seconds : -1.0;
}

// One first sync of the document through the session (registries emptied, a fresh connector
// made before the clock starts); -1 when the scene did not reach the renderer.
double syncOnce(ConverterSession& session, orvel::peers::RendererStandIn& renderer) {
    session.meshRegistry.clear();
    session.instanceRegistry.clear();
    session.connector.reset(orvel::connector::createConnector());
    const auto start = Clock::now();
    const bool arrived = SyncModels(session) && waitForScene(renderer);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    session.connector.reset();
    return arrived ? seconds : -1.0;
}

// Sync and facade send take turns first from one iteration to the next. Each side runs once
// untimed beforehand: the first run in a process pays for fresh pages that later runs reuse
// (the session keeps its batch arrays from one sync to the next, as the plug-in's one session
// does). time_vs_facade is the median over the iterations of sync / facade time.
void BM_FirstModelSync(benchmark::State& state) {
    const auto objects = static_cast<host::Int32>(state.range(0));
    BenchWorld& bench = world();
    const auto doc = makeDocument(objects);
    ConverterSession session;
    session.document = doc.get();

    const std::size_t trianglesPerObject = 2 * static_cast<std::size_t>(TotalQuads / objects);
    std::vector<float> positions(trianglesPerObject * 9), normals(positions.size());
    std::vector<float> uvs(trianglesPerObject * 6);
    for (std::size_t i = 0; i < positions.size(); ++i) {
        positions[i] = static_cast<float>(i % 1000) * 0.25f;
        normals[i] = (i % 3 == 2) ? 1.0f : 0.0f;
    }
    for (std::size_t i = 0; i < uvs.size(); ++i)
        uvs[i] = static_cast<float>(i % 7) / 7.0f;

    if (sendPrepared(objects, positions, normals, uvs) < 0 ||
        syncOnce(session, *bench.renderer) < 0) {
        state.SkipWithError("the warm-up did not reach the renderer");
        return;
    }
    std::vector<double> syncTimes, facadeTimes, ratios;
    bool syncFirst = true;
    for (auto _ : state) {
        double sync = 0, facade = 0;
        if (syncFirst) {
            sync = syncOnce(session, *bench.renderer);
            facade = sendPrepared(objects, positions, normals, uvs);
        } else {
            facade = sendPrepared(objects, positions, normals, uvs);
            sync = syncOnce(session, *bench.renderer);
        }
        syncFirst = !syncFirst;
        if (sync < 0 || facade < 0) {
            state.SkipWithError("a send did not reach the renderer");
            break;
        }
        state.SetIterationTime(sync);
        syncTimes.push_back(sync);
        facadeTimes.push_back(facade);
        ratios.push_back(sync / facade);
    }
    const double triangles = 2.0 * TotalQuads;
    const double syncSeconds = median(syncTimes), facadeSeconds = median(facadeTimes);
    state.counters["sync_ms"] = syncSeconds * 1e3;
    state.counters["facade_ms"] = facadeSeconds * 1e3;
    state.counters["triangles_per_second"] = syncSeconds > 0 ? triangles / syncSeconds : 0;
    state.counters["time_vs_facade"] = median(ratios);
}

BENCHMARK(BM_FirstModelSync)
    ->ArgName("objects")
    ->Arg(1)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    const int status = orvel::bench::runBenchmarks(argc, argv);
    orvel::bench::worldSlot().reset();
    return status;
}
