// The converter panel driven as the user drives it, over a scripted conversion, with its usage
// reports read at the endpoint stand-in: the layout in each state, the start and its failures,
// the stop, the view link, the actions, the camera-animation button, the exports, and actions
// refused while an export runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "ShellFixture.h"
#include "host/standin/Dialogs.h"
#include "host/standin/UserArea.h"
#include "orvel/shell/ConverterDialog.h"
#include "orvel/shell/PanelIds.h"

namespace {

using orvel::testing::sorted;
using namespace orvel::shell;
using host::GadgetRecord;
using host::Int32;
using nlohmann::json;
using orvel::testing::UsageHit;

// Loads the host string resource for the id as UTF-8, so shown tooltips and status texts can be
// compared as std::string with the text the panel should show.
std::string text(Int32 id) {
    return host::GeLoadString(id).ToUtf8();
}

// The event of that name; fails when it did not arrive.
json paramsOf(const std::vector<orvel::testing::UsageEvent>& events, const std::string& name) {
    // Returns the params of the first event with that name; later events of the same name are
    // ignored. On a miss it records a non-fatal failure and returns an empty object, so the
    // caller's value() and contains() checks go on with their defaults.
    for (const auto& event : events) {
        if (event.name == name)
            return event.params;
    }
    ADD_FAILURE() << name << " did not arrive";
    return json::object();
}

// What a button shows.
struct ButtonView {
    // The button's id; the bare file name its bitmap should load; the string resource id of its
    // tooltip, resolved through text() when compared; whether it can be pressed; and whether it is
    // a toggle.
    Int32 id;
    std::string image;
    Int32 tooltip;
    bool enabled;
    bool toggle;
};

// Fixture over the shell test base. The member panel is built over the scripted conversion before
// the constructor body runs; the body opens it and then clears the usage log, so every test counts
// only the reports of its own actions, not those of the opening.
class Panel : public orvel::testing::ShellTest {
protected:
    Panel() {
        EXPECT_TRUE(panel.Open(host::DLG_TYPE::ASYNC, PanelDialogId));
        usage().clear();
    }

    // Looks the id up in the host layout of the open panel. A missing gadget records a failure
    // naming the id and yields one shared, default-built record, so the caller's field checks fail
    // instead of dereferencing null.
    const GadgetRecord& gadget(Int32 id) {
        const GadgetRecord* record = host::LayoutOf(panel).Find(id);
        EXPECT_NE(record, nullptr) << id;
        static const GadgetRecord none;
        return record != nullptr ? *record : none;
    }

    // The file-name part of the gadget's bitmap path; empty for the default record of a missing
    // gadget.
    std::string imageOf(Int32 id) { return gadget(id).image.GetFile().GetString().ToUtf8(); }

    // Checks only the listed buttons; gadgets not in the list go unchecked. Each must be a bitmap
    // button with button behaviour, and its image, tooltip text, enabled flag and toggle flag must
    // match. SCOPED_TRACE tags every failure with the button id.
    void expectButtons(const std::vector<ButtonView>& buttons) {
        for (const ButtonView& expected : buttons) {
            SCOPED_TRACE(expected.id);
            const GadgetRecord& shown = gadget(expected.id);
            EXPECT_EQ(shown.kind, host::GadgetKind::BitmapButton);
            EXPECT_TRUE(shown.buttonBehaviour);
            EXPECT_EQ(shown.image.GetFile().GetString().ToUtf8(), expected.image);
            EXPECT_EQ(shown.tooltip.ToUtf8(), text(expected.tooltip));
            EXPECT_EQ(shown.enabled, expected.enabled);
            EXPECT_EQ(shown.toggle, expected.toggle);
        }
    }

    // The lamp state and both lines of the panel's own status area; status and info are string
    // resource ids.
    void expectStatus(StatusLampState lamp, Int32 status, Int32 info) {
        EXPECT_EQ(panel.StatusArea().GetState(), lamp);
        EXPECT_EQ(panel.StatusArea().GetStatusText().ToUtf8(), text(status));
        EXPECT_EQ(panel.StatusArea().GetInfoText().ToUtf8(), text(info));
    }

    // The whole not-connected picture: no sync, no view mode, the not-connected lamp and texts,
    // the start image and tip, and the five sync actions disabled. The export and settings buttons
    // are not part of it.
    void expectNotConnected() {
        EXPECT_FALSE(panel.Syncing());
        EXPECT_EQ(panel.GetViewSyncMode(), ViewNotConnected);
        expectStatus(LampNotConnected, IDS_STATUS_NOT_CONNECTED, IDS_INFO_VIEW_LINK_OFF);
        EXPECT_EQ(imageOf(GadgetStartStop), "play.png");
        EXPECT_EQ(gadget(GadgetStartStop).tooltip.ToUtf8(), text(IDS_TIP_START));
        EXPECT_EQ(imageOf(GadgetViewLink), "viewport_connect_on.png");
        for (Int32 id : {GadgetSyncModel, GadgetViewLink, GadgetSceneCameras, GadgetLights,
                         GadgetCameraAnimation}) {
            EXPECT_FALSE(gadget(id).enabled) << id;
        }
    }

