// The plug-in module's start, messages and end: the process-wide objects of the plug-in are made
// and destroyed here, in a fixed order, on the host's main thread.
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "host/ModuleEntry.h"
#include "host/Plugins.h"
#include "orvel/connector/PluginConnector.h"
#include "orvel/conversion/ConverterSession.h"
#include "orvel/conversion/RendererVersion.h"
#include "orvel/platform/HttpClient.h"
#include "orvel/platform/NamedMutex.h"
#include "orvel/platform/Utf.h"
#include "orvel/shell/AnalyticsHitSender.h"
#include "orvel/shell/OrvelPlugins.h"
#include "orvel/shell/RemoteCommands.h"
#include "orvel/shell/SyncExcptionDialog.h"
#include "orvel/utility/Analytics.h"
#include "orvel/utility/GAManager.h"
#include "orvel/utility/ShellSettings.h"

namespace {

using namespace orvel;
using conversion::HostVersionLabel;
using conversion::PluginVersion;

// Edition 3 reports to the analytics kit; GA is set up apart with the library's identifier.
constexpr int Edition = 3;

// The module's own objects, each made at start and gone at the end. The poster carries the GA
// posts and the update check: the module's own, so that its end can wait for what is under way
// and a later start in the same process gets a fresh one.
struct ModuleObjects {
    std::unique_ptr<platform::NamedMutex> marker;
    std::unique_ptr<platform::HttpPoster> poster;
    shell::SyncExcptionDialog* syncExceptions = nullptr;
};

ModuleObjects& module() {
    static ModuleObjects objects;
    return objects;
}

bool RegisterConverterCommand() {
    auto* command = new (std::nothrow) shell::OrvelConverter;
    if (command == nullptr)
        return false;
    const host::String name = host::GeLoadString(shell::ConverterNameStringId);
    // The host takes the command, also when it refuses the registration.
    return host::RegisterCommandPlugin(
        shell::ConverterCommandId, name, 0,
        host::LoadResourceBitmap(host::String(std::string(shell::ConverterIconFile))), name,
        command);
}

bool RegisterArchiveSaver() {
    return host::RegisterSceneSaverPlugin(
        shell::ArchiveSaverId, host::String(std::string(shell::ArchiveSaverName)), 0,
        &shell::OrvelAExport::Alloc, host::String(std::string(shell::ArchiveSaverDescription)),
        host::String(std::string(shell::ArchiveSuffix)));
}

// The installed renderer's version in UTF-8; empty without a renderer (a length of 0 or 1).
std::string InstalledRendererVersion() {
    std::u16string probe(32, u'\0');
    const std::uint32_t needed = connector::getInstallerVersion(probe.data(), 32);
    if (needed <= 1)
        return {};
    std::u16string text(needed, u'\0');
    const std::uint32_t length = connector::getInstallerVersion(text.data(), needed);
    if (length <= 1 || length > needed)
        return {};
    text.resize(length - 1);
    return platform::utf16ToUtf8(text);
}

void StartAnalytics(const conversion::ConverterSession& session) {
    utility::AnalyticsInitGA(Edition, shell::ProductKey);
    utility::AnalyticsReportWithParams("P_C4D_launch",
                                       {{"dcc_version", std::string(HostVersionLabel)},
                                        {"dcc_language", host::GetInterfaceLanguage().ToUtf8()},
                                        {"p_version", std::string(PluginVersion)}},
                                       false);
    shell::AnalyticsHitSender& hits = shell::AnalyticsHitSender::instance();
    hits.start(std::string(HostVersionLabel), std::string(PluginVersion));
    hits.sendVersions();
    utility::AnalyticsInit(Edition, session.clientId,
                           {{"platform_type", std::string("synclive")},
                            {"sync_version", std::string(PluginVersion)},
                            {"dcc_version", "C4D_" + std::string(HostVersionLabel)},
                            {"if_live", std::int32_t{0}},
                            {"cid", session.clientId},
                            {"env", utility::regionCode()}});
    utility::AnalyticsTrack("S_launch", {{"orvel_version", InstalledRendererVersion()}}, false);
}

}  // namespace

bool PluginStart() {
    ModuleObjects& objects = module();
    // Neither the result nor an existing marker of that name matters.
    objects.marker = std::make_unique<platform::NamedMutex>(shell::MarkerMutexName);
    if (!RegisterConverterCommand() || !RegisterArchiveSaver())
        return false;
    conversion::ConverterSession* session = conversion::CreateConverterSession();
    objects.poster = std::make_unique<platform::HttpPoster>();
    utility::GAManager::set_poster(objects.poster.get());
    shell::RegisterRemoteCommands(objects.poster.get());
    objects.syncExceptions = new (std::nothrow) shell::SyncExcptionDialog;
    shell::LoadSyncExcptionIcons();
    if (session != nullptr)
        StartAnalytics(*session);
    return true;
}

bool PluginMessage(host::Int32 id, void* /*data*/) {
    if (id == host::HOSTMSG_INIT_RESOURCES)
        return host::LoadResource(host::GetPluginPath() + host::Filename("res"));
    return true;
}

void PluginEnd() {
    ModuleObjects& objects = module();
    if (const conversion::ConverterSession* session = conversion::GetConverterSession())
        utility::AnalyticsTrack("S_statistics", session->statistics, false);
    // The listener and the worker, and the update checks with their queued jobs.
    shell::UnregisterRemoteCommands();
    conversion::DestroyConverterSession();
    delete objects.syncExceptions;
    objects.syncExceptions = nullptr;
    shell::AnalyticsHitSender::instance().stop();
    shell::FreeSyncExcptionIcons();
    utility::AnalyticsSendPending();
    utility::AnalyticsFlush();
    // What the end just posted, and update checks still under way, finish within their
    // time-outs before the module can be unloaded under them.
    if (objects.poster) {
        objects.poster->shutdown();
        utility::GAManager::set_poster(nullptr);
        objects.poster.reset();
    }
    connector::closeConnectorLog();
    objects.marker.reset();
}
