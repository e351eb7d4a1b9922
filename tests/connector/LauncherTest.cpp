// Starting the renderer through its launcher, against the launcher and renderer stand-ins.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "orvel/connector/PluginConnector.h"
#include "orvel/platform/KeyStore.h"
#include "orvel/platform/Settings.h"
#include "orvel/platform/SharedMemory.h"
#include "orvel/platform/Utf.h"
#include "orvel/testing/LauncherFixture.h"
#include "orvel/testing/NotAFile.h"
#include "orvel/testing/OutputCapture.h"

using namespace orvel::connector;
using orvel::peers::AfterOpen;
using orvel::peers::LauncherScript;
using orvel::platform::RegistryRoot;
using orvel::testing::FakeLauncherClock;
using orvel::testing::LogCapture;
using orvel::testing::OutputCapture;
using std::chrono::milliseconds;

namespace {

// Tests that start the renderer through orvel::connector::startRenderer or
// LauncherState::instance().run() and check the RendererStatus returned, the log lines, any child
// processes, and the launcher's record and renderer messages. Each test first sets up the world
// with the fixture helpers: install writes an installation, startRendererHere publishes a renderer
// state word and port, startUpdater runs an updater, and resetLauncher clears the LauncherState
// singleton. Only then does it capture the log and make the call. FakeLauncherClock takes the
// place of waiting, so pauses are recorded and elapsed time can be checked against deadlines.
// onSleep hooks change the renderer or updater in the middle of a wait. A parameterised suite runs
// each kind of wait until it reaches the shared deadline.
class LauncherRunTest : public orvel::testing::LauncherTest {};

using orvel::testing::NotAFile;

// The blanks and double quotes must reach the launcher argument and the command-3 message text
// unaltered; the cold-start test checks that no quoting or escaping is added.
constexpr char16_t ScenePath[] = u"/projects/my \"best\" scene/shot 1.c4d";

// Reads the word at byte offset 2 of the published state block through a separate opening of that
// block. It stays 0xFFFF when the block cannot be opened, so a missing block fails a check for 0
// instead of passing it.
std::uint16_t flagWordInStateBlock() {
    const auto block = orvel::platform::PublishedBlock::open(StateBlockName, StateBlockSize, false);
    std::uint16_t flag = 0xFFFF;
    if (block)
        block->read(2, std::as_writable_bytes(std::span(&flag, 1)));
    return flag;
}

}  // namespace

// With nothing installed, the start stops at the lookup: one log line and no child process.
TEST_F(LauncherRunTest, NotInstalledStartsNothing) {
    LogCapture log;
    EXPECT_EQ(orvel::connector::startRenderer(ScenePath), RendererStatus::NOT_INSTALLED);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"not installed orvel."});
    EXPECT_TRUE(orvel::testing::childProcesses().empty());
}

TEST_F(LauncherRunTest, UnsupportedOrUnknownVersionStartsNothing) {
    // The three cases are no config.ini at all (nullopt), a version too old, and an empty version
    // text; each must be refused before the launcher runs.
    for (const std::optional<std::string>& version :
         {std::optional<std::string>(), std::optional<std::string>("1.7.1"),
          std::optional<std::string>("")}) {
        // LauncherState is a singleton, so each case resets it; otherwise the previous case's
        // lookup would carry over.
        resetLauncher();
        const auto installation = install(version);
        LogCapture log;
        EXPECT_EQ(LauncherState::instance().run(), RendererStatus::VERSION_MISMATCH)
            << version.value_or("no config.ini");
        EXPECT_EQ(log.lines(), std::vector<std::string>{"unsupported version."});
        // An empty record means the launcher was never started.
        EXPECT_FALSE(installation.record());
        EXPECT_TRUE(orvel::testing::childProcesses().empty());
    }
}