    // The user starts the sync; it succeeds.
    void start() {
        // An ASSERT in a helper only returns from the helper, so a failed start ends start() but
        // not the calling test. A single press must be enough to reach Syncing() with the script's
        // default results.
        ASSERT_TRUE(host::PressGadget(panel, GadgetStartStop));
        ASSERT_TRUE(panel.Syncing());
    }

    ConverterDialog panel{scripted};
};

TEST_F(Panel, LayoutInEachState) {
    // Shown the same in every state; settings is the only toggle among them.
    const std::vector<ButtonView> common = {
        {GadgetExportAll, "export_all.png", IDS_TIP_EXPORT_ALL, true, false},
        {GadgetExportSelected, "export_select.png", IDS_TIP_EXPORT_SELECTED, true, false},
        {GadgetSettings, "setting.png", IDS_TIP_SETTINGS, true, true},
    };
    // toggles counts view-link presses after a start: 0 leaves the view linked, 1 unlinks it.
    const struct {
        const char* what;
        int toggles;  // after a successful start; -1: no start
        std::vector<ButtonView> buttons;
    } rows[] = {
        {"not connected",
         -1,
         {
             {GadgetStartStop, "play.png", IDS_TIP_START, true, false},
             {GadgetSyncModel, "sync.png", IDS_TIP_SYNC_MODEL, false, true},
             {GadgetViewLink, "viewport_connect_on.png", IDS_TIP_VIEW_LINK_ON, false, true},
             {GadgetSceneCameras, "camera_sync.png", IDS_TIP_SCENE_CAMERAS, false, true},
             {GadgetLights, "lights_sync.png", IDS_TIP_LIGHTS, false, true},
             {GadgetCameraAnimation, "camera_anime_sync.png", IDS_TIP_CAMERA_ANIMATION, false,
              true},
         }},
        {"connected, view linked",
         0,
         {
             {GadgetStartStop, "stop.png", IDS_TIP_STOP, true, false},
             {GadgetSyncModel, "sync.png", IDS_TIP_SYNC_MODEL, true, true},
             {GadgetViewLink, "viewport_connect_off.png", IDS_TIP_VIEW_LINK_OFF, true, true},
             {GadgetSceneCameras, "camera_sync.png", IDS_TIP_SCENE_CAMERAS, true, true},
             {GadgetLights, "lights_sync.png", IDS_TIP_LIGHTS, true, true},
             {GadgetCameraAnimation, "camera_anime_sync.png", IDS_TIP_CAMERA_ANIMATION, true, true},
         }},
        {"connected, view not linked",
         1,
         {
             {GadgetStartStop, "stop.png", IDS_TIP_STOP, true, false},
             {GadgetSyncModel, "sync.png", IDS_TIP_SYNC_MODEL, true, true},
             {GadgetViewLink, "viewport_connect_on.png", IDS_TIP_VIEW_LINK_ON, true, true},
             {GadgetSceneCameras, "camera_sync.png", IDS_TIP_SCENE_CAMERAS, true, true},
             {GadgetLights, "lights_sync.png", IDS_TIP_LIGHTS, true, true},
             {GadgetCameraAnimation, "camera_anime_sync.png", IDS_TIP_CAMERA_ANIMATION, true, true},
         }},
    };
    // Rows run in order on the same panel; each row after the first begins after the ResetState of
    // the row before, and the third row relies on start() succeeding again after it.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The results of the view-link presses are not checked here; the layout checks below show
        // their effect.
        if (row.toggles >= 0) {
            start();
            for (int i = 0; i < row.toggles; ++i)
                host::PressGadget(panel, GadgetViewLink);
        }
        // The layout is built again from the state when the panel opens again.
        panel.Close();
        // Reopening rebuilds every gadget, so what follows tests the layout built from the state,
        // not gadgets left changed by the presses.
        ASSERT_TRUE(panel.Open(host::DLG_TYPE::ASYNC, PanelDialogId));
        // Both checks test the title: the suffix check alone says whether the version part is
        // right, the full one also the plugin name.
        EXPECT_TRUE(panel.GetShownTitle().ToUtf8().ends_with(" 3.0.0.0020"));
        EXPECT_EQ(panel.GetShownTitle().ToUtf8(), text(IDS_PLUGIN_NAME) + " 3.0.0.0020");
        expectButtons(row.buttons);
        expectButtons(common);
        // One group of one row holds the buttons, with a border of 5 on every side.
        const auto groups = host::LayoutOf(panel).Groups();
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(groups[0]->rows, 1);
        EXPECT_EQ(groups[0]->border, (std::array<Int32, 4>{5, 5, 5, 5}));
        // The status line is a user area outside the button group, 15 high, and its area is the
        // panel's own StatusArea object, compared by address.
        const GadgetRecord& status = gadget(GadgetStatus);
        EXPECT_EQ(status.kind, host::GadgetKind::UserArea);
        EXPECT_EQ(status.group, -1);  // under the row of buttons
        EXPECT_EQ(status.height, 15);
        EXPECT_EQ(status.area, &panel.StatusArea());
        // The lamp and status text follow whether a start happened; the info text says "linked"
        // only when started with no toggle.
        const bool linked = row.toggles == 0;
        expectStatus(row.toggles >= 0 ? LampConnected : LampNotConnected,
                     row.toggles >= 0 ? IDS_STATUS_CONNECTED : IDS_STATUS_NOT_CONNECTED,
                     linked ? IDS_INFO_VIEW_LINK_ON : IDS_INFO_VIEW_LINK_OFF);
        // Puts the panel back before the next row.
        panel.ResetState();
    }
}

