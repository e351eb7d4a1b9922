// The plug-in's remote commands over real UDP, as the module starts them: each command runs the
// panel's action on the main thread (the panel closed or open before), scene files are loaded,
// commands run in order on one worker with their times on one line, remote actions are refused
// while an export runs, and the module's end stops the server whatever it waits for.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "ServerOutput.h"
#include "ShellFixture.h"
#include "host/SceneFile.h"
#include "host/standin/Dialogs.h"
#include "host/standin/Documents.h"
#include "host/standin/Threads.h"
#include "orvel/platform/Udp.h"
#include "orvel/shell/ConverterDialog.h"
#include "orvel/shell/PanelIds.h"
#include "orvel/shell/RemoteCommands.h"
#include "orvel/testing/LogCapture.h"

namespace {

using orvel::testing::sorted;
using namespace std::chrono_literals;
using namespace orvel::shell;
using orvel::platform::ScopedSetting;
using orvel::platform::UdpSocket;
using orvel::testing::LockedOutput;
using orvel::testing::secondsAsS;
using orvel::testing::threadNames;
using orvel::testing::UsageHit;
namespace setting = orvel::utility::setting;
using Clock = std::chrono::steady_clock;

// Generous: a bound only matters when something is broken.
constexpr auto kPatience = 20s;

// A path of exactly that many bytes under the folder (at most 255 bytes a component).
std::filesystem::path pathOfLength(const std::filesystem::path& folder, std::size_t length) {
    // Each loop pass appends a 200-byte component while the rest, less one separator byte, would
    // exceed 250, so the last name stays under the 255-byte limit. For a 30-byte folder and length
    // 506: 475 > 250 gives 231 bytes, 274 > 250 gives 432, then 73 stops the loop.
    std::filesystem::path path = folder;
    while (length - path.string().size() - 1 > 250)
        path /= std::string(200, 'd');
    // Continuing that example, left is 73: a name of 69 'f' bytes plus ".c4d", joined with one
    // separator, gives 432 + 1 + 73 = 506. The length must exceed the folder's size by at least
    // five bytes, for the separator and ".c4d".
    const std::size_t left = length - path.string().size() - 1;
    return path / (std::string(left - 4, 'f') + ".c4d");
}

// Each test starts with the server registered, the scripted conversion bound behind the panel, a
// timing folder under the test folder, and a client socket bound on loopback.
class RemoteCommands : public orvel::testing::ShellTest {
protected:
    // The timing folder setting goes in before registration, so the server's runs can write their
    // records there.
    RemoteCommands() {
        timingDir = folder() / "times";
        // A std::list keeps every ScopedSetting at a fixed address for the fixture's whole life.
        settings.emplace_back(setting::kRemoteTimingDir, timingDir.string());
        BindPanelConversion(&scripted);
        EXPECT_TRUE(RegisterRemoteCommands(nullptr, 0, out));
        // Port 0 lets the system pick a free port; the client only sends to the server.
        auto socket = UdpSocket::bind("127.0.0.1", 0);
        EXPECT_TRUE(socket.has_value());
        if (socket)
            client = std::move(*socket);
    }
    // Teardown stops the server first, so no queued command can reach the panel or the scripted
    // conversion after they are freed or unbound.
    ~RemoteCommands() override {
        UnregisterRemoteCommands();
        FreeConverterDialog();
        BindPanelConversion(nullptr);
    }

    void send(const std::string& bytes) {
        // The port is read on each send, because a test that registers again (as the module-end
        // test does) may get a different port.
        ASSERT_NE(RemoteCommandServer(), nullptr);
        ASSERT_TRUE(
            client.sendTo({*orvel::platform::parseIpv4("127.0.0.1"), RemoteCommandServer()->port()},
                          bytes.data(), bytes.size()));
    }

    // Waits until done() holds, serving main-thread jobs meanwhile (as the host loop does) or not
    // (a main thread busy elsewhere).
    void waitUntil(const std::function<bool()>& done, const std::string& what, bool serve) {
        // One deadline covers the whole wait, however many polls it takes.
        const auto deadline = Clock::now() + kPatience;
        while (!done()) {
            ASSERT_LT(Clock::now(), deadline) << "waiting for " << what;
            // Serving runs the jobs the worker has queued for the main thread; without it those
            // jobs stay queued and the worker keeps waiting.
            if (serve)
                host::ProcessMainThreadJobs();
            std::this_thread::sleep_for(1ms);
        }
    }
    // The count covers the whole test's output, so callers pass the earlier count plus the new
    // lines they expect.
    void serveUntilPrinted(const std::string& text, std::size_t times = 1) {
        waitUntil([&] { return output.count(text) >= times; }, text, true);
    }
    void waitUntilPrinted(const std::string& text) {
        waitUntil([&] { return output.count(text) >= 1; }, text, false);
    }

