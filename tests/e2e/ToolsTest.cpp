// The programs a user calls, as a user meets them: "--help" answers on stdout and starts
// nothing, and every failure says why on stderr in one line, with the status's name and the
// connector log's path.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

#include "ConnectorLog.h"
#include "orvel/platform/Process.h"
#include "orvel/testing/ArchiveReader.h"
#include "orvel/testing/LauncherFixture.h"
#include "orvel/testing/RunProgram.h"

namespace fs = std::filesystem;
using orvel::peers::AfterOpen;
using orvel::peers::LauncherScript;
using orvel::testing::ProgramResult;
using orvel::testing::runProgram;

namespace {

// Fixture for every test in this file; the tests call the inherited install() before anything that
// should find an installation, and the no-installation cases leave it out.
class Tools : public orvel::testing::LauncherTest {
protected:
    // The path is dereferenced unchecked, so a connector log path must be available; failure lines
    // must cite exactly this text, and the help cases require no file at it.
    static std::string logPath() { return orvel::connector::connectorLogFilePath()->string(); }

    // The one line on stderr, which names the program, says why and where the log is.
    static void expectOneLineFailure(const ProgramResult& run, const std::string& program,
                                     const std::vector<std::string>& says) {
        EXPECT_EQ(run.exitCode, 1) << run.output << run.errors;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        // rfind with position 0 can only match at the start, so this is a starts-with test:
        // "orvel_connector_demo: the renderer…" passes, while a message with a leading space or
        // another prefix fails.
        EXPECT_EQ(run.errors.rfind(program + ": ", 0), 0u) << run.errors;
        EXPECT_NE(run.errors.find("(log: " + logPath() + ")\n"), std::string::npos) << run.errors;
        // Each expected piece may appear anywhere and in any order; only its presence is checked.
        for (const std::string& text : says)
            EXPECT_NE(run.errors.find(text), std::string::npos) << text << " in " << run.errors;
    }

    // The copy's name holds a space, so every command built from it passes a path with a space;
    // copy_file with default options fails if the target exists, so call it once per folder.
    fs::path sampleScene(const fs::path& folder) {
        const fs::path scene = folder / "Sample scene.c4d";
        fs::copy_file(ORVEL_HOST_SAMPLES "/sample_scene.c4d", scene);
        return scene;
    }
};

// name labels the SCOPED_TRACE, command is the whole argument list, program first.
struct HelpCase {
    const char* name;
    std::vector<std::string> command;
};

}  // namespace

// Each program answers "--help" with its usage on stdout and exit 0, and starts nothing: with an
// installation registered, a demo that went on would start the renderer and write the log, and
// the launcher stand-in, run from the installation, would record its start.
TEST_F(Tools, HelpAnswersOnStdoutAndStartsNothing) {
    const auto installation = install();
    // Some cases put required arguments before "--help" (the plug-in's "-pluginFile", the
    // conversion demo's scene, the host runner's module and command), so "--help" must win
    // wherever it stands on the line.
    const std::vector<HelpCase> cases = {
        {"launcher", {installation.launcherPath().string(), "--help"}},
        {"launcher as the plug-in starts it",
         {installation.launcherPath().string(), "-pluginFile=x.c4d", "--help"}},
        {"renderer", {ORVEL_RENDERER_STANDIN, "--help"}},
        {"sync server", {ORVEL_SYNCSERVER_STANDIN, "--help"}},
        {"http", {ORVEL_HTTP_STANDIN, "--help"}},
        {"connector demo", {ORVEL_CONNECTOR_DEMO, "--help"}},
        {"conversion demo", {ORVEL_CONVERSION_DEMO, "--scene", "x.c4d", "--help"}},
        {"host runner", {ORVEL_HOST_RUNNER, ORVEL_SYNC_MODULE, "--command", "1055557", "--help"}},
        {"main job", {ORVEL_SOURCE_DIR "/scripts/run-main.sh", "--help"}},
        {"build step", {ORVEL_SOURCE_DIR "/scripts/build.sh", "--help"}},
    };
    for (const HelpCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The 60-second limit bounds a program that ignored "--help" and went on waiting; timedOut
        // tells that case apart from a wrong exit code.
        const auto run = runProgram(c.command, {}, {}, std::chrono::seconds(60));
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_NE(run.output.find("usage: "), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("--help"), std::string::npos) << run.output;
        EXPECT_EQ(run.errors, "");
        EXPECT_FALSE(installation.record());
        EXPECT_FALSE(orvel::platform::isProcessRunning("orvel_launcher.exe"));
        // A demo that went past "--help" would write the connector log; its absence after each
        // case shows nothing started.
        EXPECT_FALSE(fs::exists(logPath()));
    }
    // A wrong command line is still refused, on stderr.
    const auto wrong = runProgram({ORVEL_CONNECTOR_DEMO, "--archive"});
    // Usage errors exit with 2, apart from the 1 that expectOneLineFailure requires of run-time
    // failures, and leave stdout empty.
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_EQ(wrong.output, "");
    EXPECT_NE(wrong.errors.find("--archive needs a value"), std::string::npos) << wrong.errors;
}

