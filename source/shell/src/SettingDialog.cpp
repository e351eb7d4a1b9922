// The settings dialog: layout with the optional update row, and the bake resolution.
#include "orvel/shell/SettingDialog.h"

#include <algorithm>
#include <array>
#include <climits>

#include "PanelReports.h"
#include "host/Plugins.h"
#include "orvel/conversion/ConverterSession.h"
#include "orvel/conversion/ShaderBaker.h"
#include "orvel/shell/PanelIds.h"
#include "orvel/shell/UpdateCheckSeam.h"

namespace orvel::shell {
namespace {

// Both the combo box entries and IsBakeResolution come from this array, so a value added here is
// offered and accepted.
constexpr std::array<host::Int32, 5> BakeResolutions = {256, 512, 1024, 2048, 4096};

}  // namespace

// Linear search over the five listed sizes; any other value, including 0, is false.
bool IsBakeResolution(host::Int32 value) {
    return std::find(BakeResolutions.begin(), BakeResolutions.end(), value) !=
           BakeResolutions.end();
}

// The update row appears only when a session exists and reports updateAvailable. The layout reads
// that flag once, when it is built. The resolution group's top border is 15 when it comes first
// and 5 under the update row.
bool SettingDialog::CreateLayout() {
    GeDialog::CreateLayout();
    SetTitle(host::GeLoadString(IDS_PLUGIN_NAME) + host::GeLoadString(IDS_SETTINGS_TITLE));

    const conversion::ConverterSession* session = conversion::GetConverterSession();
    const bool updateRow = session != nullptr && session->updateAvailable;
    if (updateRow) {
        GroupBegin(SettingsGroup, 0, 1, 1);
        GroupBorderSpace(5, 15, 5, 0);
        GroupSpace(3, 3);
        AddButton(SettingsUpdateButton, 0, 300, 20, host::GeLoadString(IDS_SETTINGS_CHECK_UPDATE));
        GroupEnd();
    }
    GroupBegin(SettingsGroup, 0, 2, 1);
    GroupBorderSpace(5, updateRow ? 5 : 15, 5, 5);
    GroupSpace(3, 3);
    AddStaticText(SettingsResolutionLabel, 0, 200, 10, host::GeLoadString(IDS_SETTINGS_RESOLUTION));
    AddComboBox(SettingsResolutionCombo, host::LAYOUT_LEFT, 100, 10);
    for (const host::Int32 resolution : BakeResolutions)
        AddChild(SettingsResolutionCombo, resolution, host::StringFromInt(resolution));
    GroupEnd();
    return true;
}

bool SettingDialog::InitValues() {
    // Shows the current BakeResolution; the full Int32 range leaves the check to Command.
    SetInt32(SettingsResolutionCombo, conversion::BakeResolution, INT_MIN, INT_MAX, 1);
    return GeDialog::InitValues();
}

// The update button starts a check. A combo change is stored and reported as bake_pixel only when
// the value is listed. The base Command runs for every id.
bool SettingDialog::Command(host::Int32 id, const host::BaseContainer& msg) {
    if (id == SettingsUpdateButton) {
        StartUpdateCheck();
    } else if (id == SettingsResolutionCombo) {
        host::Int32 value = 0;
        // Bakes size their bitmaps by it: a value the combo box does not list is not taken.
        if (GetInt32(SettingsResolutionCombo, value) && IsBakeResolution(value)) {
            conversion::BakeResolution = value;
            reports::Ga("P_C4D_setting_mapping_bake_resolution",
                        {{"bake_pixel", std::to_string(value)}});
        }
    }
    return GeDialog::Command(id, msg);
}

}  // namespace orvel::shell
