// Stand-in for the renderer's installation and launcher: a folder laid out like an installation,
// whose "orvel_launcher.exe" runs the renderer stand-in as its script file says and records the
// arguments it was started with.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "orvel/platform/KeyStore.h"

namespace orvel::peers {

// Files the stand-in keeps beside itself in the installation folder.
inline constexpr const char* LauncherScriptFile = "launcher_standin.json";
inline constexpr const char* LauncherRecordFile = "launcher_record.json";
// What the launcher and its renderer say while they run (the console stays the plug-in's).
inline constexpr const char* LauncherOutputFile = "launcher_standin.log";
// Where the uninstall entry's "DisplayIcon" points, inside the installation folder.
inline constexpr const char* InstallIconFile = "orvel_icon.ico";

// What the renderer does once it has been sent the file (command 3).
enum class AfterOpen {
    ReportOpen,  // state word 4
    Cancel,      // the cancel flag, as when the user cancels in the renderer
    Ignore,      // nothing: the file never opens
};

struct LauncherScript {
    // The state word the renderer publishes when it comes up; 1 is ready for a file, 0 never
    // becomes ready.
    std::uint16_t initialState = 1;
    AfterOpen afterOpen = AfterOpen::ReportOpen;
    // How long the renderer takes to publish its blocks after the launcher starts.
    std::chrono::milliseconds startDelay{0};
    bool publishPortBlock = true;
    // The word in the port block; the listening port when unset.
    std::optional<std::uint16_t> publishedPort;
    // The stand-in ends on its own after this, so a test that forgot it leaves nothing behind.
    std::chrono::milliseconds lifetime{60000};
};

// A message the renderer received, as the launcher stand-in records it (texts in UTF-8).
struct RecordedMessage {
    std::int32_t command = 0;
    std::string text;
    std::string problem;      // empty when the message was well formed
    std::string description;  // the message in one line, as the renderer stand-in read it
};

// What the launcher stand-in was started with, and what its renderer received since.
struct LauncherRecord {
    pid_t pid = 0;
    std::vector<std::string> arguments;
    std::string workingFolder;
    std::vector<RecordedMessage> received;
};

bool writeLauncherScript(const std::filesystem::path& file, const LauncherScript& script);
// Defaults for a missing file; nullopt for a file that is not a valid script.
std::optional<LauncherScript> readLauncherScript(const std::filesystem::path& file);

bool writeLauncherRecord(const std::filesystem::path& file, const LauncherRecord& record);
std::optional<LauncherRecord> readLauncherRecord(const std::filesystem::path& file);

// A stand-in installation in a folder of the test's choosing.
class StandInInstallation {
public:
    // Copies launcherBinary in as "orvel_launcher.exe", adds the viewer and engine files and,
    // when version is given, "config.ini" with it as "InstallerVersion".
    static std::optional<StandInInstallation> create(const std::filesystem::path& folder,
                                                     const std::filesystem::path& launcherBinary,
                                                     std::optional<std::string> version,
                                                     std::string* error = nullptr);

    // Writes the uninstall entry whose "DisplayIcon" points into the folder.
    bool registerUninstallEntry(platform::RegistryRoot root) const;

    bool writeScript(const LauncherScript& script) const;

    // The record the launcher wrote when it started; nullopt until it has.
    std::optional<LauncherRecord> record() const;
    std::optional<LauncherRecord> waitForRecord(std::chrono::milliseconds timeout) const;

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path launcherPath() const;

private:
    explicit StandInInstallation(std::filesystem::path folder) : folder_(std::move(folder)) {}
    std::filesystem::path folder_;
};

}  // namespace orvel::peers
