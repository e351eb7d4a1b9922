// The connector's rotating log file as the process's default spdlog logger "Orvelplugin".
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace orvel::connector {

// local application data + "/orvel_quarn/Saved/Logs/dcc_orvelplugin.log", bytes from the
// environment as they stand; nullopt when the per-user folder is unknown.
std::optional<std::filesystem::path> connectorLogFilePath();

// Makes the log file the default logger, and starts its flusher, once until the log is closed;
// later and concurrent calls wait for the first and change nothing. Without a usable file the
// logger still exists but writes nowhere, and one line on stderr says why.
void initConnectorLog();
// Its close is closeConnectorLog (orvel/connector/PluginConnector.h), which also gives the default
// logger back to the one the set-up replaced.

}  // namespace orvel::connector
