// Starting the renderer through its launcher and following its state until it has the file open.
#include "orvel/connector/Launcher.h"

#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "FacadeGuard.h"
#include "orvel/connector/FileUtils.h"
#include "orvel/connector/LauncherState.h"
#include "orvel/connector/PluginConnector.h"
#include "orvel/connector/SocketClient.h"
#include "orvel/connector/Wire.h"
#include "orvel/platform/Process.h"
#include "orvel/platform/Settings.h"
#include "orvel/platform/Utf.h"

namespace orvel::connector {
namespace {

class SteadyClock final : public LauncherClock {
public:
    std::chrono::steady_clock::time_point now() override {
        return std::chrono::steady_clock::now();
    }
    void sleepFor(std::chrono::milliseconds duration) override {
        std::this_thread::sleep_for(duration);
    }
};

LauncherClock*& installedClock() {
    static LauncherClock* clock = nullptr;
    return clock;
}

// Sync mode 1 asks the renderer to open the file for the SceneLink session.
constexpr std::u16string_view RealtimeSuffix = u"[M_Realtime]";
constexpr int StateBlockTries = 16;

// The one limit shared by every wait of a run, so the host's main thread is never held longer.
class WaitDeadline {
public:
    WaitDeadline()
        : limit_(platform::settingTimeout(LauncherWaitSetting, DefaultLauncherWait)),
          end_(launcherClock().now() + limit_) {}

    bool passed() const { return launcherClock().now() >= end_; }

