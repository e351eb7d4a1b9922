// orvel_syncserver_standin: runs the sync-server stand-in and prints every request it receives.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "orvel/peers/SyncServerStandIn.h"

namespace {

// The handler may only write a volatile sig_atomic_t; the main loop polls this flag to know when
// to stop.
volatile std::sig_atomic_t stopRequested = 0;

void onSignal(int) {
    stopRequested = 1;
}

constexpr const char* Usage =
    "usage: orvel_syncserver_standin [--port N] [--version TEXT] [--session-id TEXT]"
    " [--query-text TEXT]\n"
    "\n"
    "The stand-in of Orvel Render's sync server (the SceneLink protocol of sync mode 1): checks\n"
    "and prints every request it receives on 127.0.0.1, until interrupted.\n"
    "  --port N            the port to listen on (default: any free port)\n"
    "  --version TEXT      the body of its protocol-version reply\n"
    "  --session-id TEXT   the session identifier header of its replies\n"
    "  --query-text TEXT   its answer to render-state queries\n"
    "  --help              this text; starts nothing\n";

int usage() {
    std::cerr << Usage;
    // Exit code 2 marks a bad command line, as distinct from 1 when the server cannot listen.
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    orvel::peers::SyncServerScript script;
    long port = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << Usage;
            return 0;
        }
        // Every option but --help takes a value, so an option at the end with no value is a usage
        // error.
        if (i + 1 >= argc)
            return usage();
        const std::string value = argv[++i];
        // strtol yields 0 for text that is not a number, and port 0 asks for any free port.
        if (arg == "--port")
            port = std::strtol(value.c_str(), nullptr, 10);
        else if (arg == "--version")
            script.versionBody = value;
        else if (arg == "--session-id")
            script.sessionIdHeader = value;
        else if (arg == "--query-text")
            script.queryTexts = {value};
        else
            return usage();
    }
    // Checked before the narrowing cast below, so that 70000 is refused rather than wrapping to
    // 4464.
    if (port < 0 || port > 65535)
        return usage();
    auto server = orvel::peers::SyncServerStandIn::start(script, static_cast<std::uint16_t>(port));
    if (!server) {
        std::cerr << "cannot listen on port " << port << "\n";
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::cout << "listening on 127.0.0.1:" << server->port() << std::endl;
    // The number of records already written out.
    std::size_t printed = 0;
    while (!stopRequested) {
        // This waits for at least one record beyond those printed, but returns after 100 ms so the
        // stop flag is rechecked.
        server->waitForRecords(printed + 1, std::chrono::milliseconds(100));
        const auto records = server->records();
        // Starting from printed, each record is written once, in order.
        for (; printed < records.size(); ++printed)
            std::cout << describe(records[printed]) << std::endl;
    }
    return 0;
}
