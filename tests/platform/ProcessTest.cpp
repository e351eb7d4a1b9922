// Process list and process start, with a child program copied under a long name with a space.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "orvel/platform/Process.h"
#include "orvel/testing/TestEnvironment.h"

using namespace orvel::platform;

namespace {

// A started child that is killed and reaped when the test ends, whatever it asserted.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // A pid of zero or below never reaches kill, which would otherwise signal a whole process
    // group or every process the caller may signal. Setting pid_ to -1 afterwards makes a second
    // call, such as the destructor after an explicit stop, do nothing.
    void stop() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_;
};

// Test processes run side by side: each names its copy of the child after itself. Longer than
// the 15 characters the kernel keeps as a process's short name.
std::string childName() {
    // With pid 4242 this gives "orvel test-child-4242.exe", 25 characters with a space. Lookups
    // must therefore match names longer than the short name and names with spaces in them.
    return "orvel test-child-" + std::to_string(::getpid()) + ".exe";
}

// copy_file with default options fails if the target already exists, so each folder holds one
// copy. owner_all gives the owner read, write and execute, which spawnProcess needs to run it.
std::filesystem::path copyChild(const std::filesystem::path& folder) {
    const auto copy = folder / childName();
    std::filesystem::copy_file(ORVEL_TEST_CHILD, copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    return copy;
}

// The child's arguments once it has written them; empty when it never does.
std::vector<std::string> childArguments(const std::filesystem::path& folder) {
    // Polls up to 1000 times, 10 ms apart, so it waits about 10 seconds at most for the file the
    // child writes in its working folder.
    const auto file = folder / "child-args";
    for (int i = 0; i < 1000 && !std::filesystem::exists(file); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string bytes = orvel::testing::readFile(file);
    std::vector<std::string> arguments;
    std::size_t start = 0;
    // Each argument ends with a NUL, and bytes after the last NUL are dropped. For example,
    // "a\0\0b\0" gives {"a", "", "b"}, so an empty argument survives as its own entry.
    for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1) {
        arguments.push_back(bytes.substr(start, end - start));
    }
    return arguments;
}

bool listed(const std::string& name) {
    const auto names = runningExecutableNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

TEST(Process, SpawnedChildGetsItsArgumentsAndFolderAndIsListedByExactName) {
    const auto programFolder = orvel::testing::makeTempFolder("program");
    const auto workFolder = orvel::testing::makeTempFolder("work folder");
    const auto program = copyChild(programFolder);
    // Quotes, an empty string, a double space and shell characters must all arrive byte for byte,
    // so nothing on the way may split, unquote or expand them. Argument 0 is the child's own name.
    const std::vector<std::string> arguments = {
        childName(), "-pluginFile=\"/tmp/my scene/a b.orvel\"", "", "two  spaces", "$HOME;|*"};
    // Starts at -1 so that a failed assertion prints whatever error number spawnProcess stored.
    int error = -1;
    const auto pid = spawnProcess(program, arguments, workFolder, &error);
    ASSERT_TRUE(pid.has_value()) << std::strerror(error);
    Child child(*pid);

    EXPECT_EQ(childArguments(workFolder), arguments);
    EXPECT_TRUE(isProcessRunning(childName()));
    EXPECT_TRUE(listed(childName()));
    // The name in another case, its first 15 characters and the name with a trailing space must
    // each not match, so only the exact full name counts.
    EXPECT_FALSE(isProcessRunning("ORVEL TEST-CHILD-" + std::to_string(::getpid()) + ".EXE"));
    EXPECT_FALSE(isProcessRunning(childName().substr(0, 15)));
    EXPECT_FALSE(isProcessRunning(childName() + " "));

    // Stopped here rather than by the destructor, so the last check sees the child gone.
    child.stop();
    EXPECT_FALSE(isProcessRunning(childName()));
}

TEST(Process, RemovedProgramFileStillCountsUnderItsName) {
    const auto folder = orvel::testing::makeTempFolder("program");
    const auto program = copyChild(folder);
    const auto pid = spawnProcess(program, {childName()}, folder);
    ASSERT_TRUE(pid.has_value());
    Child child(*pid);
    // Waiting for the arguments file proves the child has started before its program file is
    // removed. Without it the removal could come before the start.
    ASSERT_FALSE(childArguments(folder).empty());
    std::filesystem::remove(program);
    EXPECT_TRUE(isProcessRunning(childName()));
}

// The relative name is resolved against the caller's current folder when spawnProcess is called.
TEST(Process, RelativeProgramPathIsTakenFromTheCallersFolder) {
    const auto programFolder = orvel::testing::makeTempFolder("program");
    const auto workFolder = orvel::testing::makeTempFolder("work");
    copyChild(programFolder);
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(programFolder);
    const auto pid = spawnProcess(childName(), {childName()}, workFolder);
    // The folder is restored before the ASSERT, so a failed start does not leave the test process
    // working in the temporary folder.
    std::filesystem::current_path(previous);
    ASSERT_TRUE(pid.has_value());
    Child child(*pid);
    EXPECT_EQ(childArguments(workFolder), std::vector<std::string>{childName()});
}

// The caller blocks SIGTERM and ignores SIGPIPE around the spawn, and the child must report
// neither. Both are restored before the ASSERT, so later tests keep the original signal setup even
// on failure.
TEST(Process, ChildStartsWithDefaultSignalsWhateverTheCallerSetUp) {
    const auto folder = orvel::testing::makeTempFolder("program");
    const auto program = copyChild(folder);
    sigset_t term;
    sigset_t previousMask;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &term, &previousMask);
    const auto previousPipe = ::signal(SIGPIPE, SIG_IGN);
    const auto pid = spawnProcess(program, {childName()}, folder);
    ::signal(SIGPIPE, previousPipe);
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ASSERT_TRUE(pid.has_value());
    Child child(*pid);
    ASSERT_FALSE(childArguments(folder).empty());  // the signal file is written first
    EXPECT_EQ(orvel::testing::readFile(folder / "child-signals"), "term-blocked=0 pipe-ignored=0");
}

TEST(Process, FailuresReportTheErrorNumber) {
    const auto folder = orvel::testing::makeTempFolder("program");
    const auto program = copyChild(folder);
    const auto notExecutable = folder / "data.txt";
    orvel::testing::writeFile(notExecutable, "#!/bin/sh\n");
    struct Case {
        const char* name;
        std::filesystem::path program;
        std::vector<std::string> arguments;
        std::filesystem::path folder;
        int expected;
    };
    // An empty argument list is refused with EINVAL even though the program itself is valid.
    const Case cases[] = {
        {"missing program", folder / "absent.exe", {"absent.exe"}, folder, ENOENT},
        {"not executable", notExecutable, {"data.txt"}, folder, EACCES},
        {"missing folder", program, {childName()}, folder / "absent", ENOENT},
        {"no arguments", program, {}, folder, EINVAL},
    };
    for (const Case& c : cases) {
        int error = 0;
        const auto pid = spawnProcess(c.program, c.arguments, c.folder, &error);
        // If a case starts a process after all, this temporary kills and reaps it at once, so no
        // child outlives the check.
        if (pid)
            Child stray(*pid);
        EXPECT_FALSE(pid.has_value()) << c.name;
        EXPECT_EQ(error, c.expected) << c.name << ": " << std::strerror(error);
    }
}

// The child takes its scope from the environment at spawn time. Switching the setting around the
// spawn therefore puts it in another scope, and the own scope is restored before the ASSERT.
TEST(Process, ListHoldsOnlyProcessesOfTheSameScope) {
    const auto folder = orvel::testing::makeTempFolder("scope");
    const auto program = copyChild(folder);
    const std::string ownScope = std::getenv(std::string(ProcessScopeSetting).c_str());
    ASSERT_FALSE(ownScope.empty());

    // A child started under another scope, as another test run's stand-in would be.
    ::setenv(std::string(ProcessScopeSetting).c_str(), "another run", 1);
    const auto pid = spawnProcess(program, {childName()}, folder);
    ::setenv(std::string(ProcessScopeSetting).c_str(), ownScope.c_str(), 1);
    ASSERT_TRUE(pid);
    Child child(*pid);
    EXPECT_FALSE(childArguments(folder).empty());
    // The child is running, but it is hidden from both queries because its scope differs.
    EXPECT_FALSE(isProcessRunning(childName()));
    EXPECT_FALSE(listed(childName()));

    // Without a scope every process counts.
    ::unsetenv(std::string(ProcessScopeSetting).c_str());
    EXPECT_TRUE(isProcessRunning(childName()));
    ::setenv(std::string(ProcessScopeSetting).c_str(), ownScope.c_str(), 1);
}