    // One pause of a wait. Past the deadline it logs why the run gives up (the caller logs the
    // outcome) and returns false instead.
    bool pause(const char* waitingFor) const {
        if (passed()) {
            spdlog::info("gave up waiting for {} after {} ms.", waitingFor, limit_.count());
            return false;
        }
        launcherClock().sleepFor(LauncherPollInterval);
        return true;
    }

private:
    std::chrono::milliseconds limit_;
    std::chrono::steady_clock::time_point end_;
};

RendererStatus finish(RendererStatus status, const char* logLine) {
    spdlog::info(logLine);
    return status;
}

RendererStatus updating() {
    return finish(RendererStatus::UPDATING, "render busy updating.");
}

RendererStatus unknownError() {
    return finish(RendererStatus::UNKNOWN_ERROR, "unknow error.");
}

RendererStatus networkError() {
    return finish(RendererStatus::NETWORK_ERROR, "network error.");
}

// What a run does when the renderer's state block has vanished in the middle of a wait.
RendererStatus stateBlockLost() {
    return isUpdating() ? updating() : unknownError();
}

}  // namespace

LauncherClock& launcherClock() {
    static SteadyClock steady;
    LauncherClock* installed = installedClock();
    return installed != nullptr ? *installed : steady;
}

void setLauncherClock(LauncherClock* clock) {
    installedClock() = clock;
}

LaunchResult LauncherState::startLauncher() {
    if (installFolder.empty())
        installFolder = findInstallFolder();
    if (installFolder.empty())
        return LaunchResult::NotInstalled;

    const std::u16string version = readInstallerVersion();
    std::printf("%s\n", platform::utf16ToUtf8(version).c_str());
    if (!isVersionSupported(version))
        return LaunchResult::UnsupportedVersion;
    std::fputs("StartOrvelRender\n\n", stdout);
    std::fflush(stdout);

    // The path travels as one argument of its own, so no character in it can add arguments.
    const std::filesystem::path folder = widePath(installFolder);
    const std::filesystem::path launcher = folder / LauncherExecutable;
    const std::vector<std::string> arguments = {
        launcher.string(), "-pluginFile=" + platform::utf16ToUtf8(pluginFilePath)};
    int error = 0;
    if (!platform::spawnProcess(launcher, arguments, folder, &error)) {
        spdlog::info("Starting {} failed: {}", launcher.string(), std::strerror(error));
        return LaunchResult::StartFailed;
    }
    return LaunchResult::Started;
}

bool LauncherState::isReady() {
    std::fputs("Sync status\n", stdout);
    readState(false);
    std::printf("%d\n", state);
    std::fflush(stdout);
    return state == RendererReady;
}

RendererStatus LauncherState::run() {
    if (!readState(false)) {
        switch (startLauncher()) {
            case LaunchResult::NotInstalled:
                return finish(RendererStatus::NOT_INSTALLED, "not installed orvel.");
            case LaunchResult::UnsupportedVersion:
                return finish(RendererStatus::VERSION_MISMATCH, "unsupported version.");
            case LaunchResult::StartFailed:
                return finish(RendererStatus::UNKNOWN_ERROR,
                              "Check whether an unknown error occurred during the installation "
                              "of orvel.");
            case LaunchResult::Started:
                break;
        }
    } else {
        // A folder that no longer holds the installation (moved or reinstalled) is looked up
        // again, as an empty one is.
        if (!isInstallComplete(widePath(installFolder))) {
            spdlog::info("No path for invoking orvel was specified.");
            installFolder = findInstallFolder();
        }
        if (isUpdating())
            return updating();
        const bool portPresent = readPort();
        const bool statePresent = readState(false);
        if (!portPresent || !statePresent)
            return unknownError();
        if (state == RendererFileOpen)
            return finish(RendererStatus::OK, "sync success.");
        if (state == RendererRendering)
            return finish(RendererStatus::RENDERING, "render busy rendering.");
    }

    const WaitDeadline deadline;

    // A launcher just started needs a moment before the renderer publishes its blocks.
    for (int attempt = 1; !readState(false) && attempt < StateBlockTries && !deadline.passed();
         ++attempt) {
        launcherClock().sleepFor(LauncherPollInterval);
    }

    while (!isReady()) {
        if (isUpdating())
            return updating();
        if (!deadline.pause("the renderer to become ready"))
            return unknownError();
    }
    if (!isReady())
        return unknownError();

    while (!readPort()) {
        if (!deadline.pause("the renderer's port"))
            return networkError();
        if (!readState(false))
            return stateBlockLost();
    }
    if (port == NoPort)
        return networkError();

    auto& client = SocketClient::instance();
    if (!client.connect(port)) {
        const int error = client.lastConnectError();
        spdlog::info("Connect failed: {}", socketErrorText(error));
        client.close();
        return networkError();
    }
    client.sendInt(static_cast<std::int32_t>(SocketCommand::OPEN_PLUGIN_FILE));
    client.sendWString(pluginFilePath);
    const bool delivered = !client.exchangeFailed();
    client.close();
    // The renderer never got the file: waiting for it to open it could only end at the deadline.
    if (!delivered) {
        spdlog::info("Sending the file to the renderer failed.");
        return networkError();
    }

    for (;;) {
        if (!deadline.pause("the renderer to open the file"))
            return unknownError();
        if (!readState(true))
            return stateBlockLost();
        if ((cancelFlag & 0xFF) != 0)
            return finish(RendererStatus::USER_CANCEL, "user cancel.");
        if (state == RendererFileOpen)
            return finish(RendererStatus::OK, "sync success.");
    }
}

RendererStatus startRenderer(const char16_t* pluginFilePath) {
    return guarded("startRenderer", RendererStatus::UNKNOWN_ERROR, [&] {
        auto& launcher = LauncherState::instance();
        launcher.pluginFilePath = pluginFilePath != nullptr ? pluginFilePath : u"";
        if (launcher.syncMode == SYNC_SCENELINK)
            launcher.pluginFilePath += RealtimeSuffix;
        const RendererStatus first = launcher.run();
        if (first != RendererStatus::UNKNOWN_ERROR)
            return first;
        launcherClock().sleepFor(LauncherRetryPause);
        return launcher.run();
    });
}

std::uint32_t getInstallerVersion(char16_t* buffer, std::uint32_t capacity) {
    // 0 tells the caller the version could not be read at all; nothing is copied then.
    return guarded("getInstallerVersion", std::uint32_t{0}, [&] {
        const std::u16string version = readInstallerVersion();
        const auto needed = static_cast<std::uint32_t>(version.size() + 1);
        if (buffer != nullptr && capacity >= needed)
            std::memcpy(buffer, version.c_str(), needed * sizeof(char16_t));
        return needed;
    });
}

}  // namespace orvel::connector
