// The main job as the README runs it: its programs on their sample scenes (each synced through a
// stand-in installation and exported as an archive), its script on this build tree, its build
// step on probe projects that fail, and the installed programs.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "orvel/testing/ArchiveReader.h"
#include "orvel/testing/LauncherFixture.h"
#include "orvel/testing/RunProgram.h"

namespace fs = std::filesystem;
using orvel::testing::runProgram;

namespace {

class MainJob : public orvel::testing::LauncherTest {};

// The entries of an archive by name.
std::set<std::string> entryNames(const fs::path& archive) {
    std::set<std::string> names;
    for (const auto& entry : orvel::testing::readArchive(archive))
        names.insert(entry.name);
    return names;
}

const std::set<std::string> SampleArchive = {"1.orvelmesh", "icon.png", "info.json",
                                             "orvelmaterial.xml", "textures/"};

// The environment of this test with "NAME=value" entries set in place of any of those names.
std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
    const auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::set<std::string> replaced;
    for (const auto& entry : extra)
        replaced.insert(nameOf(entry));
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        if (replaced.count(nameOf(*e)) == 0)
            environment.emplace_back(*e);
    }
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

// The names in a folder.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

std::set<std::string> mainJobBlocks() {
    std::set<std::string> blocks;
    for (const auto& name : namesIn("/dev/shm")) {
        if (name.rfind("orvelmain", 0) == 0)
            blocks.insert(name);
    }
    return blocks;
}

// The path printed after label on a line of output ("  archive: PATH"), or empty.
std::string printedPath(const std::string& output, const std::string& label) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos || line.compare(start, label.size(), label) != 0 ||
            line.compare(start + label.size(), 1, ":") != 0)
            continue;
        const std::size_t value = line.find_first_not_of(' ', start + label.size() + 1);
        return value == std::string::npos ? std::string() : line.substr(value);
    }
    return {};
}

}  // namespace

// By default the demo works on a copy: the given document keeps its bytes and gets no cache
// folder beside it. A relative scene path is taken against the working folder.
TEST_F(MainJob, ConversionDemoSyncsAndExportsTheSampleSceneAndLeavesItUnchanged) {
    install("2.5.10.0");
    const fs::path folder = orvel::testing::makeTempFolder("projects");
    fs::copy_file(ORVEL_HOST_SAMPLES "/sample_scene.c4d", folder / "Sample scene.c4d");
    const std::string before = orvel::testing::readFile(folder / "Sample scene.c4d");

    const auto run = runProgram(
        {ORVEL_CONVERSION_DEMO, "--scene", "Sample scene.c4d", "--archive", "Sample scene.orvela"},
        {}, folder);
    ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
    for (const char* heading : {"== Loading the scene", "== Starting the renderer",
                                "== Syncing the scene", "== Exporting the archive", "== Summary"})
        EXPECT_NE(run.output.find(heading), std::string::npos) << heading << run.output;
    EXPECT_NE(run.output.find("1 lights"), std::string::npos) << run.output;
    EXPECT_EQ(entryNames(folder / "Sample scene.orvela"), SampleArchive);
    EXPECT_EQ(orvel::testing::readFile(folder / "Sample scene.c4d"), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2)
        << "only the scene and the archive";
}

// With --in-place the sync labels the document itself, as the plug-in does.
TEST_F(MainJob, ConversionDemoInPlaceLabelsTheDocument) {
    install("2.5.10.0");
    const fs::path folder = orvel::testing::makeTempFolder("projects");
    const fs::path scene = folder / "Sample scene.c4d";
    fs::copy_file(ORVEL_HOST_SAMPLES "/sample_scene.c4d", scene);
    const std::string before = orvel::testing::readFile(scene);
    const auto run = runProgram({ORVEL_CONVERSION_DEMO, "--in-place", "--scene", scene.string(),
                                 "--archive", (folder / "Sample scene.orvela").string()});
    ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_NE(orvel::testing::readFile(scene), before);
}

