// The Universal Analytics channel: category/action event hits posted one at a time, as
// measurement-protocol forms, from a background thread ("orvel-hits") that drains a queue.
// Senders never wait for the network and the replies are ignored.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "orvel/shell/AnalyticsHitQueue.h"

namespace httplib {
class Client;
}

namespace orvel::shell {

// Results of the queueing operations.
inline constexpr int HitQueued = 0;
inline constexpr int HitRefused = 1;          // the sender is not enabled
inline constexpr int HitFileUnreadable = 2;   // the file cannot be opened: no hit
inline constexpr int HitAlreadyReported = 3;  // the scene name was reported for the kind

class AnalyticsHitSender {
public:
    // The process-wide sender the plug-in uses, made on first call.
    static AnalyticsHitSender& instance();

    AnalyticsHitSender();
    // Stops a running thread.
    ~AnalyticsHitSender();
    AnalyticsHitSender(const AnalyticsHitSender&) = delete;
    AnalyticsHitSender& operator=(const AnalyticsHitSender&) = delete;

    // Keeps the versions, copies the converter session's client identifier and starts the
    // thread, posting to "/collect" under ORVEL_UA_URL (taken as the other channels take their
    // base addresses) with ORVEL_UA_TIMEOUT_MS for connect, read and write. Enables nothing while
    // the URL or the tracking identifier is empty, or (with one warning) while the URL is no
    // http or https address; does nothing while running. Always 0.
    int start(const std::string& dccVersion, const std::string& converterVersion);

    // Queue a hit with empty label and value: 0, or 1 when not enabled.
    int sendEvent(const std::string& category, const std::string& action);
    // "dcc_version" and "converter_version" with the versions as actions.
    int sendVersions();

    // Once per scene name and kind ("sync", any other kind counts as "export"): 3 when already
    // reported (also when that hit was refused), else as sendFileSize.
    int sendFileSizeOnce(const std::string& sceneName, const std::filesystem::path& file,
                         const std::string& kind);
    // The kind's size hit: label the size bucket, value the whole megabytes. 0; 1 when not
    // enabled; 2 when the file cannot be opened.
    int sendFileSize(const std::string& kind, const std::filesystem::path& file);

    // Refuses later hits, sends those queued before within ORVEL_UA_STOP_TIMEOUT_MS, drops the
    // rest and ends the thread. 0, or 1 when not running.
    int stop();

    // The sender thread's loop: sends hits until the stop marker.
    void run();

private:
    int queue(AnalyticsHit hit);
    void post(const AnalyticsHit& hit);

    std::mutex control_;  // start and stop
    std::string dccVersion_;
    std::string converterVersion_;
    std::string clientId_;
    std::string trackingId_;
    std::string collectTarget_;                 // the path of "/collect" under the base address
    std::chrono::milliseconds stopTimeout_{0};  // read at start: stop may run at process exit
    std::unique_ptr<httplib::Client> client_;
    AnalyticsHitQueue queue_;
    std::thread thread_;
    std::atomic<bool> enabled_{false};
    std::atomic<bool> dropping_{false};  // the stop's bound has passed: nothing more is posted
    std::mutex endMutex_;
    std::condition_variable endedChanged_;
    bool ended_ = false;
    std::mutex reportedMutex_;
    std::set<std::string> syncReported_;
    std::set<std::string> exportReported_;
};

// Forwards to the process-wide sender.
int ReportFileSizeOnce(const std::string& sceneName, const std::filesystem::path& file,
                       const std::string& kind);

}  // namespace orvel::shell
