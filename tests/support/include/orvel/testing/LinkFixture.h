// Fixtures for tests of the renderer link: a fresh link state per test, the renderer stand-in,
// and a raw listener that captures the exact bytes a client sends.
#pragma once

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "link/LauncherState.h"
#include "link/SocketClient.h"
#include "orvel/peers/RendererStandIn.h"
#include "orvel/platform/Settings.h"
#include "orvel/platform/Tcp.h"

namespace orvel::testing {

// Resets the process-wide link state so tests stay independent when run in one process.
class LinkTest : public ::testing::Test {
protected:
    void SetUp() override { resetLink(); }
    void TearDown() override { resetLink(); }

    static void resetLink() {
        connector::SocketClient::instance().close();
        auto& launcher = connector::LauncherState::instance();
        launcher.port = connector::NoPort;
        launcher.state = 0;
        launcher.cancelFlag = 0;
    }

    // Starts a renderer stand-in and points the link at its port.
    void startRenderer(peers::RendererScript script = {}) {
        renderer_ = std::make_unique<peers::RendererStandIn>(script);
        std::string error;
        ASSERT_TRUE(renderer_->start(&error)) << error;
        ASSERT_TRUE(connector::LauncherState::instance().readPort());
        ASSERT_EQ(connector::LauncherState::instance().port, renderer_->port());
    }

    std::unique_ptr<peers::RendererStandIn> renderer_;
    // Short time-outs so a test of silence fails fast instead of waiting a minute.
    platform::ScopedSetting receiveTimeout_{"ORVEL_SOCKET_RECEIVE_TIMEOUT_MS", "1500"};
};

// Bytes as upper-case hexadecimal pairs separated by spaces, as the tests spell them out.
inline std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char byte : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

// Accepts one connection and returns every byte received until the client closes.
class ByteCapture {
public:
    ByteCapture() : listener_(*platform::TcpListener::listenLoopback()) {
        bytes_ = std::async(std::launch::async, [this] {
            std::string all;
            auto stream = listener_.accept(std::chrono::seconds(5));
            if (!stream)
                return all;
            char buffer[4096];
            for (;;) {
                const long got =
                    stream->receiveSome(buffer, sizeof buffer, std::chrono::seconds(5));
                if (got <= 0)
                    break;
                all.append(buffer, static_cast<std::size_t>(got));
            }
            return all;
        });
    }
    ~ByteCapture() { listener_.shutdown(); }

    std::uint16_t port() const { return listener_.port(); }
    std::string bytes() { return bytes_.get(); }

private:
    platform::TcpListener listener_;
    std::future<std::string> bytes_;
};

}  // namespace orvel::testing
