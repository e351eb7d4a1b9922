// The named marker: where it lives, that any number of holders may share it, and that a failure
// leaves it unheld without harm.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "orvel/platform/NamedMutex.h"
#include "orvel/platform/Settings.h"
#include "orvel/testing/TestEnvironment.h"

using namespace orvel::platform;
namespace fs = std::filesystem;

namespace {

constexpr const char* kName = "Orvel Sync for Cinema 4D";

// Whether another party could take the marker for itself right now.
bool exclusivelyFree(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

}  // namespace

TEST(NamedMutex, LivesInTheRuntimeFolderElseTheTemporaryOne) {
    const auto runtime = orvel::testing::makeTempFolder("runtime");
    const std::string ns = settingText("ORVEL_SHM_NAMESPACE", "");
    {
        const ScopedSetting set("XDG_RUNTIME_DIR", runtime.string());
        EXPECT_EQ(NamedMutex::markerPath(kName), runtime / (ns + kName + ".lock"));
        EXPECT_EQ(NamedMutex::markerPath("a/b"), runtime / (ns + "a_b.lock"));
    }
    const ScopedSetting unset("XDG_RUNTIME_DIR", "");
    EXPECT_EQ(NamedMutex::markerPath(kName), fs::temp_directory_path() / (ns + kName + ".lock"));
}

TEST(NamedMutex, HoldersOfOneNameShareItUntilTheLastEnds) {
    const ScopedSetting set("XDG_RUNTIME_DIR", orvel::testing::makeTempFolder("runtime").string());
    const fs::path path = NamedMutex::markerPath(kName);
    std::optional<NamedMutex> first(std::in_place, kName);
    ASSERT_TRUE(first->held());
    EXPECT_TRUE(fs::is_regular_file(path));
    {
        // As a second host process would: the existing marker opens and is held as well.
        const NamedMutex second(kName);
        EXPECT_TRUE(second.held());
        EXPECT_FALSE(exclusivelyFree(path));
    }
    EXPECT_FALSE(exclusivelyFree(path));
    first.reset();
    EXPECT_TRUE(exclusivelyFree(path));
    EXPECT_TRUE(fs::exists(path));
}

TEST(NamedMutex, AFailureLeavesItUnheld) {
    const auto folder = orvel::testing::makeTempFolder("runtime");
    {
        const ScopedSetting missing("XDG_RUNTIME_DIR", (folder / "missing").string());
        EXPECT_FALSE(NamedMutex(kName).held());
    }
    // A link planted at the name is not followed.
    const ScopedSetting set("XDG_RUNTIME_DIR", folder.string());
    fs::create_symlink(folder / "elsewhere", NamedMutex::markerPath(kName));
    EXPECT_FALSE(NamedMutex(kName).held());
    EXPECT_FALSE(fs::exists(folder / "elsewhere"));
}
