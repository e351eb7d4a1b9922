// Runs a program from a test without a shell and collects its standard output.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

// program is looked up on PATH when it has no "/". environment replaces the test's own when
// given, as "NAME=value" entries; the program runs in workingFolder when one is given.
inline ProgramResult runProgram(const std::vector<std::string>& arguments,
                                const std::optional<std::vector<std::string>>& environment = {},
                                const std::filesystem::path& workingFolder = {}) {
    const auto outputFile = makeTempFolder("run") / "stdout";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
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
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    result.output = readFile(outputFile);
    return result;
}

}  // namespace orvel::testing
