// orvel_host_runner: loads a plug-in module through its entry point, gives it a document,
// runs commands, pumps main-thread jobs and shuts the module down, as the host would.
//
//   orvel_host_runner MODULE [--scene FILE] [--command ID]... [--pump-ms N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/Plugins.h"
#include "host/SceneFile.h"
#include "host/Threads.h"
#include "host/standin/Documents.h"
#include "host/standin/PluginModule.h"
#include "host/standin/Plugins.h"
#include "host/standin/Threads.h"

namespace {

constexpr const char* Usage =
    "usage: orvel_host_runner MODULE [--scene FILE] [--command ID]... [--pump-ms N]\n"
    "\n"
    "The host stand-in: loads a plug-in module through its entry point, gives it a document,\n"
    "runs commands, serves the main thread's jobs and ends the module, as the host would.\n"
    "  MODULE          the plug-in module (installed: plugins/OrvelSync/orvel_sync.so)\n"
    "  --scene FILE    the document, in the host stand-in's \".c4d\" text format\n"
    "  --command ID    run the command plug-in with this id (repeatable)\n"
    "  --pump-ms N     serve main-thread jobs for N ms before ending (default 200)\n"
    "  --help          this text; starts nothing\n";

int usage() {
    std::fputs(Usage, stderr);
    return 64;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace host;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        }
    }
    if (argc < 2)
        return usage();
    SetMainThread();
    // Keeps this program's lines in order with the host's diagnostic lines on stderr.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string modulePath = argv[1];
    std::string scenePath;
    std::vector<Int32> commands;
    long pumpMs = 200;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return usage();
        if (arg == "--scene") {
            scenePath = argv[++i];
        } else if (arg == "--command") {
            commands.push_back(static_cast<Int32>(std::strtol(argv[++i], nullptr, 10)));
        } else if (arg == "--pump-ms") {
            pumpMs = std::strtol(argv[++i], nullptr, 10);
        } else {
            return usage();
        }
    }

    std::unique_ptr<BaseDocument> doc;
    if (!scenePath.empty()) {
        std::string error;
        doc = LoadDocument(Filename(String(scenePath)), &error);
        if (!doc) {
            std::fprintf(stderr, "cannot load scene %s: %s\n", scenePath.c_str(), error.c_str());
            return 1;
        }
    } else {
        doc = std::make_unique<BaseDocument>();
    }
    SetActiveDocument(doc.get());

    std::string error;
    auto module = PluginModule::Load(Filename(String(modulePath)), &error);
    if (!module) {
        std::fprintf(stderr, "cannot load module %s: %s\n", modulePath.c_str(), error.c_str());
        return 1;
    }
    const bool resources = module->Message(HOSTMSG_INIT_RESOURCES);
    std::printf("resources %s\n", resources ? "loaded" : "missing");
    if (!module->Start()) {
        std::printf("start failed\n");
        module->End();
        return 2;
    }
    std::printf("started\n");
    for (const PluginRecord& p : RegisteredPlugins()) {
        std::printf("plugin %s %d \"%s\"\n",
                    p.kind == PluginRecord::Kind::Command ? "command" : "saver",
                    static_cast<int>(p.id), p.name.ToUtf8().c_str());
    }
    for (Int32 id : commands) {
        std::printf("command %d %s\n", static_cast<int>(id), CallCommand(id) ? "ok" : "failed");
    }
    Int32 jobs = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(pumpMs);
    while (std::chrono::steady_clock::now() < deadline) {
        jobs += ProcessMainThreadJobs();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::printf("jobs %d\n", static_cast<int>(jobs));
    module->End();
    std::printf("ended\n");
    module.reset();
    SetActiveDocument(nullptr);
    std::fflush(stdout);
    return 0;
}
