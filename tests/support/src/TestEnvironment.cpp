// Test isolation and the test programs' main().
#include "orvel/testing/TestEnvironment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "orvel/platform/Utf.h"

namespace orvel::testing {
namespace {

// Tries random names under the system temporary folder until create_directory makes a new one, so
// a name already taken is never reused as a root.
std::filesystem::path createRoot() {
    std::random_device device;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        auto candidate =
            base / ("orvel-test-" + std::to_string(::getpid()) + "-" + std::to_string(device()));
        std::error_code ec;
        if (std::filesystem::create_directory(candidate, ec))
            return candidate;
    }
}

class IsolatedEnvironment : public ::testing::Environment {
public:
    // Points the home, data, config and temporary folders, the registry folder and the
    // shared-memory and process-scope names at this run's root and process id, so the code under
    // test stays out of the user's own.
    void SetUp() override {
        const auto& root = isolatedRoot();
        for (const char* sub : {"home", "data", "config", "tmp"}) {
            std::filesystem::create_directories(root / sub);
        }
        ::setenv("HOME", (root / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
        ::setenv("ORVEL_REGISTRY_DIR", (root / "registry").c_str(), 1);
        // The process id keeps test programs running side by side apart: process 4211 gets
        // "orveltest4211_".
        const std::string ns = "orveltest" + std::to_string(::getpid()) + "_";
        ::setenv("ORVEL_SHM_NAMESPACE", ns.c_str(), 1);
        ::setenv("ORVEL_PROCESS_SCOPE", ns.c_str(), 1);
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing during teardown.
        std::filesystem::remove_all(isolatedRoot(), ec);
    }
};

}  // namespace

const std::filesystem::path& isolatedRoot() {
    // Built once, on first use; every later call returns the same folder.
    static const std::filesystem::path root = createRoot();
    return root;
}

std::filesystem::path makeTempFolder(const std::string& label) {
    static std::atomic<int> counter{0};
    // The shared counter makes every call's name distinct, even for the same label: "img" gives
    // img0, then img1.
    auto folder = isolatedRoot() / "folders" / (label + std::to_string(counter++));
    std::filesystem::create_directories(folder);
    return folder;
}

void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    // Missing parent folders are made first; an existing file is truncated and replaced by the
    // given bytes.
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::u16string wide(const std::filesystem::path& path) {
    return platform::utf8ToUtf16(path.string());
}

}  // namespace orvel::testing

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new orvel::testing::IsolatedEnvironment);
    return RUN_ALL_TESTS();
}
