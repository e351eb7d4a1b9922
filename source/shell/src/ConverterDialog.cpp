// The panel's window: images, layout, button dispatch, core messages, the reset to not
// connected, and the one panel of the process.
#include "orvel/shell/ConverterDialog.h"

#include <new>

#include "host/Plugins.h"
#include "host/UserArea.h"
#include "orvel/conversion/RendererVersion.h"
#include "orvel/shell/PanelIds.h"
#include "orvel/shell/UpdateCheckSeam.h"

namespace orvel::shell {
namespace {

using host::Int32;

// The order must match the Image values used to index images_. The static_assert checks only the
// count.
constexpr const char* ImageNames[] = {
    "play.png",
    "stop.png",
    "sync.png",
    "viewport_connect_on.png",
    "viewport_connect_off.png",
    "camera_sync.png",
    "lights_sync.png",
    "camera_anime_sync.png",
    "export_all.png",
    "export_select.png",
    "setting.png",
    "setting_update.png",
};

// Offsets from GadgetStartStop, so every button gadget id must follow it to stay within buttons_.
constexpr std::size_t ButtonIndex(Int32 id) {
    return static_cast<std::size_t>(id - GadgetStartStop);
}

// Only the two camera object types count. op must not be null.
bool IsAnimatedCameraKind(const host::BaseObject* op) {
    return op->GetType() == host::Ocamera || op->GetType() == host::Orscamera;
}

// Holds the one panel of the process and the calls bound for it. Both stay null until set.
struct PanelSlot {
    ConverterDialog* panel = nullptr;
    ConversionCalls* calls = nullptr;
};

PanelSlot& panelSlot() {
    static PanelSlot slot;
    return slot;
}

}  // namespace

// Loads every image once per panel, indexed like ImageNames.
ConverterDialog::ConverterDialog(ConversionCalls& calls) : calls_(calls) {
    static_assert(std::size(ImageNames) == ImageCount);
    for (std::size_t i = 0; i < ImageCount; ++i)
        images_[i] = host::LoadResourceBitmap(ImageNames[i]);
}

ConverterDialog::~ConverterDialog() = default;

// Returns null when there is no session or the session refuses the named action.
ConverterSession* ConverterDialog::SessionFor(const char* action) const {
    ConverterSession* session = conversion::GetConverterSession();
    if (session == nullptr || session->refusesLiveAction(action))
        return nullptr;
    return session;
}

// A different active document resets the whole panel and ends the sync, so callers only need to
// return false.
bool ConverterDialog::DocumentIsSynced(const ConverterSession& session) {
    if (session.document == host::GetActiveDocument())
        return true;
    ResetState();
    return false;
}

void ConverterDialog::ShowLamp(StatusLampState state) {
    status_.SetState(state);
}

void ConverterDialog::ShowStatus(std::int32_t stringId) {
    status_.SetStatusText(host::GeLoadString(stringId));
}

void ConverterDialog::ShowInfo(std::int32_t stringId) {
    status_.SetInfoText(host::GeLoadString(stringId));
}

// Lamp and status follow syncing_ alone.
void ConverterDialog::ShowIdle() {
    ShowLamp(syncing_ ? LampConnected : LampNotConnected);
    ShowStatus(syncing_ ? IDS_STATUS_CONNECTED : IDS_STATUS_NOT_CONNECTED);
}

// Skips gadgets whose button was not created.
void ConverterDialog::ShowButton(Int32 id, Image image, std::int32_t tooltipId) {
    host::BitmapButtonCustomGui* button = buttons_[ButtonIndex(id)];
    if (button == nullptr)
        return;
    button->SetTooltip(host::GeLoadString(tooltipId));
    button->SetImage(images_[image].get());
}

host::BitmapButtonCustomGui* ConverterDialog::AddButton(Int32 id, Int32 flags, Image image,
                                                        std::int32_t tooltipId) {
    host::BaseContainer settings;
    settings.SetBool(host::BITMAPBUTTON_BUTTON, true);
    settings.SetString(host::BITMAPBUTTON_TOOLTIP, host::GeLoadString(tooltipId));
    // The pointer is stored even when null, so ShowButton and UpdateSettingButton can skip that
    // button.
    host::BitmapButtonCustomGui* button = AddBitmapButton(id, flags, settings);
    if (button != nullptr)
        button->SetImage(images_[image].get());
    buttons_[ButtonIndex(id)] = button;
    return button;
}

bool ConverterDialog::CreateLayout() {
    SetTitle(host::GeLoadString(IDS_PLUGIN_NAME) + " " +
             host::String(std::string(conversion::PluginVersion)));

    GroupBegin(GadgetRow, host::LAYOUT_FILL_WIDTH, 0, 1, {}, 3);
    GroupBorderSpace(5, 5, 5, 5);
    GroupSpace(3, 3);
    AddButton(GadgetStartStop, 0, syncing_ ? ImageStop : ImagePlay,
              syncing_ ? IDS_TIP_STOP : IDS_TIP_START);
    AddSeparatorV(5, host::LAYOUT_FIT_HEIGHT);
    // When linked (mode 2 or above), the button shows the link-off action. It is enabled only for
    // an odd mode, as in ToggleViewSync.
    const bool linked = viewSyncMode_ >= 2;
    const struct {
        Int32 id;
        Image image;
        std::int32_t tooltip;
        bool enabled;
    } syncButtons[] = {
        {GadgetSyncModel, ImageSync, IDS_TIP_SYNC_MODEL, syncing_},
        {GadgetViewLink, linked ? ImageViewConnectOff : ImageViewConnectOn,
         linked ? IDS_TIP_VIEW_LINK_OFF : IDS_TIP_VIEW_LINK_ON, viewSyncMode_ % 2 == 1},
        {GadgetSceneCameras, ImageCameraSync, IDS_TIP_SCENE_CAMERAS, syncing_},
        {GadgetLights, ImageLightsSync, IDS_TIP_LIGHTS, syncing_},
        {GadgetCameraAnimation, ImageCameraAnimationSync, IDS_TIP_CAMERA_ANIMATION, syncing_},
    };
    for (const auto& entry : syncButtons) {
        if (host::BitmapButtonCustomGui* button =
                AddButton(entry.id, host::LAYOUT_LEFT, entry.image, entry.tooltip)) {
            // Sync buttons get the toggle state and are then enabled from the current sync state.
            button->SetToggleState(true);
        }
        Enable(entry.id, entry.enabled);
    }
    AddSeparatorV(5, host::LAYOUT_FIT_HEIGHT);
    AddButton(GadgetExportAll, host::LAYOUT_LEFT, ImageExportAll, IDS_TIP_EXPORT_ALL);
    AddButton(GadgetExportSelected, host::LAYOUT_LEFT, ImageExportSelect, IDS_TIP_EXPORT_SELECTED);
    if (host::BitmapButtonCustomGui* button =
            AddButton(GadgetSettings, host::LAYOUT_LEFT, ImageSetting, IDS_TIP_SETTINGS)) {
        button->SetToggleState(true);
    }
    // A reopened panel keeps the badge of an update found earlier.
    UpdateSettingButton();
    GroupEnd();

    AddUserArea(GadgetStatus, host::LAYOUT_FILL_WIDTH, 0, 15);
    // The status area also receives core messages.
    AttachUserArea(status_, GadgetStatus, host::USERAREA_COREMESSAGE);

    // The update check starts once per panel object, even when the layout is rebuilt on reopen.
    if (!updateCheckStarted_) {
        StartUpdateCheck();
        updateCheckStarted_ = true;
    }

    ShowIdle();
    ShowInfo(viewSyncMode_ == ViewLinkOn ? IDS_INFO_VIEW_LINK_ON : IDS_INFO_VIEW_LINK_OFF);
    return true;
}

// Always returns true, and each action's result is ignored. Start/stop picks its action from
// syncing_.
bool ConverterDialog::Command(Int32 id, const host::BaseContainer& /*msg*/) {
    switch (id) {
        case GadgetStartStop:
            if (syncing_) {
                StopSync();
            } else {
                RequestStart();
            }
            break;
        case GadgetSyncModel:
            SyncModel();
            break;
        case GadgetViewLink:
            ToggleViewSync();
            break;
        case GadgetSceneCameras:
            SendScenes();
            break;
        case GadgetLights:
            SendLights();
            break;
        case GadgetCameraAnimation:
            // Camera animation needs a renderer at CameraAnimationVersion or later. Without a
            // session the press does nothing.
            if (const ConverterSession* session = conversion::GetConverterSession()) {
                if (session->rendererVersion >= CameraAnimationVersion) {
                    SendCameraAnimation();
                } else {
                    host::MessageDialog(host::GeLoadString(IDS_RENDERER_TOO_OLD_FOR_ANIMATION));
                }
            }
            break;
        case GadgetExportAll:
            ExportAll();
            break;
        case GadgetExportSelected:
            ExportSelected();
            break;
        case GadgetSettings:
            OpenSettings();
            break;
        default:
            break;
    }
    return true;
}

// Reacts to three message ids only. It skips while an export runs or when CheckCoreMessage
// refuses, and always forwards to the base dialog.
bool ConverterDialog::CoreMessage(Int32 id, const host::BaseContainer& msg) {
    const bool watched = id == host::COREMSG_DOCUMENT_RECALCULATED ||
                         id == host::COREMSG_EDITOR_VIEW_MOVED || id == host::COREMSG_TIME_CHANGED;
    ConverterSession* session = conversion::GetConverterSession();
    // An export has the session on its worker meanwhile; the next message after it catches up.
    if (watched && session != nullptr && !session->exportRunning() && CheckCoreMessage(msg)) {
        // After a reset, the view mode is ViewNotConnected, so the view camera is not sent below.
        if (session->document != host::GetActiveDocument())
            ResetState();
        if (viewSyncMode_ == ViewLinkOn)
            calls_.syncViewCamera(*session);
        // The animation button is disabled first, then re-enabled when, during a sync, any
        // selected object is a camera. The selection is kept in activeSelection_.
        Enable(GadgetCameraAnimation, false);
        activeSelection_.clear();
        if (syncing_ && session->document != nullptr) {
            activeSelection_ = session->document->GetActiveObjects(host::GETACTIVEOBJECTFLAGS_NONE);
            for (const host::BaseObject* op : activeSelection_) {
                if (IsAnimatedCameraKind(op)) {
                    Enable(GadgetCameraAnimation, true);
                    break;
                }
            }
        }
    }
    return GeDialog::CoreMessage(id, msg);
}

// Puts every gadget into the not-connected look, then ends the session's sync even if none was
// running.
void ConverterDialog::ResetState() {
    syncing_ = false;
    viewSyncMode_ = ViewNotConnected;
    ShowLamp(LampNotConnected);
    ShowStatus(IDS_STATUS_NOT_CONNECTED);
    ShowInfo(IDS_INFO_VIEW_LINK_OFF);
    ShowButton(GadgetStartStop, ImagePlay, IDS_TIP_START);
    ShowButton(GadgetViewLink, ImageViewConnectOn, IDS_TIP_VIEW_LINK_ON);
    for (Int32 id : {GadgetViewLink, GadgetSyncModel, GadgetSceneCameras, GadgetLights,
                     GadgetCameraAnimation}) {
        Enable(id, false);
    }
    if (ConverterSession* session = conversion::GetConverterSession())
        calls_.endSync(*session);
}

void ConverterDialog::UpdateSettingButton() {
    const ConverterSession* session = conversion::GetConverterSession();
    host::BitmapButtonCustomGui* button = buttons_[ButtonIndex(GadgetSettings)];
    if (button == nullptr)
        return;
    // The update badge follows session->updateAvailable; with no session it is cleared.
    const bool update = session != nullptr && session->updateAvailable;
    button->SetImage(images_[update ? ImageSettingUpdate : ImageSetting].get());
}

// Creates the panel on first call with nothrow new, so it may return null. The conversion calls
// are taken at construction, so BindPanelConversion affects the panel only if called before that.
ConverterDialog* GetConverterDialog() {
    PanelSlot& slot = panelSlot();
    if (slot.panel == nullptr) {
        slot.panel = new (std::nothrow) ConverterDialog(PanelConversion());
    }
    return slot.panel;
}

ConverterDialog* ExistingConverterDialog() {
    return panelSlot().panel;
}

// Deletes and clears the slot, so the next GetConverterDialog builds a new panel.
void FreeConverterDialog() {
    PanelSlot& slot = panelSlot();
    delete slot.panel;
    slot.panel = nullptr;
}

void BindPanelConversion(ConversionCalls* calls) {
    panelSlot().calls = calls;
}

// Uses the bound calls when set, otherwise the built-in conversion functions.
ConversionCalls& PanelConversion() {
    ConversionCalls* bound = panelSlot().calls;
    return bound != nullptr ? *bound : ConversionFunctions();
}

}  // namespace orvel::shell
