// IPv4 datagram sockets: bind, receive one datagram with its sender, and a wake-up that returns
// a waiting receive from another thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::platform {

// Dotted IPv4 text ("127.0.0.1") as an address in host byte order; nullopt for anything else.
std::optional<std::uint32_t> parseIpv4(std::string_view text);
std::string ipv4Text(std::uint32_t address);
// True for 127.0.0.0/8.
bool isLoopbackIpv4(std::uint32_t address);

struct UdpEndpoint {
    std::uint32_t address = 0;  // host byte order
    std::uint16_t port = 0;
};

enum class UdpReceiveStatus {
    Received,  // one datagram (possibly of zero bytes)
    Woken,     // wake() was called
    TimedOut,
    Failed,  // error holds the error number
};

struct UdpReceived {
    UdpReceiveStatus status = UdpReceiveStatus::Failed;
    std::size_t size = 0;    // bytes stored in the buffer, at most its capacity
    std::size_t length = 0;  // the datagram's whole length, also when it did not fit
    bool truncated = false;  // length > capacity: the rest of the datagram is lost
    UdpEndpoint sender;
    int error = 0;
};

// One bound socket. It belongs to the thread that receives on it: only that thread closes it
// (closing it under a blocked receive neither wakes that receive reliably nor is safe against the
// descriptor number's reuse); other threads call wake() instead.
class UdpSocket {
public:
    UdpSocket() = default;
    UdpSocket(UdpSocket&& other) noexcept;
    UdpSocket& operator=(UdpSocket&& other) noexcept;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;
    ~UdpSocket();

    // Binds an IPv4 address and port; port 0 binds an ephemeral port, which port() reports.
    // nullopt on failure with the error number in *error (EINVAL for an address that is not
    // dotted IPv4 text).
    static std::optional<UdpSocket> bind(std::string_view address, std::uint16_t port,
                                         int* error = nullptr);

    std::uint16_t port() const { return port_; }
    bool isOpen() const { return fd_ >= 0; }

    // Waits (without limit when timeout is nullopt) for one datagram, a wake() or an error, and
    // stores at most capacity bytes of the datagram.
    UdpReceived receive(void* buffer, std::size_t capacity,
                        std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    // Sends one datagram; false on error.
    bool sendTo(const UdpEndpoint& to, const void* data, std::size_t size);

    // Makes a waiting receive, and every later one, return Woken at once. Safe from any thread
    // while the socket object is alive, also after close().
    void wake() noexcept;

    // Closes the socket; the wake-up stays until the object is destroyed, so a late wake() from
    // another thread never writes to a reused descriptor number. The owning thread only.
    void close() noexcept;

private:
    int fd_ = -1;
    int wakeFd_ = -1;  // an eventfd: readable once woken; lives as long as the object
    std::uint16_t port_ = 0;
};

}  // namespace orvel::platform
