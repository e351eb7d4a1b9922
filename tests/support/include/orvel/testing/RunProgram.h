// Runs a program from a test without a shell and collects its standard output and error.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "orvel/testing/TestEnvironment.h"

namespace orvel::testing {

struct ProgramResult {
    int exitCode = -1;
    std::string output;  // standard output
    std::string errors;  // standard error
    bool timedOut = false;
};

// A program started and not yet waited for: its process and the files its standard output and
// error go to (readable while it runs).
struct StartedProgram {
    pid_t pid = -1;
    std::filesystem::path output;
    std::filesystem::path errors;
};

// A program still running after this is killed (a test that waits on it must end).
inline constexpr std::chrono::seconds ProgramTimeLimit{540};

// program is looked up on PATH when it has no "/". environment replaces the test's own when
// given, as "NAME=value" entries; the program runs in workingFolder when one is given. pid is
// -1 when it could not be started.
inline StartedProgram startProgram(const std::vector<std::string>& arguments,
                                   const std::optional<std::vector<std::string>>& environment = {},
                                   const std::filesystem::path& workingFolder = {}) {
    StartedProgram started;
    const auto folder = makeTempFolder("run");
    started.output = folder / "stdout";
    started.errors = folder / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, started.output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, started.errors.c_str(),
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

// Waits for the program's end: its exit code (-1 when it did not exit normally, never started or
// ran longer than timeLimit and was killed, with timedOut) and everything it wrote.
inline ProgramResult waitForProgram(const StartedProgram& started,
                                    std::chrono::seconds timeLimit = ProgramTimeLimit) {
    ProgramResult result;
    if (started.pid < 0)
        return result;
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + timeLimit;
    for (;;) {
        const pid_t done = ::waitpid(started.pid, &status, WNOHANG);
        if (done == started.pid || (done < 0 && errno != EINTR))
            break;
        if (!result.timedOut && std::chrono::steady_clock::now() >= end) {
            result.timedOut = true;
            ::kill(started.pid, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status) && !result.timedOut)
        result.exitCode = WEXITSTATUS(status);
    result.output = readFile(started.output);
    result.errors = readFile(started.errors);
    return result;
}

inline ProgramResult runProgram(const std::vector<std::string>& arguments,
                                const std::optional<std::vector<std::string>>& environment = {},
                                const std::filesystem::path& workingFolder = {},
                                std::chrono::seconds timeLimit = ProgramTimeLimit) {
    return waitForProgram(startProgram(arguments, environment, workingFolder), timeLimit);
}

}  // namespace orvel::testing
