// Datagram sockets: addresses, ephemeral ports, senders, cut datagrams and wake-ups.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "orvel/platform/Udp.h"

using namespace orvel::platform;
using namespace std::chrono_literals;

namespace {

// Generous: the bound only matters when something is broken.
constexpr auto kArrival = 10s;

// Binds port 0 so the system picks a free port; a failure is recorded without stopping the test
// and a default-constructed UdpSocket is returned.
UdpSocket bound(const char* address = "127.0.0.1") {
    int error = 0;
    auto socket = UdpSocket::bind(address, 0, &error);
    EXPECT_TRUE(socket.has_value()) << address << ": " << error;
    return socket ? std::move(*socket) : UdpSocket();
}

// Dereferences the parse result, so address must be valid dotted IPv4 text.
UdpEndpoint at(const UdpSocket& socket, const char* address = "127.0.0.1") {
    return {*parseIpv4(address), socket.port()};
}

TEST(Ipv4, TextParsingAndTheLoopbackRange) {
    struct Case {
        const char* text;
        bool valid;
        bool loopback;
    };
    const Case cases[] = {
        {"127.0.0.1", true, true},        {"127.255.255.254", true, true},
        {"127.1.2.3", true, true},        {"126.255.255.255", true, false},
        {"128.0.0.1", true, false},       {"0.0.0.0", true, false},
        {"10.0.0.1", true, false},        {"192.168.1.20", true, false},
        {"255.255.255.255", true, false}, {"localhost", false, false},
        {"127.1", false, false},          {"::1", false, false},
        {"127.0.0.1 ", false, false},     {"", false, false},
        {"0177.0.0.1", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto address = parseIpv4(c.text);
        ASSERT_EQ(address.has_value(), c.valid);
        if (address) {
            EXPECT_EQ(isLoopbackIpv4(*address), c.loopback);
            // ipv4Text gives back exactly the accepted text.
            EXPECT_EQ(ipv4Text(*address), c.text);
        }
    }
}

TEST(UdpSocket, BindsEphemeralPortsAndRefusesBadAddresses) {
    UdpSocket first = bound();
    UdpSocket second = bound();
    EXPECT_NE(first.port(), 0);
    EXPECT_NE(first.port(), second.port());

    int error = 0;
    EXPECT_FALSE(UdpSocket::bind("localhost", 0, &error));
    EXPECT_EQ(error, EINVAL);
    // A port that is taken.
    EXPECT_FALSE(UdpSocket::bind("127.0.0.1", first.port(), &error));
    // Binding the port first already holds fails with EADDRINUSE.
    EXPECT_EQ(error, EADDRINUSE);
}

TEST(UdpSocket, ReceivesDatagramsWithTheirSenderAndLength) {
    UdpSocket server = bound();
    // Any address of 127.0.0.0/8 is this machine's.
    UdpSocket client = bound("127.0.0.2");
    char buffer[8];

    // length is the datagram's full size, size the bytes stored in the 8-byte buffer, and
    // truncated is set when length exceeds size: a 9-byte datagram gives length 9, size 8,
    // truncated; an empty one arrives with length 0.
    struct Case {
        std::string payload;
        std::size_t stored;
        bool truncated;
    };
    const Case cases[] = {
        {"", 0, false},
        {"12345678", 8, false},
        {"123456789", 8, true},
        {std::string(600, 'x'), 8, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload.size());
        ASSERT_TRUE(client.sendTo(at(server), c.payload.data(), c.payload.size()));
        const UdpReceived received = server.receive(buffer, sizeof buffer, kArrival);
        ASSERT_EQ(received.status, UdpReceiveStatus::Received);
        EXPECT_EQ(received.length, c.payload.size());
        EXPECT_EQ(received.size, c.stored);
        EXPECT_EQ(received.truncated, c.truncated);
        EXPECT_EQ(std::string(buffer, received.size), c.payload.substr(0, c.stored));
        // The sender is the client's own bound address and port.
        EXPECT_EQ(ipv4Text(received.sender.address), "127.0.0.2");
        EXPECT_EQ(received.sender.port, client.port());
    }
    // What was cut off is gone: the next receive finds nothing.
    EXPECT_EQ(server.receive(buffer, sizeof buffer, 50ms).status, UdpReceiveStatus::TimedOut);
}

// A receive with no time limit returns Woken once wake is called from another thread, and the wake
// stays in effect: a later receive returns Woken even with a datagram already waiting.
TEST(UdpSocket, WakeReturnsAWaitingReceiveAndStaysSet) {
    UdpSocket server = bound();
    std::promise<UdpReceiveStatus> outcome;
    std::thread owner([&] {
        char byte = 0;
        outcome.set_value(server.receive(&byte, 1).status);  // no time limit
    });
    std::this_thread::sleep_for(20ms);  // most often the receive is waiting by now
    server.wake();
    auto result = outcome.get_future();
    // The test's own time-out bounds this wait if the wake-up were lost.
    EXPECT_EQ(result.get(), UdpReceiveStatus::Woken);
    owner.join();

    // Once woken, waiting datagrams are no longer taken.
    UdpSocket client = bound();
    ASSERT_TRUE(client.sendTo(at(server), "x", 1));
    char byte = 0;
    EXPECT_EQ(server.receive(&byte, 1, kArrival).status, UdpReceiveStatus::Woken);

    server.close();
    server.wake();  // harmless after close
    const UdpReceived closed = server.receive(&byte, 1);
    // After close, receive reports Failed with EBADF rather than Woken.
    EXPECT_EQ(closed.status, UdpReceiveStatus::Failed);
    EXPECT_EQ(closed.error, EBADF);
}

}  // namespace
