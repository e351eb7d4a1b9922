// "cmake --install" of this build tree into a temporary prefix: the programs in bin/, the module
// with its resources in a folder of its own, and the installed runner with the installed module
// (and the installed demo) running the sample scene against an installation made by the
// installed launcher stand-in.
#include <gtest/gtest.h>

#include "orvel/testing/ArchiveReader.h"
#include "orvel/testing/LauncherFixture.h"
#include "orvel/testing/RunProgram.h"

namespace fs = std::filesystem;
using orvel::testing::runProgram;

namespace {

// Fixture that adds one helper to the launcher fixture: running the build tree's install step into
// a given prefix.
class Installed : public orvel::testing::LauncherTest {
protected:
    // A failed install is recorded with EXPECT, so the test still runs and the later checks on the
    // prefix show which files are missing. The prefix comes back unchanged, so the call can wrap
    // makeTempFolder directly.
    static fs::path installInto(const fs::path& prefix) {
        const auto run = runProgram(
            {ORVEL_CMAKE_COMMAND, "--install", ORVEL_BUILD_TREE, "--prefix", prefix.string()});
        EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
        return prefix;
    }
};

}  // namespace

TEST_F(Installed, ProgramsAndResourcesRunTheSampleScene) {
    const fs::path prefix = installInto(orvel::testing::makeTempFolder("prefix"));
    // Each installed program must start and answer --help with exit code 0. SCOPED_TRACE names the
    // program whose check failed.
    for (const char* program : {"orvel_connector_demo", "orvel_conversion_demo",
                                "orvel_host_runner", "orvel_launcher.exe", "orvel_renderer_standin",
                                "orvel_syncserver_standin", "orvel_http_standin"}) {
        SCOPED_TRACE(program);
        const auto run = runProgram({(prefix / "bin" / program).string(), "--help"});
        EXPECT_EQ(run.exitCode, 0) << run.errors;
    }
    // The install puts the module folder at ORVEL_INSTALL_MODULE_DIR below the prefix; the shared
    // library and its res files must all be regular files there.
    const fs::path module = prefix / ORVEL_INSTALL_MODULE_DIR;
    EXPECT_TRUE(fs::is_regular_file(module / "orvel_sync.so"));
    EXPECT_TRUE(fs::is_regular_file(module / "res" / "strings.json"));
    EXPECT_TRUE(fs::is_regular_file(module / "res" / "play.png"));

    const fs::path projects = orvel::testing::makeTempFolder("projects");
    // The installed launcher makes the installation in the projects folder that the runner below
    // relies on, so a failure here stops the test with ASSERT.
    const auto installed = runProgram({(prefix / "bin" / "orvel_launcher.exe").string(),
                                       "--install", (projects / "Orvel Render").string()});
    ASSERT_EQ(installed.exitCode, 0) << installed.errors;

    // The runner gets a copy in the temporary projects folder, and the archive is saved beside
    // that copy.
    fs::copy_file(ORVEL_HOST_SAMPLES "/sample_scene.c4d", projects / "Module scene.c4d");
    // The installed runner loads the installed module by its path, opens the copied scene, runs
    // the command and presses the button given by id, then saves an archive.
    const auto host = runProgram(
        {(prefix / "bin" / "orvel_host_runner").string(), (module / "orvel_sync.so").string(),
         "--verbose", "--scene", (projects / "Module scene.c4d").string(), "--command", "1055557",
         "--press", "1055557:10001", "--save", (projects / "Module scene.orvela").string()});
    ASSERT_EQ(host.exitCode, 0) << host.output << host.errors;
    EXPECT_NE(host.output.find("resources loaded\n"), std::string::npos) << host.output;
    EXPECT_EQ(host.output.find("the plug-in says"), std::string::npos) << host.output;
    // The saved archive must carry a mesh entry and the icon.
    const auto moduleArchive = orvel::testing::readArchive(projects / "Module scene.orvela");
    EXPECT_NE(orvel::testing::findEntry(moduleArchive, "1.orvelmesh"), nullptr);
    EXPECT_NE(orvel::testing::findEntry(moduleArchive, "icon.png"), nullptr);

    // The installed conversion demo reads the sample scene in place, and its archive must also
    // carry the icon.
    const auto run = runProgram({(prefix / "bin" / "orvel_conversion_demo").string(), "--scene",
                                 ORVEL_HOST_SAMPLES "/sample_scene.c4d", "--archive",
                                 (projects / "Sample scene.orvela").string()});
    ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_NE(orvel::testing::findEntry(
                  orvel::testing::readArchive(projects / "Sample scene.orvela"), "icon.png"),
              nullptr);
}
