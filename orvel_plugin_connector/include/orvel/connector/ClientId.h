// The persistent client identifier of the user's installation: 32 upper-case hexadecimal
// digits from the renderer's registry key, else from "cid.dat", else made new and stored there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::connector {

inline constexpr std::u16string_view ClientIdRegistryKey = u"Software\\Orvel Render\\Render";
inline constexpr std::u16string_view ClientIdRegistryValue = u"CID";

// getClientId (PluginConnector.h) hands out the process-wide identifier, made on its first call.

// The registry value "CID" under the current user when it holds a text, else the first line
// of "cid.dat" (at most 32 characters of it) when that is a regular file that can be read, else
// a new identifier written to "cid.dat". Anything but a regular file there counts as absent.
std::string readClientId();

// The first line of "cid.dat" without its line end (at most 32 characters of it) when that is
// a regular file that can be read; nullopt when it is absent, anything but a regular file, or the
// per-user folder is unknown.
std::optional<std::string> readCidFile();

// A new GUID as 32 upper-case hexadecimal digits, its fields in order, no separators.
std::string makeGuidText();

// Stores the identifier without a line end, creating the folder as needed; a file that cannot
// be written is skipped and the identifier lives in memory only.
void writeCidFile(const std::string& identifier);

// local application data + "/orvel_launcher" and the file in it, bytes from the environment as
// they stand; nullopt when the per-user folder is unknown, in which case no file is read or
// written.
std::optional<std::filesystem::path> cidFolderPath();
std::optional<std::filesystem::path> cidFilePath();

}  // namespace orvel::connector