// The sample texture lives in the demo's own temporary folder: the archive carries it, and
// nothing is left beside the archive.
TEST_F(MainJob, ConnectorDemoCarriesItsTextureIntoTheArchiveAndLeavesNothingBehind) {
    install("2.5.10.0");
    const fs::path folder = orvel::testing::makeTempFolder("projects");
    const fs::path archive = folder / "Demo scene.orvela";
    const auto run =
        runProgram({ORVEL_CONNECTOR_DEMO, "--plugin-file", (folder / "Demo scene.c4d").string(),
                    "--archive", archive.string()});
    ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_NE(run.output.find("2 lights, 2 cameras"), std::string::npos) << run.output;

    const auto entries = orvel::testing::readArchive(archive);
    const auto* texture = orvel::testing::findEntry(entries, "textures/brushed_metal.png");
    ASSERT_NE(texture, nullptr) << run.output;
    EXPECT_EQ(std::string(texture->bytes.begin(), texture->bytes.end()),
              std::string("\x89PNG\r\n\x1A\n(demo texture)"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
        << "only the archive";
}

// The build step on a project that does not configure and on one that does not compile: the
// errors are shown, the failing step is named, and the exit is non-zero.
TEST_F(MainJob, BuildStepShowsTheErrorAndTheFailingStep) {
    struct Case {
        const char* probe;
        const char* error;
        const char* step;
    };
    const Case cases[] = {
        {"configure_error", "probe: this project does not configure", "FAILED at step: configure"},
        {"compile_error", "probe_name_that_is_not_declared", "FAILED at step: build"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.probe);
        const fs::path build = orvel::testing::makeTempFolder("probe-build");
        const auto run = runProgram(
            {ORVEL_SOURCE_DIR "/scripts/build.sh",
             ORVEL_SOURCE_DIR "/tests/e2e/probes/" + std::string(c.probe), build.string()},
            environmentWith({"ORVEL_JOBS=2"}));
        EXPECT_NE(run.exitCode, 0);
        EXPECT_FALSE(run.timedOut);
        EXPECT_NE((run.output + run.errors).find(c.error), std::string::npos)
            << run.output << run.errors;
        EXPECT_NE(run.errors.find(c.step), std::string::npos) << run.errors;
    }
}

// The main job's script on this build tree: every stage runs, and what it prints as its outputs
// is still there after it ended, in the build tree; nothing is left outside it (the user's
// runtime, temporary and home folders, shared memory).
TEST_F(MainJob, ScriptRunsOnTheBuildTreeAndItsOutputsStay) {
    const fs::path user = orvel::testing::makeTempFolder("user");
    const fs::path runtime = user / "runtime", temporary = user / "tmp", home = user / "home";
    for (const auto& folder : {runtime, temporary, home})
        fs::create_directories(folder);
    const std::set<std::string> blocksBefore = mainJobBlocks();
    const auto run = runProgram(
        {ORVEL_SOURCE_DIR "/scripts/run-main.sh"},
        environmentWith({"ORVEL_BUILD_DIR=" ORVEL_BUILD_TREE, "XDG_RUNTIME_DIR=" + runtime.string(),
                         "TMPDIR=" + temporary.string(), "HOME=" + home.string()}));
    ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
    for (const auto& folder : {runtime, temporary, home})
        EXPECT_EQ(namesIn(folder), std::set<std::string>{}) << folder;
    EXPECT_EQ(mainJobBlocks(), blocksBefore);
    for (const char* heading :
         {"== Opening the panel", "== Starting the sync", "== Sending the lights",
          "== Sending the scene cameras", "== Exporting the archive", "== Ending the module",
          "#### Done: the main job ran through"}) {
        EXPECT_NE(run.output.find(heading), std::string::npos) << heading << run.output;
    }
    // The stand-ins' chatter stays out of the console; the plug-in's own lines stay.
    EXPECT_EQ(run.output.find("renderer received:"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("orvel threads left"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\nStartOrvelRender\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("  synced: 2 meshes"), std::string::npos) << run.output;

    const fs::path outputs = fs::canonical(ORVEL_BUILD_TREE) / "main-job";
    const std::string archive = printedPath(run.output, "archive");
    const std::string log = printedPath(run.output, "connector log");
    EXPECT_EQ(archive.rfind((outputs / "projects" / "Sample scene.orvela").string() + " (", 0), 0u)
        << archive;
    EXPECT_EQ(log.rfind(outputs.string(), 0), 0u) << log;
    EXPECT_EQ(entryNames(outputs / "projects" / "Sample scene.orvela").count("1.orvelmesh"), 1u);
    EXPECT_NE(orvel::testing::readFile(log).find("sync success."), std::string::npos) << log;
}
