// A tiny plug-in module for the host tests: it reports every call through the host's
// diagnostic output, registers a command and a scene saver, and hands a job from a worker
// thread to the main thread.
#include <thread>

#include "host/Host.h"
#include "host/ModuleEntry.h"

using namespace host;

namespace {

constexpr Int32 kCommandId = 1055557;
constexpr Int32 kSaverId = 1056564;
constexpr const char* kSource = "test_module";

std::thread g_worker;

class TestCommand : public CommandData {
public:
    bool Execute(BaseDocument* doc) override {
        Int32 count = 0;
        for (BaseObject* op = doc ? doc->GetFirstObject() : nullptr; op; op = op->GetNext()) {
            ++count;
        }
        DiagnosticOutput("execute objects=" + StringFromInt(count), kSource, __LINE__);
        return true;
    }
    ~TestCommand() override { DiagnosticOutput("command freed", kSource, __LINE__); }
};

class TestSaver : public SceneSaverData {
public:
    Int32 Save(BaseSceneSaver*, const Filename& name, BaseDocument*, Int32) override {
        DiagnosticOutput("save " + name.GetString(), kSource, __LINE__);
        return FILEERROR_NONE;
    }
};

SceneSaverData* allocateSaver() {
    return new TestSaver;
}

}  // namespace

bool PluginStart() {
    DiagnosticOutput("start", kSource, __LINE__);
    if (!RegisterCommandPlugin(kCommandId, GeLoadString(10000), 0,
                               LoadResourceBitmap("orvel_icon.ico"), GeLoadString(10000),
                               new TestCommand)) {
        return false;
    }
    if (!RegisterSceneSaverPlugin(kSaverId, "OrvelA(.orvela)", 0, allocateSaver, "OrvelA export",
                                  "orvela")) {
        return false;
    }
    // Work that arrives on another thread reaches the document through the main thread.
    g_worker = std::thread([] {
        auto job = ExecuteOnMainThread([] {
            DiagnosticOutput(GeIsMainThread() ? "job on main thread" : "job off main thread",
                             kSource, __LINE__);
        });
        const bool ran = job->Wait();
        DiagnosticOutput(ran ? "job waited" : "job cancelled", kSource, __LINE__);
    });
    return true;
}

bool PluginMessage(Int32 id, void*) {
    DiagnosticOutput("message " + StringFromInt(id), kSource, __LINE__);
    if (id == HOSTMSG_INIT_RESOURCES)
        return LoadResource(GetPluginPath() + Filename("res"));
    return true;
}

void PluginEnd() {
    if (g_worker.joinable()) {
        CancelMainThreadJobs();
        g_worker.join();
    }
    DiagnosticOutput("end", kSource, __LINE__);
}
