// Set-up of the connector's log file.
#include "ConnectorLog.h"

#include <pthread.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "files/FileUtils.h"
#include "orvel/connector/PluginConnector.h"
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

std::shared_ptr<spdlog::logger> makeConnectorLogger() {
    const auto sinks = logFileSinks();
    auto logger = std::make_shared<spdlog::logger>(kLoggerName, sinks.begin(), sinks.end());
    logger->set_formatter(std::make_unique<spdlog::pattern_formatter>(
        kPattern, spdlog::pattern_time_type::local, kLineEnd));
    logger->set_level(spdlog::level::info);
    return logger;
}

// The log while it is set up: our logger, the default logger it replaced, and the thread
// ("orvel-log") that flushes it every few seconds. Our own flusher rather than the logging
// library's, so that closing the log ends it: a module must leave no thread of its own behind.
struct LogState {
    // A log never closed (a program that ends without the module's end) still ends its flusher.
    ~LogState() { stopFlusher(); }
    void stopFlusher() {
        {
            std::lock_guard flushLock(flushMutex);
            closing = true;
        }
        flushWake.notify_all();
        if (flusher.joinable())
            flusher.join();
    }

    std::mutex mutex;  // set-up and close
    std::shared_ptr<spdlog::logger> logger;
    std::shared_ptr<spdlog::logger> replaced;
    std::thread flusher;
    std::mutex flushMutex;
    std::condition_variable flushWake;
    bool closing = false;
};

LogState& logState() {
    static LogState s;
    return s;
}

void runFlusher(LogState& s, std::shared_ptr<spdlog::logger> logger) {
    std::unique_lock lock(s.flushMutex);
    while (!s.flushWake.wait_for(lock, kFlushInterval, [&] { return s.closing; }))
        logger->flush();
}

}  // namespace

std::optional<std::filesystem::path> connectorLogFilePath() {
    const auto folder = platform::localAppDataFolder();
    if (!folder)
        return std::nullopt;
    return *folder / kLogFileTail;
}

void initConnectorLog() {
    LogState& s = logState();
    std::lock_guard lock(s.mutex);
    if (s.logger)
        return;
    s.logger = makeConnectorLogger();
    s.replaced = spdlog::default_logger();
    spdlog::set_default_logger(s.logger);
    {
        std::lock_guard flushLock(s.flushMutex);
        s.closing = false;
    }
    s.flusher = std::thread(runFlusher, std::ref(s), s.logger);
    // Named from here, so that it bears its name from the moment the set-up returns.
    pthread_setname_np(s.flusher.native_handle(), "orvel-log");
}

void closeConnectorLog() {
    LogState& s = logState();
    std::lock_guard lock(s.mutex);
    if (!s.logger)
        return;
    s.stopFlusher();
    s.logger->flush();
    // The logging library outlives the module: it keeps nothing the module made.
    spdlog::drop(kLoggerName);
    if (s.replaced)
        spdlog::set_default_logger(std::move(s.replaced));
    s.replaced.reset();
    s.logger.reset();
}

}  // namespace orvel::connector
