// The native link's socket: send-all, exact receives and the send-failure rule.
#include "link/SocketClient.h"

#include "link/LauncherState.h"
#include "orvel/platform/Settings.h"

namespace orvel::connector {

SocketClient& SocketClient::instance() {
    static SocketClient client;
    return client;
}

// The host is read once, when the single instance is first made; later setting changes are not
// seen.
SocketClient::SocketClient() : host_(platform::settingText("ORVEL_RENDERER_HOST", "127.0.0.1")) {}

bool SocketClient::connect(std::uint16_t port) {
    // Any earlier connection is dropped and the last exchange's failure is reset, so
    // exchangeFailed only speaks of this connection.
    close();
    exchangeFailed_ = false;
    connectError_ = 0;
    stream_ = platform::TcpStream::connect(host_, port, platform::socketTimeoutsFromSettings(),
                                           &connectError_);
    if (!stream_) {
        exchangeFailed_ = true;
        // connectError_ is already filled by the connect, so this re-read cannot change what
        // lastConnectError reports.
        LauncherState::instance().readPort();
        connected_ = false;
        return false;
    }
    // The renderer acknowledges each phase of an exchange within microseconds; sleeping through
    // every one of them would cost more than the round trip.
    stream_->setReceiveSpin(platform::socketSpinFromSettings());
    connected_ = true;
    return true;
}

void SocketClient::close() {
    connected_ = false;
    stream_.reset();
}

// Dropping the stream makes every later send and receive of this exchange return at once.
void SocketClient::fail() {
    stream_.reset();
    exchangeFailed_ = true;
    LauncherState::instance().readPort();
    connected_ = false;
}

void SocketClient::sendBytes(const void* data, std::size_t size) {
    if (!stream_)
        return;
    if (stream_->sendAll(data, size)) {
        // Each successful send marks the client busy again, which is what sendFireAndForget
        // checks.
        connected_ = true;
    } else {
        fail();
    }
}

ByteSink SocketClient::sink() {
    return [this](const void* data, std::size_t size) {
        if (size != 0)
            sendBytes(data, size);
    };
}

void SocketClient::sendInt(std::int32_t value) {
    writeInt(value, sink());
}

void SocketClient::sendWString(std::u16string_view text) {
    writeText(text, sink());
}

std::optional<std::int32_t> SocketClient::receiveInt() {
    if (!stream_)
        return std::nullopt;
    std::int32_t value = 0;
    const auto started = std::chrono::steady_clock::now();
    const bool received = stream_->receiveExact(&value, sizeof value);
    // Time is added whether or not the receive succeeds, so a timed-out receive counts in
    // receiveWait too.
    receiveWait_ += std::chrono::steady_clock::now() - started;
    if (!received) {
        fail();
        return std::nullopt;
    }
    return value;
}

bool sendFireAndForget(SocketCommand command, const std::function<void(SocketClient&)>& payload) {
    auto& launcher = LauncherState::instance();
    // A missing state block or a state word of 0 means no renderer to talk to, so nothing is sent.
    if (!launcher.readState(false) || launcher.state == 0)
        return false;
    auto& client = SocketClient::instance();
    // An open sync connection is left alone; the call returns false instead of reusing or closing
    // it.
    if (client.connected())
        return false;
    client.connect(launcher.port);  // a failed connect leaves no socket: the sends do nothing
    client.sendInt(static_cast<std::int32_t>(command));
    payload(client);
    client.close();
    return true;
}

}  // namespace orvel::connector