// Each row makes one scripted stage fail. The call log shows every stage up to the failing one and
// then endSync, and the panel ends not connected.
TEST_F(Panel, StartFailuresEndNotConnected) {
    // begin, models and viewCamera are the results the script returns for those stages; ga lists
    // the sorted report names expected, and operation is what the single S_start sensor carries.
    const struct {
        const char* what;
        bool begin, models, viewCamera;
        std::vector<std::string> calls;
        std::vector<std::string> ga;
        std::vector<UsageHit> hits;
        const char* operation;
    } rows[] = {
        {"renderer not ready",
         false,
         true,
         true,
         {"beginSync", "endSync"},
         {"P_C4D_start"},
         {},
         "first_sync"},
        {"model sync failed",
         true,
         false,
         true,
         {"beginSync", "syncModels", "endSync"},
         {"P_C4D_start", "P_C4D_sync_model"},
         {},
         "sync"},
        {"view camera failed",
         true,
         true,
         false,
         {"beginSync", "syncModels", "syncViewCamera", "endSync"},
         {"P_C4D_start", "P_C4D_sync_model"},
         {{"sync", "sync", "", ""}},
         "sync"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Calls, script results and the usage log are reset before each press, so a row sees only
        // the effects of its own start.
        scripted.calls.clear();
        scripted.beginResult = row.begin;
        scripted.modelsResult = row.models;
        scripted.viewCameraResult = row.viewCamera;
        usage().clear();
        ASSERT_TRUE(host::PressGadget(panel, GadgetStartStop));
        EXPECT_EQ(scripted.calls, row.calls);
        expectNotConnected();

        const auto ga = usage().ga();
        EXPECT_EQ(sorted(usage().gaNames()), row.ga);
        // Every start reports the scene file size; start_progress only once beginSync succeeded,
        // and a failed start never carries the connected key, whereas a good one carries it empty.
        const json started = paramsOf(ga, "P_C4D_start");
        EXPECT_EQ(started.value("dcc_file_size", ""), "3");
        EXPECT_EQ(started.contains("start_progress"), row.begin);
        EXPECT_FALSE(started.contains("connected"));
        const auto sensors = usage().sensors();
        // Exactly one sensor per attempt, named as a success is, but its operation tells which
        // stage the start reached: first_sync when beginSync failed, sync otherwise.
        ASSERT_EQ(usage().sensorsNames(), std::vector<std::string>{"S_start"});
        EXPECT_EQ(sensors[0].params["operation"], row.operation);
        EXPECT_EQ(sensors[0].params["orvel_version"], "2.7.0.0");
        EXPECT_TRUE(sensors[0].params["duration"].is_string());
        // Only the view-camera failure, which got past the model sync, leaves the sync hit.
        EXPECT_EQ(usage().hits(), row.hits);
    }
}

TEST_F(Panel, StartThenStopThenStartAgain) {
    // Sets host status text so the check after the start can show the panel cleared it.
    host::StatusSetText("Loading");
    start();
    // A full start runs three stages and no endSync.
    EXPECT_EQ(scripted.calls,
              (std::vector<std::string>{"beginSync", "syncModels", "syncViewCamera"}));
    EXPECT_EQ(panel.GetViewSyncMode(), ViewLinkOn);
    expectStatus(LampConnected, IDS_STATUS_CONNECTED, IDS_INFO_VIEW_LINK_ON);
    expectButtons({
        {GadgetStartStop, "stop.png", IDS_TIP_STOP, true, false},
        {GadgetSyncModel, "sync.png", IDS_TIP_SYNC_MODEL, true, true},
        {GadgetViewLink, "viewport_connect_off.png", IDS_TIP_VIEW_LINK_OFF, true, true},
        {GadgetSceneCameras, "camera_sync.png", IDS_TIP_SCENE_CAMERAS, true, true},
        {GadgetLights, "lights_sync.png", IDS_TIP_LIGHTS, true, true},
        // Enabled once a camera is selected.
        {GadgetCameraAnimation, "camera_anime_sync.png", IDS_TIP_CAMERA_ANIMATION, false, true},
    });
    // Each stage painted before its work: starting, models (twice), view camera, connected.
    EXPECT_EQ(host::EventAddCount(), 6);
    // The "Loading" text set before the start is gone.
    EXPECT_EQ(host::StatusText(), host::String());

    const auto ga = usage().ga();
    EXPECT_EQ(sorted(usage().gaNames()),
              (std::vector<std::string>{"P_C4D_start", "P_C4D_sync_model"}));
    const json started = paramsOf(ga, "P_C4D_start");
    EXPECT_EQ(started.value("dcc_file_size", ""), "3");
    // The key is present and empty; the "missing" default would show if it were absent.
    EXPECT_EQ(started.value("connected", "missing"), "");
    EXPECT_TRUE(started.contains("start_progress"));
    EXPECT_TRUE(paramsOf(ga, "P_C4D_sync_model").contains("sync_model_time"));
    const auto sensors = usage().sensors();
    ASSERT_EQ(sensors.size(), 1u);
    EXPECT_EQ(sensors[0].name, "S_start");
    // The same sensor name as a failed start, with operation "sync".
    EXPECT_EQ(sensors[0].params["operation"], "sync");
    // The scene file is 3 KiB: the smallest bucket, no whole megabyte.
    EXPECT_EQ(usage().hits(), (std::vector<UsageHit>{{"sync", "sync", "", ""},
                                                     {"sync", "c4d_file_size", "5", "0"},
                                                     {"sync", "start", "", ""}}));

    // The second press stops.
    usage().clear();
    // The call log is cleared so the stop's calls are counted alone.
    scripted.calls.clear();
    ASSERT_TRUE(host::PressGadget(panel, GadgetStartStop));
    expectNotConnected();
    EXPECT_EQ(scripted.calls, std::vector<std::string>{"endSync"});
    EXPECT_EQ(usage().gaNames(), std::vector<std::string>{"P_C4D_stop"});
    // Stopping reports under the start sensor's name too; only its operation, "stop", differs.
    ASSERT_EQ(usage().sensorsNames(), std::vector<std::string>{"S_start"});
    EXPECT_EQ(usage().sensors()[0].params["operation"], "stop");
    EXPECT_EQ(usage().hits(), (std::vector<UsageHit>{{"sync", "stop", "", ""}}));

    // A third starts again; the scene's file size is reported once only.
    usage().clear();
    // The call log is not cleared here; only the hits of the third start are compared.
    start();
    EXPECT_EQ(usage().hits(),
              (std::vector<UsageHit>{{"sync", "sync", "", ""}, {"sync", "start", "", ""}}));
}

TEST_F(Panel, StartWithoutActiveDocumentLeavesTheNextPressAStart) {
    // With no active document the press is still handled (PressGadget returns true), but nothing
    // starts and the remote RequestStart is refused as well.
    host::SetActiveDocument(nullptr);
    ASSERT_TRUE(host::PressGadget(panel, GadgetStartStop));
    EXPECT_FALSE(panel.Syncing());
    EXPECT_FALSE(panel.RequestStart());
    EXPECT_FALSE(panel.Syncing());
    // No conversion call and no report at all: the attempt stops before beginSync.
    EXPECT_EQ(scripted.calls, std::vector<std::string>{});
    EXPECT_EQ(usage().gaNames(), std::vector<std::string>{});
    EXPECT_EQ(usage().hits(), std::vector<UsageHit>{});
    expectNotConnected();

    host::SetActiveDocument(&document);
    // The call log was never cleared, so a count of 1 shows the attempts without a document never
    // reached beginSync.
    ASSERT_TRUE(host::PressGadget(panel, GadgetStartStop));
    EXPECT_TRUE(panel.Syncing());
    EXPECT_EQ(scripted.count("beginSync"), 1u);
}

TEST_F(Panel, LightsAndCameraAnimationWithoutSyncEndNotConnected) {
    // The panel is started, used once and stopped, so a document is known when the remote commands
    // arrive.
    start();
    ASSERT_TRUE(host::PressGadget(panel, GadgetLights));
    expectStatus(LampConnected, IDS_STATUS_CONNECTED, IDS_INFO_VIEW_LINK_ON);
    ASSERT_TRUE(host::PressGadget(panel, GadgetStartStop));  // stop; the document stays known
    usage().clear();
    scripted.calls.clear();

    // Reached through the remote commands while nothing is connected.
    EXPECT_TRUE(panel.SendLights());
    expectStatus(LampNotConnected, IDS_STATUS_NOT_CONNECTED, IDS_INFO_VIEW_LINK_OFF);
    EXPECT_TRUE(panel.SendCameraAnimation());
    expectStatus(LampNotConnected, IDS_STATUS_NOT_CONNECTED, IDS_INFO_VIEW_LINK_OFF);
    EXPECT_EQ(scripted.calls, std::vector<std::string>{});
    EXPECT_EQ(sorted(usage().gaNames()),
              (std::vector<std::string>{"P_C4D_send_camera_animation", "P_C4D_sync_light"}));
    const auto sensors = usage().sensors();
    ASSERT_EQ(sensors.size(), 2u);
    EXPECT_EQ(sensors[0].name, "S_sync_light");
    EXPECT_EQ(sensors[0].params["value_number"], 0);
    EXPECT_EQ(sensors[1].name, "S_sync_camera_keyframes");
    EXPECT_EQ(sensors[1].params["value_number"], 0);
    // Only the lights send gives a hit; the camera-animation send gives none.
    EXPECT_EQ(usage().hits(), (std::vector<UsageHit>{{"sync", "sendLights", "", ""}}));
}

TEST_F(Panel, ScenesAndLightsWhileSyncing) {
    start();
    usage().clear();
    scripted.calls.clear();
    // Each press calls its stage once, in press order, and the status stays connected.
    ASSERT_TRUE(host::PressGadget(panel, GadgetSceneCameras));
    ASSERT_TRUE(host::PressGadget(panel, GadgetLights));
    ASSERT_TRUE(host::PressGadget(panel, GadgetSyncModel));
    EXPECT_EQ(scripted.calls,
              (std::vector<std::string>{"syncSceneCameras", "syncLights", "syncModels"}));
    expectStatus(LampConnected, IDS_STATUS_CONNECTED, IDS_INFO_VIEW_LINK_ON);
    EXPECT_EQ(sorted(usage().gaNames()), (std::vector<std::string>{
                                             "P_C4D_sync_light",
                                             "P_C4D_sync_model",
                                             "P_C4D_sync_scene",
                                         }));
    // Three presses give only two sensors; they are checked by position, with value_number 2 then
    // 3.
    const auto sensors = usage().sensors();
    ASSERT_EQ(sensors.size(), 2u);
    EXPECT_EQ(sensors[0].params["value_number"], 2);
    EXPECT_EQ(sensors[1].params["value_number"], 3);
    EXPECT_EQ(usage().hits(), (std::vector<UsageHit>{{"sync", "sendScenes", "", ""},
                                                     {"sync", "sendLights", "", ""},
                                                     {"sync", "sync", "", ""}}));

    // A failed model sync leaves the working lamp and its text until the next change.
    scripted.modelsResult = false;
    usage().clear();
    ASSERT_TRUE(host::PressGadget(panel, GadgetSyncModel));
    // The failure neither stops the sync nor restores the connected lamp: the model-stage lamp and
    // text stay. Its report lacks sync_model_time and it gives no sync hit, unlike a good model
    // sync.
    expectStatus(LampWorking, IDS_STATUS_MODEL, IDS_INFO_VIEW_LINK_ON);
    EXPECT_TRUE(panel.Syncing());
    EXPECT_EQ(usage().gaNames(), std::vector<std::string>{"P_C4D_sync_model"});
    EXPECT_FALSE(usage().ga()[0].params.contains("sync_model_time"));
    EXPECT_EQ(usage().hits(), std::vector<UsageHit>{});
}

TEST_F(Panel, CoreMessagesEndTheSyncOfADocumentNoLongerActive) {
    const Int32 watched[] = {host::COREMSG_DOCUMENT_RECALCULATED, host::COREMSG_EDITOR_VIEW_MOVED,
                             host::COREMSG_TIME_CHANGED};
    // Each pass sends three messages that reach the host's default handling (the watched one, the
    // other one, the watched one after the switch), so the three passes add up to nine.
    for (const Int32 message : watched) {
        SCOPED_TRACE(message);
        host::SetActiveDocument(&document);
        start();
        scripted.calls.clear();
        // While linked, each message sends the view camera; another message does nothing.
        EXPECT_EQ(host::SendCoreMessage(message), 1);
        EXPECT_EQ(host::SendCoreMessage(host::HostCode("othr")), 1);
        EXPECT_EQ(scripted.calls, std::vector<std::string>{"syncViewCamera"});

        // Once another document is active, the next watched message ends the sync with endSync
        // alone.
        host::BaseDocument other;
        host::SetActiveDocument(&other);
        scripted.calls.clear();
        host::SendCoreMessage(message);
        EXPECT_EQ(scripted.calls, std::vector<std::string>{"endSync"});
        expectNotConnected();
        // Restores the document and the panel state so the next message starts from the same
        // place.
        host::SetActiveDocument(&document);
        panel.ResetState();
    }
    // Every message went on to the host's handling.
    EXPECT_EQ(host::LayoutOf(panel).defaultCoreMessages, 9);

    // A closed panel hears nothing.
    panel.Close();
    // After Close no panel hears the message.
    EXPECT_EQ(host::SendCoreMessage(host::COREMSG_DOCUMENT_RECALCULATED), 0);
}

TEST_F(Panel, CameraAnimationButtonFollowsTheSelectedCameras) {
    // Two cameras of different object types, and two objects that are not cameras.
    auto* camera = document.InsertObject(std::make_unique<host::CameraObject>("Camera"));
    auto* otherCamera =
        document.InsertObject(std::make_unique<host::BaseObject>(host::Orscamera, "RS Camera"));
    auto* cube = document.InsertObject(std::make_unique<host::PolygonObject>("Cube"));
    auto* light = document.InsertObject(std::make_unique<host::BaseObject>(host::Olight, "Light"));
    const struct {
        const char* what;
        std::vector<host::BaseObject*> selection;
        bool enabled;
    } rows[] = {
        {"camera", {camera}, true},
        {"other renderer's camera", {otherCamera}, true},
        {"polygons and light", {cube, light}, false},
        {"polygons and a camera", {cube, camera}, true},
        {"nothing", {}, false},
    };
    start();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Clearing first and then adding makes the selection exactly the row's objects.
        document.SetActiveObject(nullptr);
        for (host::BaseObject* op : row.selection)
            document.SetActiveObject(op, host::SelectionMode::Add);
        // The button state is read after a recalculation message.
        host::SendCoreMessage(host::COREMSG_DOCUMENT_RECALCULATED);
        EXPECT_EQ(gadget(GadgetCameraAnimation).enabled, row.enabled);
    }
    // Not while nothing syncs.
    ASSERT_TRUE(host::PressGadget(panel, GadgetStartStop));
    document.SetActiveObject(camera);
    host::SendCoreMessage(host::COREMSG_DOCUMENT_RECALCULATED);
    EXPECT_FALSE(gadget(GadgetCameraAnimation).enabled);
}

