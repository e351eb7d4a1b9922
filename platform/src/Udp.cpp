// POSIX IPv4 datagram socket with an eventfd beside it for wake-ups.
#include "orvel/platform/Udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

namespace orvel::platform {
namespace {

using Clock = std::chrono::steady_clock;

// UdpEndpoint holds the address and port in host order; they are converted to network order here.
sockaddr_in socketAddress(const UdpEndpoint& endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(endpoint.port);
    address.sin_addr.s_addr = htonl(endpoint.address);
    return address;
}

// No deadline gives -1, so poll waits without limit. A passed deadline gives 0, and 0.3 ms left
// rounds up to 1 rather than 0.
int pollMilliseconds(std::optional<Clock::time_point> deadline) {
    if (!deadline)
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 0x7FFFFFFF));
}

}  // namespace

std::optional<std::uint32_t> parseIpv4(std::string_view text) {
    in_addr address{};
    // inet_pton takes exactly four dotted decimal parts: no octal, no short forms.
    if (::inet_pton(AF_INET, std::string(text).c_str(), &address) != 1)
        return std::nullopt;
    return ntohl(address.s_addr);
}

std::string ipv4Text(std::uint32_t address) {
    in_addr value{htonl(address)};
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &value, text, sizeof text);
    return text;
}

bool isLoopbackIpv4(std::uint32_t address) {
    return (address >> 24) == 127;
}

UdpSocket::UdpSocket(UdpSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      wakeFd_(std::exchange(other.wakeFd_, -1)),
      port_(other.port_) {}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
    if (this != &other) {
        // Running the destructor on this closes both of its descriptors before the other socket's
        // are taken over.
        this->~UdpSocket();
        fd_ = std::exchange(other.fd_, -1);
        wakeFd_ = std::exchange(other.wakeFd_, -1);
        port_ = other.port_;
    }
    return *this;
}

UdpSocket::~UdpSocket() {
    close();
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

// Port 0 lets the system choose, and getsockname then reads the port actually bound. On any
// failure the local socket's destructor closes whatever descriptors were already opened.
std::optional<UdpSocket> UdpSocket::bind(std::string_view address, std::uint16_t port, int* error) {
    auto fail = [error](int code) -> std::optional<UdpSocket> {
        if (error)
            *error = code;
        return std::nullopt;
    };
    const auto host = parseIpv4(address);
    if (!host)
        return fail(EINVAL);
    UdpSocket socket;
    socket.fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket.fd_ < 0)
        return fail(errno);
    const sockaddr_in bound = socketAddress({*host, port});
    if (::bind(socket.fd_, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0)
        return fail(errno);
    sockaddr_in actual{};
    socklen_t length = sizeof actual;
    if (::getsockname(socket.fd_, reinterpret_cast<sockaddr*>(&actual), &length) != 0)
        return fail(errno);
    socket.port_ = ntohs(actual.sin_port);
    socket.wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (socket.wakeFd_ < 0)
        return fail(errno);
    return socket;
}

UdpReceived UdpSocket::receive(void* buffer, std::size_t capacity,
                               std::optional<std::chrono::milliseconds> timeout) {
    UdpReceived result;
    if (fd_ < 0) {
        result.error = EBADF;
        return result;
    }
    // The deadline is fixed once, so retries after EINTR or EAGAIN do not lengthen the total wait.
    std::optional<Clock::time_point> deadline;
    if (timeout)
        deadline = Clock::now() + *timeout;
    for (;;) {
        // The wake-up is checked first: once woken, no further datagram is taken.
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {fd_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, pollMilliseconds(deadline));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            result.error = errno;
            return result;
        }
        // Nothing in this method reads the eventfd counter, so it stays readable and later
        // receives keep returning Woken.
        if ((fds[0].revents & POLLIN) != 0) {
            result.status = UdpReceiveStatus::Woken;
            return result;
        }
        if (ready == 0) {
            result.status = UdpReceiveStatus::TimedOut;
            return result;
        }
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        // MSG_TRUNC makes the call return the datagram's whole length, not what was stored.
        const ssize_t length = ::recvfrom(fd_, buffer, capacity, MSG_TRUNC | MSG_DONTWAIT,
                                          reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (length < 0) {
            // EAGAIN after a successful poll means the datagram was no longer there; the loop
            // polls again within the same deadline.
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            result.error = errno;
            return result;
        }
        result.status = UdpReceiveStatus::Received;
        // A 1500-byte datagram read into a 1024-byte buffer gives length 1500, size 1024 and
        // truncated true.
        result.length = static_cast<std::size_t>(length);
        result.size = std::min(result.length, capacity);
        result.truncated = result.length > capacity;
        result.sender = {ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
        return result;
    }
}

// There is no overall deadline: each EAGAIN waits up to 1000 ms for room, and a send that stores
// fewer than size bytes returns false.
bool UdpSocket::sendTo(const UdpEndpoint& to, const void* data, std::size_t size) {
    if (fd_ < 0)
        return false;
    const sockaddr_in address = socketAddress(to);
    for (;;) {
        const ssize_t sent = ::sendto(fd_, data, size, MSG_NOSIGNAL,
                                      reinterpret_cast<const sockaddr*>(&address), sizeof address);
        if (sent >= 0)
            return static_cast<std::size_t>(sent) == size;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        pollfd out{fd_, POLLOUT, 0};
        if (::poll(&out, 1, 1000) <= 0)
            return false;
    }
}

void UdpSocket::wake() noexcept {
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        // Each write adds one to the eventfd counter. The write fails only if the counter would
        // overflow, and the counter stays readable in any case.
        [[maybe_unused]] const ssize_t ignored = ::write(wakeFd_, &one, sizeof one);
    }
}

void UdpSocket::close() noexcept {
    // Only the datagram socket is closed, and wakeFd_ stays open. After this, receive reports
    // EBADF and sendTo returns false.
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
}

}  // namespace orvel::platform
