// Reading the renderer's published state and port blocks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <span>
#include <thread>

#include "orvel/connector/PluginConnector.h"
#include "orvel/platform/SharedMemory.h"
#include "orvel/testing/LinkFixture.h"
#include "orvel/testing/OutputCapture.h"

using namespace orvel::connector;
using orvel::testing::OutputCapture;

namespace {
// An empty subclass whose base supplies startRenderer and renderer_.
class LauncherStateTest : public orvel::testing::LinkTest {};
}  // namespace

TEST_F(LauncherStateTest, AbsentPortBlockKeepsPortAndSaysSo) {
    auto& launcher = LauncherState::instance();
    OutputCapture absent(STDOUT_FILENO);
    // With no port block the read fails, a message goes to stdout, and the port stays NoPort.
    EXPECT_FALSE(launcher.readPort());
    EXPECT_EQ(absent.text(), "Port share mem error!\n");
    EXPECT_EQ(launcher.port, NoPort);

    startRenderer();
    const auto port = launcher.port;
    renderer_->stop();
    {
        const OutputCapture quiet(STDOUT_FILENO);
        EXPECT_FALSE(launcher.readPort());
    }
    // After a renderer has published a port and stopped, a failed read keeps the last port rather
    // than resetting it.
    EXPECT_EQ(launcher.port, port);
}

TEST_F(LauncherStateTest, AbsentStateBlockReadsAsZero) {
    auto& launcher = LauncherState::instance();
    // The state is set to 4 first, so 770 shows that a failed read resets it to 0, unlike the
    // port.
    launcher.state = 4;
    EXPECT_FALSE(launcher.readState(false));
    EXPECT_EQ(launcher.state, 0);
    char flag = 'x';
    EXPECT_EQ(getRendererState(&flag), 0);
    EXPECT_EQ(flag, 0);
}

TEST_F(LauncherStateTest, RendererStateWithAndWithoutFlagPointer) {
    orvel::peers::RendererScript script;
    script.stateWord = 2;
    script.cancelFlag = 0x0101;  // only the low 8 bits are the flag
    startRenderer(script);

    // With no flag pointer, the flag in the block is neither reported nor cleared.
    EXPECT_EQ(getRendererState(nullptr), 2);
    EXPECT_EQ(renderer_->cancelFlagInBlock(), 0x0101);  // left alone

    char flag = 0;
    EXPECT_EQ(getRendererState(&flag), 2);
    // The low byte of 0x0101 is 1, which is reported. The block's flag is then cleared, so the
    // next read (789) reports 0.
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(renderer_->cancelFlagInBlock(), 0);  // cleared in the block
    EXPECT_EQ(getRendererState(&flag), 2);
    EXPECT_EQ(flag, 0);
}

TEST_F(LauncherStateTest, UntrustedOrShortBlocksCountAsAbsent) {
    namespace platform = orvel::platform;
    // Each block is created and then given a chosen mode, so the reader's size and permission
    // checks can be tried one at a time.
    const auto create = [](std::string_view name, std::size_t size, mode_t mode) {
        auto block = platform::OwnedBlock::create(name, size);
        EXPECT_TRUE(block);
        const int fd = ::shm_open(block->path().c_str(), O_RDWR, 0);
        EXPECT_EQ(::fchmod(fd, mode), 0);
        ::close(fd);
        return block;
    };
    auto& launcher = LauncherState::instance();
    {
        // Two bytes cannot hold the state word and the flag word, so the block is refused.
        auto shortBlock = create(StateBlockName, 2, 0600);
        EXPECT_FALSE(launcher.readState(false));
    }
    {
        // The size is right, but a group-writable mode is still refused.
        auto groupWritable = create(StateBlockName, 4, 0620);
        EXPECT_FALSE(launcher.readState(false));
    }
    {
        auto shortPort = create(PortBlockName, 1, 0600);
        const OutputCapture quiet(STDOUT_FILENO);
        EXPECT_FALSE(launcher.readPort());
    }
    {
        // A 4-byte block with mode 0600 is accepted, which shows the refusals above come from size
        // and mode alone.
        auto good = create(StateBlockName, 4, 0600);
        EXPECT_TRUE(launcher.readState(false));
    }
}

// Any local user can plant a FIFO at a block's name; the reads run on the host's main thread and
// must come back at once with "absent".
TEST_F(LauncherStateTest, FifoAtABlockNameIsAbsentAtOnce) {
    auto& launcher = LauncherState::instance();
    for (const std::string_view name : {StateBlockName, PortBlockName}) {
        SCOPED_TRACE(name);
        // POSIX shared memory lives under /dev/shm, so a FIFO there sits where shm_open looks for
        // the block.
        const std::string fifo = "/dev/shm" + orvel::platform::sharedMemoryPath(name);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // The port is preset so that 840 can show a failed read keeps it.
        launcher.port = 1234;
        const auto start = std::chrono::steady_clock::now();
        {
            const OutputCapture quiet(STDOUT_FILENO);
            EXPECT_FALSE(launcher.readPort());
        }
        EXPECT_FALSE(launcher.readState(true));
        EXPECT_EQ(getRendererState(nullptr), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(launcher.port, 1234);
        ::unlink(fifo.c_str());
    }
}

// A renderer that resizes its state block while the connector reads it: every read either sees
// the words or finds the block absent, and none of them faults.
TEST_F(LauncherStateTest, StateBlockFlippingItsSizeNeverCrashesAReader) {
    auto block = orvel::platform::OwnedBlock::create(StateBlockName, StateBlockSize);
    ASSERT_TRUE(block);
    // The first word is the state, 4, and the second is the cancel flag, 0.
    const std::uint16_t words[2] = {4, 0};
    ASSERT_TRUE(block->write(0, std::as_bytes(std::span(words))));
    const int fd = ::shm_open(block->path().c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    std::atomic<bool> done{false};
    // Truncating to zero and growing back leaves zero-filled bytes until pwrite restores the
    // words. A reader may therefore see no block, state 0, or state 4, which is exactly what 867
    // allows.
    std::thread flipper([&] {
        while (!done) {
            [[maybe_unused]] const int a = ::ftruncate(fd, 0);
            [[maybe_unused]] const int b = ::ftruncate(fd, StateBlockSize);
            [[maybe_unused]] const ssize_t c = ::pwrite(fd, words, sizeof words, 0);
        }
    });
    auto& launcher = LauncherState::instance();
    int present = 0;
    for (int i = 0; i < 20000; ++i) {
        char flag = 0;
        const auto state = getRendererState(&flag);
        EXPECT_TRUE(state == 0 || state == 4) << state;
        present += launcher.readState(false) ? 1 : 0;
    }
    done = true;
    flipper.join();
    ::close(fd);
    // The count of reads that found the block depends on timing, so it is recorded and not
    // asserted.
    RecordProperty("present", present);
}
