// The update check's request, its reply handling, the main-thread job, and its start and end with
// the module.
#include "orvel/shell/UpdateCheck.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "host/Threads.h"
#include "orvel/conversion/ConverterSession.h"
#include "orvel/conversion/RendererVersion.h"
#include "orvel/platform/Utf.h"
#include "orvel/shell/ConsoleText.h"
#include "orvel/shell/ConverterDialog.h"
#include "orvel/shell/PanelIds.h"
#include "orvel/shell/UpdateCheckSeam.h"
#include "orvel/shell/UpdateDialog.h"
#include "orvel/utility/Analytics.h"
#include "orvel/utility/ShellSettings.h"

namespace orvel::shell {
namespace {

using nlohmann::json;

constexpr int PluginType = 2;
// A longer latest version makes the reply unusable.
constexpr std::size_t MaxVersionCharacters = 64;
// The notice's default size.
constexpr host::Int32 NoticeWidth = 500;
constexpr host::Int32 NoticeHeight = 160;

struct UpdateState {
    std::mutex mutex;
    platform::HttpPoster* poster = nullptr;
    platform::HttpPoster::Handle latest;
    // Set at module end: replies are no longer handed on.
    bool ended = false;
    // The main-thread jobs handed on and perhaps not run yet.
    std::vector<std::shared_ptr<host::MainThreadJob>> jobs;
};

UpdateState& state() {
    static UpdateState s;
    return s;
}

// "code" as the reply's reader takes it: a boolean counts as 0 or 1, a float is truncated.
std::optional<bool> codeIsZero(const json& code) {
    if (code.is_boolean())
        return !code.get<bool>();
    if (code.is_number_integer() || code.is_number_unsigned())
        return code == 0;
    if (code.is_number_float())
        return std::trunc(code.get<double>()) == 0.0;  // NaN compares unequal: not 0
    return std::nullopt;
}

// A field that may be absent or null; nullopt inside means so, a wrong type gives false.
bool readOptionalText(const json& data, const char* key, std::optional<std::string>& value) {
    const auto field = data.find(key);
    if (field == data.end() || field->is_null())
        return true;
    if (!field->is_string())
        return false;
    value = field->get<std::string>();
    return true;
}

// At most MaxVersionCharacters characters (code points), none a control character.
bool isShowableVersion(std::string_view text) {
    // The longest allowed text takes four bytes a character: a longer one is not converted.
    if (text.size() > 4 * MaxVersionCharacters)
        return false;
    const std::u16string units = platform::utf8ToUtf16(text);
    if (std::any_of(units.begin(), units.end(), IsControlCharacter))
        return false;
    const auto characters =
        units.size() - static_cast<std::size_t>(
                           std::count_if(units.begin(), units.end(), platform::isLowSurrogate));
    return characters <= MaxVersionCharacters;
}

}  // namespace

void BeginUpdateChecks(platform::HttpPoster* poster) {
    {
        std::lock_guard lock(state().mutex);
        state().poster = poster;
        state().ended = false;
    }
    InstallUpdateCheck(CheckPluginUpdate);
}

void EndUpdateChecks() {
    InstallUpdateCheck({});
    std::vector<std::shared_ptr<host::MainThreadJob>> queued;
    {
        // A reply being handed on meanwhile has queued its job by the time the lock is ours.
        std::lock_guard lock(state().mutex);
        state().ended = true;
        state().poster = nullptr;
        queued = std::move(state().jobs);
        state().jobs.clear();
    }
    for (const auto& job : queued)
        host::CancelMainThreadJob(job);
}

std::string UpdateRequestBody(const std::string& clientId) {
    // nlohmann's object keeps its keys sorted; dump() without indent is compact.
    const json body = {{"cid", clientId},
                       {"pluginType", PluginType},
                       {"updateTag", conversion::HostVersionLabel},
                       {"version", conversion::PluginVersion}};
    return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

void CheckPluginUpdate() {
    const std::string base = utility::updateUrl();
    if (base.empty())
        return;
    const conversion::ConverterSession* session = conversion::GetConverterSession();
    platform::HttpRequest request{platform::serviceUrl(base, UpdateCheckPath),
                                  {{"Content-Type", "application/json"}},
                                  UpdateRequestBody(session ? session->clientId : std::string()),
                                  utility::updateTimeout()};
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.ended)
        return;
    platform::HttpPoster& poster = s.poster ? *s.poster : platform::HttpPoster::shared();
    s.latest = poster.post(std::move(request), HandleUpdateReply);
}

platform::HttpPoster::Handle LatestUpdateCheck() {
    std::lock_guard lock(state().mutex);
    return state().latest;
}

std::optional<UpdateResult> ReadUpdateReply(const platform::HttpResponse& response) {
    if (!response.completed || response.status != 200)
        return std::nullopt;
    const json reply = json::parse(response.body, nullptr, false);
    if (!reply.is_object())
        return std::nullopt;
    const auto code = reply.find("code");
    if (code == reply.end())
        return std::nullopt;
    const std::optional<bool> zero = codeIsZero(*code);
    if (!zero || !*zero)
        return std::nullopt;
    const auto data = reply.find("data");
    if (data == reply.end() || !data->is_object())
        return std::nullopt;
    const auto canUpgrade = data->find("canUpgrade");
    if (canUpgrade == data->end() || !canUpgrade->is_boolean())
        return std::nullopt;

    UpdateResult result;
    result.canUpgrade = canUpgrade->get<bool>();
    if (!result.canUpgrade)
        return result;
    std::optional<std::string> version, address, updateLog;
    if (!readOptionalText(*data, "latestVersion", version) ||
        !readOptionalText(*data, "address", address) ||
        !readOptionalText(*data, "updateLogUrl", updateLog)) {
        return std::nullopt;
    }
    // The notice draws the version in large type: a text of any length would size its picture.
    if (version && !isShowableVersion(*version)) {
        spdlog::warn(
            "update check: reply ignored, its latest version is longer than {} "
            "characters or holds a control character",
            MaxVersionCharacters);
        return std::nullopt;
    }
    result.latestVersion = version.value_or("unknown");
    result.downloadAddress = UpdatePageAddress(address, utility::websiteUrl(), DownloadPagePath);
    result.updateLogAddress = UpdatePageAddress(updateLog, utility::docsUrl(), UpdateLogPagePath);
    return result;
}

std::string UpdatePageAddress(const std::optional<std::string>& fromReply, const std::string& base,
                              std::string_view defaultPath) {
    if (fromReply && platform::isWebUrl(*fromReply))
        return *fromReply;
    if (base.empty())
        return {};
    return base + std::string(defaultPath);
}

void HandleUpdateReply(const platform::HttpResponse& response) {
    std::optional<UpdateResult> result = ReadUpdateReply(response);
    if (!result)
        return;
    // Queued under the lock, so that the module's end either finds the job or stops it being
    // queued. This is the poster's thread, never the main one: the job only waits here.
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.ended)
        return;
    std::erase_if(s.jobs, [](const auto& job) { return job->IsDone(); });
    s.jobs.push_back(
        host::ExecuteOnMainThread([offer = std::move(*result)] { RunUpdateJob(offer); }));
}

void RunUpdateJob(const UpdateResult& result) {
    if (conversion::ConverterSession* session = conversion::GetConverterSession()) {
        session->updateAvailable = result.canUpgrade;
        if (ConverterDialog* panel = ExistingConverterDialog())
            panel->UpdateSettingButton();
    }
    if (!result.canUpgrade)
        return;
    utility::AnalyticsReportWithParams("P_C4D_update",
                                       {{"current_version", std::string(conversion::PluginVersion)},
                                        {"latest_version", result.latestVersion}},
                                       false);
    UpdateDialog notice(result.downloadAddress, result.latestVersion, result.updateLogAddress);
    notice.Open(host::DLG_TYPE::MODAL, PanelDialogId, host::DIALOG_CENTRED, host::DIALOG_CENTRED,
                NoticeWidth, NoticeHeight);
}

}  // namespace orvel::shell