// No install() here, so both demos must fail on the missing installation and report the status by
// name and number.
TEST_F(Tools, NoInstallationIsNamedWithItsStatus) {
    const fs::path folder = orvel::testing::makeTempFolder("projects");
    const auto connector =
        runProgram({ORVEL_CONNECTOR_DEMO, "--plugin-file", (folder / "Demo.c4d").string(),
                    "--archive", (folder / "Demo.orvela").string()});
    expectOneLineFailure(connector, "orvel_connector_demo",
                         {"the renderer did not start: NOT_INSTALLED (1): no installation"});
    const auto conversion =
        runProgram({ORVEL_CONVERSION_DEMO, "--scene", sampleScene(folder).string(), "--archive",
                    (folder / "Sample.orvela").string()});
    expectOneLineFailure(conversion, "orvel_conversion_demo",
                         {"the sync did not begin: NOT_INSTALLED (1): no installation"});
    // A conversion that failed before the sync began leaves no archive file behind.
    EXPECT_FALSE(fs::exists(folder / "Sample.orvela"));
}

TEST_F(Tools, MissingSceneAndArchiveFolderThatIsMissingOrAFile) {
    // An installation is registered, so each failure below comes from the scene or archive-folder
    // checks and not from a missing installation.
    install();
    const fs::path folder = orvel::testing::makeTempFolder("projects");
    const fs::path scene = sampleScene(folder);
    // A regular file used as a path component gives the "is not a folder" case, unlike the
    // "absent" folder that does not exist at all.
    orvel::testing::writeFile(folder / "plain file", "not a folder");
    struct Case {
        const char* name;
        fs::path scene, archive;
        std::string says;
    };
    const Case cases[] = {
        {"missing scene", folder / "absent.c4d", folder / "a.orvela",
         "cannot load the scene: cannot open " + (folder / "absent.c4d").string() +
             ": there is no such file"},
        {"missing archive folder", scene, folder / "absent" / "a.orvela",
         "the archive's folder " + (folder / "absent").string() + " does not exist"},
        {"file in place of the archive folder", scene, folder / "plain file" / "a.orvela",
         "the archive's folder " + (folder / "plain file").string() + " is not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectOneLineFailure(runProgram({ORVEL_CONVERSION_DEMO, "--scene", c.scene.string(),
                                         "--archive", c.archive.string()}),
                             "orvel_conversion_demo", {c.says});
    }
    // The connector demo checks the archive's folder too; only the end of its message is matched.
    expectOneLineFailure(runProgram({ORVEL_CONNECTOR_DEMO, "--plugin-file", scene.string(),
                                     "--archive", (folder / "plain file" / "a.orvela").string()}),
                         "orvel_connector_demo", {"is not a folder"});
    // None of these refusals may leave a launcher process running.
    EXPECT_FALSE(orvel::platform::isProcessRunning("orvel_launcher.exe"));
}

