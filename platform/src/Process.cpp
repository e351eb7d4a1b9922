// The process list from /proc and process start with posix_spawn.
#include "orvel/platform/Process.h"

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <iterator>

#include "orvel/platform/Settings.h"

extern char** environ;

namespace orvel::platform {
namespace {

std::string baseName(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The executable's file name of one process; empty for kernel threads, zombies and processes
// that vanished meanwhile. /proc/PID/comm is not used: it cuts names to 15 characters.
std::string executableName(const std::string& pidFolder) {
    char target[4096];
    const ssize_t length = ::readlink((pidFolder + "/exe").c_str(), target, sizeof target);
    if (length > 0 && static_cast<std::size_t>(length) < sizeof target) {
        std::string_view path(target, static_cast<std::size_t>(length));
        // A running program whose file was replaced or removed still counts under its name.
        constexpr std::string_view deleted = " (deleted)";
        if (path.ends_with(deleted))
            path.remove_suffix(deleted.size());
        return baseName(path);
    }
    // Without access to the link (another user's process) argv[0] is the best evidence.
    std::ifstream cmdline(pidFolder + "/cmdline", std::ios::binary);
    std::string argv0;
    std::getline(cmdline, argv0, '\0');
    return baseName(argv0);
}

// With a scope set, only processes started with the same scope in their environment count.
bool inScope(const std::string& pidFolder, const std::string& scope) {
    if (scope.empty())
        return true;
    const std::string wanted = std::string(ProcessScopeSetting) + "=" + scope;
    std::ifstream environment(pidFolder + "/environ", std::ios::binary);
    for (std::string entry; std::getline(environment, entry, '\0');) {
        if (entry == wanted)
            return true;
    }
    return false;
}

// Calls visit with each running process's executable name until visit returns true.
bool anyExecutableName(const std::function<bool(const std::string&)>& visit) {
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return false;
    const std::string scope = settingText(ProcessScopeSetting, "");
    bool found = false;
    while (!found) {
        const dirent* entry = ::readdir(proc);
        if (entry == nullptr)
            break;
        const std::string_view name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos) {
            continue;
        }
        const std::string folder = "/proc/" + std::string(name);
        const std::string executable = executableName(folder);
        if (!executable.empty() && inScope(folder, scope))
            found = visit(executable);
    }
    ::closedir(proc);
    return found;
}

}  // namespace

std::vector<std::string> runningExecutableNames() {
    std::vector<std::string> names;
    anyExecutableName([&](const std::string& name) {
        names.push_back(name);
        return false;
    });
    return names;
}

bool isProcessRunning(std::string_view name) {
    return anyExecutableName([&](const std::string& executable) { return executable == name; });
}

std::optional<pid_t> spawnProcess(const std::filesystem::path& program,
                                  const std::vector<std::string>& arguments,
                                  const std::filesystem::path& workingFolder, int* error) {
    auto fail = [&](int code) -> std::optional<pid_t> {
        if (error != nullptr)
            *error = code;
        return std::nullopt;
    };
    if (arguments.empty() || program.empty())
        return fail(EINVAL);
    // The child changes folder before it loads the program: a relative program path must not be
    // read from the new folder.
    std::error_code ec;
    const std::filesystem::path absoluteProgram = std::filesystem::absolute(program, ec);
    if (ec)
        return fail(ec.value());

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (const int rc = ::posix_spawn_file_actions_init(&actions); rc != 0)
        return fail(rc);
    posix_spawnattr_t attributes;
    if (const int rc = ::posix_spawnattr_init(&attributes); rc != 0) {
        ::posix_spawn_file_actions_destroy(&actions);
        return fail(rc);
    }
    // The new program starts as a fresh process would: no blocked signals and default handling,
    // whatever the calling thread has set up (an ignored SIGPIPE, a blocked SIGTERM).
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    int rc = ::posix_spawnattr_setsigmask(&attributes, &none);
    if (rc == 0)
        rc = ::posix_spawnattr_setsigdefault(&attributes, &all);
    if (rc == 0)
        rc =
            ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (rc == 0 && !workingFolder.empty()) {
        rc = ::posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    }
    pid_t pid = -1;
    if (rc == 0) {
        rc = ::posix_spawn(&pid, absoluteProgram.c_str(), &actions, &attributes, argv.data(),
                           environ);
    }
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return fail(rc);
    return pid;
}

}  // namespace orvel::platform
