// One scene post of a 1M-triangle mesh through the protocol client to the sync-server stand-in
// (counting pass, HTTP request, the stand-in reading and decoding the message, the reply),
// beside the same bytes sent over a plain loopback TCP connection to a receiver that only reads
// them and answers one byte, timed interleaved in the same iterations, each first in every other
// one, both connecting inside their timing. x_plain_tcp is the best time of the post over the
// best time of the plain send; speed_ratio is its inverse (goal: at least 0.5).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchMain.h"
#include "SceneLinkGridMesh.h"
#include "ms/Client.h"
#include "ms/Message.h"
#include "orvel/peers/SyncServerStandIn.h"
#include "orvel/platform/Tcp.h"

namespace {

using Clock = std::chrono::steady_clock;

// Reads one announced body of a known size per connection and answers one byte.
class PlainReceiver {
public:
    explicit PlainReceiver(std::size_t size)
        : listener_(*orvel::platform::TcpListener::listenLoopback()), buffer_(size) {
        thread_ = std::thread([this] {
            while (auto stream = listener_.accept(std::chrono::seconds(60))) {
                const char ok = 1;
                if (stream->receiveExact(buffer_.data(), buffer_.size()))
                    stream->sendAll(&ok, 1);
            }
        });
    }
    ~PlainReceiver() {
        listener_.shutdown();
        thread_.join();
    }
    std::uint16_t port() const { return listener_.port(); }

private:
    orvel::platform::TcpListener listener_;
    std::vector<char> buffer_;
    std::thread thread_;
};

void BM_PostMeshBesidePlainTcp(benchmark::State& state) {
    ms::SetMessage message;
    message.sessionId = 1;
    message.messageId = 1;
    message.scene->entities = {orvel::bench::gridMesh()};
    std::ostringstream out;
    message.serialize(out);
    const std::string bytes = std::move(out).str();

    auto server = orvel::peers::SyncServerStandIn::start();
    PlainReceiver plain(bytes.size());
    ms::ClientSettings settings;
    settings.server = "127.0.0.1";
    settings.port = server->port();
    // The stand-in accepts sets only inside a run; the benchmark opens one and resends.
    ms::FenceMessage begin;
    begin.type = ms::FenceMessage::Begin;
    begin.sessionId = 1;
    const auto timeouts = orvel::platform::socketTimeoutsFromSettings();

    double bestPost = 1e30, bestPlain = 1e30, sumPost = 0, sumPlain = 0;
    bool ok = true;
    bool postFirst = true;
    for (auto _ : state) {
        state.PauseTiming();
        server->clearRecords();
        ms::Client client(settings);
        ok = ok && client.sendFence(begin);
        state.ResumeTiming();

        // Each side connects inside its own timing: the client opens a connection per request.
        const auto timePost = [&] {
            const auto t0 = Clock::now();
            ok = client.sendSet(message) && ok;
            return std::chrono::duration<double>(Clock::now() - t0).count();
        };
        const auto timePlain = [&] {
            const auto t0 = Clock::now();
            auto stream = orvel::platform::TcpStream::connect("127.0.0.1", plain.port(), timeouts);
            char reply = 0;
            ok = stream && stream->sendAll(bytes.data(), bytes.size()) &&
                 stream->receiveExact(&reply, 1) && ok;
            return std::chrono::duration<double>(Clock::now() - t0).count();
        };
        double post = 0, direct = 0;
        if (postFirst) {
            post = timePost();
            direct = timePlain();
        } else {
            direct = timePlain();
            post = timePost();
        }
        postFirst = !postFirst;

        bestPost = std::min(bestPost, post);
        bestPlain = std::min(bestPlain, direct);
        sumPost += post;
        sumPlain += direct;
    }
    if (!ok)
        state.SkipWithError("a send failed");
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
    state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
    state.counters["x_plain_tcp"] = bestPost / bestPlain;
    state.counters["x_plain_tcp_mean"] = sumPost / sumPlain;
    state.counters["speed_ratio"] = bestPlain / bestPost;
}

BENCHMARK(BM_PostMeshBesidePlainTcp)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return orvel::bench::runBenchmarks(argc, argv);
}