// A renderer whose state word already says the file is open counts as success. No socket
// connection is made and the launcher is not started.
TEST_F(LauncherRunTest, RunningRendererThatHasTheFileIsOkWithoutConnecting) {
    const auto installation = install();
    startRendererHere({.stateWord = RendererFileOpen});
    LogCapture log;
    EXPECT_EQ(orvel::connector::startRenderer(ScenePath), RendererStatus::OK);
    EXPECT_EQ(renderer_->connectionCount(), 0u);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"No path for invoking orvel was specified.",
                                                     "sync success."}));
    // The lookup filled the folder on the way.
    EXPECT_EQ(LauncherState::instance().installFolder,
              orvel::platform::utf8ToUtf16(installation.folder().string()));
    EXPECT_FALSE(installation.record());
}

// A rendering state word is reported once as busy, and no connection is made.
TEST_F(LauncherRunTest, RenderingRendererIsReportedWithoutConnecting) {
    startRendererHere({.stateWord = RendererRendering});
    LogCapture log;
    EXPECT_EQ(orvel::connector::startRenderer(ScenePath), RendererStatus::RENDERING);
    EXPECT_EQ(renderer_->connectionCount(), 0u);
    EXPECT_EQ(log.count("render busy rendering."), 1u);
}

// No renderer is running, so the launcher is started with its own path and a -pluginFile argument
// in the install folder. The renderer it brings up gets exactly one message, command 3, holding
// the path with no problem text. The singleton's state ends at RendererFileOpen.
TEST_F(LauncherRunTest, ColdStartHandsTheFileToTheRendererTheLauncherStarted) {
    // The local machine's entry, with a folder name holding a blank.
    const auto installation = install("1.10.0", RegistryRoot::LocalMachine);
    LogCapture log;
    ASSERT_EQ(orvel::connector::startRenderer(ScenePath), RendererStatus::OK);
    EXPECT_EQ(log.lines().back(), "sync success.");

    const auto record = installation.record();
    ASSERT_TRUE(record);
    const std::string launcher = installation.launcherPath().string();
    EXPECT_EQ(
        record->arguments,
        (std::vector<std::string>{launcher, "-pluginFile=/projects/my \"best\" scene/shot 1.c4d"}));
    EXPECT_EQ(record->workingFolder, installation.folder().string());
    ASSERT_EQ(record->received.size(), 1u);
    EXPECT_EQ(record->received[0].command, 3);
    EXPECT_EQ(record->received[0].text, "/projects/my \"best\" scene/shot 1.c4d");
    EXPECT_EQ(record->received[0].problem, "");
    EXPECT_EQ(LauncherState::instance().state, RendererFileOpen);
}

// With syncMode 1 the message text is the path followed by "[M_Realtime]". onMessage sets the
// file-open word so that the wait after sending ends.
TEST_F(LauncherRunTest, SceneLinkModeMarksTheFileForRealtime) {
    startRendererHere({.stateWord = RendererReady});
    renderer_->setOnMessage([this](const auto&) { renderer_->setStateWord(RendererFileOpen); });
    FakeLauncherClock clock;
    LauncherState::instance().syncMode = 1;
    EXPECT_EQ(orvel::connector::startRenderer(u"/s.c4d"), RendererStatus::OK);
    ASSERT_EQ(renderer_->messages().size(), 1u);
    EXPECT_EQ(renderer_->messages()[0].text, u"/s.c4d[M_Realtime]");
}

// The renderer raises its cancel flag when the message arrives; the start must report USER_CANCEL
// and reset the flag both as the renderer sees it and in the state block word.
TEST_F(LauncherRunTest, CancelInTheRendererWhilePollingIsUserCancelAndClearsTheFlag) {
    startRendererHere({.stateWord = RendererReady});
    renderer_->setOnMessage([this](const auto&) { renderer_->setCancelFlag(0x0001); });
    FakeLauncherClock clock;
    LogCapture log;
    EXPECT_EQ(orvel::connector::startRenderer(ScenePath), RendererStatus::USER_CANCEL);
    EXPECT_EQ(log.lines().back(), "user cancel.");
    EXPECT_EQ(renderer_->cancelFlagInBlock(), 0u);
    EXPECT_EQ(flagWordInStateBlock(), 0u);
}

