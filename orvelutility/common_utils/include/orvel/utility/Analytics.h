// The analytics facade: the one call surface through which the plug-in reports usage. It
// delivers events to the Sensors kit, the GA4 reporter or both, chosen by the edition type;
// keeps stopwatches; and reports one-time first-visit events from flags in the key store.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "orvel/utility/AnalyticsParams.h"

namespace orvel::utility {

// Result codes; the plug-in's callers ignore them.
inline constexpr std::uint32_t AnalyticsGaFailed = 0;  // the GA reporter raised
inline constexpr std::uint32_t AnalyticsDone = 1;
inline constexpr std::uint32_t AnalyticsSensorsFailed = 2;  // Sensors steps only
inline constexpr std::uint32_t AnalyticsNoClientId = 3;
inline constexpr std::uint32_t AnalyticsNoEventName = 4;
inline constexpr std::uint32_t AnalyticsNoDccVersion = 5;

// Edition types: 3 reports to the Sensors kit only, 4 to GA only, any other to both.
inline constexpr int EditionSensorsOnly = 3;
inline constexpr int EditionGaOnly = 4;

// Stores the edition type; sets up the Sensors channel unless it is 4 and, unless it is 3, the GA
// channel with "dcc_version" (a text) as product key and the parameters as GA defaults.
// 1, or 5 when the GA channel is wanted and "dcc_version" is missing or not a text.
std::uint32_t AnalyticsInit(int editionType, const std::string& clientId, AnalyticsParams params);

// Sets up the GA channel alone with the library client identifier, with first-visit events.
// 1; 3 when that identifier is empty; 0 when the reporter or the key store failed.
std::uint32_t AnalyticsInitGA(int editionType, std::u16string_view productKey);

// One event to the channels of the edition type; always 1. Not deferred, the Sensors records
// are uploaded before it returns, each upload bounded by ORVEL_SENSORS_TIMEOUT_MS.
std::uint32_t AnalyticsTrack(const std::string& event, AnalyticsParams params, bool defer);

// One GA event, without or with parameters: 1; 4 for an empty name (nothing is sent); 0 when
// the reporter raised (among others: no GA channel set up). Deferred events wait for
// AnalyticsSendPending.
std::uint32_t AnalyticsReport(const std::string& event, bool defer);
std::uint32_t AnalyticsReportWithParams(const std::string& event, TextParams params, bool defer);

// Stopwatches by key, in whole milliseconds of the steady clock. Start: true for a new key,
// false when it restarts one. Elapsed: a key never started starts now and reads 0; the stopwatch
// keeps running.
bool AnalyticsTimerStart(std::int64_t key);
std::int64_t AnalyticsTimerElapsed(std::int64_t key);

// Sends the GA events queued under the current measurement identifier: 1, or 0 when the
// reporter raised.
std::uint32_t AnalyticsSendPending();

// Drops queued GA events unsent and leaves the reporter without identifiers; always 1.
std::uint32_t AnalyticsFlush();

// The GA set-up of an edition: the reporter's identifiers, then the first-visit flags and
// events: "first_visit" once per user (flag "common"), "first_visit_<product key>" once per
// product key. 1, or 0 when the reporter raised or a flag could not be written (flags already
// written stay).
std::uint32_t GASetupEdition(int editionType, const std::string& clientId,
                             std::u16string_view productKey);

// The kit's set-up for the edition's project ("production" from type 3, else "default") with the
// client identifier as distinct id and the parameters plus "cid" as super properties. 1, or 2
// when the kit refused or no collection server is set (then every event is dropped).
std::uint32_t SensorsAnalyticsSetup(int editionType, const std::string& clientId,
                                    const AnalyticsParams& params);

// Stages the event; not deferred, uploads what is staged: 1, or 2 as SensorsAnalyticsFlush.
std::uint32_t SensorsAnalyticsTrack(const std::string& event, const AnalyticsParams& params,
                                    bool defer);

// Uploads the staged records: 1, or 2 without a kit or at the first failed upload.
std::uint32_t SensorsAnalyticsFlush();

// One byte per UTF-16 unit, its low byte (exact for ASCII).
std::string WideToNarrowLowByte(std::u16string_view text);

// The program's UTF-8 to UTF-16 conversion: never throws, ill-formed input becomes U+FFFD.
std::u16string Utf8ToWide(std::string_view text);

}  // namespace orvel::utility
