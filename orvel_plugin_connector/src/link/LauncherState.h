// What the connector last read of the renderer's published state and port blocks (their names
// and layouts are in LinkNames.h).
#pragma once

#include <cstdint>
#include <string>

#include "orvel/connector/LinkNames.h"
#include "orvel/connector/RendererStatus.h"

namespace orvel::connector {

// What starting the renderer's launcher came to.
enum class LaunchResult : std::int32_t {
    Started = 0,
    NotInstalled = 1,
    UnsupportedVersion = 2,
    StartFailed = 3,
};

// One per process; used from the host's main thread only, so it carries no lock.
class LauncherState {
public:
    static LauncherState& instance();

    std::u16string installFolder;
    std::u16string pluginFilePath;
    std::int32_t syncMode = 0;
    std::uint16_t port = NoPort;
    std::int32_t state = 0;
    std::uint16_t cancelFlag = 0;
    // The last run ended because its waits reached their deadline.
    bool gaveUp = false;

    // Refreshes port from the port block. Absent block: prints "Port share mem error!", keeps
    // the port and returns false.
    bool readPort();

    // Refreshes state and cancelFlag from the state block; with clearFlag the block's flag word
    // is zeroed after the read. Absent block: state becomes 0 and the result is false.
    bool readState(bool clearFlag);

    // The launcher's side (Launcher.cpp). Starts the installed launcher with pluginFilePath,
    // after finding the installation and checking its version.
    LaunchResult startLauncher();

    // Finds or starts the renderer, hands it pluginFilePath (command 3) and waits until it has
    // the file open (LauncherState.cpp). The waits share one deadline (LauncherWaitSetting).
    RendererStatus run();

    // Prints the state word it reads (no clearing); true when the renderer is ready for a file.
    bool isReady();

private:
    LauncherState() = default;
};

}  // namespace orvel::connector
