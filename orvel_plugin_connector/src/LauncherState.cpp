// Reading the renderer's published blocks.
#include "orvel/connector/LauncherState.h"

#include <cstdio>
#include <cstring>

#include "FacadeGuard.h"
#include "orvel/connector/PluginConnector.h"
#include "orvel/platform/SharedMemory.h"

namespace orvel::connector {
namespace {

// Copies the two bytes with memcpy rather than casting the pointer, so the read places no
// alignment demand on the shared block's bytes.
std::uint16_t loadWord(const std::byte* at) {
    std::uint16_t value = 0;
    std::memcpy(&value, at, sizeof value);  // both sides are little-endian x86
    return value;
}

}  // namespace

LauncherState& LauncherState::instance() {
    static LauncherState state;
    return state;
}

// The port is the block's first 16-bit word. When the block cannot be opened, port keeps whatever
// it last held and only the false result tells the caller.
bool LauncherState::readPort() {
    const auto block = platform::PublishedBlock::open(PortBlockName, PortBlockSize, false);
    if (!block) {
        std::fputs("Port share mem error!\n", stdout);
        std::fflush(stdout);
        return false;
    }
    port = loadWord(block->bytes().data());
    return true;
}

// The block holds the state in bytes 0–1 and the cancel flag in bytes 2–3. With clearFlag the flag
// is zeroed in the shared block itself, so a cancel is reported once, while cancelFlag keeps the
// value just read. A missing block resets state to 0 but leaves cancelFlag as it was.
bool LauncherState::readState(bool clearFlag) {
    const auto block = platform::PublishedBlock::open(StateBlockName, StateBlockSize, true);
    if (!block) {
        state = 0;
        return false;
    }
    std::byte* words = block->bytes().data();
    state = loadWord(words);
    cancelFlag = loadWord(words + 2);
    if (clearFlag) {
        const std::uint16_t zero = 0;
        std::memcpy(words + 2, &zero, sizeof zero);
    }
    return true;
}

// Passing a flag pointer consumes the cancel in the block. Only the flag's low byte reaches the
// caller.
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