    // A scene file of the fixture's document.
    std::filesystem::path writeScene(const std::filesystem::path& file) {
        // Parent folders are made first, since paths such as "shot:1/scene:v2.c4d" are nested.
        std::filesystem::create_directories(file.parent_path());
        orvel::testing::writeFile(file, host::DocumentToText(document));
        return file;
    }

    // The records of the one timing file.
    std::string timingRecords() {
        // A missing file yields an empty string, so later comparisons fail instead of reading past
        // the vector.
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(timingDir))
            files.push_back(entry.path());
        EXPECT_EQ(files.size(), 1u);
        return files.empty() ? "" : orvel::testing::readFile(files[0]);
    }

    std::list<ScopedSetting> settings;
    std::filesystem::path timingDir;
    // output is declared before out, so the stream's buffer exists when out is built and outlives
    // it.
    LockedOutput output;
    std::ostream out{&output};
    UdpSocket client;
};

TEST_F(RemoteCommands, DatagramsRunThePanelsActionsWithThePanelClosedAndOpen) {
    // The colons in the folder and file names check that only the first colon parts the command
    // from its argument.
    const std::string colonScene = writeScene(folder() / "shot:1" / "scene:v2.c4d").string();
    const std::string prefix = "OpenScene:";
    // With the 10-byte prefix the path is 502 bytes, so the datagram is exactly 512; the 513-byte
    // row adds one byte to it.
    const std::string fits =
        prefix + writeScene(pathOfLength(folder(), 512 - prefix.size())).string();
    ASSERT_EQ(fits.size(), 512u);

    // Each row gives the datagrams to send, the panel state beforehand, and what should follow:
    // Time lines, conversion calls, usage names, the panel state and the loaded documents.
    struct Row {
        const char* what;
        std::vector<std::string> datagrams;
        bool syncingBefore;
        std::size_t timed;  // commands run
        std::vector<std::string> calls;
        std::vector<std::string> ga;  // sorted
        bool panelAction;             // the panel is open afterwards
        bool syncingAfter;
        std::size_t loaded = 0;  // documents loaded, the last one active
    };
    const Row rows[] = {
        {"StartSync: the panel opens, the sync starts with the model",
         {"StartSync"},
         false,
         1,
         {"beginSync", "syncModels", "syncViewCamera"},
         {"P_C4D_start", "P_C4D_sync_model"},
         true,
         true},
        {"StopSync with nothing running still stops",
         {"StopSync"},
         false,
         1,
         {"endSync"},
         {"P_C4D_stop"},
         true,
         false},
        {"StopSync:x stops; the argument is not used",
         {"StopSync:x"},
         true,
         1,
         {"endSync"},
         {"P_C4D_stop"},
         true,
         false},
        {"SyncCamera twice leaves the view linked",
         {"SyncCamera", "SyncCamera"},
         true,
         2,
         {"syncViewCamera"},
         {"P_C4D_view_off", "P_C4D_view_on"},
         true,
         true},
        {"SyncLight", {"SyncLight"}, true, 1, {"syncLights"}, {"P_C4D_sync_light"}, true, true},
        {"SyncScene",
         {"SyncScene"},
         true,
         1,
         {"syncSceneCameras"},
         {"P_C4D_sync_scene"},
         true,
         true},
        {"OpenScene with a path holding colons loads it",
         {prefix + colonScene},
         false,
         1,
         {},
         {},
         false,
         false,
         1},
        {"OpenScene alone loads nothing", {"OpenScene"}, false, 1, {}, {}, false, false},
        {"lower case, a shortened name and a bare colon do nothing",
         {"startsync", "Start", "StopSync:"},
         false,
         0,
         {},
         {},
         false,
         false},
        {"exactly 512 bytes", {fits}, false, 1, {}, {}, false, false, 1},
        {"513 bytes are dropped and the next command still runs",
         {fits + "x", "SyncScene"},
         true,
         1,
         {"syncSceneCameras"},
         {"P_C4D_sync_scene"},
         true,
         true},
    };
    // Each of the 11 rows runs twice, first with the panel closed and then open, 22 runs in all.
    for (const bool panelOpen : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + (panelOpen ? ", panel open" : ", panel closed"));
            // The panel is opened only to put it in the row's sync state; for a closed run it is
            // closed again. Otherwise the dialog is freed, so the command itself must create it.
            if (panelOpen || row.syncingBefore) {
                ConverterDialog* panel = GetConverterDialog();
                ASSERT_TRUE(panel->Open(host::DLG_TYPE::ASYNC, PanelDialogId));
                if (row.syncingBefore && !panel->Syncing()) {
                    ASSERT_TRUE(panel->RequestStart());
                }
                if (!row.syncingBefore && panel->Syncing())
                    panel->ResetState();
                if (!panelOpen)
                    panel->Close();
            } else {
                FreeConverterDialog();
            }
            // Call and usage logs are cleared per run, so each row sees only its own effects.
            scripted.calls.clear();
            usage().clear();
            // Whether a dialog object exists beforehand decides below whether it must still exist.
            const bool panelBefore = ExistingConverterDialog() != nullptr;

            // Commands run in arrival order: once the mark has run, so has the row.
            const std::size_t timedBefore = output.count("Time:");
            for (const std::string& datagram : row.datagrams)
                send(datagram);
            // The bare OpenScene loads nothing but still prints a Time line, so it marks the end
            // of the row. For the SyncCamera row, timed is 2, so the wait is for timedBefore + 3.
            send("OpenScene");
            serveUntilPrinted("Time:", timedBefore + row.timed + 1);
            // Equality, not just reaching the count, shows that the dropped or unknown datagrams
            // printed no time of their own.
            EXPECT_EQ(output.count("Time:"), timedBefore + row.timed + 1);

            EXPECT_EQ(scripted.calls, row.calls);
            EXPECT_EQ(sorted(usage().gaNames()), row.ga);
            ConverterDialog* panel = ExistingConverterDialog();
            // A panel action leaves the panel open; otherwise it stays as it was before.
            if (row.panelAction || panelBefore) {
                ASSERT_NE(panel, nullptr);
                EXPECT_EQ(panel->IsOpen(), row.panelAction || panelOpen);
                EXPECT_EQ(panel->Syncing(), row.syncingAfter);
                // After SyncCamera twice the link is back on, since each command toggles it.
                if (row.syncingAfter) {
                    EXPECT_EQ(panel->GetViewSyncMode(), ViewLinkOn);
                }
            } else {
                EXPECT_EQ(panel, nullptr);
            }
            // Every loaded document must be the active one's predecessor or the active one itself,
            // the last loaded.
            const auto loaded = host::LoadedDocuments();
            EXPECT_EQ(loaded.size(), row.loaded);
            if (!loaded.empty()) {
                EXPECT_EQ(host::GetActiveDocument(), loaded.back());
            }
            // Loaded documents are closed and the fixture's document made active again, so the
            // next run starts the same.
            host::CloseLoadedDocuments();
            host::SetActiveDocument(&document);
        }
    }
    // No run of any row may leave a diagnostic.
    EXPECT_EQ(diagnostics(), std::vector<std::string>{});
}

