// The renderer's installation: where it is, which version it is, whether it is complete and
// whether its updater is at work.
#include <cerrno>
#include <charconv>
#include <cstdio>

#include "files/FileUtils.h"
#include "link/Launcher.h"
#include "orvel/platform/Ini.h"
#include "orvel/platform/KeyStore.h"
#include "orvel/platform/Process.h"
#include "orvel/platform/RegularFile.h"
#include "orvel/platform/Utf.h"

namespace orvel::connector {
namespace {

// The private-profile reader's buffer held 260 characters with the terminator.
constexpr std::size_t MaxVersionLength = 259;

std::u16string readInstallFolder(platform::RegistryRoot root) {
    const auto icon = platform::readRegistryString(root, UninstallKeyPath, DisplayIconValue);
    if (!icon) {
        // A missing key is the usual "not installed here"; a key without the value is odd.
        if (platform::registryKeyExists(root, UninstallKeyPath)) {
            std::fprintf(stderr, "Unable to query size of registry value, error code: %d\n",
                         ENOENT);
        }
        return {};
    }
    std::u16string_view text = *icon;
    text = text.substr(0, text.find(u'\0'));
    const auto slash = text.rfind(u'/');
    if (slash != std::u16string_view::npos)
        text = text.substr(0, slash);
    return std::u16string(text);
}

// Only a regular file counts: opening a FIFO planted in the folder would wait for a writer.
bool isReadable(const std::filesystem::path& file) {
    return platform::openRegularFile(file).valid();
}

}  // namespace

std::u16string findInstallFolder() {
    for (const auto root :
         {platform::RegistryRoot::CurrentUser, platform::RegistryRoot::LocalMachine}) {
        auto folder = readInstallFolder(root);
        if (!folder.empty())
            return folder;
    }
    return {};
}

std::u16string readInstallerVersion() {
    const auto folder = findInstallFolder();
    // Without a folder the file name alone would name a file somewhere else entirely.
    if (folder.empty())
        return {};
    const auto value =
        platform::readIniValue(widePath(folder) / VersionFile, "Version", "InstallerVersion");
    auto version = platform::utf8ToUtf16(value.value_or(""));
    if (version.size() > MaxVersionLength)
        version.resize(MaxVersionLength);
    return version;
}

std::optional<std::vector<std::uint32_t>> parseVersion(std::u16string_view text) {
    std::vector<std::uint32_t> parts;
    std::size_t start = 0;
    for (;;) {
        const auto dot = text.find(u'.', start);
        const auto part = text.substr(start, dot == std::u16string_view::npos ? dot : dot - start);
        if (part.empty())
            return std::nullopt;
        std::string digits;
        for (const char16_t c : part) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
            digits.push_back(static_cast<char>(c));
        }
        std::uint32_t value = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error != std::errc() || end != digits.data() + digits.size())
            return std::nullopt;
        parts.push_back(value);
        if (dot == std::u16string_view::npos)
            return parts;
        start = dot + 1;
    }
}

bool isVersionSupported(std::u16string_view version) {
    const auto installed = parseVersion(version);
    const auto newestRefused = parseVersion(NewestUnsupportedVersion);
    if (!installed || !newestRefused)
        return false;
    const std::size_t count = std::max(installed->size(), newestRefused->size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t a = i < installed->size() ? (*installed)[i] : 0;
        const std::uint32_t b = i < newestRefused->size() ? (*newestRefused)[i] : 0;
        if (a != b)
            return a > b;
    }
    return false;
}

bool isInstallComplete(const std::filesystem::path& folder) {
    if (folder.empty())
        return false;
    for (const std::string_view file : {LauncherExecutable, ViewExecutable, EngineExecutable}) {
        if (!isReadable(folder / file))
            return false;
    }
    return true;
}

bool isUpdating() {
    return platform::isProcessRunning(UpdaterProcessName) &&
           !platform::isProcessRunning(LauncherProcessName);
}

}  // namespace orvel::connector
