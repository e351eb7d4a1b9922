// One scene send, from the adapter's calls to the renderer stand-in holding the rebuilt scene,
// beside anchors timed in the same iterations, work and anchors taking turns first:
// - a memcpy of the same geometry bytes over the same 1 MiB slices and worker threads as the
//   send's own copies, into memory written before (memcpy_ms);
// - the same into freshly mapped memory, huge pages asked for as the send asks for them: what
//   the first touch of that many bytes costs (first_touch_ms);
// - five round trips per mesh of 4-byte messages between two threads over loopback TCP, each
//   side waiting the way the link's sides wait (pingpong_ms): what the acknowledgements cost
//   at the least.
// Two figures per send: the plug-in's own time (adapter calls, commit, block writes, socket
// writes: the whole less the waits for the renderer's replies and acknowledgements) and the
// whole send including the stand-in's rebuild; adapter_ms is the part of the own time spent in
// the adapter's calls and commits, before the exchange. The first send of a session and a later
// send of a changed scene in a kept session are separate cases. Times and ratios are medians over
// the iterations (a ratio is taken per iteration, then the median).
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BaselineRatio.h"
#include "BenchMain.h"
#include "ParallelSlices.h"
#include "TriangleBatch.h"
#include "link/LauncherState.h"
#include "link/SocketClient.h"
#include "orvel/peers/RendererStandIn.h"
#include "orvel/platform/Settings.h"
#include "orvel/platform/Tcp.h"
#include "session/MaxAdapter.h"
#include "session/OrvelSync.h"

namespace {

using namespace orvel::connector;
using Clock = std::chrono::steady_clock;
using orvel::bench::Geometry;
using orvel::bench::makeGeometry;
using orvel::bench::secondsSince;

// The slices of the send's parallel copies into the scene block.
constexpr std::size_t SliceBytes = std::size_t{1} << 20;

void copyInSlices(char* target, const char* source, std::size_t bytes) {
    orvel::connector::forSlices(bytes, SliceBytes, [&](std::size_t begin, std::size_t end) {
        std::memcpy(target + begin, source + begin, end - begin);
    });
    benchmark::DoNotOptimize(target);
    benchmark::ClobberMemory();
}

// The copy into memory mapped just now, mapping included; the unmapping is not timed. Negative
// when the memory is not there.
double copyIntoFreshMemory(const char* source, std::size_t bytes) {
    const auto start = Clock::now();
    void* fresh =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (fresh == MAP_FAILED)
        return -1.0;
    ::madvise(fresh, bytes, MADV_HUGEPAGE);
    copyInSlices(static_cast<char*>(fresh), source, bytes);
    const double seconds = secondsSince(start);
    ::munmap(fresh, bytes);
    return seconds;
}

// Two threads on one loopback connection: the echo side answers each 4-byte message with one of
// its own. Both sides wait as the link's sides wait (the spin of socketSpinFromSettings, then
// poll), so a round trip here is an acknowledgement's least cost on this machine.
class PingPong {
public:
    PingPong() {
        using namespace orvel::platform;
        listener_ = TcpListener::listenLoopback();
        if (!listener_)
            return;
        echo_ = std::thread([this] { echo(); });
        client_ = TcpStream::connect("127.0.0.1", listener_->port(), socketTimeoutsFromSettings());
        if (client_)
            client_->setReceiveSpin(socketSpinFromSettings());
    }
    ~PingPong() {
        client_.reset();  // ends the echo's next receive
        if (listener_)
            listener_->shutdown();
        if (echo_.joinable())
            echo_.join();
    }
    PingPong(const PingPong&) = delete;
    PingPong& operator=(const PingPong&) = delete;

    // Seconds for roundTrips messages and their answers; negative on failure.
    double run(std::size_t roundTrips) {
        if (!client_)
            return -1.0;
        const auto start = Clock::now();
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(roundTrips); ++i) {
            std::int32_t answer = 0;
            if (!client_->sendAll(&i, sizeof i) || !client_->receiveExact(&answer, sizeof answer) ||
                answer != i) {
                return -1.0;
            }
        }
        return secondsSince(start);
    }

private:
    void echo() {
        auto stream = listener_->accept(std::chrono::seconds(30));
        if (!stream)
            return;
        stream->setReceiveSpin(orvel::platform::socketSpinFromSettings());
        std::int32_t value = 0;
        while (stream->receiveExact(&value, sizeof value) &&
               stream->sendAll(&value, sizeof value)) {
        }
    }

