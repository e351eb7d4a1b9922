// How the panel and its dialogs report to the usage channels: GA events, Sensors events and
// Universal Analytics hits, all sent at once, and the stopwatches of the panel's actions.
#pragma once

#include <cstdint>
#include <string>

#include "orvel/shell/AnalyticsHitSender.h"
#include "orvel/utility/Analytics.h"

namespace orvel::shell::reports {

// Stopwatch keys: the start, the model sync, the selected and the whole export.
inline constexpr std::int64_t TimerStart = 0;
inline constexpr std::int64_t TimerModelSync = 1;
inline constexpr std::int64_t TimerExportSelected = 2;
inline constexpr std::int64_t TimerExportAll = 3;

inline void Ga(const std::string& event) {
    utility::AnalyticsReport(event, false);
}

inline void Ga(const std::string& event, utility::TextParams params) {
    utility::AnalyticsReportWithParams(event, std::move(params), false);
}

inline void Sensors(const std::string& event, utility::AnalyticsParams params) {
    utility::AnalyticsTrack(event, std::move(params), false);
}

inline void Hit(const std::string& category, const std::string& action) {
    AnalyticsHitSender::instance().sendEvent(category, action);
}

inline void StartTimer(std::int64_t key) {
    utility::AnalyticsTimerStart(key);
}

// The stopwatch's time in decimal milliseconds.
inline std::string Elapsed(std::int64_t key) {
    return std::to_string(utility::AnalyticsTimerElapsed(key));
}

}  // namespace orvel::shell::reports
