// Ids of the panel's, the update notice's and the settings dialog's gadgets and dialogs, and of
// the module's string resources (res/strings.json) that they show.
#pragma once

#include <cstdint>

namespace orvel::shell {

// Dialog ids: the panel (the command plug-in's id) and the settings dialog.
inline constexpr std::int32_t PanelDialogId = 1055557;
// The settings dialog has an id of its own; only the panel's id is shared with a plug-in, as
// ConverterCommandId in OrvelPlugins.h.
inline constexpr std::int32_t SettingsDialogId = 1060211;

// The panel's gadgets.
inline constexpr std::int32_t GadgetRow = 10000;  // the group of the buttons
// The buttons are numbered on from 10001, straight after GadgetRow, the group that holds them.
inline constexpr std::int32_t GadgetStartStop = 10001;
inline constexpr std::int32_t GadgetSyncModel = 10002;
inline constexpr std::int32_t GadgetViewLink = 10003;
inline constexpr std::int32_t GadgetSceneCameras = 10004;
inline constexpr std::int32_t GadgetLights = 10005;
inline constexpr std::int32_t GadgetCameraAnimation = 10006;
inline constexpr std::int32_t GadgetExportAll = 10007;
inline constexpr std::int32_t GadgetExportSelected = 10008;
inline constexpr std::int32_t GadgetSettings = 10009;
inline constexpr std::int32_t GadgetStatus = 10010;

// The update notice's gadgets.
inline constexpr std::int32_t UpdateTextArea = 10000;
// These restart at 10000, the same numbers as the panel's gadgets, so an id here means nothing
// without the dialog it belongs to.
inline constexpr std::int32_t UpdateCurrentVersionText = 10001;
inline constexpr std::int32_t UpdateLogButton = 10002;
inline constexpr std::int32_t UpdateRemindLaterButton = 10003;
inline constexpr std::int32_t UpdateDownloadButton = 10004;
inline constexpr std::int32_t UpdateTextGroup = 10005;
inline constexpr std::int32_t UpdateButtonGroup = 10006;

// The settings dialog's gadgets.
inline constexpr std::int32_t SettingsGroup = 10000;
// SettingDialog::Command acts on these by number: 10001 checks for an update again, and 10003
// stores the chosen bake resolution.
inline constexpr std::int32_t SettingsUpdateButton = 10001;
inline constexpr std::int32_t SettingsResolutionLabel = 10002;
inline constexpr std::int32_t SettingsResolutionCombo = 10003;

// Strings.
inline constexpr std::int32_t IDS_PLUGIN_NAME = 10000;
// The first string, 10000, is also ConverterNameStringId, which gives the command plug-in its name
// and help text. The ids that follow leave gaps in the numbering.
inline constexpr std::int32_t IDS_RENDERER_TOO_OLD_FOR_ANIMATION = 10005;
inline constexpr std::int32_t IDS_TIP_START = 10016;
inline constexpr std::int32_t IDS_TIP_STOP = 10017;
inline constexpr std::int32_t IDS_TIP_SYNC_MODEL = 10018;
// The view link has an on and an off variant twice over: these two tips, and the two info texts at
// 10035 and 10036.
inline constexpr std::int32_t IDS_TIP_VIEW_LINK_ON = 10020;
inline constexpr std::int32_t IDS_TIP_VIEW_LINK_OFF = 10021;
inline constexpr std::int32_t IDS_TIP_SCENE_CAMERAS = 10022;
inline constexpr std::int32_t IDS_TIP_LIGHTS = 10023;
inline constexpr std::int32_t IDS_TIP_CAMERA_ANIMATION = 10024;
inline constexpr std::int32_t IDS_TIP_EXPORT_ALL = 10025;
inline constexpr std::int32_t IDS_TIP_EXPORT_SELECTED = 10026;
inline constexpr std::int32_t IDS_TIP_SETTINGS = 10027;
inline constexpr std::int32_t IDS_STATUS_NOT_CONNECTED = 10028;
inline constexpr std::int32_t IDS_STATUS_CONNECTED = 10029;
inline constexpr std::int32_t IDS_STATUS_STARTING = 10030;
inline constexpr std::int32_t IDS_STATUS_VIEW_CAMERA = 10031;
inline constexpr std::int32_t IDS_STATUS_LIGHTS = 10032;
inline constexpr std::int32_t IDS_STATUS_MODEL = 10033;
inline constexpr std::int32_t IDS_STATUS_CAMERA_ANIMATION = 10034;
inline constexpr std::int32_t IDS_INFO_VIEW_LINK_ON = 10035;
inline constexpr std::int32_t IDS_INFO_VIEW_LINK_OFF = 10036;
// Together with IDS_UPDATE_CURRENT_VERSION, these are the texts of the update notice's two version
// lines and its three buttons.
inline constexpr std::int32_t IDS_UPDATE_LATEST_VERSION = 10037;   // takes the latest version
inline constexpr std::int32_t IDS_UPDATE_CURRENT_VERSION = 10038;  // takes this version
inline constexpr std::int32_t IDS_UPDATE_LOG = 10039;
inline constexpr std::int32_t IDS_UPDATE_REMIND_LATER = 10040;
inline constexpr std::int32_t IDS_UPDATE_DOWNLOAD = 10041;
// These are the settings dialog's title, the text of its resolution label and the text of its
// update button.
inline constexpr std::int32_t IDS_SETTINGS_TITLE = 10042;
inline constexpr std::int32_t IDS_SETTINGS_RESOLUTION = 10043;
inline constexpr std::int32_t IDS_SETTINGS_CHECK_UPDATE = 10044;

}  // namespace orvel::shell
