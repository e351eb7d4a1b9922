// The settings dialog opened from the panel (layout with and without the update row, the bake
// resolution stored, reported and shown again, values outside the list refused, the update
// check), and the sync-exception dialog's rows as its tree view draws them.
#include <gtest/gtest.h>

#include <algorithm>

#include "ShellFixture.h"
#include "host/standin/Dialogs.h"
#include "host/standin/TreeView.h"
#include "orvel/conversion/ShaderBaker.h"
#include "orvel/shell/ConverterDialog.h"
#include "orvel/shell/OrvelStatusUserArea.h"
#include "orvel/shell/PanelIds.h"
#include "orvel/shell/SettingDialog.h"
#include "orvel/shell/SyncExcptionDialog.h"
#include "orvel/shell/UpdateCheckSeam.h"

namespace {

using namespace orvel::shell;
using host::DialogStep;
using host::GadgetRecord;
using host::Int32;

// Loads the resource string with this id from the module resources the fixture loaded and converts
// it to UTF-8, so the expectations follow the resource file rather than repeating its wording.
std::string text(Int32 id) {
    return host::GeLoadString(id).ToUtf8();
}

// Linear search that returns the first gadget matching both id and kind, or nullptr when none
// does; the same id can occur with another kind, so both must match.
const GadgetRecord* find(const std::vector<GadgetRecord>& gadgets, Int32 id,
                         host::GadgetKind kind) {
    for (const GadgetRecord& gadget : gadgets) {
        if (gadget.id == id && gadget.kind == kind)
            return &gadget;
    }
    return nullptr;
}

// Fixture that opens the panel without blocking and only then installs the update-check hook, so
// checks counts only what later steps trigger; usage is cleared afterwards so events from opening
// the panel are not counted either.
class Settings : public orvel::testing::ShellTest {
protected:
    Settings() {
        EXPECT_TRUE(panel.Open(host::DLG_TYPE::ASYNC, PanelDialogId));
        InstallUpdateCheck([this] { ++checks; });
        usage().clear();
    }
    // The hook is emptied so the lambda capturing this cannot run after the fixture is gone.
    // BakeResolution is a global shared across tests, so it goes back to 1024, the value the
    // layout and refusal tests expect at their start.
    ~Settings() override {
        InstallUpdateCheck({});
        orvel::conversion::BakeResolution = 1024;
    }

    // Opens the settings from the panel with what the user does in them; what they showed.
    host::OpenedDialog openSettings(std::vector<DialogStep> steps = {}) {
        // The steps are scripted before the button press, because the modal dialog opened by the
        // press runs them. The last recorded open is returned, or an empty OpenedDialog when
        // nothing opened, so a failed expectation does not crash the test.
        host::ScriptModalDialog(SettingsDialogId, std::move(steps));
        EXPECT_TRUE(host::PressGadget(panel, GadgetSettings));
        const auto opens = host::RecordedDialogOpens();
        EXPECT_FALSE(opens.empty());
        return opens.empty() ? host::OpenedDialog{} : opens.back();
    }

