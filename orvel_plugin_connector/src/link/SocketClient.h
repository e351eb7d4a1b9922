// The process-wide TCP client of the native renderer link: one connection per exchange.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "orvel/connector/Wire.h"
#include "orvel/platform/Tcp.h"

namespace orvel::connector {

class SocketClient {
public:
    static SocketClient& instance();

    // Connects to the renderer host (setting ORVEL_RENDERER_HOST, default "127.0.0.1") with the
    // socket time-outs of the settings. On failure the port is re-read and false returned.
    bool connect(std::uint16_t port);
    void close();

    // Each send does nothing without a socket. A failed or short send closes the socket and
    // re-reads the port (the send-failure rule); later sends of the exchange then do nothing.
    void sendInt(std::int32_t value);
    void sendWString(std::u16string_view text);
    void sendBytes(const void* data, std::size_t size);
    // The sends as a byte sink for the link's writers (Wire.h); empty pieces send nothing.
    ByteSink sink();

    // One reply or acknowledgement: exactly 4 bytes, else nothing. A failed receive closes the
    // socket too, so an exchange that lost its peer cannot wait once per remaining step.
    std::optional<std::int32_t> receiveInt();

    // Set by a successful connect or send, cleared by close and by any failure; the busy
    // marker that keeps fire-and-forget sends off an open sync connection.
    bool connected() const { return connected_; }
    bool hasSocket() const { return stream_.has_value(); }

    // True once any send or receive of the current connection failed; cleared by connect().
    bool exchangeFailed() const { return exchangeFailed_; }

    // The error number of the last failed connect, saved before the port re-read can change it.
    int lastConnectError() const { return connectError_; }

    const std::string& host() const { return host_; }

    // The time spent waiting in receives since the process started: the share of an exchange
    // that belongs to the peer, which benchmarks take off the whole to see the plug-in's own.
    std::chrono::nanoseconds receiveWait() const { return receiveWait_; }

private:
    SocketClient();
    void fail();

    std::optional<platform::TcpStream> stream_;
    std::string host_;
    bool connected_ = false;
    bool exchangeFailed_ = false;
    int connectError_ = 0;
    std::chrono::nanoseconds receiveWait_{0};
};

// The facade's fire-and-forget exchange: only when the renderer's state block exists with a
// non-zero state word and no sync connection is open, connect, send the code and the payload,
// close. Returns whether it got past the guard (for diagnostics; callers need not look).
bool sendFireAndForget(SocketCommand command, const std::function<void(SocketClient&)>& payload);

}  // namespace orvel::connector