// A state word of 0 together with a running updater is reported as updating before any connection
// is made.
TEST_F(LauncherRunTest, UpdaterWithoutLauncherIsUpdating) {
    startRendererHere({.stateWord = 0});
    startUpdater();
    LogCapture log;
    EXPECT_EQ(orvel::connector::startRenderer(ScenePath), RendererStatus::UPDATING);
    EXPECT_EQ(log.lines().back(), "render busy updating.");
    EXPECT_EQ(renderer_->connectionCount(), 0u);
}

// The updater appears only at the first pause, so the wait itself must notice it, well before the
// 10 s bound checked below.
TEST_F(LauncherRunTest, UpdaterStartingDuringTheWaitIsUpdating) {
    startRendererHere({.stateWord = 0});
    FakeLauncherClock clock;
    bool started = false;
    // The started guard makes the updater start once, however many pauses follow.
    clock.onSleep([&](milliseconds) {
        if (!started) {
            started = true;
            startUpdater();
        }
    });
    EXPECT_EQ(orvel::connector::startRenderer(ScenePath), RendererStatus::UPDATING);
    EXPECT_TRUE(started);
    EXPECT_LT(clock.elapsed(), milliseconds(10000));
}

// A published port of NoPort is a network error without any connection attempt.
TEST_F(LauncherRunTest, PortNoneIsANetworkErrorWithoutConnecting) {
    startRendererHere({.stateWord = RendererReady, .publishedPort = NoPort});
    FakeLauncherClock clock;
    LogCapture log;
    EXPECT_EQ(orvel::connector::startRenderer(ScenePath), RendererStatus::NETWORK_ERROR);
    EXPECT_EQ(log.lines().back(), "network error.");
    EXPECT_EQ(renderer_->connectionCount(), 0u);
}

// Listening on loopback yields a free port, and closing the listener leaves it refusing
// connections, so the socket error text appears in the log.
TEST_F(LauncherRunTest, RefusedConnectionLogsTheSocketError) {
    auto unused = orvel::platform::TcpListener::listenLoopback();
    ASSERT_TRUE(unused);
    const std::uint16_t closedPort = unused->port();
    unused.reset();  // nothing listens there any more
    startRendererHere({.stateWord = RendererReady, .publishedPort = closedPort});
    FakeLauncherClock clock;
    LogCapture log;
    EXPECT_EQ(orvel::connector::startRenderer(ScenePath), RendererStatus::NETWORK_ERROR);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"No path for invoking orvel was specified.",
                                        "Connect failed: Connection refused.", "network error."}));
    EXPECT_FALSE(SocketClient::instance().connected());
}

// With the file open but no port block, the first run ends in an unknown error and is retried
// once, after exactly one LauncherRetryPause. That gives two identical log lines and one recorded
// sleep.
TEST_F(LauncherRunTest, AbsentPortBlockIsUnknownErrorAndEarnsOneRetry) {
    startRendererHere({.stateWord = RendererFileOpen, .publishPortBlock = false});
    FakeLauncherClock clock;
    LogCapture log;
    {
        // Hides what the run prints to the console during the call.
        const OutputCapture quiet(STDOUT_FILENO);
        EXPECT_EQ(orvel::connector::startRenderer(ScenePath), RendererStatus::UNKNOWN_ERROR);
    }
    EXPECT_EQ(log.count("unknow error."), 2u);
    EXPECT_EQ(clock.sleeps(), std::vector<milliseconds>{LauncherRetryPause});
}