// The launcher's wait says how far it has gone every 10 s, and ends once, at its limit.
TEST_F(Tools, RendererThatNeverOpensTheFileIsReportedWhileWaitingAndOnce) {
    LauncherScript script;
    script.afterOpen = AfterOpen::Ignore;
    install("2.5.10.0", orvel::platform::RegistryRoot::CurrentUser, script);
    const fs::path folder = orvel::testing::makeTempFolder("projects");
    // Every variable of this process is copied and the limit is appended, so the child keeps this
    // environment plus the one override.
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
        environment.emplace_back(*e);
    // 11000 ms is 11 s: the 10-second progress report fires once ("10 s of 11 s"), then the limit
    // ends the wait before a second report at 20 s.
    environment.emplace_back("ORVEL_LAUNCHER_WAIT_TIMEOUT_MS=11000");
    const auto run =
        runProgram({ORVEL_CONNECTOR_DEMO, "--plugin-file", (folder / "Demo.c4d").string(),
                    "--archive", (folder / "Demo.orvela").string()},
                   environment);
    EXPECT_NE(run.output.find("Waiting for the renderer to open the file: 10 s of 11 s\n"),
              std::string::npos)
        << run.output;
    // The timeout is reported as UNKNOWN_ERROR (7), and the message names the variable that sets
    // the limit.
    expectOneLineFailure(
        run, "orvel_connector_demo",
        {"UNKNOWN_ERROR (7)", "did not get the file open", "ORVEL_LAUNCHER_WAIT_TIMEOUT_MS"});
    // find equals rfind only when the line occurs at most once (both npos when absent), so a retry
    // that started the renderer a second time fails here.
    EXPECT_EQ(run.output.find("\nStartOrvelRender\n"), run.output.rfind("\nStartOrvelRender\n"))
        << "started twice: " << run.output;
}

// A document without a preview picture exports without "icon.png", and that is no failure.
TEST_F(Tools, DocumentWithoutPreviewExportsWithoutIcon) {
    install();
    const fs::path folder = orvel::testing::makeTempFolder("projects");
    // The sample scene is JSON text, so the document is parsed, edited and written back instead of
    // built from scratch.
    auto document =
        nlohmann::json::parse(orvel::testing::readFile(ORVEL_HOST_SAMPLES "/sample_scene.c4d"));
    document["document"].erase("preview");
    // dump(2) writes the edited document indented; only the missing "preview" key differs from the
    // sample.
    orvel::testing::writeFile(folder / "No preview.c4d", document.dump(2));
    const auto run =
        runProgram({ORVEL_CONVERSION_DEMO, "--scene", (folder / "No preview.c4d").string(),
                    "--archive", (folder / "No preview.orvela").string()});
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_NE(run.output.find("no preview picture, so the archive has no icon.png"),
              std::string::npos)
        << run.output;
    // The archive must still be readable and hold entries; only "icon.png" is absent.
    const auto entries = orvel::testing::readArchive(folder / "No preview.orvela");
    EXPECT_FALSE(entries.empty());
    EXPECT_EQ(orvel::testing::findEntry(entries, "icon.png"), nullptr);
}

// The host runner with the module: a scene that is not there, an archive whose folder is missing
// or a file, each said in one line on stderr; no installation is what the plug-in tells the user,
// shown as the host shows it.
TEST_F(Tools, HostRunnerSaysWhyAStepFailed) {
    // No install() here, so the last run below reaches the plug-in's not-installed message.
    const fs::path folder = orvel::testing::makeTempFolder("projects");
    const fs::path scene = sampleScene(folder);
    orvel::testing::writeFile(folder / "plain file", "not a folder");
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string says;
    };
    const Case cases[] = {
        {"missing scene",
         {"--scene", (folder / "absent.c4d").string(), "--pump-ms", "0"},
         "cannot load the scene: cannot open " + (folder / "absent.c4d").string() +
             ": there is no such file"},
        {"missing archive folder",
         {"--scene", scene.string(), "--save", (folder / "absent" / "a.orvela").string()},
         "its folder " + (folder / "absent").string() + " does not exist"},
        {"file in place of the archive folder",
         {"--scene", scene.string(), "--save", (folder / "plain file" / "a.orvela").string()},
         "its folder " + (folder / "plain file").string() + " is not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> command{ORVEL_HOST_RUNNER, ORVEL_SYNC_MODULE};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        const auto run = runProgram(command);
        // Any nonzero exit is accepted here, and the log path is not required, unlike
        // expectOneLineFailure.
        EXPECT_NE(run.exitCode, 0);
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        EXPECT_EQ(run.errors.rfind("orvel_host_runner: ", 0), 0u) << run.errors;
        EXPECT_NE(run.errors.find(c.says), std::string::npos) << run.errors;
    }

    const auto notInstalled =
        runProgram({ORVEL_HOST_RUNNER, ORVEL_SYNC_MODULE, "--scene", scene.string(), "--command",
                    "1055557", "--press", "1055557:10001"});
    // Not being installed is no failure of the runner: it exits 0 and the plug-in's message goes
    // to stdout, indented by two spaces.
    EXPECT_EQ(notInstalled.exitCode, 0) << notInstalled.errors;
    EXPECT_NE(notInstalled.output.find("  the plug-in says: Orvel Render is not installed."),
              std::string::npos)
        << notInstalled.output;
}