TEST_F(Panel, CameraAnimationNeedsRenderer2_5_10) {
    auto* camera = document.InsertObject(std::make_unique<host::CameraObject>("Camera"));
    start();
    document.SetActiveObject(camera);
    host::SendCoreMessage(host::COREMSG_DOCUMENT_RECALCULATED);
    ASSERT_TRUE(gadget(GadgetCameraAnimation).enabled);
    usage().clear();
    scripted.calls.clear();

    // The two versions set here are one apart: this one is refused with a message dialog, with no
    // conversion call and no report, and the next is accepted.
    session->rendererVersion = 2000500099999;
    ASSERT_TRUE(host::PressGadget(panel, GadgetCameraAnimation));
    const auto shown = host::RecordedDialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, host::ShownDialog::Kind::Message);
    EXPECT_EQ(shown[0].text.ToUtf8(), text(IDS_RENDERER_TOO_OLD_FOR_ANIMATION));
    EXPECT_EQ(scripted.calls, std::vector<std::string>{});
    EXPECT_EQ(usage().gaNames(), std::vector<std::string>{});

    session->rendererVersion = 2000500100000;
    ASSERT_TRUE(host::PressGadget(panel, GadgetCameraAnimation));
    // Still one dialog: the accepted press shows none.
    EXPECT_EQ(host::RecordedDialogs().size(), 1u);
    EXPECT_EQ(scripted.calls, std::vector<std::string>{"syncCameraAnimation"});
    expectStatus(LampConnected, IDS_STATUS_CONNECTED, IDS_INFO_VIEW_LINK_ON);
    EXPECT_EQ(usage().gaNames(), std::vector<std::string>{"P_C4D_send_camera_animation"});
    ASSERT_EQ(usage().sensorsNames(), std::vector<std::string>{"S_sync_camera_keyframes"});
    EXPECT_EQ(usage().sensors()[0].params["value_number"], 1);
    // The camera-animation send gives no hit, while syncing or not.
    EXPECT_EQ(usage().hits(), std::vector<UsageHit>{});
}

