// Runs a program from a test without a shell and collects its standard output and error.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

// A program still running after this is killed (a test that waits on it must end).
inline constexpr std::chrono::seconds ProgramTimeLimit{240};

// program is looked up on PATH when it has no "/". environment replaces the test's own when
// given, as "NAME=value" entries; the program runs in workingFolder when one is given. A
// program that runs longer than timeLimit is killed: exitCode -1 and timedOut.
inline ProgramResult runProgram(const std::vector<std::string>& arguments,
                                const std::optional<std::vector<std::string>>& environment = {},
                                const std::filesystem::path& workingFolder = {},
                                std::chrono::seconds timeLimit = ProgramTimeLimit) {
    const auto folder = makeTempFolder("run");
    const auto outputFile = folder / "stdout";
    const auto errorFile = folder / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(),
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
    ProgramResult result;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(),
                                     environment ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return result;
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + timeLimit;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            break;
        if (!result.timedOut && std::chrono::steady_clock::now() >= end) {
            result.timedOut = true;
            ::kill(pid, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status) && !result.timedOut)
        result.exitCode = WEXITSTATUS(status);
    result.output = readFile(outputFile);
    result.errors = readFile(errorFile);
    return result;
}

}  // namespace orvel::testing
