// Finding the renderer's installation, starting its launcher and handing it the file to open:
// the connector's entry points startRenderer and getInstallerVersion and the steps they use.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvel/connector/LinkNames.h"
#include "orvel/connector/RendererStatus.h"

namespace orvel::connector {

// Installations at this version or older cannot take a file from the plug-in.
inline constexpr std::u16string_view NewestUnsupportedVersion = u"1.7.1";

// The overall limit on the launcher's waits for the renderer, in milliseconds.
inline constexpr std::string_view LauncherWaitSetting = "ORVEL_LAUNCHER_WAIT_TIMEOUT_MS";
inline constexpr std::chrono::milliseconds DefaultLauncherWait{120000};

// The pause between two looks at the renderer's blocks, and before startRenderer's one retry.
inline constexpr std::chrono::milliseconds LauncherPollInterval{300};
inline constexpr std::chrono::milliseconds LauncherRetryPause{3000};
// How often a wait that goes on says so on the console.
inline constexpr std::chrono::milliseconds LauncherWaitReportInterval{10000};

// Time as the launcher sees it. Tests install a clock whose sleeps only advance its own time,
// so waits of minutes run in milliseconds.
class LauncherClock {
public:
    virtual ~LauncherClock() = default;
    virtual std::chrono::steady_clock::time_point now() = 0;
    virtual void sleepFor(std::chrono::milliseconds duration) = 0;
};

// The clock in use: the steady clock and real sleeps unless a test installed another.
LauncherClock& launcherClock();
// nullptr restores the real clock. The clock must outlive its use.
void setLauncherClock(LauncherClock* clock);

// startRenderer and getInstallerVersion (PluginConnector.h) are the entry points over these
// steps; a first UNKNOWN_ERROR of startRenderer earns one more full run after
// LauncherRetryPause, unless the run gave up at its deadline: a second run would only wait as
// long again for a renderer that did not answer in all that time.

// The installation folder from the uninstall entry's "DisplayIcon", current user first, then
// the local machine; empty when neither has one.
std::u16string findInstallFolder();

// "InstallerVersion" of section "Version" in the installation's "config.ini", looked up afresh;
// empty when there is no installation, no file or no key.
std::u16string readInstallerVersion();

// The numeric parts of a version text such as "2.5.10.0"; nullopt for an empty text, an empty
// part, a character other than a digit or a dot, or a part too large to hold.
std::optional<std::vector<std::uint32_t>> parseVersion(std::u16string_view text);

// True when version is strictly newer than NewestUnsupportedVersion, compared part by part as
// numbers (missing parts count as 0); an unparsable text is refused.
bool isVersionSupported(std::u16string_view version);

// True when the folder holds the launcher, the viewer and the engine, all readable.
bool isInstallComplete(const std::filesystem::path& folder);

// True when the renderer's updater runs and its launcher does not.
bool isUpdating();

// The text of a socket error number (errno); numbers outside the table are named by value.
std::string socketErrorText(int errorNumber);

}  // namespace orvel::connector