TEST_F(Panel, TwoTogglesSendTheViewCameraOnceMore) {
    start();
    usage().clear();
    scripted.calls.clear();
    // Unlinking calls nothing in the conversion; the button's image and tip then show what the
    // next press does.
    ASSERT_TRUE(host::PressGadget(panel, GadgetViewLink));
    EXPECT_EQ(panel.GetViewSyncMode(), ViewLinkOff);
    expectStatus(LampConnected, IDS_STATUS_CONNECTED, IDS_INFO_VIEW_LINK_OFF);
    expectButtons({{GadgetViewLink, "viewport_connect_on.png", IDS_TIP_VIEW_LINK_ON, true, true}});
    EXPECT_EQ(scripted.calls, std::vector<std::string>{});

    ASSERT_TRUE(host::PressGadget(panel, GadgetViewLink));
    EXPECT_EQ(panel.GetViewSyncMode(), ViewLinkOn);
    expectStatus(LampConnected, IDS_STATUS_CONNECTED, IDS_INFO_VIEW_LINK_ON);
    expectButtons(
        {{GadgetViewLink, "viewport_connect_off.png", IDS_TIP_VIEW_LINK_OFF, true, true}});
    // Linking again sends the view camera once.
    EXPECT_EQ(scripted.calls, std::vector<std::string>{"syncViewCamera"});

    EXPECT_EQ(sorted(usage().gaNames()),
              (std::vector<std::string>{"P_C4D_view_off", "P_C4D_view_on"}));
    const auto sensors = usage().sensors();
    ASSERT_EQ(sensors.size(), 2u);
    // view_off reports operation "unsync", view_on "sync".
    EXPECT_EQ(sensors[0].params["operation"], "unsync");
    EXPECT_EQ(sensors[1].params["operation"], "sync");
    EXPECT_EQ(usage().hits(),
              (std::vector<UsageHit>{{"sync", "viewOff", "", ""}, {"sync", "viewOn", "", ""}}));
}

