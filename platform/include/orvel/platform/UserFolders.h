// Per-user folders in place of the shell's special-folder query.
#pragma once

#include <filesystem>
#include <optional>

namespace orvel::platform {

// "Local application data": $XDG_DATA_HOME, else $HOME/.local/share; nullopt when neither
// is set to an absolute path.
std::optional<std::filesystem::path> localAppDataFolder();

// $TMPDIR, else /tmp.
std::filesystem::path temporaryFolder();

}  // namespace orvel::platform
