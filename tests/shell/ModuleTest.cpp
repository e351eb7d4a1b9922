// The plug-in module as the host drives it, loaded in-process: its start (registrations, the
// launch reports), the command and its panel, and its end (statistics, every report delivered,
// nothing left running), also after a failed start and for a second start in the same process.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/Dialogs.h"
#include "host/Plugins.h"
#include "host/standin/Dialogs.h"
#include "host/standin/Documents.h"
#include "host/standin/PluginModule.h"
#include "host/standin/Plugins.h"
#include "host/standin/Threads.h"
#include "orvel/peers/LauncherStandIn.h"
#include "orvel/platform/NamedMutex.h"
#include "orvel/testing/TestEnvironment.h"
#include "orvel/testing/ThreadNames.h"
#include "orvel/testing/UsageRecords.h"

namespace {

using namespace orvel::testing;
using host::PluginModule;
using host::PluginRecord;
using nlohmann::json;

constexpr host::Int32 CommandId = 1055557;
constexpr host::Int32 SaverId = 1056564;

// Whether a UDP socket can take the port now (false while the module's server holds it).
bool udpPortFree(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

std::vector<std::string> sensorsNames(const ModuleEndpoint& usage) {
    return namesOf(usage.sensors());
}

// The one event of that name; fails the test when there is not exactly one.
json onlyEvent(const std::vector<UsageEvent>& events, const std::string& name) {
    json found;
    int count = 0;
    for (const auto& event : events) {
        if (event.name == name) {
            found = event.params;
            ++count;
        }
    }
    EXPECT_EQ(count, 1) << name;
    return found;
}

class ModuleTest : public ::testing::Test {
protected:
    ModuleTest() {
        usage.exportToEnvironment();
        // A user of its own: the first-visit flags start unset for each test.
        ::setenv("ORVEL_REGISTRY_DIR", makeTempFolder("registry").c_str(), 1);
        host::SetMainThread();
        host::ResetHostState();
        host::SetActiveDocument(&document);
    }
    ~ModuleTest() override {
        module.reset();
        host::SetActiveDocument(nullptr);
        host::ResetHostState();
    }

    // Loads the module and gives it its resources, as the host does.
    void load() {
        std::string error;
        module = PluginModule::Load(host::Filename(ORVEL_SYNC_MODULE), &error);
        ASSERT_NE(module, nullptr) << error;
        ASSERT_TRUE(module->Message(host::HOSTMSG_INIT_RESOURCES));
    }

    // The module's end and the host freeing its plug-ins, then the unload.
    void endAndUnload() {
        module->End();
        module.reset();
    }

    ModuleEndpoint usage;
    host::BaseDocument document;
    std::unique_ptr<PluginModule> module;
};

TEST_F(ModuleTest, StartRegistersThePlugInsAndReportsTheLaunch) {
    host::SetInterfaceLanguage("fr-FR");
    load();
    ASSERT_TRUE(module->Start());

    const auto plugins = host::RegisteredPlugins();
    ASSERT_EQ(plugins.size(), 2u);
    const PluginRecord& command = plugins[0];
    EXPECT_EQ(command.kind, PluginRecord::Kind::Command);
    EXPECT_EQ(command.id, CommandId);
    EXPECT_EQ(command.name.ToUtf8(), "Orvel Sync");
    EXPECT_EQ(command.help.ToUtf8(), "Orvel Sync");
    EXPECT_EQ(command.icon.ToPath().filename(), "orvel_icon.ico");
    EXPECT_TRUE(std::filesystem::is_regular_file(command.icon.ToPath()));
    const PluginRecord& saver = plugins[1];
    EXPECT_EQ(saver.kind, PluginRecord::Kind::SceneSaver);
    EXPECT_EQ(saver.id, SaverId);
    EXPECT_EQ(saver.name.ToUtf8(), "OrvelA(.orvela)");
    EXPECT_EQ(saver.help.ToUtf8(), "OrvelA export");
    EXPECT_EQ(saver.suffix.ToUtf8(), "orvela");
    EXPECT_FALSE(udpPortFree(usage.remotePort()));
    endAndUnload();

    // Everything the start reported has arrived by the end's return.
    const auto ga = usage.ga();
    EXPECT_EQ(sorted(namesOf(ga)),
              (std::vector<std::string>{"P_C4D_launch", "first_visit", "first_visit_Cinema_4D"}));
    const json launch = onlyEvent(ga, "P_C4D_launch");
    EXPECT_EQ(launch["dcc_version"], "S26");
    EXPECT_EQ(launch["dcc_language"], "fr-FR");
    EXPECT_EQ(launch["p_version"], "3.0.0.0020");

    const auto hits = usage.hits();
    ASSERT_GE(hits.size(), 2u);
    EXPECT_EQ(hits[0], (UsageHit{"dcc_version", "S26", "", ""}));
    EXPECT_EQ(hits[1], (UsageHit{"converter_version", "3.0.0.0020", "", ""}));

    const auto sensors = usage.sensors();
    ASSERT_EQ(namesOf(sensors), (std::vector<std::string>{"S_launch", "S_statistics"}));
    const json& tracked = sensors[0].params;
    EXPECT_EQ(tracked["orvel_version"], "");
    EXPECT_EQ(tracked["platform_type"], "synclive");
    EXPECT_EQ(tracked["sync_version"], "3.0.0.0020");
    EXPECT_EQ(tracked["dcc_version"], "C4D_S26");
    EXPECT_EQ(tracked["if_live"], 0);
    EXPECT_EQ(tracked["env"], ModuleEndpoint::RegionCode);
    ASSERT_TRUE(tracked["cid"].is_string());
    EXPECT_EQ(tracked["cid"].get<std::string>().size(), 32u);
}

TEST_F(ModuleTest, LaunchCarriesTheInstalledRendererVersion) {
    std::string error;
    const auto installation = orvel::peers::StandInInstallation::create(
        makeTempFolder("Orvel Render "), ORVEL_LAUNCHER_STANDIN, "2.7.0.0", &error);
    ASSERT_TRUE(installation) << error;
    ASSERT_TRUE(installation->registerUninstallEntry(orvel::platform::RegistryRoot::CurrentUser));
    load();
    ASSERT_TRUE(module->Start());
    endAndUnload();
    EXPECT_EQ(onlyEvent(usage.sensors(), "S_launch")["orvel_version"], "2.7.0.0");
}

// A command that holds an id before the module starts.
class Squatter : public host::CommandData {
public:
    bool Execute(host::BaseDocument*) override { return true; }
};

host::SceneSaverData* noSaver() {
    return nullptr;
}

TEST_F(ModuleTest, ATakenIdFailsTheStartBeforeAnythingRuns) {
    for (const host::Int32 taken : {CommandId, SaverId}) {
        SCOPED_TRACE(taken);
        host::ResetHostState();
        usage.endpoint().clearRequests();
        if (taken == CommandId) {
            ASSERT_TRUE(host::RegisterCommandPlugin(taken, "taken", 0, nullptr, "", new Squatter));
        } else {
            ASSERT_TRUE(host::RegisterSceneSaverPlugin(taken, "taken", 0, noSaver, "", "x"));
        }
        load();
        EXPECT_FALSE(module->Start());
        // No server, no hit sender, no session: nothing listens and nothing runs.
        EXPECT_TRUE(udpPortFree(usage.remotePort()));
        EXPECT_EQ(orvelThreadCount(), 0u);
        endAndUnload();
        EXPECT_EQ(usage.endpoint().requestCount(), 0u);
        EXPECT_EQ(orvelThreadCount(), 0u);
    }
}

TEST_F(ModuleTest, ASecondMarkerOfTheSameNameStartsNormally) {
    const orvel::platform::NamedMutex other("Orvel Sync for Cinema 4D");
    ASSERT_TRUE(other.held());
    load();
    EXPECT_TRUE(module->Start());
    endAndUnload();
    EXPECT_EQ(sensorsNames(usage), (std::vector<std::string>{"S_launch", "S_statistics"}));
}

TEST_F(ModuleTest, ExecuteAndRestoreLayoutShareOnePanel) {
    load();
    ASSERT_TRUE(module->Start());
    // A restored layout makes the panel when none exists yet.
    EXPECT_TRUE(host::RestoreCommandLayout(CommandId));
    host::GeDialog* panel = host::FindOpenDialog(CommandId);
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(host::CallCommand(CommandId));
    EXPECT_TRUE(host::CallCommand(CommandId));
    EXPECT_EQ(host::FindOpenDialog(CommandId), panel);
    EXPECT_TRUE(host::RestoreCommandLayout(CommandId));
    EXPECT_EQ(host::FindOpenDialog(CommandId), panel);

    std::vector<host::DialogOpenKind> kinds;
    for (const auto& open : host::RecordedDialogOpens()) {
        if (open.dialogId == CommandId) {
            kinds.push_back(open.kind);
            EXPECT_EQ(open.subId, 0);
        }
    }
    EXPECT_EQ(kinds, (std::vector<host::DialogOpenKind>{
                         host::DialogOpenKind::Restored, host::DialogOpenKind::Async,
                         host::DialogOpenKind::Async, host::DialogOpenKind::Restored}));
    // The panel outlives the module's end; the host frees it with the command.
    module->End();
    EXPECT_EQ(host::FindOpenDialog(CommandId), nullptr);
    module.reset();
}

TEST_F(ModuleTest, EndDeliversEverythingAndLeavesNothingRunning) {
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("start " + std::to_string(run) + " in this process");
        usage.endpoint().clearRequests();
        load();
        ASSERT_TRUE(module->Start());
        EXPECT_FALSE(udpPortFree(usage.remotePort()));
        EXPECT_GT(orvelThreadCount(), 0u);
        EXPECT_TRUE(host::CallCommand(CommandId));
        endAndUnload();

        EXPECT_TRUE(udpPortFree(usage.remotePort()));
        EXPECT_EQ(orvelThreadCount(), 0u);
        // Nothing kept the module loaded: the next start runs in a fresh copy.
        EXPECT_EQ(readFile("/proc/self/maps").find("orvel_sync"), std::string::npos);
        // The statistics last, with what the session counted.
        const auto sensors = usage.sensors();
        ASSERT_FALSE(sensors.empty());
        EXPECT_EQ(sensors.back().name, "S_statistics");
        // Every hit queued before the end (the versions and the panel's opening) went out.
        const auto hits = usage.hits();
        ASSERT_GE(hits.size(), 2u);
        EXPECT_EQ(hits[0].category, "dcc_version");
        EXPECT_EQ(hits[1].category, "converter_version");
        // The GA posts were waited for: the launch is there without settling anything.
        const auto gaNames = namesOf(usage.ga());
        EXPECT_NE(std::find(gaNames.begin(), gaNames.end(), "P_C4D_launch"), gaNames.end());
        // The first visit is reported once per user, not once per start.
        EXPECT_EQ(std::count(gaNames.begin(), gaNames.end(), "first_visit"), run == 1 ? 1 : 0);
    }
}

}  // namespace