TEST_F(Panel, ExportsReportWhatTheyWrote) {
    const struct {
        const char* what;
        Int32 button;
        bool result;
        std::optional<std::size_t> bytes;
        std::vector<std::string> ga;
        std::vector<std::string> sensors;
        std::vector<UsageHit> hits;
    } rows[] = {
        {"all, refused", GadgetExportAll, false, {}, {"P_C4D_export_overall"}, {}, {}},
        {"all, nothing written",
         GadgetExportAll,
         true,
         {},
         {"P_C4D_export_overall", "P_C4D_export_overall_cancel"},
         {},
         {}},
        {"all, written",
         GadgetExportAll,
         true,
         6 * 1024 * 1024 + 5,
         {"P_C4D_export_overall", "P_C4D_export_overall_save"},
         {"S_export"},
         {{"export", "orvela_file_size", "10", "6"}, {"export", "orvela_all", "", ""}}},
        {"selected, refused", GadgetExportSelected, false, {}, {"P_C4D_export_selected"}, {}, {}},
        {"selected, nothing written",
         GadgetExportSelected,
         true,
         {},
         {"P_C4D_export_selected", "P_C4D_export_selected_cancel"},
         {},
         {{"export", "orvela_select", "", ""}}},
        {"selected, written",
         GadgetExportSelected,
         true,
         5000,
         {"P_C4D_export_selected", "P_C4D_export_selected_save"},
         {"S_export"},
         {{"export", "orvela_select", "", ""}}},
    };
    // n gives each row its own scene label and archive file.
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const bool selected = row.button == GadgetExportSelected;
        session->sceneLabel = "scene" + std::to_string(n);
        scripted.exportResult = row.result;
        scripted.archiveBytes = row.bytes;
        scripted.exportTarget = folder() / ("archive" + std::to_string(n++) + ".orvela");
        // Holds the export 20 ms, so the save time it reports is at least 20.
        scripted.duringExport = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
        scripted.calls.clear();
        usage().clear();
        ASSERT_TRUE(host::PressGadget(panel, row.button));
        EXPECT_EQ(scripted.calls, std::vector<std::string>{selected ? "exportSelected" : "export"});
        EXPECT_EQ(sorted(usage().gaNames()), row.ga);
        EXPECT_EQ(usage().sensorsNames(), row.sensors);
        EXPECT_EQ(usage().hits(), row.hits);
        if (row.bytes) {
            // The sorted names put the save report second.
            const json save = paramsOf(usage().ga(), row.ga[1]);
            // Whole KiB, by integer division: (6*1048576+5)/1024 is 6144, and 5000/1024 is 4.
            EXPECT_EQ(save["orvela_file_size"], std::to_string(*row.bytes / 1024));
            const std::string time = selected ? "save_select_orvela_time" : "save_all_orvela_time";
            ASSERT_TRUE(save.contains(time));
            EXPECT_GE(std::stoll(save[time].get<std::string>()), 20);
            const json exported = usage().sensors()[0].params;
            // if_select is 1 for a selected export and 0 for an export of all; group is 0 in both.
            EXPECT_EQ(exported["if_select"], selected ? 1 : 0);
            EXPECT_EQ(exported["group"], 0);
        }
        // No start happened in this test, so every export leaves the panel not connected.
        expectNotConnected();
    }
}

