// Fixtures for tests of the renderer launcher: a stand-in installation with the real launcher
// stand-in program, a clock whose sleeps cost almost nothing, the connector's log lines, and
// clean-up of every process a test started.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "link/Launcher.h"
#include "orvel/peers/LauncherStandIn.h"
#include "orvel/platform/Process.h"
#include "orvel/testing/LinkFixture.h"
#include "orvel/testing/LogCapture.h"
#include "orvel/testing/TestEnvironment.h"

namespace orvel::testing {

// Sleeps advance the clock's own time by what was asked and pause only briefly for real, so a
// wait of minutes runs in about a second while stand-in processes still get time to act.
class FakeLauncherClock final : public connector::LauncherClock {
public:
    explicit FakeLauncherClock(std::chrono::milliseconds realPause = std::chrono::milliseconds(2))
        : realPause_(realPause) {
        connector::setLauncherClock(this);
    }
    ~FakeLauncherClock() override { connector::setLauncherClock(nullptr); }
    FakeLauncherClock(const FakeLauncherClock&) = delete;
    FakeLauncherClock& operator=(const FakeLauncherClock&) = delete;

    std::chrono::steady_clock::time_point now() override { return start_ + elapsed_; }
    void sleepFor(std::chrono::milliseconds duration) override {
        sleeps_.push_back(duration);
        elapsed_ += duration;
        if (onSleep_)
            onSleep_(duration);
        std::this_thread::sleep_for(realPause_);
    }

    std::chrono::milliseconds elapsed() const { return elapsed_; }
    const std::vector<std::chrono::milliseconds>& sleeps() const { return sleeps_; }
    void onSleep(std::function<void(std::chrono::milliseconds)> hook) {
        onSleep_ = std::move(hook);
    }

private:
    std::chrono::milliseconds realPause_;
    std::chrono::steady_clock::time_point start_{};
    std::chrono::milliseconds elapsed_{0};
    std::vector<std::chrono::milliseconds> sleeps_;
    std::function<void(std::chrono::milliseconds)> onSleep_;
};

// The processes whose parent is this test process (zombies included).
inline std::vector<pid_t> childProcesses() {
    std::vector<pid_t> children;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        std::ifstream stat(entry.path() / "stat");
        std::string content;
        std::getline(stat, content);
        const auto close = content.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(content.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid())
            children.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    }
    return children;
}

// Asks every child to end (the stand-ins then remove their blocks) and reaps it.
inline void endChildProcesses() {
    for (const pid_t child : childProcesses()) {
        ::kill(child, SIGTERM);
        ::waitpid(child, nullptr, 0);
    }
}

class LauncherTest : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        resetLauncher();
    }
    void TearDown() override {
        endChildProcesses();
        if (renderer_)
            renderer_->stop();
        resetLauncher();
        LinkTest::TearDown();
    }

    static void resetLauncher() {
        auto& launcher = connector::LauncherState::instance();
        launcher.installFolder.clear();
        launcher.pluginFilePath.clear();
        launcher.syncMode = 0;
    }

    // A stand-in installation with the launcher stand-in program, registered under root.
    peers::StandInInstallation install(
        std::optional<std::string> version = "2.5.10.0",
        std::optional<platform::RegistryRoot> root = platform::RegistryRoot::CurrentUser,
        const peers::LauncherScript& script = {}) {
        std::string error;
        auto installation = peers::StandInInstallation::create(
            makeTempFolder("Orvel Render "), ORVEL_LAUNCHER_STANDIN, std::move(version), &error);
        EXPECT_TRUE(installation) << error;
        EXPECT_TRUE(installation->writeScript(script));
        if (root) {
            EXPECT_TRUE(installation->registerUninstallEntry(*root));
        }
        return *installation;
    }

    // Starts an updater stand-in ("iau.exe"); TearDown ends it.
    pid_t startUpdater() {
        const auto folder = makeTempFolder("updater");
        std::filesystem::copy_file(ORVEL_LAUNCHER_STANDIN, folder / "iau.exe");
        const auto pid = platform::spawnProcess(folder / "iau.exe", {"iau.exe"}, folder);
        EXPECT_TRUE(pid);
        for (int i = 0; i < 500 && !platform::isProcessRunning("iau.exe"); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(platform::isProcessRunning("iau.exe"));
        return pid.value_or(0);
    }

    // A renderer stand-in inside the test process, as when the renderer already runs.
    void startRendererHere(peers::RendererScript script) {
        renderer_ = std::make_unique<peers::RendererStandIn>(script);
        std::string error;
        ASSERT_TRUE(renderer_->start(&error)) << error;
    }
};

}  // namespace orvel::testing