// On a fresh fixture StopSync still reports: one stop in the usage names, one sensor with
// operation "stop", and one hit.
TEST_F(RemoteCommands, StopSyncWithNothingRunningReportsTheStop) {
    send("StopSync");
    serveUntilPrinted("StopSyncTime:");
    EXPECT_EQ(usage().gaNames(), std::vector<std::string>{"P_C4D_stop"});
    ASSERT_EQ(usage().sensorsNames(), std::vector<std::string>{"S_start"});
    EXPECT_EQ(usage().sensors()[0].params.value("operation", ""), "stop");
    EXPECT_EQ(usage().hits(), (std::vector<UsageHit>{{"sync", "stop", "", ""}}));
}

TEST_F(RemoteCommands, BurstRunsInOrderOnOneWorkerWithItsTimesOnOneLine) {
    const std::vector<std::string> burst = {"StartSync",  "SyncLight",  "SyncScene",
                                            "SyncCamera", "SyncCamera", "StopSync"};
    // The worker waits in the first command's job until this thread serves: all are queued then.
    for (const std::string& command : burst)
        send(command);
    // Without serving, the worker cannot finish StartSync, so seeing the last datagram arrive
    // proves all six are queued behind it.
    waitUntilPrinted("Data: StopSync\n");
    serveUntilPrinted("stop process\n");
    // A single "stop process" shows that one worker ran the whole burst.
    EXPECT_EQ(output.count("stop process\n"), 1u);
    EXPECT_EQ(scripted.calls,
              (std::vector<std::string>{"beginSync", "syncModels", "syncViewCamera", "syncLights",
                                        "syncSceneCameras", "syncViewCamera", "endSync"}));

    // Stopping the server first means the timing file is read only after every run has ended.
    UnregisterRemoteCommands();
    // With the seconds masked as S, the one record line lists each command and its time in arrival
    // order.
    EXPECT_EQ(secondsAsS(timingRecords()),
              "StartSyncTime:, S, SyncLightTime:, S, SyncSceneTime:, S, SyncCameraTime:, S, "
              "SyncCameraTime:, S, StopSyncTime:, S, ");
    // Each command also prints its own time line to the output.
    EXPECT_NE(secondsAsS(output.text()).find("\nSyncSceneTime:S\n"), std::string::npos);
}

