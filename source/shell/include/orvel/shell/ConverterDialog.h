// The plug-in's one panel: a row of icon buttons that start and stop the live sync, send the
// model, link the view camera, send scene cameras, lights and camera animation, export archives
// and open the settings, with the status line under them. Every action reports to the three
// usage channels; the remote commands run the same actions.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/BaseDocument.h"
#include "host/Dialogs.h"
#include "orvel/shell/ConversionCalls.h"
#include "orvel/shell/OrvelStatusUserArea.h"

namespace orvel::shell {

// 0 not connected; 1 connected, view link off; 3 connected, view link on (the view camera is
// sent on every handled core message); 2 only reached by toggling from 0.
using ViewSyncMode = std::int32_t;
inline constexpr ViewSyncMode ViewNotConnected = 0;
inline constexpr ViewSyncMode ViewLinkOff = 1;
inline constexpr ViewSyncMode ViewLinkOn = 3;

// 1 and 3 swap; the view-link button is enabled exactly in the odd modes.
constexpr ViewSyncMode ToggledViewSyncMode(ViewSyncMode mode) {
    return (mode + 2) % 4;
}

// The renderer version from which camera animation can be sent (2.5.10.0).
inline constexpr conversion::RendererVersionNumber CameraAnimationVersion = 2000500100000;

class ConverterDialog : public host::GeDialog {
public:
    // Loads the button images from the resource folder.
    explicit ConverterDialog(ConversionCalls& calls);
    ~ConverterDialog() override;

    bool CreateLayout() override;
    // Document recalculated, editor view moved, time changed: ends the sync of a document that is
    // no longer active, sends the view camera while linked, and enables the camera-animation
    // button while a camera is selected.
    bool CoreMessage(host::Int32 id, const host::BaseContainer& msg) override;
    // The buttons 10001 to 10009; every id returns true.
    bool Command(host::Int32 id, const host::BaseContainer& msg) override;

    // The actions; each returns whether it ran. While an archive export runs, each is refused
    // with a host diagnostic line and changes nothing.
    // The start as the start button and the remote start ask for it: syncing is marked first,
    // so that the model sync walks the scene, then StartSync.
    bool RequestStart();
    // Starts the renderer, sends the model and the view camera and links the view. Expects
    // syncing marked; without an active document it clears the mark and returns false.
    bool StartSync();
    bool StopSync();
    bool SyncModel();
    bool ToggleViewSync();
    bool SendScenes();
    bool SendLights();
    bool SendCameraAnimation();
    bool ExportAll();
    bool ExportSelected();
    // Opens the settings dialog modally.
    void OpenSettings();

    // Back to not connected; ends the sync.
    void ResetState();
    // The settings button shows the update badge while the session knows of an update.
    void UpdateSettingButton();

    bool Syncing() const { return syncing_; }
    ViewSyncMode GetViewSyncMode() const { return viewSyncMode_; }
    OrvelStatusUserArea& StatusArea() { return status_; }

private:
    enum Image {
        ImagePlay,
        ImageStop,
        ImageSync,
        ImageViewConnectOn,
        ImageViewConnectOff,
        ImageCameraSync,
        ImageLightsSync,
        ImageCameraAnimationSync,
        ImageExportAll,
        ImageExportSelect,
        ImageSetting,
        ImageSettingUpdate,
        ImageCount,
    };

    // The session for an action; nullptr (the action is refused) while an export has it, or
    // when there is none.
    ConverterSession* SessionFor(const char* action) const;
    // Whether the session still syncs the active document; otherwise the panel resets.
    bool DocumentIsSynced(const ConverterSession& session);
    // Ends a start that failed: reset, "P_C4D_start" and "S_start" with the operation.
    void StartFailed(const ConverterSession& session, const utility::TextParams& properties,
                     const char* operation);
    bool Export(bool selectedOnly);

    void ShowLamp(StatusLampState state);
    void ShowStatus(std::int32_t stringId);
    void ShowInfo(std::int32_t stringId);
    // Connected and idle while syncing, else not connected.
    void ShowIdle();
    // The image and tooltip of a button (none before the layout exists).
    void ShowButton(host::Int32 id, Image image, std::int32_t tooltipId);
    host::BitmapButtonCustomGui* AddButton(host::Int32 id, host::Int32 flags, Image image,
                                           std::int32_t tooltipId);

    ConversionCalls& calls_;
    std::array<std::unique_ptr<host::BaseBitmap>, ImageCount> images_;
    std::array<host::BitmapButtonCustomGui*, 9> buttons_{};
    ViewSyncMode viewSyncMode_ = ViewNotConnected;
    bool syncing_ = false;
    OrvelStatusUserArea status_;
    bool updateCheckStarted_ = false;
    std::vector<host::BaseObject*> activeSelection_;
};

// The one panel of the process, made on first call; nullptr when it cannot be made.
ConverterDialog* GetConverterDialog();
// The panel when it has been made; nullptr otherwise.
ConverterDialog* ExistingConverterDialog();
// Frees the panel (the command plug-in does, when the host frees it).
void FreeConverterDialog();
// The conversion calls the panel is made with (nullptr: the conversion's own functions); to be
// set before GetConverterDialog first makes it.
void BindPanelConversion(ConversionCalls* calls);
// The calls the panel is (or will be) made with: the bound ones, else the conversion's own.
// The scene saver exports through them too.
ConversionCalls& PanelConversion();

}  // namespace orvel::shell
