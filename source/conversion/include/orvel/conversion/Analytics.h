// The conversion's way to report usage events. The shell hands it the analytics facade; until
// then (and in tests) every event is recorded instead.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orvel::conversion {

// A GA event without parameters; returns the facade's result code (1 done).
using AnalyticsReportFunction = std::function<std::uint32_t(const std::string& event, bool defer)>;

std::uint32_t AnalyticsReport(const std::string& event, bool defer);

// Installs the facade's report; an empty function goes back to recording.
void SetAnalyticsReport(AnalyticsReportFunction report);

// The events reported while recording, oldest first; and forgetting them.
std::vector<std::string> RecordedAnalyticsReports();
void ClearRecordedAnalyticsReports();

}  // namespace orvel::conversion
