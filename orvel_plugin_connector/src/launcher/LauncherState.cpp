// Reading the renderer's published blocks.
#include "launcher/LauncherState.h"

#include <cstdio>
#include <optional>
#include <span>

#include "FacadeGuard.h"
#include "orvel/connector/PluginConnector.h"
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

std::int32_t getRendererState(char* cancelFlag) {
    return guarded("getRendererState", std::int32_t{0}, [&] {
        auto& launcher = LauncherState::instance();
        const bool present = launcher.readState(cancelFlag != nullptr);
        // Without a block there is no flag to report; a stale one would read as a fresh cancel.
        if (cancelFlag != nullptr) {
            *cancelFlag = present ? static_cast<char>(launcher.cancelFlag & 0xFF) : 0;
        }
        return launcher.state;
    });
}

}  // namespace orvel::connector
