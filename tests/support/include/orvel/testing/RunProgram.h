// Runs a program from a test without a shell and collects its standard output.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "orvel/testing/TestEnvironment.h"

namespace orvel::testing {

struct ProgramResult {
    int exitCode = -1;
    std::string output;
};

// A program started and not yet waited for: its process and the file its standard output goes
// to (readable while it runs).
struct StartedProgram {
    pid_t pid = -1;
    std::filesystem::path output;
};

// program is looked up on PATH when it has no "/". environment replaces the test's own when
// given, as "NAME=value" entries; the program runs in workingFolder when one is given. pid is
// -1 when it could not be started.
inline StartedProgram startProgram(const std::vector<std::string>& arguments,
                                   const std::optional<std::vector<std::string>>& environment = {},
                                   const std::filesystem::path& workingFolder = {}) {
    StartedProgram started;
    started.output = makeTempFolder("run") / "stdout";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, started.output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!workingFolder.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    }
    std::vector<char*> argv;
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (environment) {
        for (const auto& e : *environment)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
    }
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(),
                                     environment ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned == 0)
        started.pid = pid;
    return started;
}

// Waits for the program's end: its exit code (-1 when it did not exit normally or never
// started) and everything it wrote to its standard output.
inline ProgramResult waitForProgram(const StartedProgram& started) {
    ProgramResult result;
    if (started.pid < 0)
        return result;
    int status = 0;
    while (::waitpid(started.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    result.output = readFile(started.output);
    return result;
}

inline ProgramResult runProgram(const std::vector<std::string>& arguments,
                                const std::optional<std::vector<std::string>>& environment = {},
                                const std::filesystem::path& workingFolder = {}) {
    return waitForProgram(startProgram(arguments, environment, workingFolder));
}

}  // namespace orvel::testing
