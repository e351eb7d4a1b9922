// The world of a benchmark that drives the connector's facade: a private home for the client
// identifier, key store and log the session touches, and the renderer stand-in with its blocks
// in a namespace of the process's own. Made on first use; main() ends it after the run, so the
// folder and the blocks leave with the program.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "link/LauncherState.h"
#include "orvel/peers/RendererStandIn.h"
#include "orvel/platform/Settings.h"

namespace orvel::bench {

struct BenchWorld {
    std::filesystem::path root;
    std::unique_ptr<orvel::peers::RendererStandIn> renderer;

    explicit BenchWorld(const std::string& name) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / ("orvel-" + name + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        root = pattern;
        for (const char* sub : {"home", "data", "config"})
            std::filesystem::create_directories(root / sub);
        ::setenv("HOME", (root / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("ORVEL_REGISTRY_DIR", (root / "registry").c_str(), 1);
        orvel::platform::setSettingOverride("ORVEL_SHM_NAMESPACE",
                                            "orvelbench" + std::to_string(::getpid()) + "_");
        renderer = std::make_unique<orvel::peers::RendererStandIn>();
        if (!renderer->start())
            std::abort();
        orvel::connector::LauncherState::instance().readPort();
    }
    ~BenchWorld() {
        renderer.reset();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    BenchWorld(const BenchWorld&) = delete;
    BenchWorld& operator=(const BenchWorld&) = delete;
};

inline std::unique_ptr<BenchWorld>& worldSlot() {
    static std::unique_ptr<BenchWorld> slot;
    return slot;
}

inline BenchWorld& world(const std::string& name) {
    if (!worldSlot())
        worldSlot() = std::make_unique<BenchWorld>(name);
    return *worldSlot();
}

}  // namespace orvel::bench
