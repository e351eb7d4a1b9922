// The analytics facade over the Sensors kit, the GA4 reporter, the stopwatches and the
// first-visit flags.
#include "orvel/utility/Analytics.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "orvel/platform/AnalyticsKit.h"
#include "orvel/platform/HttpClient.h"
#include "orvel/platform/Utf.h"
#include "orvel/utility/GAManager.h"
#include "orvel/utility/OrvelClientID.h"
#include "orvel/utility/RegistryFlags.h"
#include "orvel/utility/ShellSettings.h"

namespace orvel::utility {
namespace {

// Value name of the first-visit flag, kept both under each product key and under the shared key
// below.
constexpr std::u16string_view kFirstVisitValue = u"first_visit";
// Sub-key whose flag records that some product has already reported the general first_visit.
constexpr std::u16string_view kCommonFlagKey = u"common";

// Edition set by the last AnalyticsInit. AnalyticsTrack reads it to choose the channels. It is
// atomic because it is read without the facade lock.
std::atomic<int> editionType{0};

// The GA reporter is not thread-safe, and reports may come from the export worker as well as
// the main thread; so are the stopwatches.
std::mutex& facadeMutex() {
    static std::mutex mutex;
    return mutex;
}

using SteadyTime = std::chrono::time_point<std::chrono::steady_clock, std::chrono::nanoseconds>;

// Start times keyed by the caller's number. Entries are never removed, only restarted.
std::unordered_map<std::int64_t, SteadyTime>& stopwatches() {
    static std::unordered_map<std::int64_t, SteadyTime> table;
    return table;
}

std::int64_t wholeMilliseconds(SteadyTime time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

// Runs a GA step under the facade's lock; any standard exception becomes 0.
template <typename Step>
std::uint32_t guardedGa(Step&& step) {
    // The lock is taken inside the try, so it is already released when the catch returns the
    // failure code. GAManager::instance throws while no measurement identifier is set, so every GA
    // step before setup ends here as AnalyticsGaFailed.
    try {
        std::lock_guard lock(facadeMutex());
        return step();
    } catch (const std::exception&) {
        return AnalyticsGaFailed;
    }
}

// A deferred event joins the queue of the reporter's own measurement identifier until
// AnalyticsSendPending; otherwise it is posted now. The reporter's boolean result is not passed
// on: the code is AnalyticsDone unless something threw.
std::uint32_t gaReport(const std::string& event, std::optional<TextParams> params, bool defer) {
    return guardedGa([&] {
        GAManager& reporter = GAManager::instance();
        if (defer) {
            reporter.add_pending(event, std::move(params));
        } else {
            reporter.report(event, std::move(params));
        }
        return AnalyticsDone;
    });
}

}  // namespace

std::uint32_t AnalyticsInit(int type, const std::string& clientId, AnalyticsParams params) {
    AnalyticsClientId();  // makes the identifier file on first use
    editionType = type;
    if (type != EditionGaOnly)
        SensorsAnalyticsSetup(type, clientId, params);
    if (type == EditionSensorsOnly)
        return AnalyticsDone;
    // GA needs the text parameter dcc_version, because its UTF-16 form is the product key under
    // which the first-visit flag is kept. Without it the Sensors kit stays set up but GA is not.
    const auto dccVersion = params.find("dcc_version");
    if (dccVersion == params.end() || dccVersion->second.index() != AnalyticsText)
        return AnalyticsNoDccVersion;
    const std::u16string productKey = Utf8ToWide(std::get<AnalyticsText>(dccVersion->second));
    GASetupEdition(type, clientId, productKey);
    // The defaults are all the parameters as texts, dcc_version included. When GASetupEdition
    // could not give the reporter a measurement identifier, instance throws here and the defaults
    // are dropped. Neither GA step's result changes the AnalyticsDone that is returned.
    guardedGa([&] {
        TextParams defaults = AnalyticsParamsToText(params);
        GAManager::instance().set_default_params(defaults);
        return AnalyticsDone;
    });
    return AnalyticsDone;
}

std::uint32_t AnalyticsInitGA(int type, std::u16string_view productKey) {
    // AnalyticsClientId is empty only when the identifier file's first line is empty.
    const std::string clientId = AnalyticsClientId();
    if (clientId.empty())
        return AnalyticsNoClientId;
    return GASetupEdition(type, clientId, productKey);
}

std::uint32_t GASetupEdition(int type, const std::string& clientId,
                             std::u16string_view productKey) {
    return guardedGa([&] {
        const GAEditionPair pair = gaEditionPair(type);
        // A pair with an empty measurement identifier leaves the earlier identifiers in place.
        // When there are none, instance throws and the call yields AnalyticsGaFailed.
        GAManager& reporter = GAManager::instance(pair.apiSecret, pair.measurementId, clientId);
        // Once this product's flag exists, nothing is reported again in later runs.
        if (RegistryHasValue(productKey, kFirstVisitValue))
            return AnalyticsDone;
        // The general first_visit goes out once per user, from whichever product sets up first.
        // Each flag is written before its report, so a failing write throws RegistryError and that
        // report is never sent. The reporter adds the companion first_any_except_launch ahead of
        // first_visit.
        if (!RegistryHasValue(kCommonFlagKey, kFirstVisitValue)) {
            RegistrySetString(kCommonFlagKey, kFirstVisitValue, u"true");
            reporter.report("first_visit");
        }
        RegistrySetString(productKey, kFirstVisitValue, u"true");
        // Example: product key u"Pro 2" gives first_visit_Pro 2, which the event record turns into
        // first_visit_Pro_2.
        reporter.report("first_visit_" + WideToNarrowLowByte(productKey));
        return AnalyticsDone;
    });
}

std::uint32_t SensorsAnalyticsSetup(int type, const std::string& clientId,
                                    const AnalyticsParams& params) {
    const std::string server = sensorsUrl();
    if (server.empty())
        return AnalyticsSensorsFailed;
    const std::string address = platform::serviceUrl(
        server, type >= EditionSensorsOnly ? "/sa?project=production" : "/sa?project=default");
    if (!platform::kit::init({}, address, clientId, {{"identity_render_cid", clientId}}))
        return AnalyticsSensorsFailed;
    platform::kit::Properties properties = AnalyticsParamsToProperties(params);
    // insert_or_assign makes cid the client identifier even when the parameters carry their own
    // cid.
    properties.insert_or_assign("cid", clientId);
    platform::kit::registerSuperProperties(properties);
    return AnalyticsDone;
}

std::uint32_t AnalyticsTrack(const std::string& event, AnalyticsParams params, bool defer) {
    // Read once so both channels decide on the same edition even if AnalyticsInit runs meanwhile.
    // The result is AnalyticsDone whatever the channels return.
    const int type = editionType;
    if (type != EditionGaOnly)
        SensorsAnalyticsTrack(event, params, defer);
    if (type != EditionSensorsOnly)
        gaReport(event, AnalyticsParamsToText(params), defer);
    return AnalyticsDone;
}

std::uint32_t SensorsAnalyticsTrack(const std::string& event, const AnalyticsParams& params,
                                    bool defer) {
    platform::kit::track(event, AnalyticsParamsToProperties(params));
    // Deferred events stay in the kit until a later SensorsAnalyticsFlush.
    return defer ? AnalyticsDone : SensorsAnalyticsFlush();
}

std::uint32_t SensorsAnalyticsFlush() {
    return platform::kit::flush(sensorsTimeout()) ? AnalyticsDone : AnalyticsSensorsFailed;
}

std::uint32_t AnalyticsReport(const std::string& event, bool defer) {
    if (event.empty())
        return AnalyticsNoEventName;
    return gaReport(event, std::nullopt, defer);
}

std::uint32_t AnalyticsReportWithParams(const std::string& event, TextParams params, bool defer) {
    if (event.empty())
        return AnalyticsNoEventName;
    return gaReport(event, std::move(params), defer);
}

bool AnalyticsTimerStart(std::int64_t key) {
    const SteadyTime now = std::chrono::steady_clock::now();
    std::lock_guard lock(facadeMutex());
    // True when the key was new, false when an existing stopwatch was restarted.
    return stopwatches().insert_or_assign(key, now).second;
}

std::int64_t AnalyticsTimerElapsed(std::int64_t key) {
    // One reading serves both ends, so a key started here reads 0 however long the lock takes.
    const SteadyTime now = std::chrono::steady_clock::now();
    std::lock_guard lock(facadeMutex());
    // An unknown key starts its stopwatch now instead of failing. Both times are truncated to
    // whole milliseconds before subtracting, so a start at 1.9 ms read at 3.1 ms gives 3 - 1 = 2.
    const SteadyTime started = stopwatches().try_emplace(key, now).first->second;
    return wholeMilliseconds(now) - wholeMilliseconds(started);
}

std::uint32_t AnalyticsSendPending() {
    return guardedGa([] {
        // Sends only the queue of the reporter's own measurement identifier. With no queue the
        // result is still AnalyticsDone.
        GAManager::instance().send_pending();
        return AnalyticsDone;
    });
}

std::uint32_t AnalyticsFlush() {
    // The 0 or 1 from clear is discarded. The api secret and default parameters survive the clear.
    guardedGa([] { return static_cast<std::uint32_t>(GAManager::clear()); });
    return AnalyticsDone;
}

// Keeps the low byte of each UTF-16 unit, so ASCII keys such as u"abc" pass unchanged as "abc".
std::string WideToNarrowLowByte(std::u16string_view text) {
    std::string narrow;
    narrow.reserve(text.size());
    for (const char16_t unit : text)
        narrow += static_cast<char>(unit & 0xFF);
    return narrow;
}

std::u16string Utf8ToWide(std::string_view text) {
    return platform::utf8ToUtf16(text);
}

}  // namespace orvel::utility
