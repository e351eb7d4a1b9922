// What hostile local input costs the plug-in's shell, in time and in the process's peak memory:
// a flood of 100,000 remote-command datagrams while the host's main thread is held, beside the
// same datagrams read by a plain socket; and an update reply whose latest version is 1,000,000
// characters long, taken up to the notice's big text, beside parsing the same reply alone.
#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>

#include "BaselineRatio.h"
#include "BenchMain.h"
#include "host/standin/Threads.h"
#include "orvel/platform/HttpClient.h"
#include "orvel/platform/Udp.h"
#include "orvel/shell/DccCmdManager.h"
#include "orvel/shell/UpdateCheck.h"
#include "orvel/shell/UpdateDialog.h"

namespace {

using orvel::platform::UdpSocket;

constexpr int FloodDatagrams = 100000;
constexpr char Probe[] = "Nothing";

// The process's peak resident memory so far, in MiB.
double peakMiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The server's printed lines, only counted: each line arrives in one piece.
class CountedLines : public std::streambuf {
public:
    std::atomic<int> datagrams{0};
    std::atomic<int> probes{0};

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        const std::string_view line(s, static_cast<std::size_t>(n));
        if (line.rfind("Data: ", 0) == 0) {
            ++datagrams;
            if (line.find(Probe) != std::string_view::npos)
                ++probes;
        }
        return n;
    }
    int_type overflow(int_type c) override { return c; }
};

// Sends the flood, then the probe until the reader has seen one: by then (loopback keeps the
// order) it has read all of the flood that the kernel did not drop.
void flood(std::uint16_t port, const std::function<bool()>& probeSeen) {
    auto client = UdpSocket::bind("127.0.0.1", 0);
    if (!client)
        std::abort();
    const orvel::platform::UdpEndpoint to{*orvel::platform::parseIpv4("127.0.0.1"), port};
    std::string datagram(orvel::shell::DccMaxDatagram, 'p');
    datagram.replace(0, 10, "OpenScene:");
    for (int i = 0; i < FloodDatagrams; ++i)
        client->sendTo(to, datagram.data(), datagram.size());
    while (!probeSeen()) {
        client->sendTo(to, Probe, sizeof Probe - 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void BM_RemoteCommandFlood(benchmark::State& state) {
    const double peakBefore = peakMiB();
    int read = 0;
    orvel::bench::measureAgainstBaseline(
        state,
        [&] {
            // Every command waits for the main thread, which this thread never serves: the
            // worker holds one and the rest wait in the queue until the server stops.
            CountedLines lines;
            std::ostream out(&lines);
            orvel::shell::DccCmdManager server(true, out);
            server.addCommand("OpenScene",
                              {{},
                               [&server](const std::string&) { server.runOnMainThread([] {}); },
                               orvel::shell::DccOneArgument});
            if (!server.start(0))
                std::abort();
            flood(server.port(), [&] { return lines.probes > 0; });
            server.stop();
            read = lines.datagrams;
        },
        [] {
            auto socket = UdpSocket::bind("127.0.0.1", 0);
            if (!socket)
                std::abort();
            std::atomic<bool> seen{false};
            std::thread reader([&] {
                char buffer[orvel::shell::DccMaxDatagram];
                while (!seen) {
                    const auto got = socket->receive(buffer, sizeof buffer);
                    if (got.status != orvel::platform::UdpReceiveStatus::Received)
                        break;
                    if (std::string_view(buffer, got.size) == Probe)
                        seen = true;
                }
            });
            flood(socket->port(), [&] { return seen.load(); });
            reader.join();
        });
    state.counters["datagrams_read"] = read;
    state.counters["peak_growth_MiB"] = peakMiB() - peakBefore;
}
BENCHMARK(BM_RemoteCommandFlood)->Unit(benchmark::kMillisecond)->Iterations(3);

std::string replyWithVersion(const std::string& version) {
    const nlohmann::json reply = {{"code", 0},
                                  {"data", {{"canUpgrade", true}, {"latestVersion", version}}}};
    return reply.dump();
}

void BM_UpdateReplyHugeVersion(benchmark::State& state) {
    orvel::platform::HttpResponse response;
    response.completed = true;
    response.status = 200;
    response.body = replyWithVersion(std::string(1000000, '9'));
    const double peakBefore = peakMiB();
    bool usable = false;
    orvel::bench::measureAgainstBaseline(
        state,
        [&] {
            // What the notice would draw of the reply: the version in large type.
            const auto offer = orvel::shell::ReadUpdateReply(response);
            usable = offer.has_value();
            if (usable) {
                orvel::shell::BigTextUserArea bigText;
                bigText.SetText(host::String(offer->latestVersion), 20);
            }
        },
        [&] {
            const auto parsed = nlohmann::json::parse(response.body, nullptr, false);
            benchmark::DoNotOptimize(parsed.is_object());
        });
    state.counters["usable"] = usable ? 1 : 0;
    state.counters["peak_growth_MiB"] = peakMiB() - peakBefore;
}
BENCHMARK(BM_UpdateReplyHugeVersion)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The server's timing folder and every per-user file stay in a folder of this run's own.
    std::string root =
        (std::filesystem::temp_directory_path() / "orvel-shell-bench-XXXXXX").string();
    if (::mkdtemp(root.data()) == nullptr)
        return 1;
    ::setenv("HOME", root.c_str(), 1);
    ::setenv("XDG_DATA_HOME", root.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    ::setenv("ORVEL_REMOTE_TIMING_DIR", (root + "/timing").c_str(), 1);
    host::SetMainThread();
    // The refused replies' and dropped datagrams' warnings would bury the results.
    spdlog::set_level(spdlog::level::off);
    const int status = orvel::bench::runBenchmarks(argc, argv);
    std::filesystem::remove_all(root);
    return status;
}
