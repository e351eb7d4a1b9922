// The process list from /proc and process start with posix_spawn.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::platform {

// Keeps test runs on one machine from seeing each other's stand-ins of the renderer's programs:
// when this environment variable is set, the process list holds only the processes that were
// started with the same value in their environment (this process's children inherit it).
inline constexpr std::string_view ProcessScopeSetting = "ORVEL_PROCESS_SCOPE";

// Executable file names (no folder) of the running processes; empty when /proc cannot be read.
std::vector<std::string> runningExecutableNames();

// True when a running process's executable file name equals name exactly, case included.
bool isProcessRunning(std::string_view name);

// Starts program with the argument vector (arguments[0] is the program's own name) in
// workingFolder (the current folder when empty), never through a shell; the child starts with
// no blocked signals and default signal handling. The child's pid, or nullopt with *error set
// to the error number (EINVAL for an empty argument vector). Reaping the child is the caller's
// business (waitpid, or SIGCHLD ignored); until then an ended child stays a zombie, which
// runningExecutableNames() does not list.
std::optional<pid_t> spawnProcess(const std::filesystem::path& program,
                                  const std::vector<std::string>& arguments,
                                  const std::filesystem::path& workingFolder, int* error = nullptr);

}  // namespace orvel::platform