// During the retry pause the renderer is restarted with its port block published; the status
// returned is the one from the second attempt.
TEST_F(LauncherRunTest, RetryReturnsTheSecondResult) {
    startRendererHere({.stateWord = RendererFileOpen, .publishPortBlock = false});
    FakeLauncherClock clock;
    clock.onSleep([&](milliseconds duration) {
        // Polling pauses have other lengths and must not restart the renderer.
        if (duration != LauncherRetryPause)
            return;
        renderer_->stop();
        startRendererHere({.stateWord = RendererFileOpen});
    });
    const OutputCapture quiet(STDOUT_FILENO);
    EXPECT_EQ(orvel::connector::startRenderer(ScenePath), RendererStatus::OK);
}

// Each wait gives up at the one shared deadline (the default, 120 s, on the fake clock).
struct DeadlineCase {
    // Used both as the printed case and as the generated test-name suffix.
    const char* name;
    LauncherScript script;
    RendererStatus status;
    // Expected to be the log line just before the final one.
    const char* why;
};

// Makes gtest print a failing case by its name instead of by its bytes.
void PrintTo(const DeadlineCase& waitCase, std::ostream* out) {
    *out << waitCase.name;
}

class LauncherDeadlineTest : public orvel::testing::LauncherTest,
                             public ::testing::WithParamInterface<DeadlineCase> {};

// Installs a supported version so each run gets past the version check and into the wait under
// test. The bounds below require the run to give up no earlier than DefaultLauncherWait and within
// two poll intervals after it.
TEST_P(LauncherDeadlineTest, RendererThatNeverGetsThereEndsAtTheDeadline) {
    const DeadlineCase& c = GetParam();
    install("2.5.10.0", RegistryRoot::CurrentUser, c.script);
    FakeLauncherClock clock(milliseconds(5));
    LogCapture log;
    {
        const OutputCapture quiet(STDOUT_FILENO);
        EXPECT_EQ(LauncherState::instance().run(), c.status);
    }
    EXPECT_GE(clock.elapsed(), DefaultLauncherWait);
    EXPECT_LT(clock.elapsed(), DefaultLauncherWait + LauncherPollInterval * 2);
    const auto lines = log.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], c.why);
}

// State 0 means the renderer never reports ready.
LauncherScript neverReady() {
    LauncherScript script;
    script.initialState = 0;
    return script;
}

// The renderer never publishes its port block.
LauncherScript withoutPort() {
    LauncherScript script;
    script.publishPortBlock = false;
    return script;
}

// The renderer receives the file but never reports it open.
LauncherScript neverOpens() {
    LauncherScript script;
    script.afterOpen = AfterOpen::Ignore;
    return script;
}

INSTANTIATE_TEST_SUITE_P(
    Waits, LauncherDeadlineTest,
    ::testing::Values(
        DeadlineCase{"NeverReady", neverReady(), RendererStatus::UNKNOWN_ERROR,
                     "gave up waiting for the renderer to become ready after 120000 ms."},
        DeadlineCase{"NoPort", withoutPort(), RendererStatus::NETWORK_ERROR,
                     "gave up waiting for the renderer's port after 120000 ms."},
        DeadlineCase{"NeverOpens", neverOpens(), RendererStatus::UNKNOWN_ERROR,
                     "gave up waiting for the renderer to open the file after 120000 ms."}),
    [](const ::testing::TestParamInfo<DeadlineCase>& waitCase) {
        // Uses the case name as the test name, e.g. Waits/LauncherDeadlineTest.NoPort/….
        return std::string(waitCase.param.name);
    });

