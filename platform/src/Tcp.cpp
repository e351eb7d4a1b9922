// POSIX TCP client and loopback listener.
#include "orvel/platform/Tcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "orvel/platform/Settings.h"

namespace orvel::platform {
namespace {

using Clock = std::chrono::steady_clock;

int pollTimeout(std::chrono::milliseconds ms) {
    return static_cast<int>(std::clamp<std::int64_t>(ms.count(), 0, 0x7FFFFFFF));
}

bool waitFor(int fd, short events, std::chrono::milliseconds timeout) {
    pollfd p{fd, events, 0};
    for (;;) {
        const int rc = ::poll(&p, 1, pollTimeout(timeout));
        if (rc > 0)
            return true;
        if (rc == 0) {
            errno = ETIMEDOUT;
            return false;
        }
        if (errno != EINTR)
            return false;
    }
}

// What is left of a deadline, rounded up so that a wait never spins on zero while time remains.
std::chrono::milliseconds remaining(Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero())
        return std::chrono::milliseconds(0);
    return std::chrono::ceil<std::chrono::milliseconds>(left);
}

// Receives that skip their spin after one that spun in vain. A reply that does not come within
// the spin is late because the peer, or this thread, is waiting for a core; spinning then takes
// the core from whoever would answer, and gives up the wake-up that a sleeper gets. Every so many
// receives one spins again, so the spin comes back when the machine is quiet.
constexpr int SkipsAfterVainSpin = 16;

// What a call that found nothing to move does next: while the spin lasts (from the first empty
// call after bytes last moved, never past the deadline) it asks again at once; after that it
// sleeps in poll for at most what is left of the deadline. A reply that comes within the spin is
// taken without the sleep and the wake-up of a poll, which cost more than the round trip itself.
// skips (null for calls that never spin) counts the receives that still skip their spin.
class EmptyCallWait {
public:
    EmptyCallWait(int fd, short events, Clock::time_point deadline, std::chrono::microseconds spin,
                  int* skips = nullptr)
        : fd_(fd), events_(events), deadline_(deadline), spin_(spin), skips_(skips) {
        if (skips_ != nullptr && *skips_ > 0) {
            --*skips_;
            spin_ = std::chrono::microseconds(0);
        }
    }

    bool spins() const { return spin_.count() != 0; }

    // Bytes moved: the next empty call starts a spin of its own.
    void moved() { spinStarted_ = false; }

    // False with the error in errno once the deadline has passed or the poll failed.
    bool wait() {
        if (spins()) {
            const auto now = Clock::now();
            if (!spinStarted_) {
                spinEnd_ = std::min(now + spin_, deadline_);
                spinStarted_ = true;
            }
            if (now < spinEnd_) {
                ::sched_yield();
                return true;
            }
            if (skips_ != nullptr)
                *skips_ = SkipsAfterVainSpin;
            spin_ = std::chrono::microseconds(0);
        }
        const auto left = remaining(deadline_);
        if (left.count() == 0) {
            errno = ETIMEDOUT;
            return false;
        }
        return waitFor(fd_, events_, left);
    }

private:
    int fd_;
    short events_;
    Clock::time_point deadline_;
    std::chrono::microseconds spin_;
    int* skips_;
    bool spinStarted_ = false;
    Clock::time_point spinEnd_;
};

// Moves all bytes with non-blocking calls, waiting between them for at most what is left of one
// deadline: a peer that trickles a reply or drains a message slowly cannot stretch the wait.
template <typename Step>
bool transferWithin(int fd, short events, std::size_t size, std::chrono::milliseconds timeout,
                    std::chrono::microseconds spin, int* spinSkips, int& lastError, Step step) {
    EmptyCallWait empty(fd, events, Clock::now() + timeout, spin, spinSkips);
    // Without a spin a receive waits before its first read: a reply is rarely there the moment
    // it is asked for, and a read that finds nothing costs a system call of its own.
    if (events == POLLIN && size != 0 && !empty.spins() && !waitFor(fd, events, timeout)) {
        lastError = errno;
        return false;
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t moved = step(done);
        if (moved > 0) {
            done += static_cast<std::size_t>(moved);
            empty.moved();
            continue;
        }
        if (moved == 0) {
            lastError = ECONNRESET;
            return false;
        }
        if (errno == EINTR)
            continue;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !empty.wait()) {
            lastError = errno;
            return false;
        }
    }
    return true;
}

}  // namespace

