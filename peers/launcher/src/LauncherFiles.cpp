// The launcher stand-in's script and record files (JSON), and the stand-in installation folder.
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "orvel/connector/LinkNames.h"
#include "orvel/peers/LauncherStandIn.h"
#include "orvel/platform/Utf.h"

namespace orvel::peers {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct AfterOpenName {
    AfterOpen value;
    const char* name;
};

// Maps each AfterOpen value to its name in the script file; both writing and reading go through
// this table.
constexpr AfterOpenName AfterOpenNames[] = {
    {AfterOpen::ReportOpen, "report-open"},
    {AfterOpen::Cancel, "cancel"},
    {AfterOpen::Ignore, "ignore"},
};

// Written beside the target and renamed over it, so a reader never sees half a file.
bool writeWhole(const fs::path& file, const std::string& bytes) {
    // If the rename fails, the ".partial" file is left behind and false is returned.
    const fs::path partial = file.string() + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << bytes;
        // A failed write or flush returns false and leaves the target untouched.
        if (!out.flush())
            return false;
    }
    std::error_code ec;
    fs::rename(partial, file, ec);
    return !ec;
}

// Gives nullopt for a file that cannot be opened, is not JSON, or holds anything other than an
// object.
std::optional<json> readJson(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    json value = json::parse(in, nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    return value;
}

// Creates missing parent folders, ignoring errors; the result only says whether the file could be
// opened.
bool writeEmptyFile(const fs::path& file) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    return static_cast<bool>(out);
}

}  // namespace

bool writeLauncherScript(const fs::path& file, const LauncherScript& script) {
    json value = {
        {"initialState", script.initialState},
        {"startDelayMs", script.startDelay.count()},
        {"publishPortBlock", script.publishPortBlock},
        {"lifetimeMs", script.lifetime.count()},
    };
    // Each of the three AfterOpen values has a row, so afterOpen is always written.
    for (const auto& row : AfterOpenNames) {
        if (row.value == script.afterOpen)
            value["afterOpen"] = row.name;
    }
    // publishedPort is written only when it is set; reading treats its absence as unset.
    if (script.publishedPort)
        value["publishedPort"] = *script.publishedPort;
    return writeWhole(file, value.dump(2));
}

// A missing file gives the defaults. A file that exists but cannot be read, has a member of the
// wrong type, or names an unknown afterOpen gives nullopt.
std::optional<LauncherScript> readLauncherScript(const fs::path& file) {
    LauncherScript script;
    if (!fs::exists(file))
        return script;
    const auto value = readJson(file);
    if (!value)
        return std::nullopt;
    try {
        // Absent keys take the defaults. value() throws when a key is present with the wrong type,
        // and the catch turns that into nullopt.
        script.initialState = value->value("initialState", script.initialState);
        script.startDelay = std::chrono::milliseconds(value->value("startDelayMs", 0));
        script.publishPortBlock = value->value("publishPortBlock", true);
        script.lifetime =
            std::chrono::milliseconds(value->value("lifetimeMs", script.lifetime.count()));
        if (value->contains("publishedPort"))
            script.publishedPort = value->at("publishedPort").get<std::uint16_t>();
        // For example, "cancel" gives AfterOpen::Cancel, while "Cancel" matches no row and the
        // script is rejected.
        const std::string afterOpen = value->value("afterOpen", "report-open");
        bool known = false;
        for (const auto& row : AfterOpenNames) {
            if (afterOpen == row.name) {
                script.afterOpen = row.value;
                known = true;
            }
        }
        if (!known)
            return std::nullopt;
    } catch (const json::exception&) {
        return std::nullopt;
    }
    return script;
}

bool writeLauncherRecord(const fs::path& file, const LauncherRecord& record) {
    json received = json::array();
    for (const RecordedMessage& message : record.received) {
        received.push_back({{"command", message.command},
                            {"text", message.text},
                            {"problem", message.problem},
                            {"description", message.description}});
    }
    const json value = {
        {"pid", record.pid},
        {"arguments", record.arguments},
        {"workingFolder", record.workingFolder},
        {"received", received},
    };
    return writeWhole(file, value.dump(2));
}

// Every member except "description" is required. A missing one makes at() throw and the read give
// nullopt, as a missing file does.
std::optional<LauncherRecord> readLauncherRecord(const fs::path& file) {
    const auto value = readJson(file);
    if (!value)
        return std::nullopt;
    try {
        LauncherRecord record;
        record.pid = value->at("pid").get<pid_t>();
        record.arguments = value->at("arguments").get<std::vector<std::string>>();
        record.workingFolder = value->at("workingFolder").get<std::string>();
        for (const json& message : value->at("received")) {
            record.received.push_back({message.at("command").get<std::int32_t>(),
                                       message.at("text").get<std::string>(),
                                       message.at("problem").get<std::string>(),
                                       message.value("description", std::string())});
        }
        return record;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

std::optional<StandInInstallation> StandInInstallation::create(const fs::path& folder,
                                                               const fs::path& launcherBinary,
                                                               std::optional<std::string> version,
                                                               std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<StandInInstallation> {
        if (error != nullptr)
            *error = why;
        return std::nullopt;
    };
    std::error_code ec;
    // An error creating the folder is ignored here; the copy below then fails and reports it.
    fs::create_directories(folder, ec);
    StandInInstallation installation(folder);
    // overwrite_existing lets create() run again over an earlier installation in the same folder.
    fs::copy_file(launcherBinary, installation.launcherPath(), fs::copy_options::overwrite_existing,
                  ec);
    if (ec)
        return fail("cannot copy " + launcherBinary.string() + ": " + ec.message());
    // These three files are created empty.
    for (const std::string_view file : {connector::ViewExecutable, connector::EngineExecutable,
                                        std::string_view(InstallIconFile)}) {
        if (!writeEmptyFile(folder / file))
            return fail("cannot write " + (folder / file).string());
    }
    if (version) {
        // For example, version "2.1" gives "[Version]\nInstallerVersion=2.1\n".
        const std::string ini = "[Version]\nInstallerVersion=" + *version + "\n";
        if (!writeWhole(folder / connector::VersionFile, ini))
            return fail("cannot write config.ini");
    }
    return installation;
}

bool StandInInstallation::registerUninstallEntry(platform::RegistryRoot root) const {
    const std::string icon = (folder_ / InstallIconFile).string();
    // The path is stored as UTF-16, converted from its UTF-8 text.
    return platform::writeRegistryString(root, connector::UninstallKeyPath,
                                         connector::DisplayIconValue, platform::utf8ToUtf16(icon));
}

bool StandInInstallation::writeScript(const LauncherScript& script) const {
    return writeLauncherScript(folder_ / LauncherScriptFile, script);
}

std::optional<LauncherRecord> StandInInstallation::record() const {
    return readLauncherRecord(folder_ / LauncherRecordFile);
}

// Polls every 10 ms and always tries at least once, even with a zero timeout. Because
// writeLauncherRecord writes through writeWhole's rename, a record it writes is read whole or not
// at all.
std::optional<LauncherRecord> StandInInstallation::waitForRecord(
    std::chrono::milliseconds timeout) const {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (auto found = record())
            return found;
        if (std::chrono::steady_clock::now() >= end)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

fs::path StandInInstallation::launcherPath() const {
    return folder_ / connector::LauncherExecutable;
}

}  // namespace orvel::peers
