// orvel_host_runner: loads a plug-in module through its entry point, gives it a document, runs
// the user's actions in the order given, pumps main-thread jobs and shuts the module down, as
// the host would.
//
//   orvel_host_runner MODULE [--scene FILE] [--verbose] [ACTION]...
//
// Actions, run in order after the module started:
//   --stage TITLE           prints "== TITLE", the heading of the actions that follow; with
//                           stages, the module's start and end get headings of their own
//   --command ID            runs a host command or a registered command plug-in
//   --press DIALOG:GADGET   clicks a gadget of the open dialog with that dialog id
//   --save FILE             runs the registered scene saver on the active document
//   --pump-ms N             serves main-thread jobs for N ms
//   --pump-jobs N [--limit-ms M]
//                           serves main-thread jobs until N have run; fails once M ms
//                           (default 60000) have passed first
// Without any action the runner pumps for 200 ms. Messages the plug-in shows are printed as they
// come; with --verbose the runner also says what it did (module start, each action's result,
// the module's end and how many of the process's threads named "orvel-..." are left). A failed
// action says why on stderr in one line. Exit 0 when every action succeeded.
#include <algorithm>
#include <chrono>
#include <cstdarg>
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
    enum class Kind { Stage, Command, Press, Save, PumpMs, PumpJobs } kind;
    long first = 0;
    long second = 0;
    std::string file{};
};

constexpr const char* Usage =
    "usage: orvel_host_runner MODULE [--scene FILE] [--verbose] [ACTION]...\n"
    "\n"
    "The host stand-in: loads a plug-in module through its entry point, gives it a document,\n"
    "runs the actions in the order given, serves the main thread's jobs and ends the module, as\n"
    "the host would.\n"
    "  MODULE                 the plug-in module (installed: plugins/OrvelSync/orvel_sync.so)\n"
    "  --scene FILE           the document, in the host stand-in's \".c4d\" text format\n"
    "  --verbose              also say what the runner did after each step\n"
    "  --help                 this text; starts nothing\n"
    "Actions:\n"
    "  --stage TITLE          print \"== TITLE\" before the actions that follow (the module's\n"
    "                         start and end then get headings of their own too)\n"
    "  --command ID           run a host command or a registered command plug-in\n"
    "  --press DIALOG:GADGET  click a gadget of the open dialog with that id\n"
    "  --save FILE            run the registered scene saver on the document; FILE's folder\n"
    "                         must exist\n"
    "  --pump-ms N            serve main-thread jobs for N ms (200 ms when no action is given)\n"
    "  --pump-jobs N [--limit-ms M]\n"
    "                         serve main-thread jobs until N have run; fail once M ms\n"
    "                         (default 60000) have passed first\n";

int usage() {
    std::fputs(Usage, stderr);
    return 64;
}

bool verbose = false;

// What the runner did, for --verbose.
__attribute__((format(printf, 1, 2))) void say(const char* format, ...) {
    if (!verbose)
        return;
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}