    int checks = 0;
    // Built after the ShellTest base, so the scripted conversion it is given already exists.
    ConverterDialog panel{scripted};
};

// Run twice, once without and once with a known update, to show how the update row changes the
// layout around it.
TEST_F(Settings, LayoutWithAndWithoutTheUpdateRow) {
    for (const bool update : {false, true}) {
        SCOPED_TRACE(update);
        session->updateAvailable = update;
        const host::OpenedDialog shown = openSettings();
        EXPECT_EQ(shown.kind, host::DialogOpenKind::Modal);
        EXPECT_EQ(shown.dialogId, SettingsDialogId);
        EXPECT_EQ(shown.x, -1);
        EXPECT_EQ(shown.y, -1);
        // The title is the plugin name directly followed by the settings title, with nothing in
        // between.
        EXPECT_EQ(shown.title.ToUtf8(), text(IDS_PLUGIN_NAME) + text(IDS_SETTINGS_TITLE));

        std::vector<const GadgetRecord*> groups;
        for (const GadgetRecord& gadget : shown.shown) {
            if (gadget.kind == host::GadgetKind::Group)
                groups.push_back(&gadget);
        }
        // Without an update there is one group; with an update, the update row's group comes
        // first, so the resolution row is always groups.back().
        ASSERT_EQ(groups.size(), update ? 2u : 1u);
        const GadgetRecord& row = *groups.back();
        EXPECT_EQ(row.columns, 2);
        // The top border belongs to whichever group comes first. Without the update row it is {5,
        // 15, 5, 5}. With it, the first group takes {5, 15, 5, 0} and the resolution row drops to
        // {5, 5, 5, 5}.
        EXPECT_EQ(row.border, (std::array<Int32, 4>{5, update ? 5 : 15, 5, 5}));
        const GadgetRecord* button =
            find(shown.shown, SettingsUpdateButton, host::GadgetKind::Button);
        ASSERT_EQ(button != nullptr, update);
        if (update) {
            EXPECT_EQ(groups[0]->border, (std::array<Int32, 4>{5, 15, 5, 0}));
            EXPECT_EQ(button->text.ToUtf8(), text(IDS_SETTINGS_CHECK_UPDATE));
            EXPECT_EQ(button->width, 300);
            EXPECT_EQ(button->height, 20);
        }
        const GadgetRecord* label =
            find(shown.shown, SettingsResolutionLabel, host::GadgetKind::StaticText);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text.ToUtf8(), text(IDS_SETTINGS_RESOLUTION));
        const GadgetRecord* combo =
            find(shown.shown, SettingsResolutionCombo, host::GadgetKind::ComboBox);
        ASSERT_NE(combo, nullptr);
        // Shows the stored BakeResolution, which the fixture's destructor resets to 1024 before
        // every test.
        EXPECT_EQ(combo->value, 1024);
        using Entry = std::pair<Int32, host::String>;
        EXPECT_EQ(combo->entries, (std::vector<Entry>{
                                      {256, "256"},
                                      {512, "512"},
                                      {1024, "1024"},
                                      {2048, "2048"},
                                      {4096, "4096"},
                                  }));
    }
    // Each of the two opens posts one "P_C4D_setting" event; earlier events were cleared in the
    // constructor.
    EXPECT_EQ(usage().gaNames(), (std::vector<std::string>{"P_C4D_setting", "P_C4D_setting"}));
}

// Choosing 4096 changes the global resolution and posts a second GA event that carries the chosen
// value.
TEST_F(Settings, ChosenResolutionIsStoredReportedAndShownAgain) {
    openSettings({DialogStep::Choose(SettingsResolutionCombo, 4096)});
    EXPECT_EQ(orvel::conversion::BakeResolution, 4096);
    // The two posts run side by side, so they may arrive in either order.
    const auto ga = usage().ga();
    // Sorting the names makes the check pass whichever of the two posts arrives first.
    ASSERT_EQ(orvel::testing::sorted(orvel::testing::namesOf(ga)),
              (std::vector<std::string>{"P_C4D_setting", "P_C4D_setting_mapping_bake_resolution"}));
    const auto chosen =
        std::find_if(ga.begin(), ga.end(), [](const orvel::testing::UsageEvent& event) {
            return event.name == "P_C4D_setting_mapping_bake_resolution";
        });
    ASSERT_NE(chosen, ga.end());
    // The value travels as text, "4096", in the bake_pixel parameter.
    EXPECT_EQ(chosen->params["bake_pixel"], "4096");

    // The second choice is followed by an open with no steps, so the combo's 512 can only come
    // from the stored value.
    openSettings({DialogStep::Choose(SettingsResolutionCombo, 512)});
    const host::OpenedDialog reopened = openSettings();
    EXPECT_EQ(find(reopened.shown, SettingsResolutionCombo, host::GadgetKind::ComboBox)->value,
              512);
    EXPECT_EQ(orvel::conversion::BakeResolution, 512);
}

// Unlisted values leave the resolution at its fixture default of 1024, whether they come through
// the scripted dialog or straight from the combo box.
TEST_F(Settings, ValuesOutsideTheListAreRefused) {
    // The combo box offers no such entry.
    openSettings({DialogStep::Choose(SettingsResolutionCombo, 300)});
    EXPECT_EQ(orvel::conversion::BakeResolution, 1024);

    // Nor is one taken when the combo box reports it.
    SettingDialog dialog;
    ASSERT_TRUE(dialog.CreateLayout());
    for (const Int32 value : {300, 0, -512, 8192}) {
        SCOPED_TRACE(value);
        ASSERT_TRUE(dialog.SetInt32(SettingsResolutionCombo, value, INT32_MIN, INT32_MAX));
        EXPECT_TRUE(dialog.Command(SettingsResolutionCombo, {}));
        EXPECT_EQ(orvel::conversion::BakeResolution, 1024);
    }
    // The single event comes from the scripted open at the start; neither the directly driven
    // dialog nor the refused values post anything.
    EXPECT_EQ(usage().gaNames(), std::vector<std::string>{"P_C4D_setting"});
}

