// The panel's actions: start and stop of the live sync, model, view link, scene cameras, lights,
// camera animation, the two exports and the settings, each with its usage reports.
#include <string>

#include "PanelReports.h"
#include "host/Plugins.h"
#include "host/TextConvert.h"
#include "orvel/shell/ConverterDialog.h"
#include "orvel/shell/PanelIds.h"
#include "orvel/shell/SettingDialog.h"

namespace orvel::shell {
namespace {

using utility::AnalyticsValue;
using utility::TextParams;

// Converts a UTF-16 string to UTF-8 through the host's own string type.
std::string Utf8(const std::u16string& text) {
    return host::ToUtf8String(host::FromWString(text));
}

// Whole KiB of the file, as decimal text.
std::string KibText(const host::Filename& file) {
    // An unknown size counts as 0, and the division truncates: 2047 bytes gives "1".
    return std::to_string(host::FileSize(file).value_or(0) / 1024);
}

}  // namespace

// Checks that the session allows "StartSync" and marks the sync as running before StartSync.
// SyncModel depends on that flag to actually send the models.
bool ConverterDialog::RequestStart() {
    if (SessionFor("StartSync") == nullptr)
        return false;
    syncing_ = true;
    return StartSync();
}

// Resets the panel to not connected. It then reports P_C4D_start with the properties gathered so
// far, and S_start with operation naming the step that failed.
void ConverterDialog::StartFailed(const ConverterSession& session, const TextParams& properties,
                                  const char* operation) {
    ResetState();
    reports::Ga("P_C4D_start", properties);
    reports::Sensors("S_start",
                     {{"duration", AnalyticsValue(reports::Elapsed(reports::TimerModelSync))},
                      {"orvel_version", AnalyticsValue(session.rendererVersionText)},
                      {"operation", AnalyticsValue(operation)}});
}

// The steps run in a fixed order: beginSync, then the model sync, then the view camera. The first
// failure ends the start through StartFailed, which clears syncing_ and ends the session's sync.
bool ConverterDialog::StartSync() {
    ConverterSession* session = SessionFor("StartSync");
    if (session == nullptr)
        return false;
    host::BaseDocument* document = host::GetActiveDocument();
    if (document == nullptr) {
        // The caller marked the sync as running; nothing runs, so the next press starts again.
        syncing_ = false;
        return false;
    }
    ShowLamp(LampWorking);
    ShowStatus(IDS_STATUS_STARTING);
    host::EventAdd();
    reports::StartTimer(reports::TimerStart);

    // Filled by beginSync, then extended with start_progress and connected. Only the final report
    // carries all of them.
    TextParams properties;
    if (!calls_.beginSync(*session, document, properties)) {
        StartFailed(*session, properties, "first_sync");
        return false;
    }
    properties["start_progress"] = reports::Elapsed(reports::TimerStart);
    ShowStatus(IDS_STATUS_MODEL);
    host::EventAdd();
    // syncing_ is true here, set by RequestStart. If it were false, SyncModel would skip the
    // transfer and still succeed.
    if (!SyncModel()) {
        StartFailed(*session, properties, "sync");
        return false;
    }
    ShowStatus(IDS_STATUS_VIEW_CAMERA);
    ShowInfo(IDS_INFO_VIEW_LINK_ON);
    host::EventAdd();
    // Set before the camera sync. On failure, StartFailed puts it back to ViewNotConnected.
    viewSyncMode_ = ViewLinkOn;
    if (!calls_.syncViewCamera(*session)) {
        StartFailed(*session, properties, "sync");
        return false;
    }

    syncing_ = true;
    ShowLamp(LampConnected);
    ShowStatus(IDS_STATUS_CONNECTED);
    host::EventAdd();
    ShowButton(GadgetStartStop, ImageStop, IDS_TIP_STOP);
    ShowButton(GadgetViewLink, ImageViewConnectOff, IDS_TIP_VIEW_LINK_OFF);
    // The camera animation button stays off here. CoreMessage enables it when a camera is
    // selected.
    for (host::Int32 id : {GadgetViewLink, GadgetSyncModel, GadgetSceneCameras, GadgetLights})
        Enable(id, true);
    host::StatusClear();

    properties["connected"] = "";
    reports::Ga("P_C4D_start", std::move(properties));
    reports::Sensors("S_start",
                     {{"orvel_version", AnalyticsValue(session->rendererVersionText)},
                      {"duration", AnalyticsValue(reports::Elapsed(reports::TimerModelSync))},
                      {"operation", AnalyticsValue("sync")}});
    // Reported at most once per scene label for the whole process.
    ReportFileSizeOnce(session->sceneLabel.ToUtf8(), Utf8(session->sceneFilePath), "sync");
    reports::Hit("sync", "start");
    return true;
}

// The timer starts first, so the reported time covers the transfer. A changed active document
// resets the panel and fails. When not syncing, nothing is sent but the reports still go out and
// the result is true.
bool ConverterDialog::SyncModel() {
    ConverterSession* session = SessionFor("SyncModel");
    if (session == nullptr)
        return false;
    reports::StartTimer(reports::TimerModelSync);
    if (!DocumentIsSynced(*session))
        return false;
    if (syncing_) {
        ShowLamp(LampWorking);
        ShowStatus(IDS_STATUS_MODEL);
        host::EventAdd();
        if (!calls_.syncModels(*session)) {
            reports::Ga("P_C4D_sync_model");
            return false;
        }
        ShowLamp(LampConnected);
        ShowStatus(IDS_STATUS_CONNECTED);
        host::EventAdd();
    }
    reports::Hit("sync", "sync");
    reports::Ga("P_C4D_sync_model",
                {{"sync_model_time", reports::Elapsed(reports::TimerModelSync)}});
    return true;
}

bool ConverterDialog::StopSync() {
    const ConverterSession* session = SessionFor("StopSync");
    if (session == nullptr)
        return false;
    // Reports are sent first. ResetState then ends the session's sync through endSync.
    reports::Ga("P_C4D_stop");
    reports::Sensors("S_start",
                     {{"duration", AnalyticsValue(reports::Elapsed(reports::TimerModelSync))},
                      {"orvel_version", AnalyticsValue(session->rendererVersionText)},
                      {"operation", AnalyticsValue("stop")}});
    reports::Hit("sync", "stop");
    ResetState();
    return true;
}

// Returns true without change when no sync runs. After the toggle, the view link button stays
// enabled only for an odd mode. The camera is re-sent only when the link turns on.
bool ConverterDialog::ToggleViewSync() {
    ConverterSession* session = SessionFor("ToggleViewSync");
    if (session == nullptr || !DocumentIsSynced(*session))
        return false;
    if (!syncing_)
        return true;
    ShowLamp(LampWorking);
    ShowStatus(IDS_STATUS_VIEW_CAMERA);
    host::EventAdd();
    viewSyncMode_ = ToggledViewSyncMode(viewSyncMode_);
    Enable(GadgetViewLink, viewSyncMode_ % 2 == 1);
    if (viewSyncMode_ == ViewLinkOff) {
        reports::Ga("P_C4D_view_off");
        reports::Sensors("S_sync_view", {{"operation", AnalyticsValue("unsync")}});
        reports::Hit("sync", "viewOff");
        ShowInfo(IDS_INFO_VIEW_LINK_OFF);
        ShowButton(GadgetViewLink, ImageViewConnectOn, IDS_TIP_VIEW_LINK_ON);
    } else if (viewSyncMode_ == ViewLinkOn) {
        reports::Ga("P_C4D_view_on");
        reports::Sensors("S_sync_view", {{"operation", AnalyticsValue("sync")}});
        reports::Hit("sync", "viewOn");
        ShowInfo(IDS_INFO_VIEW_LINK_ON);
        ShowButton(GadgetViewLink, ImageViewConnectOff, IDS_TIP_VIEW_LINK_OFF);
        calls_.syncViewCamera(*session);
    }
    ShowLamp(LampConnected);
    ShowStatus(IDS_STATUS_CONNECTED);
    host::EventAdd();
    return true;
}

bool ConverterDialog::SendScenes() {
    ConverterSession* session = SessionFor("SendScenes");
    if (session == nullptr || !DocumentIsSynced(*session))
        return false;
    reports::Ga("P_C4D_sync_scene");
    reports::Hit("sync", "sendScenes");
    // The count is 0 when not syncing, and the report is still sent.
    const std::int32_t count = syncing_ ? calls_.syncSceneCameras(*session) : 0;
    reports::Sensors("S_sync_camera", {{"value_number", AnalyticsValue(count)}});
    return true;
}

bool ConverterDialog::SendLights() {
    ConverterSession* session = SessionFor("SendLights");
    if (session == nullptr || !DocumentIsSynced(*session))
        return false;
    reports::Ga("P_C4D_sync_light");
    reports::Hit("sync", "sendLights");
    ShowLamp(LampWorking);
    ShowStatus(IDS_STATUS_LIGHTS);
    host::EventAdd();
    // The lights are sent only while syncing; otherwise the count is 0.
    const std::int32_t count = syncing_ ? calls_.syncLights(*session) : 0;
    reports::Sensors("S_sync_light", {{"value_number", AnalyticsValue(count)}});
    // Without a sync nothing is connected, whatever was pressed.
    ShowIdle();
    host::EventAdd();
    return true;
}

bool ConverterDialog::SendCameraAnimation() {
    ConverterSession* session = SessionFor("SendCameraAnimation");
    if (session == nullptr || !DocumentIsSynced(*session))
        return false;
    reports::Ga("P_C4D_send_camera_animation");
    ShowLamp(LampWorking);
    ShowStatus(IDS_STATUS_CAMERA_ANIMATION);
    host::EventAdd();
    // Same pattern as the lights, without a usage hit.
    const std::int32_t count = syncing_ ? calls_.syncCameraAnimation(*session) : 0;
    reports::Sensors("S_sync_camera_keyframes", {{"value_number", AnalyticsValue(count)}});
    ShowIdle();
    return true;
}

bool ConverterDialog::ExportAll() {
    return Export(false);
}

bool ConverterDialog::ExportSelected() {
    return Export(true);
}

// Uses the timer for the chosen kind. A failed exportArchive returns false with no further report.
// An empty or missing target counts as a cancel and returns true.
bool ConverterDialog::Export(bool selectedOnly) {
    ConverterSession* session = SessionFor(selectedOnly ? "ExportSelected" : "ExportAll");
    if (session == nullptr)
        return false;
    const std::string kind = selectedOnly ? "selected" : "overall";
    const std::int64_t timer =
        selectedOnly ? reports::TimerExportSelected : reports::TimerExportAll;
    reports::Ga("P_C4D_export_" + kind);
    reports::StartTimer(timer);
    host::Filename target;
    if (!calls_.exportArchive(*session, selectedOnly, target))
        return false;
    // The selected-export hit goes out before the cancel check, so a cancelled export also sends
    // it. The full-export hit is sent only after a saved file.
    if (selectedOnly)
        reports::Hit("export", "orvela_select");
    if (target.IsEmpty() || !host::FileExists(target)) {
        reports::Ga("P_C4D_export_" + kind + "_cancel");
        return true;
    }
    // The size here is in KiB. ReportFileSizeOnce reports MiB buckets of the same file.
    reports::Ga("P_C4D_export_" + kind + "_save",
                {{"orvela_file_size", KibText(target)},
                 {selectedOnly ? "save_select_orvela_time" : "save_all_orvela_time",
                  reports::Elapsed(timer)}});
    reports::Sensors("S_export", {{"if_select", AnalyticsValue(selectedOnly ? 1 : 0)},
                                  {"group", AnalyticsValue(0)}});
    if (!selectedOnly) {
        // Only full exports feed the once-per-scene size report, under the kind "export".
        ReportFileSizeOnce(session->sceneLabel.ToUtf8(), target.ToPath(), "export");
        reports::Hit("export", "orvela_all");
    }
    return true;
}

void ConverterDialog::OpenSettings() {
    // The setting report is sent before the dialog opens.
    reports::Ga("P_C4D_setting");
    SettingDialog settings;
    settings.Open(host::DLG_TYPE::MODAL, SettingsDialogId, -1, -1, 0, 0, 0);
}

}  // namespace orvel::shell