TEST_F(RemoteCommands, ZeroFirstByteEndsTheWorkerAndLaterCommandsWaitForTheNextDatagram) {
    send("StartSync");
    // The explicit length keeps the leading zero byte, which a C-string literal would end at.
    send(std::string("\0StopSync", 9));
    send("SyncScene");
    // SyncScene has arrived, but the worker ended on the zero byte, so it waits unrun.
    waitUntilPrinted("Data: SyncScene\n");
    serveUntilPrinted("stop process\n");
    // One more serving pass shows no job of SyncScene runs before a new datagram comes.
    host::ProcessMainThreadJobs();
    EXPECT_EQ(scripted.calls,
              (std::vector<std::string>{"beginSync", "syncModels", "syncViewCamera"}));
    scripted.calls.clear();

    send("SyncLight");  // a new worker takes the waiting command first
    serveUntilPrinted("SyncLightTime:");
    EXPECT_EQ(scripted.calls, (std::vector<std::string>{"syncSceneCameras", "syncLights"}));
}

// The empty datagram ends the listener, yet the two commands already queued still run.
TEST_F(RemoteCommands, EmptyDatagramEndsTheListenerOnceTheQueuedCommandsRan) {
    const std::uint16_t port = RemoteCommandServer()->port();
    send("StartSync");
    send("SyncScene");
    send("");
    waitUntilPrinted("socket exit: \n");
    serveUntilPrinted("SyncSceneTime:");
    EXPECT_EQ(scripted.calls, (std::vector<std::string>{"beginSync", "syncModels", "syncViewCamera",
                                                        "syncSceneCameras"}));
    // The listener has closed its socket: the port is free again.
    waitUntil([&] { return UdpSocket::bind("127.0.0.1", port).has_value(); }, "a free port", true);
}

