// orvel_launcher.exe (stand-in): records how it was started and runs the renderer stand-in as
// the script beside it says. Copied as "iau.exe" it stands in for the updater and only waits.
// "--install FOLDER [--version V]" lays out a stand-in installation and registers it.
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "orvel/connector/LinkNames.h"
#include "orvel/connector/Wire.h"
#include "orvel/peers/LauncherStandIn.h"
#include "orvel/peers/RendererStandIn.h"
#include "orvel/platform/Utf.h"

namespace {

namespace fs = std::filesystem;
using namespace orvel;

// Written only by onSignal and polled by waitForStop; volatile sig_atomic_t is the type a signal
// handler may legally write.
volatile std::sig_atomic_t stopRequested = 0;
// Captured during static initialisation, before main runs. When that parent ends, the process is
// given a new parent, getppid() returns something else, and waitForStop returns.
const pid_t startedBy = ::getppid();

// Installed for both SIGINT and SIGTERM; it only sets the flag, and a waiting loop notices it
// within one 10 ms sleep.
void onSignal(int) {
    stopRequested = 1;
}

// Waits until a signal asks us to stop, the process that started us has ended (a test that died
// leaves no renderer behind) or the time is up.
void waitForStop(std::chrono::milliseconds limit) {
    // The deadline is taken on the steady clock, so changes to the wall clock neither stretch nor
    // shorten the wait.
    const auto end = std::chrono::steady_clock::now() + limit;
    // Polls every 10 ms because none of the three conditions can wake a blocked thread here. With
    // a limit of 0 the condition is false at once and the function returns without sleeping.
    while (!stopRequested && ::getppid() == startedBy && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

constexpr const char* Usage =
    "usage: orvel_launcher.exe --install FOLDER [--version V]\n"
    "       orvel_launcher.exe -pluginFile=FILE   (as the plug-in starts it)\n"
    "\n"
    "The stand-in of Orvel Render's launcher.\n"
    "  --install FOLDER   lay out a stand-in installation in FOLDER (this program as\n"
    "                     \"orvel_launcher.exe\", \"config.ini\" with the version, the viewer and\n"
    "                     engine files) and register it for the current user, as the\n"
    "                     renderer's installer would; ORVEL_REGISTRY_DIR chooses the key store\n"
    "  --version V        the installed version written to \"config.ini\" (default 2.5.10.0)\n"
    "  --help             this text; starts nothing\n"
    "\n"
    "Started from an installation (by the plug-in) it runs the renderer stand-in as\n"
    "\"launcher_standin.json\" beside it says, records its arguments and every message the\n"
    "renderer receives in \"launcher_record.json\", and writes what it says to\n"
    "\"launcher_standin.log\" there. Copied as \"iau.exe\" it stands in for the updater and\n"
    "only waits.\n";

// args starts at "--install" (main drops the program name) and is read as option/value pairs. For
// example, {"--install","/tmp/x","--version","3.0"} gives folder /tmp/x and version 3.0.
int install(const std::vector<std::string>& args) {
    fs::path folder;
    std::string version = "2.5.10.0";
    // Steps two at a time; an unknown option clears the folder, so the check below refuses the
    // whole command line.
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == "--install") {
            folder = args[i + 1];
        } else if (args[i] == "--version") {
            version = args[i + 1];
        } else {
            folder.clear();
            break;
        }
    }
    // An odd count means the last option has no value, as in {"--install","/tmp/x","--version"};
    // the loop never looked at that option, so the line is refused here.
    if (folder.empty() || args.size() % 2 != 0) {
        std::cerr << Usage;
        return 2;
    }
    std::string error;
    // The folder is made absolute first, and the running binary's own file, resolved through
    // /proc/self/exe, is what the installation is laid out from.
    const auto installation = peers::StandInInstallation::create(
        fs::absolute(folder), fs::read_symlink("/proc/self/exe"), version, &error);
    // Exit code 0 needs both the layout and the current-user registration to succeed; either
    // failure gives 1.
    if (!installation ||
        !installation->registerUninstallEntry(platform::RegistryRoot::CurrentUser)) {
        std::cerr << "cannot install the stand-in: " << error << "\n";
        return 1;
    }
    std::cout << "stand-in installation in " << installation->folder().string() << "\n";
    return 0;
}

// folder is the directory holding this executable. The order is: write the record, read the
// script, wait out the start delay, then serve as the renderer until the lifetime ends.
int runLauncher(const fs::path& folder, const std::vector<std::string>& args) {
    // The console belongs to the plug-in that started us; what the stand-in says goes beside it.
    std::ofstream said(folder / peers::LauncherOutputFile, std::ios::app);
    std::error_code ec;
    peers::LauncherRecord record;
    record.pid = ::getpid();
    record.arguments = args;
    // With the error_code overload, a current folder that cannot be read gives an empty string
    // instead of an exception.
    record.workingFolder = fs::current_path(ec).string();
    // The record is written before the script is read, so even a run that fails or stops early
    // leaves its arguments behind.
    if (!peers::writeLauncherRecord(folder / peers::LauncherRecordFile, record)) {
        std::cerr << "launcher stand-in: cannot write its record\n";
        return 1;
    }
    const auto script = peers::readLauncherScript(folder / peers::LauncherScriptFile);
    if (!script) {
        std::cerr << "launcher stand-in: unreadable " << peers::LauncherScriptFile << "\n";
        return 1;
    }
    // Only a signal skips the renderer. If the parent ended during the delay, the renderer still
    // starts, but the lifetime wait below returns at once and it is stopped.
    waitForStop(script->startDelay);
    if (stopRequested)
        return 0;

    // Only the state word, the port-block choice and the published port come from the launcher
    // script; every other RendererScript field keeps its default.
    peers::RendererScript rendererScript;
    rendererScript.stateWord = script->initialState;
    rendererScript.publishPortBlock = script->publishPortBlock;
    rendererScript.publishedPort = script->publishedPort;
    peers::RendererStandIn renderer(rendererScript);
    // Runs on the renderer's serving thread before the message is stored. Each message is appended
    // and the whole record file is rewritten, so the file is current after every message.
    renderer.setOnMessage([&](const peers::ReceivedMessage& message) {
        const std::string description = peers::describe(message);
        said << "renderer received: " << description << std::endl;
        record.received.push_back(
            {message.command, platform::utf16ToUtf8(message.text), message.problem, description});
        peers::writeLauncherRecord(folder / peers::LauncherRecordFile, record);
        // Only OPEN_PLUGIN_FILE changes anything: depending on the script it either marks a file
        // as open in the state word or raises the cancel flag.
        if (message.command !=
            static_cast<std::int32_t>(connector::SocketCommand::OPEN_PLUGIN_FILE))
            return;
        if (script->afterOpen == peers::AfterOpen::ReportOpen)
            renderer.setStateWord(connector::RendererFileOpen);
        if (script->afterOpen == peers::AfterOpen::Cancel)
            renderer.setCancelFlag(1);
    });
    std::string error;
    if (!renderer.start(&error)) {
        std::cerr << "launcher stand-in: " << error << "\n";
        return 1;
    }
    // This is the real listening port, even when the port block was scripted to publish a
    // different word.
    said << "renderer stand-in listening on 127.0.0.1:" << renderer.port() << std::endl;
    // After this wait, stop() joins the serving thread, so the callback no longer touches record
    // or said once main's locals go away.
    waitForStop(script->lifetime);
    renderer.stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Handlers go in first, so a signal during the start delay or the lifetime ends the wait
    // instead of killing the process.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    const std::vector<std::string> args(argv, argv + argc);
    // "--help" or "-h" anywhere after the program name wins over every other argument.
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            std::cout << Usage;
            return 0;
        }
    }
    // The resolved file name of this executable decides the role, so a copy named like the updater
    // only waits.
    const fs::path self = fs::read_symlink("/proc/self/exe");
    if (self.filename() == connector::UpdaterProcessName) {
        waitForStop(std::chrono::minutes(1));
        return 0;
    }
    // Installing needs "--install" as the very first argument; any other command line is recorded
    // whole, program name included.
    if (args.size() > 1 && args[1] == "--install")
        return install({args.begin() + 1, args.end()});
    return runLauncher(self.parent_path(), args);
}
