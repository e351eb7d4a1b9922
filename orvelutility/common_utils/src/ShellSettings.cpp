// The shell's settings, read through the platform's settings with the system's defaults.
#include "orvel/utility/ShellSettings.h"

#include "orvel/platform/Settings.h"
#include "orvel/platform/UserFolders.h"

namespace orvel::utility {
namespace {

using namespace std::chrono_literals;
using platform::settingText;
using platform::settingTimeout;

std::string editionKey(int edition, std::string_view field) {
    // Edition 2 with API_SECRET gives ORVEL_GA_EDITION_2_API_SECRET. The edition is not
    // range-checked here.
    return "ORVEL_GA_EDITION_" + std::to_string(edition) + "_" + std::string(field);
}

}  // namespace

std::string setting::gaEditionMeasurementId(int edition) {
    return settingText(editionKey(edition, "MEASUREMENT_ID"), "");
}

std::string setting::gaEditionApiSecret(int edition) {
    return settingText(editionKey(edition, "API_SECRET"), "");
}

std::string gaUrl() {
    // Empty by default, so GA reports post nothing and return false until the address is set.
    return settingText(setting::kGaUrl, "");
}

std::chrono::milliseconds gaTimeout() {
    // Default time-outs when a setting is absent: 1 s for GA, 2 s for UA hits, Sensors uploads and
    // the update check, and 5 s for the UA stop wait.
    return settingTimeout(setting::kGaTimeoutMs, 1000ms);
}

GAEditionPair gaEditionPair(int edition) {
    // Editions outside 1 to 4 get the non-empty pair none, none, which instance accepts as a
    // measurement identifier.
    if (edition < 1 || edition > 4)
        return {"none", "none"};
    GAEditionPair pair{setting::gaEditionApiSecret(edition),
                       setting::gaEditionMeasurementId(edition)};
    // The empty pair's empty measurement identifier makes the reporter keep whatever identifiers
    // it already had.
    if (pair.apiSecret.empty() || pair.measurementId.empty())
        return {};
    return pair;
}

std::string uaUrl() {
    return settingText(setting::kUaUrl, "");
}

std::string uaTrackingId() {
    return settingText(setting::kUaTrackingId, "");
}

std::chrono::milliseconds uaTimeout() {
    return settingTimeout(setting::kUaTimeoutMs, 2000ms);
}

std::chrono::milliseconds uaStopTimeout() {
    return settingTimeout(setting::kUaStopTimeoutMs, 5000ms);
}

std::string sensorsUrl() {
    return settingText(setting::kSensorsUrl, "");
}

std::chrono::milliseconds sensorsTimeout() {
    return settingTimeout(setting::kSensorsTimeoutMs, 2000ms);
}

std::string updateUrl() {
    return settingText(setting::kUpdateUrl, "");
}

std::chrono::milliseconds updateTimeout() {
    return settingTimeout(setting::kUpdateTimeoutMs, 2000ms);
}

std::string websiteUrl() {
    return settingText(setting::kWebsiteUrl, "");
}

std::string docsUrl() {
    return settingText(setting::kDocsUrl, "");
}

std::string regionCode() {
    return settingText(setting::kRegionCode, "");
}

std::string remoteBindAddress() {
    // Defaults to the loopback address, so the remote-command server listens only on this machine
    // unless the setting says otherwise.
    return settingText(setting::kRemoteBindAddress, "127.0.0.1");
}

std::uint16_t remotePort() {
    // Falls back to 12552 when the setting is unset or outside 1 to 65535.
    return platform::settingPort(setting::kRemotePort, 12552);
}

std::optional<std::filesystem::path> remoteTimingDir() {
    // An empty setting counts as unset and falls through to the local application data folder.
    if (auto folder = platform::settingValue(setting::kRemoteTimingDir); folder && !folder->empty())
        return std::filesystem::path(*folder);
    if (auto data = platform::localAppDataFolder())
        return *data / "test_time_data";
    return std::nullopt;
}

}  // namespace orvel::utility
