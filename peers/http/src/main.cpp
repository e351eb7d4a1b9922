// orvel_http_standin: the shell's HTTP services on 127.0.0.1, one line per request received,
// until interrupted. Options: --ga-measurement-id ID --ga-api-secret SECRET --ua-tracking-id ID.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "orvel/peers/HttpEndpointStandIn.h"

namespace {

constexpr const char* Usage =
    "usage: orvel_http_standin [--ga-measurement-id ID] [--ga-api-secret SECRET]"
    " [--ua-tracking-id ID]\n"
    "\n"
    "The stand-in of the plug-in's HTTP services (usage analytics, the update check): checks\n"
    "and prints one line per request it receives on 127.0.0.1, until interrupted.\n"
    "  --ga-measurement-id ID   the Google Analytics 4 property it accepts\n"
    "  --ga-api-secret SECRET   that property's secret\n"
    "  --ua-tracking-id ID      the Universal Analytics property it accepts\n"
    "  --help                   this text; starts nothing\n";

volatile std::sig_atomic_t interrupted = 0;

void onSignal(int) {
    interrupted = 1;
}

}  // namespace

int main(int argc, char** argv) {
    orvel::peers::HttpEndpointConfig config;
    for (int i = 1; i < argc; ++i) {
        // --help anywhere in the arguments prints the usage and ends the program, whatever else is
        // given.
        if (const std::string_view arg = argv[i]; arg == "--help" || arg == "-h") {
            std::cout << Usage;
            return 0;
        }
    }
    // Options come in pairs, so argc, which counts the program name plus the pairs, must be odd.
    // For example, "--ua-tracking-id" without its ID gives argc 2 and exit code 2.
    if (argc % 2 == 0) {
        std::cerr << Usage;
        return 2;
    }
    // A repeated option keeps its last value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view option = argv[i];
        if (option == "--ga-measurement-id") {
            config.gaMeasurementId = argv[i + 1];
        } else if (option == "--ga-api-secret") {
            config.gaApiSecret = argv[i + 1];
        } else if (option == "--ua-tracking-id") {
            config.uaTrackingId = argv[i + 1];
        } else {
            std::cerr << "unknown option " << option << "\n" << Usage;
            return 2;
        }
    }
    orvel::peers::HttpEndpointStandIn endpoint(config);
    std::string error;
    if (!endpoint.start(&error)) {
        std::cerr << error << "\n";
        return 1;
    }
    // The handlers only set the flag; the loop below notices it.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::cout << "listening on " << endpoint.baseUrl() << std::endl;

    std::size_t shown = 0;
    while (interrupted == 0) {
        // The 200 ms timeout bounds how long an interrupt waits to be noticed. shown counts the
        // lines printed, and the list is never cleared here, so shown stays aligned with the
        // indices in requests.
        if (!endpoint.waitForRequests(shown + 1, std::chrono::milliseconds(200)))
            continue;
        const auto requests = endpoint.requests();
        for (; shown < requests.size(); ++shown) {
            const auto& request = requests[shown];
            // The query is left out: it may hold a secret.
            std::cout << request.method << " " << request.path << " " << request.body.size()
                      << " bytes: " << (request.problem.empty() ? "ok" : request.problem)
                      << std::endl;
        }
    }
    // Stops the server and joins its thread before exit.
    endpoint.stop();
    return 0;
}
