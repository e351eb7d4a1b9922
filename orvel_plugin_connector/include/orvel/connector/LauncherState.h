// What the connector last read of the renderer's published state and port blocks, and the names
// of every shared-memory block of the renderer link.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "orvel/connector/RendererStatus.h"

namespace orvel::connector {

// Published by the renderer: offset 0 state word, offset 2 cancel-flag word (both uint16).
inline constexpr std::string_view StateBlockName = "E35404FC215ED0F65A4EC1CCBB898CC8";
inline constexpr std::size_t StateBlockSize = 4;
// Published by the renderer: offset 0 the TCP port (uint16).
inline constexpr std::string_view PortBlockName = "BD7A725E37C60EEFD473703CF7EC26DD";
inline constexpr std::size_t PortBlockSize = 2;
// Created by the plug-in for the bulk scene data of one send.
inline constexpr std::string_view SceneBlockName = "84FB12B2EBCB82AB1DEDE669D1309DB6";

// State words the connector tells apart; every other value means "not ready".
inline constexpr std::int32_t RendererReady = 1;
inline constexpr std::int32_t RendererRendering = 2;
inline constexpr std::int32_t RendererFileOpen = 4;

inline constexpr std::uint16_t NoPort = 0xFFFF;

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
    // the file open. The waits share one deadline (LauncherWaitSetting).
    RendererStatus run();

    // Prints the state word it reads (no clearing); true when the renderer is ready for a file.
    bool isReady();

private:
    LauncherState() = default;
};

}  // namespace orvel::connector