TEST_F(RemoteCommands, RemoteActionsWhileAnExportRunsAreRefusedAsThePanelsAre) {
    ConverterDialog* panel = GetConverterDialog();
    ASSERT_TRUE(panel->Open(host::DLG_TYPE::ASYNC, PanelDialogId));
    ASSERT_TRUE(panel->RequestStart());
    ASSERT_TRUE(panel->ToggleViewSync());  // link off: a refused toggle would show
    panel->Close();
    const std::string scene = writeScene(folder() / "other.c4d").string();
    usage().clear();
    scripted.calls.clear();
    // The scripted export writes to this file and runs duringExport while it holds the main
    // thread.
    scripted.exportTarget = folder() / "archive.orvela";
    const std::vector<std::string> commands = {"StartSync",  "StopSync",  "SyncLight",
                                               "SyncCamera", "SyncScene", "OpenScene:" + scene};
    // What reaches the main thread while the export holds it.
    scripted.duringExport = [&] {
        // Serving from inside the export handles all six commands while it runs; each refused
        // command still prints a Time line, so the wait is for six more.
        const std::size_t timed = output.count("Time:");
        for (const std::string& command : commands)
            send(command);
        serveUntilPrinted("Time:", timed + commands.size());
    };
    ASSERT_TRUE(panel->ExportAll());

    // Only the export ran: none of the refused commands reached the conversion.
    EXPECT_EQ(scripted.calls, std::vector<std::string>{"export"});
    const std::string refused = " refused: an archive export is running";
    // Refusals come in arrival order, and OpenScene is named without its path.
    EXPECT_EQ(diagnostics(), (std::vector<std::string>{
                                 "StartSync" + refused,
                                 "StopSync" + refused,
                                 "SyncLight" + refused,
                                 "SyncCamera" + refused,
                                 "SyncScene" + refused,
                                 "OpenScene" + refused,
                             }));
    // The panel keeps its state from before: closed, syncing, link off, with no scene loaded.
    EXPECT_FALSE(panel->IsOpen());
    EXPECT_TRUE(panel->Syncing());
    EXPECT_EQ(panel->GetViewSyncMode(), ViewLinkOff);
    EXPECT_TRUE(host::LoadedDocuments().empty());
    EXPECT_EQ(host::GetActiveDocument(), &document);
    // The only usage names are the export's own.
    EXPECT_EQ(sorted(usage().gaNames()),
              (std::vector<std::string>{"P_C4D_export_overall", "P_C4D_export_overall_cancel"}));
    EXPECT_EQ(usage().sensorsNames(), std::vector<std::string>{});
    EXPECT_EQ(usage().hits(), std::vector<UsageHit>{});

    // Once the export has ended they run again.
    send("SyncScene");
    serveUntilPrinted("SyncSceneTime:", 2);
    EXPECT_EQ(scripted.calls, (std::vector<std::string>{"export", "syncSceneCameras"}));
    EXPECT_TRUE(panel->IsOpen());
}

// A non-loopback bind address makes registration fail with one log line, no server and no listener
// thread.
TEST_F(RemoteCommands, BindAddressOutsideLoopbackRunsNoServer) {
    UnregisterRemoteCommands();
    ScopedSetting bind(setting::kRemoteBindAddress, "0.0.0.0");
    orvel::testing::LogCapture log;
    EXPECT_FALSE(RegisterRemoteCommands(nullptr, 0, out));
    EXPECT_EQ(RemoteCommandServer(), nullptr);
    EXPECT_EQ(log.count("remote commands are off: bind address \"0.0.0.0\" is not a loopback "
                        "address"),
              1u);
    EXPECT_EQ(threadNames().count("orvel-udp"), 0u);
}

// Unregistering must return whether the listener waits for a datagram or the worker waits on the
// main thread.
TEST_F(RemoteCommands, ModuleEndStopsTheServerWhateverItWaitsFor) {
    {
        SCOPED_TRACE("the listener waits for a datagram");
        const std::uint16_t port = RemoteCommandServer()->port();
        EXPECT_EQ(threadNames().count("orvel-udp"), 1u);
        UnregisterRemoteCommands();  // the test's own time-out bounds it
        EXPECT_EQ(RemoteCommandServer(), nullptr);
        EXPECT_EQ(threadNames().count("orvel-udp"), 0u);
        // The port binds again, so the listener closed its socket.
        EXPECT_TRUE(UdpSocket::bind("127.0.0.1", port).has_value());
    }
    {
        SCOPED_TRACE("the worker waits for a main thread that serves no jobs");
        ASSERT_TRUE(RegisterRemoteCommands(nullptr, 0, out));
        send("StartSync");
        // The worker starts StartSync, and since nothing is served it stays blocked on its
        // main-thread job.
        waitUntil([] { return threadNames().count("orvel-cmd") == 1; }, "the worker", false);
        UnregisterRemoteCommands();  // the test's own time-out bounds it
        const auto names = threadNames();
        EXPECT_EQ(names.count("orvel-udp"), 0u);
        EXPECT_EQ(names.count("orvel-cmd"), 0u);
        // No job is left to run, so unregistering made sure StartSync never reaches the main
        // thread: no dialog, no calls.
        EXPECT_EQ(host::ProcessMainThreadJobs(), 0);  // dropped, or never queued
        EXPECT_EQ(ExistingConverterDialog(), nullptr);
        EXPECT_EQ(scripted.calls, std::vector<std::string>{});
    }
}

}  // namespace
