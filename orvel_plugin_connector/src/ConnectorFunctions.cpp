// The facade's free functions that need no handle: starting the renderer, reading its state and
// installed version, and the client identifier.
#include <cstring>
#include <string>

#include "FacadeGuard.h"
#include "link/Launcher.h"
#include "link/LauncherState.h"
#include "orvel/connector/ClientId.h"
#include "orvel/connector/PluginConnector.h"

namespace orvel::connector {
namespace {

// Sync mode 1 asks the renderer to open the file for the SceneLink session.
constexpr std::u16string_view RealtimeSuffix = u"[M_Realtime]";

const std::string& processClientId() {
    static const std::string identifier = readClientId();
    return identifier;
}

}  // namespace

RendererStatus startRenderer(const char16_t* pluginFilePath) {
    return guarded("startRenderer", RendererStatus::UNKNOWN_ERROR, [&] {
        auto& launcher = LauncherState::instance();
        launcher.pluginFilePath = pluginFilePath != nullptr ? pluginFilePath : u"";
        if (launcher.syncMode == SYNC_SCENELINK)
            launcher.pluginFilePath += RealtimeSuffix;
        const RendererStatus first = launcher.run();
        if (first != RendererStatus::UNKNOWN_ERROR || launcher.gaveUp)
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

std::int32_t getRendererState(char* cancelFlag) {
    return guarded("getRendererState", std::int32_t{0}, [&] {
        auto& launcher = LauncherState::instance();
        const bool present = launcher.readState(cancelFlag != nullptr);
        // Without a block there is no flag to report; a stale one would read as a fresh cancel.
        if (cancelFlag != nullptr) {
            *cancelFlag = present ? static_cast<char>(launcher.cancelFlag & 0xFF) : 0;
        }
        return launcher.state;
    });
}

std::uint32_t getClientId(char* buffer, std::uint32_t capacity) {
    // 0 tells the caller no identifier could be made; nothing is copied then.
    return guarded("getClientId", std::uint32_t{0}, [&] {
        const std::string& identifier = processClientId();
        const auto needed = static_cast<std::uint32_t>(identifier.size() + 1);
        if (buffer != nullptr && capacity >= needed) {
            std::memcpy(buffer, identifier.c_str(), needed);
        }
        return needed;
    });
}

}  // namespace orvel::connector
