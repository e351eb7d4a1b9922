// The plug-in module end to end, as the main job runs it: the host runner loads the real module
// with a copy of the sample scene, opens the panel, starts the sync, serves the jobs of two
// remote commands, exports through the scene saver and ends; against a stand-in installation of
// renderer 2.7.0.0 and the usage endpoints.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "orvel/connector/Wire.h"
#include "orvel/platform/Udp.h"
#include "orvel/testing/ArchiveReader.h"
#include "orvel/testing/LauncherFixture.h"
#include "orvel/testing/RunProgram.h"
#include "orvel/testing/UsageRecords.h"

namespace fs = std::filesystem;
using namespace orvel::testing;
using orvel::connector::SocketCommand;

namespace {

constexpr const char* CommandId = "1055557";
constexpr const char* StartButton = "1055557:10001";

// Whether the items of part appear in all in that order (others may stand between them).
bool inOrder(const std::vector<std::string>& all, const std::vector<std::string>& part) {
    auto at = all.begin();
    for (const std::string& item : part) {
        at = std::find(at, all.end(), item);
        if (at == all.end())
            return false;
        ++at;
    }
    return true;
}

std::vector<std::string> hitActions(const std::vector<UsageHit>& hits) {
    std::vector<std::string> actions;
    for (const UsageHit& hit : hits)
        actions.push_back(hit.category + "/" + hit.action);
    return actions;
}

class ModuleMainJob : public LauncherTest {
protected:
    void SetUp() override {
        LauncherTest::SetUp();
        usage.exportToEnvironment();
        ::setenv("ORVEL_REMOTE_TIMING_DIR", timing.c_str(), 1);
    }

    // The runner on the module with these actions, its standard output read as it goes; once it
    // has started the module, the datagrams go to its remote-command port.
    ProgramResult runModule(const std::vector<std::string>& actions,
                            const std::vector<std::string>& datagrams = {}) {
        std::vector<std::string> arguments{ORVEL_HOST_RUNNER, ORVEL_SYNC_MODULE, "--verbose",
                                           "--scene", scene.string()};
        arguments.insert(arguments.end(), actions.begin(), actions.end());
        const StartedProgram runner = startProgram(arguments);
        EXPECT_GE(runner.pid, 0);
        if (!datagrams.empty()) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (readFile(runner.output).find("started\n") == std::string::npos &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            auto client = orvel::platform::UdpSocket::bind("127.0.0.1", 0);
            EXPECT_TRUE(client);
            for (const std::string& datagram : datagrams) {
                EXPECT_TRUE(
                    client->sendTo({*orvel::platform::parseIpv4("127.0.0.1"), usage.remotePort()},
                                   datagram.data(), datagram.size()));
            }
        }
        return waitForProgram(runner);
    }

    ModuleEndpoint usage;
    fs::path folder = makeTempFolder("projects");
    fs::path scene = folder / "Sample scene.c4d";
    fs::path archive = folder / "Sample scene.orvela";
    fs::path timing = makeTempFolder("timing");
};

}  // namespace

TEST_F(ModuleMainJob, SyncsRemoteCommandsExportsAndEnds) {
    const auto installation = install("2.7.0.0");
    fs::copy_file(ORVEL_HOST_SAMPLES "/sample_scene.c4d", scene);

    // Three jobs reach the main thread: the update check's reply and the two commands.
    const auto run = runModule({"--command", CommandId, "--press", StartButton, "--pump-jobs", "3",
                                "--limit-ms", "240000", "--save", archive.string()},
                               {"SyncLight", "SyncScene"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    for (const std::string& line : std::vector<std::string>{
             "started\n", "command 1055557 ok\n", "press 1055557:10001 ok\n", "jobs 3\n",
             "save " + archive.string() + " 0\n", "ended\n", "orvel threads left 0\n"}) {
        EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
    }

    // The renderer got the scene, then the lights (as JSON, from 2.7) and the scene cameras.
    const auto record = installation.record();
    ASSERT_TRUE(record);
    std::vector<std::string> commands;
    for (const auto& message : record->received) {
        EXPECT_EQ(message.problem, "") << message.command;
        commands.push_back(std::to_string(message.command));
    }
    const auto code = [](SocketCommand command) {
        return std::to_string(static_cast<int>(command));
    };
    EXPECT_TRUE(inOrder(
        commands,
        {code(SocketCommand::OPEN_PLUGIN_FILE), code(SocketCommand::REQUEST_SYNC_WITH_PATHS),
         code(SocketCommand::LIGHTS_JSON), code(SocketCommand::SCENE_CAMERAS)}))
        << ::testing::PrintToString(commands);

    std::set<std::string> entries;
    for (const auto& entry : readArchive(archive))
        entries.insert(entry.name);
    EXPECT_EQ(entries.count("1.orvelmesh"), 1u) << ::testing::PrintToString(entries);

    // The kit and the hits in the order they happened; GA posts run side by side.
    const auto sensors = namesOf(usage.sensors());
    ASSERT_FALSE(sensors.empty());
    EXPECT_EQ(sensors.front(), "S_launch");
    EXPECT_EQ(sensors.back(), "S_statistics");
    EXPECT_TRUE(
        inOrder(sensors, {"S_launch", "S_start", "S_sync_light", "S_sync_camera", "S_statistics"}))
        << ::testing::PrintToString(sensors);
    const auto hits = hitActions(usage.hits());
    EXPECT_TRUE(inOrder(hits, {"dcc_version/S26", "converter_version/3.0.0.0020", "sync/start",
                               "sync/sendLights", "sync/sendScenes"}))
        << ::testing::PrintToString(hits);
    const auto ga = namesOf(usage.ga());
    const std::set<std::string> gaSeen(ga.begin(), ga.end());
    for (const char* name :
         {"first_visit", "P_C4D_launch", "P_C4D_start", "P_C4D_sync_light", "P_C4D_sync_scene",
          "P_C4D_export_overall", "P_C4D_export_overall_save"}) {
        EXPECT_EQ(gaSeen.count(name), 1u) << name << " " << ::testing::PrintToString(ga);
    }

    // The update check asked with this user's client identifier.
    const auto checks = usage.updateChecks();
    ASSERT_EQ(checks.size(), 1u);
    const auto launch = usage.sensors().front().params;
    EXPECT_NE(checks[0].body.find("\"cid\":\"" + launch["cid"].get<std::string>() + "\""),
              std::string::npos)
        << checks[0].body;

    // Both commands were timed.
    std::vector<fs::path> timingFiles;
    for (const auto& file : fs::directory_iterator(timing))
        timingFiles.push_back(file.path());
    ASSERT_EQ(timingFiles.size(), 1u);
    const std::string times = readFile(timingFiles[0]);
    EXPECT_NE(times.find("SyncLightTime:"), std::string::npos) << times;
    EXPECT_NE(times.find("SyncSceneTime:"), std::string::npos) << times;

    // Another host session of the same user: the first visit is not reported again.
    usage.endpoint().clearRequests();
    const auto again = runModule({"--pump-ms", "0"});
    EXPECT_EQ(again.exitCode, 0) << again.output;
    EXPECT_NE(again.output.find("orvel threads left 0\n"), std::string::npos) << again.output;
    const auto gaAgain = namesOf(usage.ga());
    EXPECT_NE(std::find(gaAgain.begin(), gaAgain.end(), "P_C4D_launch"), gaAgain.end());
    EXPECT_EQ(
        std::count_if(gaAgain.begin(), gaAgain.end(),
                      [](const std::string& name) { return name.starts_with("first_visit"); }),
        0)
        << ::testing::PrintToString(gaAgain);
}