// A second panel is opened, closed and reopened, yet it checks only once, on its first layout. The
// settings' update button adds one more check. UpdateSettingButton then picks the panel's image
// from session->updateAvailable each time it is called.
TEST_F(Settings, UpdateChecksFromThePanelOnceAndFromTheSettingsButton) {
    ConverterDialog fresh(scripted);
    ASSERT_TRUE(fresh.Open(host::DLG_TYPE::ASYNC, PanelDialogId));
    fresh.Close();
    ASSERT_TRUE(fresh.Open(host::DLG_TYPE::ASYNC, PanelDialogId));
    EXPECT_EQ(checks, 1);  // the first layout only

    session->updateAvailable = true;
    openSettings({DialogStep::Press(SettingsUpdateButton)});
    EXPECT_EQ(checks, 2);

    // The panel's settings button shows the badge while an update is known.
    fresh.UpdateSettingButton();
    EXPECT_EQ(host::LayoutOf(fresh).Find(GadgetSettings)->image.GetFile(),
              host::Filename("setting_update.png"));
    session->updateAvailable = false;
    fresh.UpdateSettingButton();
    EXPECT_EQ(host::LayoutOf(fresh).Find(GadgetSettings)->image.GetFile(),
              host::Filename("setting.png"));
}

// ---- the sync-exception dialog ----

class SyncExceptions : public orvel::testing::ShellTest {
protected:
    // Builds three top-level objects: Cube, a null named Group holding Inner, and Light. Each
    // top-level object gets a row; Inner gets none. The cube is kept so one test can delete it.
    SyncExceptions() {
        LoadSyncExcptionIcons();
        cube = document.InsertObject(std::make_unique<host::PolygonObject>("Cube"));
        auto* group =
            document.InsertObject(std::make_unique<host::BaseObject>(host::Onull, "Group"));
        group->InsertChild(std::make_unique<host::PolygonObject>("Inner"));
        document.InsertObject(std::make_unique<host::BaseObject>(host::Olight, "Light"));
    }
    ~SyncExceptions() override { FreeSyncExcptionIcons(); }

    // The tree view gadget has id 10000 in the sync-exception dialog.
    host::TreeViewCustomGui& tree() {
        host::TreeViewCustomGui* found = host::FindTreeView(dialog, 10000);
        EXPECT_NE(found, nullptr);
        return *found;
    }

    // The calls of one cell.
    static const host::DrawnCell& cell(const std::vector<host::DrawnCell>& cells, Int32 row,
                                       Int32 column) {
        for (const auto& drawn : cells) {
            if (drawn.row == row && drawn.column == column)
                return drawn;
        }
        ADD_FAILURE() << "no cell " << row << "/" << column;
        static const host::DrawnCell none;
        return none;
    }

    // Returns the first text drawn in the cell, or "(none)" so a missing text shows up in the
    // failure message.
    static std::string textOf(const host::DrawnCell& drawn) {
        for (const auto& call : drawn.calls) {
            if (call.kind == host::DrawKind::Text)
                return call.text.ToUtf8();
        }
        return "(none)";
    }

    host::BaseObject* cube = nullptr;
    SyncExcptionDialog dialog;
};

