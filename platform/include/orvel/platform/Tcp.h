// TCP streams over POSIX sockets: whole sends and exact receives with finite time-outs.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace orvel::platform {

struct SocketTimeouts {
    std::chrono::milliseconds connect;
    std::chrono::milliseconds send;
    std::chrono::milliseconds receive;
};

// ORVEL_SOCKET_CONNECT_TIMEOUT_MS (default 5000), ORVEL_SOCKET_SEND_TIMEOUT_MS and
// ORVEL_SOCKET_RECEIVE_TIMEOUT_MS (default 60000 each). The send and receive time-outs bound a
// whole message or reply, from its first byte to its last, not one system call.
SocketTimeouts socketTimeoutsFromSettings();

// How long a receive of a link that expects its replies at once asks again without sleeping
// before it waits in poll: ORVEL_SOCKET_SPIN_US, in microseconds, 0 for no spin. Not a time-out:
// the receive's deadline bounds the spin as it bounds the wait. A value that is not a whole
// number from 0 to MaxSocketSpin reads as the default, with one warning.
inline constexpr std::chrono::microseconds DefaultSocketSpin{50};
inline constexpr std::chrono::microseconds MaxSocketSpin{10000};
std::chrono::microseconds socketSpinFromSettings();

class TcpStream {
public:
    TcpStream() = default;
    TcpStream(TcpStream&& other) noexcept;
    TcpStream& operator=(TcpStream&& other) noexcept;
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;
    ~TcpStream();

    // IPv4 connect within timeouts.connect; the stream keeps the send and receive time-outs.
    // nullopt on failure with the error number in *error (ETIMEDOUT for a time-out).
    static std::optional<TcpStream> connect(const std::string& host, std::uint16_t port,
                                            const SocketTimeouts& timeouts, int* error = nullptr);

    // Loops until every byte is out, all within the send time-out; never raises SIGPIPE. False on
    // error or time-out.
    bool sendAll(const void* data, std::size_t size);

    // Reads exactly size bytes, all within the receive time-out. False on error, time-out or end
    // of stream before size bytes.
    bool receiveExact(void* data, std::size_t size);

    // Reads at least `least` and at most size bytes, all within the receive time-out, so that a
    // reader can take in what follows a value along with it. The count read; -1 on error,
    // time-out or end of stream before `least` bytes.
    long receiveAtLeast(void* data, std::size_t least, std::size_t size);

    // Reads up to size bytes, waiting at most timeout; the count read, 0 at end of stream,
    // -1 on error or time-out.
    long receiveSome(void* data, std::size_t size, std::chrono::milliseconds timeout);

    // Sets the receive time-out for later receives.
    void setReceiveTimeout(std::chrono::milliseconds timeout);

    // Later receives that find nothing ask again without sleeping for up to spin (within their
    // deadline) before they wait in poll; 0 (the default) waits at once. A spin saves the
    // sleep and wake-up of a reply that comes within microseconds, at the price of a busy core.
    // After a spin that ends with nothing, the next few receives wait at once: on a machine
    // whose cores are all taken the spin only delays the peer.
    void setReceiveSpin(std::chrono::microseconds spin);

    bool isOpen() const { return fd_ >= 0; }
    int lastError() const { return lastError_; }
    void close() noexcept;

    // Ends both directions without closing the descriptor: a thread blocked in a receive on
    // this stream returns at once. Safe from another thread while the stream is alive.
    void shutdownBoth() noexcept;

private:
    friend class TcpListener;
    TcpStream(int fd, const SocketTimeouts& timeouts)
        : fd_(fd), sendTimeout_(timeouts.send), receiveTimeout_(timeouts.receive) {}
    int fd_ = -1;
    int lastError_ = 0;
    std::chrono::milliseconds sendTimeout_{0};
    std::chrono::milliseconds receiveTimeout_{0};
    std::chrono::microseconds receiveSpin_{0};
    int spinSkips_ = 0;  // receives that still skip their spin after one spun in vain
};

// A listening socket on 127.0.0.1, for the stand-ins of the programs we talk to.
class TcpListener {
public:
    TcpListener() = default;
    TcpListener(TcpListener&& other) noexcept;
    TcpListener& operator=(TcpListener&& other) noexcept;
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;
    ~TcpListener();

    // Port 0 picks an ephemeral port.
    static std::optional<TcpListener> listenLoopback(std::uint16_t port = 0);

    std::uint16_t port() const { return port_; }

    // Waits at most timeout for a connection; nullopt on time-out, error or after shutdown().
    std::optional<TcpStream> accept(std::chrono::milliseconds timeout);

    // Wakes a thread blocked in accept() and stops accepting; safe from another thread.
    void shutdown() noexcept;

private:
    int fd_ = -1;
    int wakePipe_[2] = {-1, -1};
    std::uint16_t port_ = 0;
};

}  // namespace orvel::platform
