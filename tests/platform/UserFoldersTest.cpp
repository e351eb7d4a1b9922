// Per-user folders from the environment, including unset and relative values.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "orvel/platform/UserFolders.h"

using namespace orvel::platform;

namespace {

// Sets (or with nullptr unsets) an environment variable and restores it afterwards.
class ScopedEnvironment {
public:
    // The old value is copied into previous_ because a later setenv may invalidate the pointer
    // getenv returned; a null value unsets the variable.
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            previous_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // Restores the saved value, or unsets the variable if it was unset at construction.
    ~ScopedEnvironment() { previous_ ? ::setenv(name_, previous_->c_str(), 1) : ::unsetenv(name_); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    // Not copied, so the name must outlive the object; the tests pass string literals.
    const char* name_;
    std::optional<std::string> previous_;
};

}  // namespace

// XDG_DATA_HOME counts only when set, non-empty and absolute; otherwise HOME with .local/share
// appended, and nothing when HOME is unset or relative.
TEST(UserFolders, LocalAppDataFromXdgDataHomeThenHome) {
    struct Case {
        const char* dataHome;
        const char* home;
        std::optional<std::filesystem::path> expected;
    };
    const Case cases[] = {
        {"/data/me", "/home/me", "/data/me"},
        {nullptr, "/home/me", "/home/me/.local/share"},
        {"", "/home/me", "/home/me/.local/share"},
        {"relative/data", "/home/me", "/home/me/.local/share"},
        {nullptr, nullptr, std::nullopt},
        {nullptr, "relative/home", std::nullopt},
    };
    for (const Case& c : cases) {
        ScopedEnvironment data("XDG_DATA_HOME", c.dataHome);
        ScopedEnvironment home("HOME", c.home);
        EXPECT_EQ(localAppDataFolder(), c.expected)
            << (c.dataHome ? c.dataHome : "(unset)") << ", " << (c.home ? c.home : "(unset)");
    }
}

// TMPDIR counts only when absolute; unset, empty or relative values give /tmp.
TEST(UserFolders, TemporaryFolderFromTmpdirElseTmp) {
    const std::pair<const char*, std::filesystem::path> cases[] = {
        {"/var/scratch", "/var/scratch"}, {nullptr, "/tmp"}, {"", "/tmp"}, {"scratch", "/tmp"}};
    for (const auto& [tmpdir, expected] : cases) {
        ScopedEnvironment environment("TMPDIR", tmpdir);
        EXPECT_EQ(temporaryFolder(), expected) << (tmpdir ? tmpdir : "(unset)");
    }
}