// Checks the tree view's size, settings and five user-drawn columns with header ids 1000 to 1004.
TEST_F(SyncExceptions, TreeViewColumnsAndSettings) {
    ASSERT_TRUE(dialog.Open(host::DLG_TYPE::ASYNC, 0));
    const GadgetRecord& gadget = host::RecordOf(tree());
    EXPECT_EQ(gadget.flags, host::LAYOUT_FILL_WIDTH);
    EXPECT_EQ(gadget.width, 1200);
    EXPECT_EQ(gadget.height, 220);
    EXPECT_EQ(gadget.settings.GetInt32(host::TREEVIEW_BORDER), 3);
    for (Int32 on : {host::TREEVIEW_HAS_HEADER, host::TREEVIEW_HIDE_LINES,
                     host::TREEVIEW_ALTERNATE_BG, host::TREEVIEW_RESIZE_HEADER}) {
        EXPECT_TRUE(gadget.settings.GetBool(on)) << on;
    }
    ASSERT_EQ(gadget.treeColumns.size(), 5u);
    using Header = std::pair<Int32, host::String>;
    EXPECT_EQ(gadget.headers, (std::vector<Header>{{1000, "state"},
                                                   {1001, "type"},
                                                   {1002, "element"},
                                                   {1003, "parameter"},
                                                   {1004, "problem"}}));
    for (const auto& column : gadget.treeColumns)
        EXPECT_EQ(column.kind, host::LV_USER);
    EXPECT_EQ(gadget.userdata, &dialog);
    EXPECT_GE(gadget.refreshes, 2);  // after the layout and after the rows
}

// Rows are 20 pixels high, so row r starts at y = 20·r. In row 1, y is 20: the lamp ellipse sits
// at 30, and the type icon at 22, 16 pixels square.
TEST_F(SyncExceptions, ARowPerTopLevelObjectRedWithTheMaterialIcon) {
    ASSERT_TRUE(dialog.Open(host::DLG_TYPE::ASYNC, 0));
    const auto cells = host::DrawTreeView(tree());
    ASSERT_EQ(cells.size(), 15u);  // three rows of five columns; children make no rows
    const char* names[] = {"Cube", "Group", "Light"};
    for (Int32 row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        const Int32 y = row * 20;
        const auto& state = cell(cells, row, ColumnState);
        ASSERT_EQ(state.calls.size(), 1u);
        EXPECT_EQ(state.calls[0].kind, host::DrawKind::Ellipse);
        EXPECT_EQ(state.calls[0].pen.rgb, LampColour(LampError));
        EXPECT_EQ(state.calls[0].ellipse, (std::array<double, 4>{32.0, y + 10.0, 5.0, 5.0}));

        const auto& type = cell(cells, row, ColumnType);
        ASSERT_EQ(type.calls.size(), 1u);
        EXPECT_EQ(type.calls[0].kind, host::DrawKind::Bitmap);
        EXPECT_EQ(type.calls[0].bitmapSource.GetFile(), host::Filename("SEI_material.png"));
        EXPECT_EQ(type.calls[0].rect, (std::array<Int32, 4>{65 + 16, y + 2, 16, 16}));
        EXPECT_EQ(type.calls[0].source, (std::array<Int32, 4>{0, 0, 16, 16}));
        EXPECT_EQ(type.calls[0].flags, host::BMP_ALLOWALPHA);

        // Objects have no preview: only their name.
        const auto& element = cell(cells, row, ColumnElement);
        ASSERT_EQ(element.calls.size(), 1u);
        EXPECT_EQ(element.calls[0].text.ToUtf8(), names[row]);
        // The name starts 18 pixels past the column's left edge of 130, leaving room for a preview
        // that objects do not have.
        EXPECT_EQ(element.calls[0].rect, (std::array<Int32, 4>{130 + 18, y + 10, 0, 0}));
        EXPECT_EQ(element.calls[0].flags, host::DRAWTEXT_VCENTER);
        EXPECT_EQ(element.calls[0].textColour, host::COLOR_TEXT);
        EXPECT_EQ(element.calls[0].textBackground, host::COLOR_BG);

        const auto& parameter = cell(cells, row, ColumnParameter);
        EXPECT_EQ(textOf(parameter), "test");
        // Text is centred vertically in the 20-pixel row below a 2-pixel top margin. In row 1 this
        // is 22 plus half of what 20 leaves after the font height.
        const Int32 centred = y + 2 + (20 - host::StandInFontHeight) / 2;
        EXPECT_EQ(parameter.calls[0].rect, (std::array<Int32, 4>{370 + 2, centred, 0, 0}));
        EXPECT_EQ(parameter.calls[0].flags, host::DRAWTEXT_LEFT);

        const auto& problem = cell(cells, row, ColumnProblem);
        // The problem column shows the row index as text.
        EXPECT_EQ(textOf(problem), std::to_string(row));
        EXPECT_EQ(problem.calls[0].rect, (std::array<Int32, 4>{610 + 2, y + 10, 0, 0}));
    }

    // Filled again on each call.
    dialog.InitValues();
    // The second fill appends three more rows instead of replacing the first three: 6 rows of 5
    // columns gives 30 cells.
    EXPECT_EQ(host::DrawTreeView(tree()).size(), 30u);
}

