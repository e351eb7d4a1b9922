// Child process for tests that need a fresh process: "cid" prints the client identifier,
// "log <text>" sets up the connector log and logs the text.
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstring>

#include "ConnectorLog.h"
#include "orvel/connector/ClientId.h"
#include "orvel/connector/PluginConnector.h"

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "cid") == 0) {
        char identifier[64] = {};
        const auto length = orvel::connector::getClientId(identifier, sizeof(identifier));
        std::printf("%u:%s", length, identifier);
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "log") == 0) {
        orvel::connector::initConnectorLog();
        SPDLOG_INFO("{}", argv[2]);
        spdlog::default_logger()->flush();
        std::printf("%s", spdlog::default_logger()->name().c_str());
        return 0;
    }
    return 2;
}
