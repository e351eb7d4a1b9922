// orvel_host_runner: loads a plug-in module through its entry point, gives it a document, runs
// the user's actions in the order given, pumps main-thread jobs and shuts the module down, as
// the host would.
//
//   orvel_host_runner MODULE [--scene FILE] [ACTION]...
//
// Actions, run in order after the module started:
//   --command ID            runs a host command or a registered command plug-in
//   --press DIALOG:GADGET   clicks a gadget of the open dialog with that dialog id
//   --save FILE             runs the registered scene saver on the active document
//   --pump-ms N             serves main-thread jobs for N ms
//   --pump-jobs N [--limit-ms M]
//                           serves main-thread jobs until N have run; fails once M ms
//                           (default 60000) have passed first
// Without any action the runner pumps for 200 ms. After the module's end it prints how many of
// the process's threads named "orvel-..." are left. Exit 0 when every action succeeded.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/Dialogs.h"
#include "host/Plugins.h"
#include "host/SceneFile.h"
#include "host/Threads.h"
#include "host/standin/Dialogs.h"
#include "host/standin/Documents.h"
#include "host/standin/PluginModule.h"
#include "host/standin/Plugins.h"
#include "host/standin/Threads.h"

namespace {

using namespace host;

struct Action {
    enum class Kind { Command, Press, Save, PumpMs, PumpJobs } kind;
    long first = 0;
    long second = 0;
    std::string file{};
};

int usage() {
    std::fprintf(stderr,
                 "usage: orvel_host_runner MODULE [--scene FILE] [--command ID] "
                 "[--press DIALOG:GADGET] [--save FILE] [--pump-ms N] "
                 "[--pump-jobs N [--limit-ms M]]...\n");
    return 64;
}

// A whole decimal number and nothing else.
std::optional<long> number(const char* text) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0')
        return std::nullopt;
    return value;
}

std::optional<std::vector<Action>> parseActions(int argc, char** argv, std::string& scenePath) {
    std::vector<Action> actions;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return std::nullopt;
        const char* value = argv[++i];
        if (arg == "--scene") {
            scenePath = value;
            continue;
        }
        if (arg == "--save") {
            actions.push_back({Action::Kind::Save, 0, 0, value});
            continue;
        }
        if (arg == "--press") {
            const std::string text = value;
            const auto colon = text.find(':');
            if (colon == std::string::npos)
                return std::nullopt;
            const auto dialog = number(text.substr(0, colon).c_str());
            const auto gadget = number(text.substr(colon + 1).c_str());
            if (!dialog || !gadget)
                return std::nullopt;
            actions.push_back({Action::Kind::Press, *dialog, *gadget});
            continue;
        }
        const auto n = number(value);
        if (!n || *n < 0)
            return std::nullopt;
        if (arg == "--command") {
            actions.push_back({Action::Kind::Command, *n});
        } else if (arg == "--pump-ms") {
            actions.push_back({Action::Kind::PumpMs, *n});
        } else if (arg == "--pump-jobs") {
            long limit = 60000;
            if (i + 2 < argc && std::string(argv[i + 1]) == "--limit-ms") {
                const auto m = number(argv[i + 2]);
                if (!m || *m < 0)
                    return std::nullopt;
                limit = *m;
                i += 2;
            }
            actions.push_back({Action::Kind::PumpJobs, *n, limit});
        } else {
            return std::nullopt;
        }
    }
    if (actions.empty())
        actions.push_back({Action::Kind::PumpMs, 200});
    return actions;
}

// Serves main-thread jobs until the deadline, or until wanted jobs have run; how many ran.
long pump(std::chrono::milliseconds limit, std::optional<long> wanted) {
    long jobs = 0;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while ((!wanted || jobs < *wanted) && std::chrono::steady_clock::now() < deadline) {
        jobs += ProcessMainThreadJobs();
        if (!wanted || jobs < *wanted)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return jobs;
}

bool run(const Action& action) {
    switch (action.kind) {
        case Action::Kind::Command: {
            const bool ok = CallCommand(static_cast<Int32>(action.first));
            std::printf("command %ld %s\n", action.first, ok ? "ok" : "failed");
            return ok;
        }
        case Action::Kind::Press: {
            GeDialog* dialog = FindOpenDialog(static_cast<Int32>(action.first));
            const bool ok =
                dialog != nullptr && PressGadget(*dialog, static_cast<Int32>(action.second));
            std::printf("press %ld:%ld %s\n", action.first, action.second,
                        ok                  ? "ok"
                        : dialog == nullptr ? "failed: the dialog is not open"
                                            : "failed");
            return ok;
        }
        case Action::Kind::Save: {
            const PluginRecord* saver = nullptr;
            const auto plugins = RegisteredPlugins();
            for (const PluginRecord& p : plugins) {
                if (p.kind == PluginRecord::Kind::SceneSaver)
                    saver = &p;
            }
            if (saver == nullptr) {
                std::printf("save %s failed: no scene saver\n", action.file.c_str());
                return false;
            }
            const Int32 result = RunSceneSaver(saver->id, GetActiveDocument(),
                                               Filename(std::filesystem::absolute(action.file)));
            std::printf("save %s %d\n", action.file.c_str(), static_cast<int>(result));
            return result == FILEERROR_NONE;
        }
        case Action::Kind::PumpMs:
            std::printf("jobs %ld\n", pump(std::chrono::milliseconds(action.first), std::nullopt));
            return true;
        case Action::Kind::PumpJobs: {
            const long jobs = pump(std::chrono::milliseconds(action.second), action.first);
            if (jobs < action.first) {
                std::printf("jobs %ld of %ld by the limit of %ld ms\n", jobs, action.first,
                            action.second);
                return false;
            }
            std::printf("jobs %ld\n", jobs);
            return true;
        }
    }
    return false;
}

// Threads of this process whose name starts with "orvel-".
int orvelThreads() {
    int count = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name.starts_with("orvel-"))
            ++count;
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    SetMainThread();
    // Keeps this program's lines in order with the host's diagnostic lines on stderr.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string modulePath = argv[1];
    std::string scenePath;
    const auto actions = parseActions(argc, argv, scenePath);
    if (!actions)
        return usage();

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
    bool allDone = true;
    for (const Action& action : *actions) {
        if (!run(action)) {
            allDone = false;
            break;
        }
    }
    module->End();
    std::printf("ended\n");
    std::printf("orvel threads left %d\n", orvelThreads());
    module.reset();
    SetActiveDocument(nullptr);
    std::fflush(stdout);
    return allDone ? 0 : 3;
}
