// Starting the renderer's launcher on the installation found, and the clock its waits run on.
#include "link/Launcher.h"

#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "files/FileUtils.h"
#include "link/LauncherState.h"
#include "orvel/platform/Process.h"
#include "orvel/platform/Utf.h"

namespace orvel::connector {
namespace {

// The clock launcherClock falls back to: steady_clock time and real sleeps of the calling thread.
class SteadyClock final : public LauncherClock {
public:
    std::chrono::steady_clock::time_point now() override {
        return std::chrono::steady_clock::now();
    }
    void sleepFor(std::chrono::milliseconds duration) override {
        std::this_thread::sleep_for(duration);
    }
};

// One pointer shared by launcherClock and setLauncherClock; it starts as nullptr, which means the
// steady clock.
LauncherClock*& installedClock() {
    static LauncherClock* clock = nullptr;
    return clock;
}

}  // namespace

LauncherClock& launcherClock() {
    static SteadyClock steady;
    LauncherClock* installed = installedClock();
    // The pointer is read on every call, so a clock installed or removed takes effect at the next
    // wait.
    return installed != nullptr ? *installed : steady;
}

void setLauncherClock(LauncherClock* clock) {
    installedClock() = clock;
}

LaunchResult LauncherState::startLauncher() {
    // The folder is looked up only while empty, so a folder found once is kept for later runs.
    if (installFolder.empty())
        installFolder = findInstallFolder();
    if (installFolder.empty())
        return LaunchResult::NotInstalled;

    const std::u16string version = readInstallerVersion();
    // The version is printed before the check, so an unsupported one still appears on the console.
    std::printf("%s\n", platform::utf16ToUtf8(version).c_str());
    if (!isVersionSupported(version))
        return LaunchResult::UnsupportedVersion;
    std::fputs("StartOrvelRender\n\n", stdout);
    std::fflush(stdout);

    // The path travels as one argument of its own, so no character in it can add arguments.
    const std::filesystem::path folder = widePath(installFolder);
    const std::filesystem::path launcher = folder / LauncherExecutable;
    // The launcher's own path goes first, as the program name, then the plug-in file option.
    const std::vector<std::string> arguments = {
        launcher.string(), "-pluginFile=" + platform::utf16ToUtf8(pluginFilePath)};
    int error = 0;
    if (!platform::spawnProcess(launcher, arguments, folder, &error)) {
        spdlog::info("Starting {} failed: {}", launcher.string(), std::strerror(error));
        return LaunchResult::StartFailed;
    }
    return LaunchResult::Started;
}

}  // namespace orvel::connector