// Only rows 0 to 2 exist, so selecting row 3 fails. Only the selected row draws its problem text
// in the selection colour, and SELECTION_SUB takes the selection away again.
TEST_F(SyncExceptions, SelectedRowDrawsInTheSelectionColour) {
    ASSERT_TRUE(dialog.Open(host::DLG_TYPE::ASYNC, 0));
    ASSERT_TRUE(host::SelectTreeRow(tree(), 1));
    EXPECT_FALSE(host::SelectTreeRow(tree(), 3));
    auto colours = [&] {
        std::vector<Int32> shown;
        for (const auto& drawn : host::DrawTreeView(tree())) {
            if (drawn.column == ColumnProblem)
                shown.push_back(drawn.calls.at(0).textColour);
        }
        return shown;
    };
    const Int32 plain = host::COLOR_TEXT;
    EXPECT_EQ(colours(), (std::vector<Int32>{plain, host::COLOR_TEXT_SELECTED, plain}));
    ASSERT_TRUE(host::SelectTreeRow(tree(), 1, host::SELECTION_SUB));
    EXPECT_EQ(colours(), (std::vector<Int32>{plain, plain, plain}));
}

// The removed cube is destroyed at once, so row 0's link resolves to nothing and draws as "Null";
// the other rows still name their objects.
TEST_F(SyncExceptions, DeletedElementDrawsAsNull) {
    ASSERT_TRUE(dialog.Open(host::DLG_TYPE::ASYNC, 0));
    cube->Remove().reset();
    const auto cells = host::DrawTreeView(tree());
    EXPECT_EQ(textOf(cell(cells, 0, ColumnElement)), "Null");
    EXPECT_EQ(textOf(cell(cells, 1, ColumnElement)), "Group");
}

// The two rows are appended before the dialog opens. The material row draws its preview at 130, 2
// (row 0, 2-pixel margin) and then its name. The type-3 row draws the light icon and, having no
// element, "Null".
TEST_F(SyncExceptions, MaterialRowsShowTheirPreviewAndMissingIconsNothing) {
    auto material = std::make_unique<host::BaseMaterial>(host::Mmaterial, "Paint");
    auto row = std::make_unique<SyncExcptionItem>();
    row->type = SyncExcptionTypeMaterial;
    row->element = host::BaseLink(material.get());
    dialog.Rows().Append(std::move(row));
    auto light = std::make_unique<SyncExcptionItem>();
    light->type = 3;
    dialog.Rows().Append(std::move(light));
    // With no active document, only the two appended rows exist: 2 rows of 5 columns gives 10
    // cells.
    host::SetActiveDocument(nullptr);  // no placeholder rows
    ASSERT_TRUE(dialog.Open(host::DLG_TYPE::ASYNC, 0));

    auto cells = host::DrawTreeView(tree());
    ASSERT_EQ(cells.size(), 10u);
    const auto& element = cell(cells, 0, ColumnElement);
    ASSERT_EQ(element.calls.size(), 2u);
    EXPECT_EQ(element.calls[0].kind, host::DrawKind::Bitmap);
    EXPECT_EQ(element.calls[0].bitmap, material->GetPreview(0));
    EXPECT_EQ(element.calls[0].rect, (std::array<Int32, 4>{130, 2, 16, 16}));
    EXPECT_EQ(element.calls[1].text.ToUtf8(), "Paint");
    EXPECT_EQ(cell(cells, 1, ColumnType).calls.at(0).bitmapSource.GetFile(),
              host::Filename("SEI_light.png"));
    EXPECT_EQ(textOf(cell(cells, 1, ColumnElement)), "Null");

    // With the icons freed, the type cells draw nothing rather than failing.
    FreeSyncExcptionIcons();
    cells = host::DrawTreeView(tree());
    EXPECT_TRUE(cell(cells, 0, ColumnType).calls.empty());
    EXPECT_TRUE(cell(cells, 1, ColumnType).calls.empty());
}

}  // namespace
