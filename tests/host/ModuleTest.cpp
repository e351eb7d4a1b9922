// Plug-in modules loaded through their entry point, in process and through the runner.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/Plugins.h"
#include "host/Threads.h"
#include "host/standin/Documents.h"
#include "host/standin/Fixture.h"
#include "host/standin/PluginModule.h"
#include "host/standin/Plugins.h"
#include "host/standin/Threads.h"

using namespace host;

namespace {

// Keeps only the diagnostics from the test module, in the order they were recorded.
std::vector<std::string> moduleLines() {
    std::vector<std::string> lines;
    for (const DiagnosticLine& d : RecordedDiagnostics()) {
        if (d.source == String("test_module"))
            lines.push_back(d.text.ToUtf8());
    }
    return lines;
}

TEST(Module, StartMessageAndEndArriveInOrderAndPluginsRegister) {
    // Starts from a reset host so plugins and diagnostics left by other tests do not count.
    ResetHostState();
    auto doc = fixture::NewDocument();
    fixture::AddObject(*doc, Onull, "A");
    fixture::AddObject(*doc, Onull, "B");
    // The command reports how many objects the active document holds, here the two added above.
    SetActiveDocument(doc.get());

    std::string error;
    // On failure the reason is written to error and shown with the assertion.
    auto module = PluginModule::Load(ORVEL_HOST_TEST_MODULE, &error);
    ASSERT_NE(module, nullptr) << error;
    // The resource message goes before Start, matching "message 1" before "start" in the expected
    // lines.
    ASSERT_TRUE(module->Message(HOSTMSG_INIT_RESOURCES));
    ASSERT_TRUE(module->Start());

    // Start registers the command first and the scene saver second.
    const auto plugins = RegisteredPlugins();
    ASSERT_EQ(plugins.size(), 2u);
    EXPECT_EQ(plugins[0].kind, PluginRecord::Kind::Command);
    EXPECT_EQ(plugins[0].id, 1055557);
    EXPECT_EQ(plugins[0].name, String("Orvel Sync"));
    EXPECT_EQ(plugins[0].icon.GetFile(), Filename("orvel_icon.ico"));
    EXPECT_EQ(plugins[1].kind, PluginRecord::Kind::SceneSaver);
    EXPECT_EQ(plugins[1].id, 1056564);
    EXPECT_EQ(plugins[1].name, String("OrvelA(.orvela)"));
    EXPECT_EQ(plugins[1].help, String("OrvelA export"));
    EXPECT_EQ(plugins[1].suffix, String("orvela"));

    // The module's worker waits for its main-thread job until the host loop serves it.
    for (int i = 0; i < 10000 && moduleLines().size() < 4; ++i) {
        ProcessMainThreadJobs();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(CallCommand(1055557));
    // FILEERROR_NONE means the saver reported success for the given path.
    EXPECT_EQ(RunSceneSaver(1056564, doc.get(), "/out/scene.orvela"), FILEERROR_NONE);
    // A message number the module does not handle is still logged, as "message 42".
    module->Message(42);
    // End removes every plugin the module registered, and the command object is freed after "end"
    // is logged.
    module->End();
    EXPECT_TRUE(RegisteredPlugins().empty());

    EXPECT_EQ(moduleLines(),
              (std::vector<std::string>{"message 1", "start", "job on main thread", "job waited",
                                        "execute objects=2", "save /out/scene.orvela", "message 42",
                                        "end", "command freed"}));
    SetActiveDocument(nullptr);
}

TEST(Module, FailedRegistrationFailsTheStart) {
    ResetHostState();
    // Taking the saver's id first makes the module's own registration of that id fail, so Start
    // fails.
    ASSERT_TRUE(RegisterSceneSaverPlugin(
        1056564, "taken", 0, [] { return (SceneSaverData*)nullptr; }, "", ""));
    auto module = PluginModule::Load(ORVEL_HOST_TEST_MODULE);
    ASSERT_NE(module, nullptr);
    module->Message(HOSTMSG_INIT_RESOURCES);
    EXPECT_FALSE(module->Start());
    module.reset();  // ends the module and frees what it registered
    EXPECT_TRUE(RegisteredPlugins().empty());
    const auto lines = moduleLines();
    // Only the tail is checked: ending logs "end" and then the command is freed.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "end");
    EXPECT_EQ(lines.back(), "command freed");
}

TEST(Module, MissingLibraryOrEntryIsReported) {
    std::string error;
    // A missing library gives no module and a non-empty reason.
    EXPECT_EQ(PluginModule::Load("/nonexistent/module.so", &error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST(Runner, LoadsTheModuleWithTheSampleSceneAndShutsItDown) {
    // 2>&1 merges the runner's error stream into the pipe, so its diagnostics are read along with
    // the rest.
    const std::string command = std::string(ORVEL_HOST_RUNNER) + " " + ORVEL_HOST_TEST_MODULE +
                                " --scene " + ORVEL_HOST_SAMPLES +
                                "/sample_scene.c4d --verbose --command 1055557 --pump-ms 300 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    // pclose returns the runner's exit status, which must be zero.
    const int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << output;
    const char* expected[] = {"message 1",
                              "resources loaded",
                              "start",
                              "started",
                              "plugin command 1055557 \"Orvel Sync\"",
                              "plugin saver 1056564 \"OrvelA(.orvela)\"",
                              "execute objects=4",
                              "command 1055557 ok",
                              "job on main thread",
                              "job waited",
                              "end",
                              "ended"};
    // Each expected line must appear at or after the position of the one before it, so other lines
    // may come between but none may come out of order.
    size_t at = 0;
    for (const char* line : expected) {
        const size_t found = output.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n"
                                            << output;
        at = found;
    }
}

TEST(Runner, RefusesAMissingModule) {
    const std::string command =
        std::string(ORVEL_HOST_RUNNER) + " /nonexistent/module.so > /dev/null 2>&1";
    // The runner must exit with a nonzero status when the module is missing.
    EXPECT_NE(std::system(command.c_str()), 0);
}

}  // namespace