// A step that failed, in one line on stderr.
__attribute__((format(printf, 1, 2))) void failed(const char* format, ...) {
    std::fflush(stdout);
    std::fputs("orvel_host_runner: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

// Prints the messages the plug-in showed since the last call, as the host's message boxes.
void printShownMessages() {
    static std::size_t shown = 0;
    const auto dialogs = RecordedDialogs();
    for (; shown < dialogs.size(); ++shown) {
        if (dialogs[shown].kind != ShownDialog::Kind::FileSave)
            std::printf("  the plug-in says: %s\n", dialogs[shown].text.ToUtf8().c_str());
    }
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
        if (arg == "--verbose") {
            verbose = true;
            continue;
        }
        if (i + 1 >= argc)
            return std::nullopt;
        const char* value = argv[++i];
        if (arg == "--scene") {
            scenePath = value;
            continue;
        }
        if (arg == "--stage") {
            actions.push_back({Action::Kind::Stage, 0, 0, value});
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
    if (std::none_of(actions.begin(), actions.end(),
                     [](const Action& a) { return a.kind != Action::Kind::Stage; }))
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
        case Action::Kind::Stage:
            std::printf("== %s\n", action.file.c_str());
            return true;
        case Action::Kind::Command: {
            const bool ok = CallCommand(static_cast<Int32>(action.first));
            say("command %ld %s\n", action.first, ok ? "ok" : "failed");
            if (!ok)
                failed("command %ld failed: no such command, or it refused", action.first);
            return ok;
        }
        case Action::Kind::Press: {
            GeDialog* dialog = FindOpenDialog(static_cast<Int32>(action.first));
            const bool ok =
                dialog != nullptr && PressGadget(*dialog, static_cast<Int32>(action.second));
            say("press %ld:%ld %s\n", action.first, action.second,
                ok                  ? "ok"
                : dialog == nullptr ? "failed: the dialog is not open"
                                    : "failed");
            if (!ok)
                failed("press %ld:%ld failed: %s", action.first, action.second,
                       dialog == nullptr ? "the dialog is not open" : "the gadget did not answer");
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
                say("save %s failed: no scene saver\n", action.file.c_str());
                failed("save %s failed: the module registered no scene saver", action.file.c_str());
                return false;
            }
            // The host's file dialog only offers folders that are there.
            const std::filesystem::path target = std::filesystem::absolute(action.file);
            std::error_code ec;
            const auto folder = std::filesystem::status(target.parent_path(), ec);
            if (!std::filesystem::is_directory(folder)) {
                failed("save %s failed: its folder %s %s", action.file.c_str(),
                       target.parent_path().c_str(),
                       std::filesystem::exists(folder) ? "is not a folder" : "does not exist");
                return false;
            }
            const Int32 result = RunSceneSaver(saver->id, GetActiveDocument(), Filename(target));
            say("save %s %d\n", action.file.c_str(), static_cast<int>(result));
            if (result != FILEERROR_NONE)
                failed("save %s failed: the scene saver returned file error %d",
                       action.file.c_str(), static_cast<int>(result));
            return result == FILEERROR_NONE;
        }
        case Action::Kind::PumpMs:
            say("jobs %ld\n", pump(std::chrono::milliseconds(action.first), std::nullopt));
            return true;
        case Action::Kind::PumpJobs: {
            const long jobs = pump(std::chrono::milliseconds(action.second), action.first);
            if (jobs < action.first) {
                say("jobs %ld of %ld by the limit of %ld ms\n", jobs, action.first, action.second);
                failed("only %ld of %ld main-thread jobs came within %ld ms", jobs, action.first,
                       action.second);
                return false;
            }
            say("jobs %ld\n", jobs);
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
    const auto actions = parseActions(argc, argv, scenePath);
    if (!actions)
        return usage();

    std::unique_ptr<BaseDocument> doc;
    if (!scenePath.empty()) {
        std::string error;
        doc = LoadDocument(Filename(String(scenePath)), &error);
        if (!doc) {
            failed("cannot load the scene: %s", error.c_str());
            return 1;
        }
    } else {
        doc = std::make_unique<BaseDocument>();
    }
    SetActiveDocument(doc.get());

    std::string error;
    auto module = PluginModule::Load(Filename(String(modulePath)), &error);
    if (!module) {
        failed("cannot load the module %s: %s", modulePath.c_str(), error.c_str());
        return 1;
    }
    // What the module says while it starts and ends belongs under a heading as well.
    const bool staged = std::any_of(actions->begin(), actions->end(),
                                    [](const Action& a) { return a.kind == Action::Kind::Stage; });
    if (staged)
        std::printf("== Starting the module\n");
    const bool resources = module->Message(HOSTMSG_INIT_RESOURCES);
    say("resources %s\n", resources ? "loaded" : "missing");
    if (!resources)
        std::printf("  the module found no resources (\"res\" beside it)\n");
    if (!module->Start()) {
        say("start failed\n");
        printShownMessages();
        failed("the module did not start");
        module->End();
        return 2;
    }
    say("started\n");
    for (const PluginRecord& p : RegisteredPlugins()) {
        say("plugin %s %d \"%s\"\n", p.kind == PluginRecord::Kind::Command ? "command" : "saver",
            static_cast<int>(p.id), p.name.ToUtf8().c_str());
    }
    bool allDone = true;
    for (const Action& action : *actions) {
        const bool done = run(action);
        printShownMessages();
        if (!done) {
            allDone = false;
            break;
        }
    }
    if (staged)
        std::printf("== Ending the module\n");
    module->End();
    printShownMessages();
    say("ended\n");
    say("orvel threads left %d\n", orvelThreads());
    module.reset();
    SetActiveDocument(nullptr);
    std::fflush(stdout);
    return allDone ? 0 : 3;
}
