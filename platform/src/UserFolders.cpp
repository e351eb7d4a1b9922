// Per-user folders from the XDG and TMPDIR environment variables.
#include "orvel/platform/UserFolders.h"

#include <cstdlib>

namespace orvel::platform {
namespace {

// A relative value would make every path depend on the current folder; such a value counts as
// unset.
std::optional<std::filesystem::path> absoluteEnvironmentPath(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    std::filesystem::path path(value);
    if (!path.is_absolute())
        return std::nullopt;
    return path;
}

}  // namespace

std::optional<std::filesystem::path> localAppDataFolder() {
    if (auto data = absoluteEnvironmentPath("XDG_DATA_HOME"))
        return data;
    if (auto home = absoluteEnvironmentPath("HOME"))
        return *home / ".local" / "share";
    return std::nullopt;
}

std::filesystem::path temporaryFolder() {
    return absoluteEnvironmentPath("TMPDIR").value_or(std::filesystem::path("/tmp"));
}

}  // namespace orvel::platform
