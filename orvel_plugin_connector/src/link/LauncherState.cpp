// Reading the renderer's published blocks, and following its state until it has the file open.
#include "link/LauncherState.h"

#include <spdlog/spdlog.h>

#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "files/FileUtils.h"
#include "link/Launcher.h"
#include "link/SocketClient.h"
#include "orvel/connector/Wire.h"
#include "orvel/platform/Settings.h"
#include "orvel/platform/SharedMemory.h"

namespace orvel::connector {
namespace {

// The renderer can resize its blocks at any moment: the words are read with pread, and a block
// that no longer holds them reads as absent.
std::optional<std::uint16_t> loadWord(const platform::PublishedBlock& block, std::size_t offset) {
    std::uint16_t value = 0;  // both sides are little-endian x86
    if (!block.read(offset, std::as_writable_bytes(std::span(&value, 1))))
        return std::nullopt;
    return value;
}

constexpr int StateBlockTries = 16;

// The one limit shared by every wait of a run, so the host's main thread is never held longer.
// A long wait says how far it has gone every LauncherWaitReportInterval on the console, so
// the user sees the plug-in waiting rather than hanging.
class WaitDeadline {
public:
    explicit WaitDeadline(bool& gaveUp)
        : limit_(platform::settingTimeout(LauncherWaitSetting, DefaultLauncherWait)),
          start_(launcherClock().now()),
          end_(start_ + limit_),
          nextReport_(start_ + LauncherWaitReportInterval),
          gaveUp_(gaveUp) {
        gaveUp_ = false;
    }

    bool passed() const { return launcherClock().now() >= end_; }

    // One pause of a wait. Past the deadline it logs why the run gives up (the caller logs the
    // outcome) and returns false instead.
    bool pause(const char* waitingFor) {
        if (passed()) {
            spdlog::info("gave up waiting for {} after {} ms.", waitingFor, limit_.count());
            gaveUp_ = true;
            return false;
        }
        launcherClock().sleepFor(LauncherPollInterval);
        const auto now = launcherClock().now();
        if (now >= nextReport_) {
            const auto seconds = [](auto duration) {
                return std::chrono::duration_cast<std::chrono::seconds>(duration).count();
            };
            const std::string line = "Waiting for " + std::string(waitingFor) + ": " +
                                     std::to_string(seconds(now - start_)) + " s of " +
                                     std::to_string(seconds(limit_)) + " s";
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
            spdlog::info(line);
            nextReport_ += LauncherWaitReportInterval;
        }
        return true;
    }

private:
    std::chrono::milliseconds limit_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point end_;
    std::chrono::steady_clock::time_point nextReport_;
    bool& gaveUp_;
};

RendererStatus finish(RendererStatus status, const char* logLine) {
    spdlog::info(logLine);
    return status;
}

RendererStatus updating() {
    return finish(RendererStatus::UPDATING, "render busy updating.");
}

RendererStatus unknownError() {
    return finish(RendererStatus::UNKNOWN_ERROR, "unknow error.");
}

RendererStatus networkError() {
    return finish(RendererStatus::NETWORK_ERROR, "network error.");
}

// What a run does when the renderer's state block has vanished in the middle of a wait.
RendererStatus stateBlockLost() {
    return isUpdating() ? updating() : unknownError();
}

}  // namespace

LauncherState& LauncherState::instance() {
    static LauncherState state;
    return state;
}

bool LauncherState::readPort() {
    const auto block = platform::PublishedBlock::open(PortBlockName, PortBlockSize, false);
    const auto word = block ? loadWord(*block, 0) : std::nullopt;
    if (!word) {
        std::fputs("Port share mem error!\n", stdout);
        std::fflush(stdout);
        return false;
    }
    port = *word;
    return true;
}

bool LauncherState::readState(bool clearFlag) {
    const auto block = platform::PublishedBlock::open(StateBlockName, StateBlockSize, true);
    const auto stateWord = block ? loadWord(*block, 0) : std::nullopt;
    const auto flagWord = block ? loadWord(*block, 2) : std::nullopt;
    if (!stateWord || !flagWord) {
        state = 0;
        return false;
    }
    state = *stateWord;
    cancelFlag = *flagWord;
    if (clearFlag) {
        const std::uint16_t zero = 0;
        block->write(2, std::as_bytes(std::span(&zero, 1)));
    }
    return true;
}

bool LauncherState::isReady() {
    std::fputs("Sync status\n", stdout);
    readState(false);
    std::printf("%d\n", state);
    std::fflush(stdout);
    return state == RendererReady;
}

RendererStatus LauncherState::run() {
    if (!readState(false)) {
        switch (startLauncher()) {
            case LaunchResult::NotInstalled:
                return finish(RendererStatus::NOT_INSTALLED, "not installed orvel.");
            case LaunchResult::UnsupportedVersion:
                return finish(RendererStatus::VERSION_MISMATCH, "unsupported version.");
            case LaunchResult::StartFailed:
                return finish(RendererStatus::UNKNOWN_ERROR,
                              "Check whether an unknown error occurred during the installation "
                              "of orvel.");
            case LaunchResult::Started:
                break;
        }
    } else {
        // A folder that no longer holds the installation (moved or reinstalled) is looked up
        // again, as an empty one is.
        if (!isInstallComplete(widePath(installFolder))) {
            spdlog::info("No path for invoking orvel was specified.");
            installFolder = findInstallFolder();
        }
        if (isUpdating())
            return updating();
        const bool portPresent = readPort();
        const bool statePresent = readState(false);
        if (!portPresent || !statePresent)
            return unknownError();
        if (state == RendererFileOpen)
            return finish(RendererStatus::OK, "sync success.");
        if (state == RendererRendering)
            return finish(RendererStatus::RENDERING, "render busy rendering.");
    }

    WaitDeadline deadline(gaveUp);

    // A launcher just started needs a moment before the renderer publishes its blocks.
    for (int attempt = 1; !readState(false) && attempt < StateBlockTries && !deadline.passed();
         ++attempt) {
        launcherClock().sleepFor(LauncherPollInterval);
    }

    while (!isReady()) {
        if (isUpdating())
            return updating();
        if (!deadline.pause("the renderer to become ready"))
            return unknownError();
    }
    if (!isReady())
        return unknownError();

    while (!readPort()) {
        if (!deadline.pause("the renderer's port"))
            return networkError();
        if (!readState(false))
            return stateBlockLost();
    }
    if (port == NoPort)
        return networkError();

    auto& client = SocketClient::instance();
    if (!client.connect(port)) {
        const int error = client.lastConnectError();
        spdlog::info("Connect failed: {}", socketErrorText(error));
        client.close();
        return networkError();
    }
    client.sendInt(static_cast<std::int32_t>(SocketCommand::OPEN_PLUGIN_FILE));
    client.sendWString(pluginFilePath);
    const bool delivered = !client.exchangeFailed();
    client.close();
    // The renderer never got the file: waiting for it to open it could only end at the deadline.
    if (!delivered) {
        spdlog::info("Sending the file to the renderer failed.");
        return networkError();
    }

    for (;;) {
        if (!deadline.pause("the renderer to open the file"))
            return unknownError();
        if (!readState(true))
            return stateBlockLost();
        if ((cancelFlag & 0xFF) != 0)
            return finish(RendererStatus::USER_CANCEL, "user cancel.");
        if (state == RendererFileOpen)
            return finish(RendererStatus::OK, "sync success.");
    }
}

}  // namespace orvel::connector