    std::optional<orvel::platform::TcpListener> listener_;
    std::optional<orvel::platform::TcpStream> client_;
    std::thread echo_;
};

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
// iteration; a later send keeps one session and sends a scene whose every vertex changed. The
// send and the anchors take turns first from one iteration to the next.
void runSceneSend(benchmark::State& state, bool firstSend) {
    const auto meshCount = static_cast<std::size_t>(state.range(0));
    const auto trianglesPerMesh = static_cast<std::size_t>(state.range(1));
    const Geometry geometry[2] = {makeGeometry(trianglesPerMesh, 0.0f),
                                  makeGeometry(trianglesPerMesh, 0.5f)};
    // The bytes the exchange moves: every array once.
    const std::size_t geometryBytes = meshCount * (trianglesPerMesh * (9 + 9 + 6) * sizeof(float) +
                                                   trianglesPerMesh * 3 * sizeof(std::int32_t));
    // Five acknowledged steps per mesh: positions, normals, uvs, extra bytes, indices.
    const std::size_t roundTrips = 5 * meshCount;
    std::vector<char> source(geometryBytes, 1), target(geometryBytes, 0);
    auto& standIn = renderer();
    auto& socket = SocketClient::instance();
    standIn.clearMessages();
    PingPong pingPong;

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

    struct Times {
        std::vector<double> adapter, own, whole, copy, firstTouch, pingPong;
        std::vector<double> ownVsCopy, wholeVsCopy, ownVsFirstTouch, wholeVsFirstTouch,
            wholeVsPingPong;
    } times;
    std::size_t round = 0;
    bool sendFirst = true;
    for (auto _ : state) {
        double copy = 0, firstTouch = 0, pingPongSeconds = 0;
        const auto timeAnchors = [&] {
            const auto copyStart = Clock::now();
            copyInSlices(target.data(), source.data(), geometryBytes);
            copy = secondsSince(copyStart);
            firstTouch = copyIntoFreshMemory(source.data(), geometryBytes);
            pingPongSeconds = pingPong.run(roundTrips);
        };
        if (!sendFirst)
            timeAnchors();

        const auto waitBefore = socket.receiveWait();
        const auto start = Clock::now();
        std::unique_ptr<Session> fresh;
        Session* session = kept.get();
        if (firstSend) {
            fresh = std::make_unique<Session>(meshCount, trianglesPerMesh);
            session = fresh.get();
        }
        session->build(geometry[round++ % 2], !firstSend);
        const double adapter = secondsSince(start);
        const bool sent = session->send();
        const double own = secondsSince(start) -
                           std::chrono::duration<double>(socket.receiveWait() - waitBefore).count();
        if (!sent || !standIn.waitForMessages(1, std::chrono::seconds(120))) {
            state.SkipWithError("scene send failed");
            break;
        }
        const double whole = secondsSince(start);
        // The session's end (first sends) and the stand-in's bookkeeping are not the send.
        fresh.reset();
        standIn.clearMessages();

        if (sendFirst)
            timeAnchors();
        sendFirst = !sendFirst;
        if (firstTouch <= 0 || pingPongSeconds <= 0) {
            state.SkipWithError("an anchor failed");
            break;
        }
        state.SetIterationTime(whole);
        times.adapter.push_back(adapter);
        times.own.push_back(own);
        times.whole.push_back(whole);
        times.copy.push_back(copy);
        times.firstTouch.push_back(firstTouch);
        times.pingPong.push_back(pingPongSeconds);
        times.ownVsCopy.push_back(own / copy);
        times.wholeVsCopy.push_back(whole / copy);
        times.ownVsFirstTouch.push_back(own / firstTouch);
        times.wholeVsFirstTouch.push_back(whole / firstTouch);
        times.wholeVsPingPong.push_back(whole / pingPongSeconds);
    }
    if (times.whole.empty())
        return;
    using orvel::bench::median;
    const auto meshes = static_cast<double>(meshCount);
    state.counters["adapter_ms"] = 1e3 * median(times.adapter);
    state.counters["own_ms"] = 1e3 * median(times.own);
    state.counters["memcpy_ms"] = 1e3 * median(times.copy);
    state.counters["first_touch_ms"] = 1e3 * median(times.firstTouch);
    state.counters["pingpong_ms"] = 1e3 * median(times.pingPong);
    state.counters["own_vs_memcpy"] = median(times.ownVsCopy);
    state.counters["whole_vs_memcpy"] = median(times.wholeVsCopy);
    state.counters["own_vs_first_touch"] = median(times.ownVsFirstTouch);
    state.counters["whole_vs_first_touch"] = median(times.wholeVsFirstTouch);
    state.counters["whole_vs_pingpong"] = median(times.wholeVsPingPong);
    state.counters["whole_us_per_mesh"] = 1e6 * median(times.whole) / meshes;
    state.counters["pingpong_us_per_mesh"] = 1e6 * median(times.pingPong) / meshes;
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
