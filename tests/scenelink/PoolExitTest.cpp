// A process that ends while a static holds pooled objects exits cleanly, whichever of the
// holder and the pools was made first (under the sanitizers: no leak, no use after teardown).
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>

extern char** environ;

namespace {

int runChild(const char* mode) {
    const char* argv[] = {SCENELINK_EXIT_CHILD, mode, nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, SCENELINK_EXIT_CHILD, nullptr, nullptr, const_cast<char**>(argv),
                    environ) != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(PoolExit, HoldingPooledObjectsAtExitEndsCleanly) {
    for (const char* mode : {"holder-first", "pools-first"}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(runChild(mode), 0);
    }
}

}  // namespace
