// Names and layouts the plug-in shares with the renderer and its installation: the shared-memory
// blocks and their state words, the installation's files, processes and key-store entry, and
// the files of a scene archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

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

// The renderer's uninstall entry in the key store; its "DisplayIcon" lies in the install folder.
inline constexpr std::u16string_view UninstallKeyPath =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvel Render";
inline constexpr std::u16string_view DisplayIconValue = u"DisplayIcon";

// Files of an installation, relative to its folder.
inline constexpr std::string_view LauncherExecutable = "orvel_launcher.exe";
inline constexpr std::string_view ViewExecutable = "orvel_view.exe";
inline constexpr std::string_view EngineExecutable = "orvel_quarn/Binaries/Win64/orvel_quarn.exe";
inline constexpr std::string_view VersionFile = "config.ini";

// Process names (exact executable names) the updating check looks for.
inline constexpr std::string_view LauncherProcessName = "orvel_launcher.exe";
inline constexpr std::string_view UpdaterProcessName = "iau.exe";

// Entries of a scene archive.
inline constexpr std::u16string_view ArchiveSceneFile = u"1.orvelmesh";
inline constexpr std::u16string_view ArchiveMaterialFile = u"orvelmaterial.xml";
inline constexpr std::u16string_view ArchiveInfoFile = u"info.json";
inline constexpr std::u16string_view ArchiveTextureFolder = u"textures";

}  // namespace orvel::connector