// A renderer that never opens the file: the wait says how far it has gone every 10 s, and a
// run that gave up at its deadline is not run again (which would wait as long once more).
TEST_F(LauncherRunTest, WaitThatReachesTheDeadlineReportsAsItGoesAndIsNotRetried) {
    // Shortens the wait to 25000 ms for this test only. Progress lines therefore appear at 10 s
    // and 20 s, and none at 30 s.
    orvel::platform::ScopedSetting wait(std::string(LauncherWaitSetting), "25000");
    install("2.5.10.0", RegistryRoot::CurrentUser, neverOpens());
    FakeLauncherClock clock(milliseconds(5));
    LogCapture log;
    OutputCapture console(STDOUT_FILENO);
    EXPECT_EQ(orvel::connector::startRenderer(ScenePath), RendererStatus::UNKNOWN_ERROR);
    const std::string printed = console.text();
    EXPECT_NE(printed.find("Waiting for the renderer to open the file: 10 s of 25 s\n"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("Waiting for the renderer to open the file: 20 s of 25 s\n"),
              std::string::npos)
        << printed;
    EXPECT_EQ(printed.find(": 30 s of 25 s"), std::string::npos) << printed;
    EXPECT_EQ(log.count("gave up waiting for the renderer to open the file after 25000 ms."), 1u);
    EXPECT_EQ(log.count("unknow error."), 1u);
    // No retry pause at all shows that the run which gave up at its deadline was not retried.
    EXPECT_EQ(std::count(clock.sleeps().begin(), clock.sleeps().end(), LauncherRetryPause), 0);
    EXPECT_LT(clock.elapsed(), milliseconds(25000) + LauncherPollInterval * 2);
}

// A wait setting too large for the clock must still wait, not give up at the first pause.
TEST_F(LauncherRunTest, HugeWaitSettingStillWaitsForTheRenderer) {
    // The renderer stays at state 0 until the fifth pause, then turns ready. The message makes it
    // report the file open, so OK with at least five pauses shows the wait did not end at the
    // first one.
    orvel::platform::ScopedSetting wait(std::string(LauncherWaitSetting), "9300000000000");
    startRendererHere({.stateWord = 0});
    renderer_->setOnMessage([this](const auto&) { renderer_->setStateWord(RendererFileOpen); });
    FakeLauncherClock clock;
    int sleeps = 0;
    clock.onSleep([&](milliseconds) {
        if (++sleeps == 5)
            renderer_->setStateWord(RendererReady);
    });
    LogCapture log;
    EXPECT_EQ(orvel::connector::startRenderer(ScenePath), RendererStatus::OK);
    EXPECT_EQ(log.lines().back(), "sync success.");
    EXPECT_GE(sleeps, 5);
}

// A key-store file that is not a file is no installation, not an error: with the renderer up and
// the file open, the start is still OK.
TEST_F(LauncherRunTest, KeyStoreFileThatIsNotAFileStillFindsTheRunningRenderer) {
    // Each kind is planted where the current user's key store is read; the renderer is stopped at
    // the end of each pass so the next pass starts its own.
    for (const auto kind : {NotAFile::Folder, NotAFile::LinkLoop, NotAFile::Fifo}) {
        SCOPED_TRACE(orvel::testing::describe(kind));
        resetLauncher();
        orvel::testing::plantNotAFile(orvel::platform::keyStoreFolder() / "HKEY_CURRENT_USER.json",
                                      kind);
        startRendererHere({.stateWord = RendererFileOpen});
        LogCapture log;
        EXPECT_EQ(orvel::connector::startRenderer(ScenePath), RendererStatus::OK);
        EXPECT_EQ(log.lines().back(), "sync success.");
        renderer_->stop();
    }
}

// "config.ini" is read on every start: a FIFO or /dev/zero there is an unknown version at once.
TEST_F(LauncherRunTest, ConfigIniThatIsNotAFileIsAnUnknownVersion) {
    const auto installation = install();
    // Every kind that is not a file is planted as config.ini. The run must refuse the version
    // within 2 s of real time (steady_clock, not the launcher clock), so the read must not block
    // on a FIFO or run on endlessly.
    for (const auto kind : orvel::testing::EveryNotAFile) {
        SCOPED_TRACE(orvel::testing::describe(kind));
        resetLauncher();
        orvel::testing::plantNotAFile(installation.folder() / "config.ini", kind);
        LogCapture log;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(LauncherState::instance().run(), RendererStatus::VERSION_MISMATCH);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(log.lines(), std::vector<std::string>{"unsupported version."});
    }
}
