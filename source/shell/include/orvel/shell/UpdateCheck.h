// The plug-in update check: one asynchronous JSON request to the update service; a reply that
// offers an upgrade sets the session's update-available flag, is reported and shown on the host's
// main thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "orvel/platform/HttpClient.h"

namespace orvel::shell {

inline constexpr std::string_view UpdateCheckPath = "/nimbal-api/upgrade/pluginUpdateAvailable";
// The default pages, after the website's and the documentation site's base addresses.
inline constexpr std::string_view DownloadPagePath = "/orvel-render-for-cinema-4d/";
inline constexpr std::string_view UpdateLogPagePath = "/workflow/rendering-cinema-4d/instruction";

// What a reply hands to the main thread. An empty address means there is no page to open.
struct UpdateResult {
    bool canUpgrade = false;
    std::string latestVersion;  // UTF-8
    std::string downloadAddress;
    std::string updateLogAddress;
};

// Module start: checks go through the poster (the module's; nullptr selects the process-wide
// one), and the panel and the settings dialog run CheckPluginUpdate from now on.
void BeginUpdateChecks(platform::HttpPoster* poster);
// Module end: no check starts any more, a reply that completes from now on is not handed on, and
// the update jobs already queued for the main thread are dropped unrun. Shutting the poster down
// stays with its owner. Main thread.
void EndUpdateChecks();

// {"cid":...,"pluginType":2,"updateTag":"S26","version":"3.0.0.0020"}: compact, keys in
// ascending byte order.
std::string UpdateRequestBody(const std::string& clientId);

// Posts the request to ORVEL_UPDATE_URL + UpdateCheckPath within ORVEL_UPDATE_TIMEOUT_MS and
// returns at once; the reply is handled on the poster's thread. An empty ORVEL_UPDATE_URL checks
// nothing, and so does a check after EndUpdateChecks.
void CheckPluginUpdate();
// The latest check's request (a new check replaces it without waiting for it).
platform::HttpPoster::Handle LatestUpdateCheck();

// What the reply hands on; nullopt when it changes nothing: a failed request, a status other than
// 200, a body that is not JSON, a "code" that is missing, not a number or not 0, a "data" or
// "canUpgrade" missing or of another type, or (with "canUpgrade" true) a version or an address
// that is present, not null and not a text.
std::optional<UpdateResult> ReadUpdateReply(const platform::HttpResponse& response);

// The page a button of the update notice opens: the reply's address only when it is an absolute
// http or https URL with a host, else the base address followed by the default path; empty when
// the base address is empty. The reply never chooses what else the system opens.
std::string UpdatePageAddress(const std::optional<std::string>& fromReply, const std::string& base,
                              std::string_view defaultPath);

// The reply handler (the poster's thread): hands what the reply offers to the main-thread update
// job without waiting for it; touches nothing else of the plug-in.
void HandleUpdateReply(const platform::HttpResponse& response);

// The main-thread update job: the session's flag and the panel's settings button (both skipped
// without a session) and, when an upgrade is possible, its report and the modal update notice;
// returns once the notice has closed.
void RunUpdateJob(const UpdateResult& result);

}  // namespace orvel::shell
