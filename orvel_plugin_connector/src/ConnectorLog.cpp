// Set-up of the connector's log file.
#include "ConnectorLog.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "files/FileUtils.h"
#include "orvel/platform/UserFolders.h"

namespace orvel::connector {
namespace {

constexpr char kLoggerName[] = "Orvelplugin";
constexpr char kLogFileTail[] = "orvel_quarn/Saved/Logs/dcc_orvelplugin.log";
constexpr char kPattern[] = "[%C-%m-%d %H:%M:%S.%e] [%L] [%P] [%t] <%s:%##%!> %v";
constexpr char kLineEnd[] = "\r\n";
constexpr std::size_t kMaxFileBytes = 52428800;
constexpr std::size_t kRotatedFiles = 3;
constexpr std::chrono::seconds kFlushInterval{3};

std::vector<spdlog::sink_ptr> logFileSinks() {
    const auto path = connectorLogFilePath();
    if (!path) {
        std::fputs("orvel: no local application-data folder, the connector log has no file\n",
                   stderr);
        return {};
    }
    try {
        return {std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
            path->string(), kMaxFileBytes, kRotatedFiles, false)};
    } catch (const spdlog::spdlog_ex& error) {
        std::fprintf(stderr, "orvel: the connector log file cannot be opened: %s\n", error.what());
        return {};
    }
}

void setUpConnectorLog() {
    const auto sinks = logFileSinks();
    auto logger = std::make_shared<spdlog::logger>(kLoggerName, sinks.begin(), sinks.end());
    logger->set_formatter(std::make_unique<spdlog::pattern_formatter>(
        kPattern, spdlog::pattern_time_type::local, kLineEnd));
    logger->set_level(spdlog::level::info);
    spdlog::set_default_logger(std::move(logger));
    spdlog::flush_every(kFlushInterval);
}

}  // namespace

std::optional<std::filesystem::path> connectorLogFilePath() {
    const auto folder = platform::localAppDataFolder();
    if (!folder)
        return std::nullopt;
    return *folder / kLogFileTail;
}

void initConnectorLog() {
    static const bool done = [] {
        setUpConnectorLog();
        return true;
    }();
    (void)done;
}

}  // namespace orvel::connector