SocketTimeouts socketTimeoutsFromSettings() {
    using std::chrono::milliseconds;
    return {settingTimeout("ORVEL_SOCKET_CONNECT_TIMEOUT_MS", milliseconds(5000)),
            settingTimeout("ORVEL_SOCKET_SEND_TIMEOUT_MS", milliseconds(60000)),
            settingTimeout("ORVEL_SOCKET_RECEIVE_TIMEOUT_MS", milliseconds(60000))};
}

std::chrono::microseconds socketSpinFromSettings() {
    // Not a time-out: 0 is allowed (no spin), and the time-out rule's bounds do not apply.
    return std::chrono::microseconds(settingIntegerWithin(
        "ORVEL_SOCKET_SPIN_US", DefaultSocketSpin.count(), 0, MaxSocketSpin.count()));
}

TcpStream::TcpStream(TcpStream&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      lastError_(other.lastError_),
      sendTimeout_(other.sendTimeout_),
      receiveTimeout_(other.receiveTimeout_),
      receiveSpin_(other.receiveSpin_),
      spinSkips_(other.spinSkips_) {}

TcpStream& TcpStream::operator=(TcpStream&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        lastError_ = other.lastError_;
        sendTimeout_ = other.sendTimeout_;
        receiveTimeout_ = other.receiveTimeout_;
        receiveSpin_ = other.receiveSpin_;
        spinSkips_ = other.spinSkips_;
    }
    return *this;
}

TcpStream::~TcpStream() {
    close();
}

void TcpStream::close() noexcept {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void TcpStream::shutdownBoth() noexcept {
    if (fd_ >= 0)
        ::shutdown(fd_, SHUT_RDWR);
}

std::optional<TcpStream> TcpStream::connect(const std::string& host, std::uint16_t port,
                                            const SocketTimeouts& timeouts, int* error) {
    auto fail = [&](int fd) -> std::optional<TcpStream> {
        const int saved = errno;
        if (fd >= 0)
            ::close(fd);
        if (error != nullptr)
            *error = saved;
        return std::nullopt;
    };
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        errno = EINVAL;
        return fail(-1);
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return fail(-1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS)
            return fail(fd);
        if (!waitFor(fd, POLLOUT, timeouts.connect))
            return fail(fd);
        int soError = 0;
        socklen_t length = sizeof soError;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length) != 0)
            return fail(fd);
        if (soError != 0) {
            errno = soError;
            return fail(fd);
        }
    }
    // The socket stays non-blocking: every wait is a poll bounded by a deadline.
    const int one = 1;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0)
        return fail(fd);
    return TcpStream(fd, timeouts);
}

