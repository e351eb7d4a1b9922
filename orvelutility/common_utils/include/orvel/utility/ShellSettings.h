// Every setting the shell's services reach out with: addresses, identifiers, secrets, ports,
// folders and time-outs. Base addresses are whole URLs with their scheme; an empty one switches
// its channel off. Secrets are never logged or shown.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::utility {

namespace setting {
inline constexpr std::string_view kGaUrl = "ORVEL_GA_URL";
inline constexpr std::string_view kGaTimeoutMs = "ORVEL_GA_TIMEOUT_MS";
inline constexpr std::string_view kUaUrl = "ORVEL_UA_URL";
inline constexpr std::string_view kUaTrackingId = "ORVEL_UA_TRACKING_ID";
inline constexpr std::string_view kUaTimeoutMs = "ORVEL_UA_TIMEOUT_MS";
inline constexpr std::string_view kUaStopTimeoutMs = "ORVEL_UA_STOP_TIMEOUT_MS";
inline constexpr std::string_view kSensorsUrl = "ORVEL_SENSORS_URL";
inline constexpr std::string_view kSensorsTimeoutMs = "ORVEL_SENSORS_TIMEOUT_MS";
inline constexpr std::string_view kUpdateUrl = "ORVEL_UPDATE_URL";
inline constexpr std::string_view kUpdateTimeoutMs = "ORVEL_UPDATE_TIMEOUT_MS";
inline constexpr std::string_view kWebsiteUrl = "ORVEL_WEBSITE_URL";
inline constexpr std::string_view kDocsUrl = "ORVEL_DOCS_URL";
inline constexpr std::string_view kRegionCode = "ORVEL_REGION_CODE";
inline constexpr std::string_view kRemoteBindAddress = "ORVEL_REMOTE_BIND_ADDRESS";
inline constexpr std::string_view kRemotePort = "ORVEL_REMOTE_PORT";
inline constexpr std::string_view kRemoteTimingDir = "ORVEL_REMOTE_TIMING_DIR";

// "ORVEL_GA_EDITION_<n>_MEASUREMENT_ID" and "ORVEL_GA_EDITION_<n>_API_SECRET" (a secret).
std::string gaEditionMeasurementId(int edition);
std::string gaEditionApiSecret(int edition);
}  // namespace setting

// Google Analytics 4 collection server and its whole-request time-out.
std::string gaUrl();
std::chrono::milliseconds gaTimeout();

// One GA property: what an edition type reports to.
struct GAEditionPair {
    std::string apiSecret;
    std::string measurementId;
};

// Editions 1 to 4 read their pair from the settings; a pair missing either half is empty as a
// whole, which leaves the reporter unset. Any other edition reports as "none", "none".
GAEditionPair gaEditionPair(int edition);

// Universal Analytics collection server, property, per-hit time-out and the limit on the wait
// for the hits still queued at stop.
std::string uaUrl();
std::string uaTrackingId();
std::chrono::milliseconds uaTimeout();
std::chrono::milliseconds uaStopTimeout();

// Sensors collection server and its upload time-out.
std::string sensorsUrl();
std::chrono::milliseconds sensorsTimeout();

// Update service, its time-out, and the website and documentation pages the update notice links.
std::string updateUrl();
std::chrono::milliseconds updateTimeout();
std::string websiteUrl();
std::string docsUrl();

// The deployment's region code (the "env" parameter).
std::string regionCode();

// The remote-command server's address and UDP port; a port outside 1 to 65535 reads as the
// default.
std::string remoteBindAddress();
std::uint16_t remotePort();

// Folder of the remote commands' timing files: the setting, else local application data +
// "/test_time_data"; nullopt when neither is known.
std::optional<std::filesystem::path> remoteTimingDir();

}  // namespace orvel::utility
