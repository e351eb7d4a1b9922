// The Universal Analytics hit sender: a queue drained by one thread posting with cpp-httplib.
#include "orvel/shell/AnalyticsHitSender.h"

#include <fcntl.h>
#include <httplib.h>
#include <pthread.h>
#include <spdlog/spdlog.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <chrono>
#include <optional>

#include "orvel/connector/PluginConnector.h"
#include "orvel/conversion/ConverterSession.h"
#include "orvel/platform/HttpClient.h"
#include "orvel/platform/RegularFile.h"
#include "orvel/utility/ShellSettings.h"

namespace orvel::shell {
namespace {

constexpr char kFormType[] = "application/x-www-form-urlencoded";

// 0 to 10000 from the system's secure generator; 0 when it fails.
unsigned randomZ() {
    unsigned value = 0;
    if (::getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value))
        return 0;
    return value % 10001;
}

// Prefers the client id of the converter session. Without a session, asks the connector to fill a
// 33-byte buffer; a result above the buffer size gives an empty id.
std::string sessionClientId() {
    if (const conversion::ConverterSession* session = conversion::GetConverterSession())
        return session->clientId;
    char buffer[33] = {};
    if (connector::getClientId(buffer, sizeof buffer) > sizeof buffer)
        return {};
    return buffer;
}

// Sizes the file through the descriptor from openRegularFile. Returns nullopt when the open or
// fstat fails.
std::optional<std::uint64_t> regularFileSize(const std::filesystem::path& file) {
    const platform::FileDescriptor fd = platform::openRegularFile(file);
    struct stat status {};
    if (!fd.valid() || ::fstat(fd.get(), &status) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(status.st_size);
}

}  // namespace

// One sender for the process, created on the first call.
AnalyticsHitSender& AnalyticsHitSender::instance() {
    static AnalyticsHitSender sender;
    return sender;
}

AnalyticsHitSender::AnalyticsHitSender() = default;

AnalyticsHitSender::~AnalyticsHitSender() {
    stop();
}

// Does nothing while the thread runs. Returns 0 on every path, including when hits stay off
// because the URL or tracking id is empty or the address is not http(s); enabled_ is then left
// unchanged.
int AnalyticsHitSender::start(const std::string& dccVersion, const std::string& converterVersion) {
    std::lock_guard lock(control_);
    if (thread_.joinable())
        return 0;
    dccVersion_ = dccVersion;
    converterVersion_ = converterVersion;
    clientId_ = sessionClientId();
    trackingId_ = utility::uaTrackingId();
    const std::string url = utility::uaUrl();
    if (url.empty() || trackingId_.empty())
        return 0;
    // The client is bound to the server alone; a path of the base address goes before
    // "/collect", as with the other channels.
    const auto address = platform::isWebUrl(url)
                             ? platform::splitWebUrl(platform::serviceUrl(url, "/collect"))
                             : std::nullopt;
    if (address)
        client_ = std::make_unique<httplib::Client>(address->origin);
    if (!address || !client_->is_valid()) {
        // The value may carry credentials: only its setting is named.
        spdlog::warn("analytics hits are off: {} is no http or https address",
                     utility::setting::kUaUrl);
        client_.reset();
        return 0;
    }
    collectTarget_ = address->target;
    stopTimeout_ = utility::uaStopTimeout();
    const auto timeout = utility::uaTimeout();
    client_->set_connection_timeout(timeout);
    client_->set_read_timeout(timeout);
    client_->set_write_timeout(timeout);
    queue_.clear();  // a marker left by a stop cut short
    dropping_ = false;
    ended_ = false;
    // After run returns, the thread sets ended_ under endMutex_ and notifies, which is what both
    // waits in stop look for.
    thread_ = std::thread([this] {
        ::pthread_setname_np(::pthread_self(), "orvel-hits");
        run();
        {
            std::lock_guard ended(endMutex_);
            ended_ = true;
        }
        endedChanged_.notify_all();
    });
    // Set only after the thread exists, so queue() accepts hits only once something drains them.
    enabled_ = true;
    return 0;
}

// Marking the hit valid sets it apart from the default-constructed end marker that stop pushes and
// run stops on.
int AnalyticsHitSender::queue(AnalyticsHit hit) {
    if (!enabled_)
        return HitRefused;
    hit.valid = true;
    queue_.push(std::move(hit));
    return HitQueued;
}

int AnalyticsHitSender::sendEvent(const std::string& category, const std::string& action) {
    return queue({category, action, {}, {}, true});
}

int AnalyticsHitSender::sendVersions() {
    if (!enabled_)
        return HitRefused;
    queue({"dcc_version", dccVersion_, {}, {}, true});
    queue({"converter_version", converterVersion_, {}, {}, true});
    return HitQueued;
}

// The scene name is recorded before the size is read. A refused or unreadable attempt still counts
// as reported and is not retried for that scene. "sync" has its own set, and every other kind
// shares the export set.
int AnalyticsHitSender::sendFileSizeOnce(const std::string& sceneName,
                                         const std::filesystem::path& file,
                                         const std::string& kind) {
    {
        std::lock_guard lock(reportedMutex_);
        auto& reported = kind == "sync" ? syncReported_ : exportReported_;
        if (!reported.insert(sceneName).second)
            return HitAlreadyReported;
    }
    return sendFileSize(kind, file);
}

int AnalyticsHitSender::sendFileSize(const std::string& kind, const std::filesystem::path& file) {
    if (!enabled_)
        return HitRefused;
    const auto bytes = regularFileSize(file);
    if (!bytes)
        return HitFileUnreadable;
    // The shift truncates to whole MiB: 3,500,000 bytes gives 3, and a file under 1 MiB gives 0.
    const std::uint64_t megabytes = *bytes >> 20;
    return queue({kind, kind == "sync" ? "c4d_file_size" : "orvela_file_size",
                  sizeBucketLabel(megabytes), std::to_string(megabytes), true});
}

// Returns HitRefused when no thread runs. Otherwise it refuses new hits, queues an end marker
// behind the pending ones and waits up to stopTimeout_ for the thread to drain them and end. The
// thread is joined before HitQueued is returned.
int AnalyticsHitSender::stop() {
    std::lock_guard lock(control_);
    if (!thread_.joinable())
        return HitRefused;
    enabled_ = false;
    queue_.push({});  // behind every hit queued before
    std::unique_lock wait(endMutex_);
    if (!endedChanged_.wait_for(wait, stopTimeout_, [&] { return ended_; })) {
        // An unreachable server must not hold the host's shutdown: what is left is dropped and
        // the post in flight cut short.
        dropping_ = true;
        // The queue is emptied and a fresh marker pushed, so the thread reaches the end next.
        // dropping_ makes it discard any hit it already popped.
        queue_.clear();
        queue_.push({});
        // client_->stop() is repeated every 10 ms until the thread reports its end.
        while (!endedChanged_.wait_for(wait, std::chrono::milliseconds(10), [&] { return ended_; }))
            client_->stop();
    }
    wait.unlock();
    thread_.join();
    return HitQueued;
}

// Ends at the first invalid hit. While dropping_ is set, popped hits are discarded unposted.
void AnalyticsHitSender::run() {
    for (;;) {
        const AnalyticsHit hit = queue_.pop(true);
        if (!hit.valid)
            return;
        if (!dropping_)
            post(hit);
    }
}

void AnalyticsHitSender::post(const AnalyticsHit& hit) {
    // The outcome is ignored: there is no retry.
    client_->Post(collectTarget_, hitFormBody(hit, trackingId_, clientId_, randomZ()), kFormType);
}

// Free entry point; delegates to the sender singleton.
int ReportFileSizeOnce(const std::string& sceneName, const std::filesystem::path& file,
                       const std::string& kind) {
    return AnalyticsHitSender::instance().sendFileSizeOnce(sceneName, file, kind);
}

}  // namespace orvel::shell