bool TcpStream::sendAll(const void* data, std::size_t size) {
    if (fd_ < 0) {
        lastError_ = EBADF;
        return false;
    }
    const auto* bytes = static_cast<const char*>(data);
    return transferWithin(
        fd_, POLLOUT, size, sendTimeout_, {}, nullptr, lastError_, [&](std::size_t done) {
            const ssize_t sent =
                ::send(fd_, bytes + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            // send never reports 0 for a non-empty buffer; keep it from reading as end of stream.
            return sent == 0 ? (errno = EAGAIN, ssize_t{-1}) : sent;
        });
}

bool TcpStream::receiveExact(void* data, std::size_t size) {
    if (fd_ < 0) {
        lastError_ = EBADF;
        return false;
    }
    auto* bytes = static_cast<char*>(data);
    return transferWithin(
        fd_, POLLIN, size, receiveTimeout_, receiveSpin_, &spinSkips_, lastError_,
        [&](std::size_t done) { return ::recv(fd_, bytes + done, size - done, MSG_DONTWAIT); });
}

long TcpStream::receiveAtLeast(void* data, std::size_t least, std::size_t size) {
    if (fd_ < 0) {
        lastError_ = EBADF;
        return -1;
    }
    auto* bytes = static_cast<char*>(data);
    std::size_t got = 0;
    const bool received = transferWithin(fd_, POLLIN, least, receiveTimeout_, receiveSpin_,
                                         &spinSkips_, lastError_, [&](std::size_t done) {
                                             const ssize_t moved = ::recv(
                                                 fd_, bytes + done, size - done, MSG_DONTWAIT);
                                             if (moved > 0)
                                                 got += static_cast<std::size_t>(moved);
                                             return moved;
                                         });
    return received ? static_cast<long>(got) : -1;
}

long TcpStream::receiveSome(void* data, std::size_t size, std::chrono::milliseconds timeout) {
    if (fd_ < 0) {
        lastError_ = EBADF;
        return -1;
    }
    EmptyCallWait empty(fd_, POLLIN, Clock::now() + timeout, receiveSpin_, &spinSkips_);
    if (!empty.spins() && !waitFor(fd_, POLLIN, timeout)) {
        lastError_ = errno;
        return -1;
    }
    for (;;) {
        const ssize_t got = ::recv(fd_, data, size, MSG_DONTWAIT);
        if (got >= 0)
            return static_cast<long>(got);
        if (errno == EINTR)
            continue;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !empty.wait()) {
            lastError_ = errno;
            return -1;
        }
    }
}

void TcpStream::setReceiveTimeout(std::chrono::milliseconds timeout) {
    receiveTimeout_ = timeout;
}

void TcpStream::setReceiveSpin(std::chrono::microseconds spin) {
    receiveSpin_ = std::max(spin, std::chrono::microseconds(0));
}

TcpListener::TcpListener(TcpListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), port_(other.port_) {
    wakePipe_[0] = std::exchange(other.wakePipe_[0], -1);
    wakePipe_[1] = std::exchange(other.wakePipe_[1], -1);
}

TcpListener& TcpListener::operator=(TcpListener&& other) noexcept {
    if (this != &other) {
        this->~TcpListener();
        fd_ = std::exchange(other.fd_, -1);
        port_ = other.port_;
        wakePipe_[0] = std::exchange(other.wakePipe_[0], -1);
        wakePipe_[1] = std::exchange(other.wakePipe_[1], -1);
    }
    return *this;
}

TcpListener::~TcpListener() {
    for (int* fd : {&fd_, &wakePipe_[0], &wakePipe_[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

std::optional<TcpListener> TcpListener::listenLoopback(std::uint16_t port) {
    TcpListener listener;
    listener.fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener.fd_ < 0)
        return std::nullopt;
    const int one = 1;
    ::setsockopt(listener.fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener.fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.fd_, 16) != 0) {
        return std::nullopt;
    }
    socklen_t length = sizeof address;
    if (::getsockname(listener.fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return std::nullopt;
    }
    listener.port_ = ntohs(address.sin_port);
    if (::pipe2(listener.wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        return std::nullopt;
    return listener;
}

std::optional<TcpStream> TcpListener::accept(std::chrono::milliseconds timeout) {
    if (fd_ < 0)
        return std::nullopt;
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    int rc = 0;
    do {
        rc = ::poll(fds, 2, pollTimeout(timeout));
    } while (rc < 0 && errno == EINTR);
    if (rc <= 0 || (fds[1].revents & POLLIN) != 0 || (fds[0].revents & POLLIN) == 0) {
        return std::nullopt;
    }
    const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0)
        return std::nullopt;
    // Replies and acknowledgements are a few bytes each and must not wait for more.
    const int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The accepting side waits no longer than a client does: a silent peer must not hang it.
    return TcpStream(client, socketTimeoutsFromSettings());
}

void TcpListener::shutdown() noexcept {
    if (wakePipe_[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(wakePipe_[1], &byte, 1);
    }
}

}  // namespace orvel::platform