TEST_F(Panel, ActionsWhileAnExportRunsAreRefusedAndChangeNothing) {
    start();
    host::BaseDocument other;
    // One entry per gadget id from the start button to the settings button, its image followed by
    // "+" if enabled or "-" if not; it walks every id between the two, so those ids must be
    // consecutive.
    const auto images = [&] {
        std::vector<std::string> shown;
        for (Int32 id = GadgetStartStop; id <= GadgetSettings; ++id)
            shown.push_back(imageOf(id) + (gadget(id).enabled ? "+" : "-"));
        return shown;
    };
    const auto before = images();
    usage().clear();
    scripted.calls.clear();
    // No bytes are written, so the export ends with its cancel report.
    scripted.archiveBytes.reset();
    scripted.exportTarget = folder() / "archive.orvela";
    // What reaches the main thread while the export holds it: presses, remote actions, and a
    // core message after the user switched documents.
    scripted.duringExport = [&] {
        for (Int32 id :
             {GadgetStartStop, GadgetSyncModel, GadgetViewLink, GadgetSceneCameras, GadgetLights}) {
            EXPECT_TRUE(host::PressGadget(panel, id));
        }
        EXPECT_FALSE(panel.RequestStart());
        EXPECT_FALSE(panel.SendCameraAnimation());
        EXPECT_FALSE(panel.ExportSelected());
        host::SetActiveDocument(&other);
        host::SendCoreMessage(host::COREMSG_DOCUMENT_RECALCULATED);
        host::SetActiveDocument(&document);
    };
    ASSERT_TRUE(host::PressGadget(panel, GadgetExportAll));

    // Only the export reached the conversion.
    EXPECT_EQ(scripted.calls, std::vector<std::string>{"export"});
    const std::string refused = " refused: an archive export is running";
    // One refusal per action, in the order they came: the start button while syncing refuses as
    // StopSync, RequestStart as StartSync, and the core message leaves no line.
    EXPECT_EQ(diagnostics(), (std::vector<std::string>{
                                 "StopSync" + refused,
                                 "SyncModel" + refused,
                                 "ToggleViewSync" + refused,
                                 "SendScenes" + refused,
                                 "SendLights" + refused,
                                 "StartSync" + refused,
                                 "SendCameraAnimation" + refused,
                                 "ExportSelected" + refused,
                             }));
    // The refused core message did not end the sync, and no image or enabled flag changed.
    EXPECT_TRUE(panel.Syncing());
    EXPECT_EQ(panel.GetViewSyncMode(), ViewLinkOn);
    expectStatus(LampConnected, IDS_STATUS_CONNECTED, IDS_INFO_VIEW_LINK_ON);
    EXPECT_EQ(images(), before);
    // Only the export's own reports arrived, and no sensor or hit.
    EXPECT_EQ(sorted(usage().gaNames()),
              (std::vector<std::string>{"P_C4D_export_overall", "P_C4D_export_overall_cancel"}));
    EXPECT_EQ(usage().sensorsNames(), std::vector<std::string>{});
    EXPECT_EQ(usage().hits(), std::vector<UsageHit>{});
}

TEST_F(Panel, OneProcessPanelOverTheBoundConversion) {
    // The process-wide panel works over the bound conversion, so the press below shows in the
    // scripted call log.
    BindPanelConversion(&scripted);
    ConverterDialog* made = GetConverterDialog();
    ASSERT_NE(made, nullptr);
    // A second call returns the same panel.
    EXPECT_EQ(GetConverterDialog(), made);
    ASSERT_TRUE(made->Open(host::DLG_TYPE::ASYNC, PanelDialogId));
    ASSERT_TRUE(host::PressGadget(*made, GadgetStartStop));
    EXPECT_EQ(scripted.count("beginSync"), 1u);
    // Frees the process-wide panel before the conversion is unbound.
    FreeConverterDialog();
    BindPanelConversion(nullptr);
    // The freed panel no longer hears core messages; the fixture's panel still does.
    EXPECT_EQ(host::SendCoreMessage(host::COREMSG_TIME_CHANGED), 1);
}

}  // namespace
