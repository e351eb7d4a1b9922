// orvel_renderer_standin: runs the renderer stand-in and prints every message it receives.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "orvel/peers/RendererStandIn.h"

namespace {

// Set by the signal handler and polled by the wait loop; a volatile sig_atomic_t is the type a
// handler may write.
volatile std::sig_atomic_t stopRequested = 0;

void onSignal(int) {
    stopRequested = 1;
}

constexpr const char* Usage =
    "usage: orvel_renderer_standin [--state N] [--sync-reply N] [--messages N]\n"
    "\n"
    "The stand-in of Orvel Render's side of the link: publishes its state and port blocks,\n"
    "listens on 127.0.0.1 and prints every message it receives, until interrupted.\n"
    "  --state N        the state word it publishes (1 ready for a file, 4 file open)\n"
    "  --sync-reply N   its reply to a sync request (0 OK)\n"
    "  --messages N     end after N messages\n"
    "  --help           this text; starts nothing\n"
    "ORVEL_SHM_NAMESPACE prefixes its block names.\n";

int usage() {
    std::cerr << Usage;
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    orvel::peers::RendererScript script;
    // -1 means there is no message limit.
    long expected = -1;
    // Every option except --help takes the next argument as its value. A missing value or an
    // unknown option prints the usage to stderr and exits with 2. --help, if it comes before such
    // an error, prints to stdout and exits with 0.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << Usage;
            return 0;
        }
        if (i + 1 >= argc)
            return usage();
        const long value = std::strtol(argv[++i], nullptr, 10);
        if (arg == "--state") {
            script.stateWord = static_cast<std::uint16_t>(value);
        } else if (arg == "--sync-reply") {
            script.syncReply = static_cast<std::int32_t>(value);
        } else if (arg == "--messages") {
            expected = value;
        } else {
            return usage();
        }
    }
    // The handlers are installed only after the arguments parsed, so an interrupt during parsing
    // keeps its default action.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    orvel::peers::RendererStandIn renderer(script);
    renderer.setOnMessage([](const orvel::peers::ReceivedMessage& message) {
        std::cout << "renderer received: " << orvel::peers::describe(message) << std::endl;
    });
    std::string error;
    if (!renderer.start(&error)) {
        std::cerr << "renderer stand-in: " << error << "\n";
        return 1;
    }
    std::cout << "renderer stand-in listening on 127.0.0.1:" << renderer.port() << std::endl;
    // Polls every 20 ms until interrupted or, with --messages 3, until three messages have been
    // recorded.
    while (!stopRequested &&
           (expected < 0 || renderer.messages().size() < static_cast<std::size_t>(expected))) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // stop runs on both ways out of the loop.
    renderer.stop();
    return 0;
}
