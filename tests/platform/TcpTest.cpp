// TCP streams: the failure paths a silent, closed or absent renderer produces.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "orvel/platform/Settings.h"
#include "orvel/platform/Tcp.h"

using namespace orvel::platform;
using namespace std::chrono_literals;

namespace {

// The second field bounds sends and the third bounds receives, as the tests that shorten only one
// of them show; kShort keeps every wait at a second or less so a failing test ends quickly.
const SocketTimeouts kShort{1000ms, 1000ms, 100ms};

// A connected pair: the client end and the listener's end.
struct Pair {
    // Kept in the pair so the listener moved out of its optional lives as long as the two streams.
    TcpListener listener;
    TcpStream client;
    TcpStream server;
};

// Listens on a loopback port, connects the client with the given time-outs and accepts within a
// second. Failures are recorded with EXPECT, since ASSERT cannot be used in a function returning a
// value, so a failed step leaves that stream default-constructed and the later checks on it fail
// instead.
Pair connectedPair(const SocketTimeouts& timeouts = kShort) {
    Pair pair;
    auto listener = TcpListener::listenLoopback();
    EXPECT_TRUE(listener.has_value());
    pair.listener = std::move(*listener);
    int error = 0;
    // On failure connect stores the errno value in error, which the message prints as text.
    auto client = TcpStream::connect("127.0.0.1", pair.listener.port(), timeouts, &error);
    EXPECT_TRUE(client.has_value()) << std::strerror(error);
    auto server = pair.listener.accept(1000ms);
    EXPECT_TRUE(server.has_value());
    if (client)
        pair.client = std::move(*client);
    if (server)
        pair.server = std::move(*server);
    return pair;
}

}  // namespace

// The listener is destroyed at the end of the block, so nothing listens on its port any more and a
// connect there is refused.
TEST(Tcp, ConnectToAClosedPortFailsWithRefusal) {
    std::uint16_t port = 0;
    {
        auto listener = TcpListener::listenLoopback();
        ASSERT_TRUE(listener.has_value());
        port = listener->port();
    }
    int error = 0;
    EXPECT_FALSE(TcpStream::connect("127.0.0.1", port, kShort, &error).has_value());
    EXPECT_EQ(error, ECONNREFUSED);
    // A host name is not resolved: connect refuses it with EINVAL.
    EXPECT_FALSE(TcpStream::connect("localhost", port, kShort, &error).has_value());
    EXPECT_EQ(error, EINVAL);
}

TEST(Tcp, BytesArriveExactlyAcrossSeveralSends) {
    Pair pair = connectedPair({1000ms, 1000ms, 2000ms});
    std::thread writer([&] {
        const char head[] = {1, 2, 3};
        const char tail[] = {4, 5};
        pair.server.sendAll(head, sizeof head);
        // The pause makes it likely that the first three bytes arrive alone, so receiveExact has
        // to keep reading across both sends within its 2000 ms receive time-out.
        std::this_thread::sleep_for(20ms);
        pair.server.sendAll(tail, sizeof tail);
    });
    char received[5] = {};
    EXPECT_TRUE(pair.client.receiveExact(received, sizeof received));
    writer.join();
    EXPECT_EQ(std::string(received, 5), std::string("\1\2\3\4\5", 5));
}

// A buffering reader takes what has come, but never less than it needs.
TEST(Tcp, ReceiveAtLeastWaitsForTheLeastAndTakesWhatHasCome) {
    Pair pair = connectedPair({1000ms, 1000ms, 2000ms});
    std::thread writer([&] {
        pair.server.sendAll("ab", 2);
        std::this_thread::sleep_for(20ms);
        pair.server.sendAll("cdefg", 5);
        std::this_thread::sleep_for(20ms);
        pair.server.sendAll("h", 1);
        pair.server.close();
    });
    char received[16] = {};
    // The least of 4 is met only once part of the second send is in, and the 20 ms before the
    // final h keeps this call to at most 7 bytes. If it returns 7, the next call asks for at least
    // 8 - 7 = 1 byte with room for 16 - 7 = 9 and gets the h.
    const long first = pair.client.receiveAtLeast(received, 4, sizeof received);
    EXPECT_GE(first, 4) << "the least spans two sends";
    EXPECT_LE(first, 7);
    const auto got = static_cast<std::size_t>(first);
    const long rest = pair.client.receiveAtLeast(received + got, 8 - got, sizeof received - got);
    EXPECT_EQ(rest, static_cast<long>(8 - got));
    EXPECT_EQ(std::string(received, 8), "abcdefgh");
    // With all eight bytes taken and the writer's end closed, receiveAtLeast reports the end of
    // the stream as -1, where receiveSome reports it as 0.
    EXPECT_EQ(pair.client.receiveAtLeast(received, 1, sizeof received), -1) << "end of stream";
    writer.join();
}

TEST(Tcp, SendToAClosedPeerFailsWithoutSigpipe) {
    ::signal(SIGPIPE, SIG_DFL);  // a SIGPIPE would end this test program
    Pair pair = connectedPair();
    pair.server.close();
    // 1 MiB a send, up to 64 times: early sends can land in socket buffers, so the loop keeps
    // writing until the closed peer's reset makes a send fail. With SIGPIPE at its default,
    // reaching the checks means sendAll kept the signal from ending the process.
    const std::string chunk(1 << 20, 'x');
    bool sent = true;
    for (int i = 0; i < 64 && sent; ++i)
        sent = pair.client.sendAll(chunk.data(), chunk.size());
    EXPECT_FALSE(sent);
    // Which error appears depends on whether the reset had arrived when the failing send was made.
    EXPECT_TRUE(pair.client.lastError() == EPIPE || pair.client.lastError() == ECONNRESET)
        << std::strerror(pair.client.lastError());
}

TEST(Tcp, ShortReadThenEndOfStreamFails) {
    Pair pair = connectedPair();
    ASSERT_TRUE(pair.server.sendAll("abc", 3));
    pair.server.close();
    char received[8] = {};
    EXPECT_FALSE(pair.client.receiveExact(received, sizeof received));
    char none = 0;
    // End of stream gives 0 from receiveSome, unlike the -1 a time-out gives.
    EXPECT_EQ(pair.client.receiveSome(&none, 1, 100ms), 0) << "end of stream";
}

TEST(Tcp, SilentPeerTimesOutFromTheSetting) {
    // The override lasts for this scope and gives a 100 ms receive time-out, so two of the four
    // wanted bytes arrive and the wait for the rest times out.
    ScopedSetting receive("ORVEL_SOCKET_RECEIVE_TIMEOUT_MS", "100");
    Pair pair = connectedPair(socketTimeoutsFromSettings());
    ASSERT_TRUE(pair.server.sendAll("ab", 2));
    char received[4] = {};
    EXPECT_FALSE(pair.client.receiveExact(received, sizeof received));
    EXPECT_EQ(pair.client.lastError(), ETIMEDOUT);
    EXPECT_EQ(pair.client.receiveSome(received, sizeof received, 50ms), -1);
    EXPECT_EQ(pair.client.lastError(), ETIMEDOUT);
    // The accepting side waits no longer than the setting either.
    EXPECT_FALSE(pair.server.receiveExact(received, 1));
    EXPECT_EQ(pair.server.lastError(), ETIMEDOUT);
}

// The time-out bounds the whole reply: a peer that trickles it a byte at a time, each well within
// the time-out, must not hold the reader past it.
TEST(Tcp, TricklingReplyEndsAtOneDeadline) {
    // Bytes come every 200 ms, so all four would be in by about 600 ms; each gap is shorter than
    // the 300 ms time-out, so only one deadline for the whole receiveExact makes it fail after two
    // or so bytes.
    Pair pair = connectedPair({1000ms, 1000ms, 300ms});
    std::atomic<bool> stop{false};
    std::thread trickler([&] {
        for (int i = 0; i < 4 && !stop; ++i) {
            pair.server.sendAll("x", 1);
            std::this_thread::sleep_for(200ms);
        }
    });
    char reply[4] = {};
    EXPECT_FALSE(pair.client.receiveExact(reply, sizeof reply));
    EXPECT_EQ(pair.client.lastError(), ETIMEDOUT);
    // Lets the trickler leave after its current sleep, so the join does not wait out all four
    // rounds.
    stop = true;
    trickler.join();
}

// The same for a message: a peer that drains it slowly cannot stretch the send.
TEST(Tcp, SlowReaderEndsTheSendAtOneDeadline) {
    // The reader takes at most 64 KiB a round and sleeps 20 ms between rounds, so in the 300 ms
    // send time-out it drains under 1 MiB of the 32 MiB message, and sendAll must give up at its
    // deadline while the reader is still draining.
    Pair pair = connectedPair({1000ms, 300ms, 1000ms});
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        std::vector<char> chunk(64 * 1024);
        while (!stop) {
            pair.server.receiveSome(chunk.data(), chunk.size(), 50ms);
            std::this_thread::sleep_for(20ms);
        }
    });
    const std::string message(32 << 20, 'x');
    EXPECT_FALSE(pair.client.sendAll(message.data(), message.size()));
    EXPECT_EQ(pair.client.lastError(), ETIMEDOUT);
    stop = true;
    reader.join();
}

TEST(Tcp, ReceiveTimeoutCanBeChangedLater) {
    // The 60 s receive time-out given at connect is replaced by 50 ms; were the change ignored,
    // the receive would wait a minute.
    Pair pair = connectedPair({1000ms, 1000ms, 60000ms});
    pair.client.setReceiveTimeout(50ms);
    char byte = 0;
    EXPECT_FALSE(pair.client.receiveExact(&byte, 1));
    EXPECT_EQ(pair.client.lastError(), ETIMEDOUT);
}

TEST(Tcp, AcceptTimesOutWithoutAClient) {
    auto listener = TcpListener::listenLoopback();
    ASSERT_TRUE(listener.has_value());
    EXPECT_NE(listener->port(), 0);
    EXPECT_FALSE(listener->accept(100ms).has_value());
}

TEST(Tcp, ShutdownWakesABlockedAccept) {
    auto listener = TcpListener::listenLoopback();
    ASSERT_TRUE(listener.has_value());
    std::optional<TcpStream> accepted;
    std::chrono::steady_clock::duration waited{};
    std::thread acceptor([&] {
        const auto start = std::chrono::steady_clock::now();
        // Given 20 s, so only the wake from shutdown can end it within the 10 s checked below.
        accepted = listener->accept(20s);
        waited = std::chrono::steady_clock::now() - start;
    });
    std::this_thread::sleep_for(50ms);
    listener->shutdown();
    acceptor.join();
    EXPECT_FALSE(accepted.has_value());
    EXPECT_LT(waited, 10s) << "accept ran into its time-out instead of waking";
    // Once shut down it stays shut, even with a client waiting.
    auto client = TcpStream::connect("127.0.0.1", listener->port(), kShort);
    EXPECT_FALSE(listener->accept(1s).has_value());
}

// A receive that spins before it sleeps still takes bytes that are there at once, bytes that
// come long after its spin, and the end of the stream, in every receive form.
TEST(Tcp, SpinningReceivesTakeEarlyAndLateBytesAndTheEnd) {
    // No spin, a 50 µs spin and a 2 ms spin, each shorter than the 30 ms gaps between the writer's
    // sends.
    for (const auto spin : {0us, 50us, 2000us}) {
        SCOPED_TRACE(spin.count());
        Pair pair = connectedPair({1000ms, 1000ms, 5000ms});
        pair.client.setReceiveSpin(spin);
        std::thread writer([&] {
            pair.server.sendAll("ab", 2);
            std::this_thread::sleep_for(30ms);
            pair.server.sendAll("cd", 2);
            std::this_thread::sleep_for(30ms);
            pair.server.sendAll("efgh", 4);
            std::this_thread::sleep_for(30ms);
            pair.server.close();
        });
        char received[8] = {};
        // Three bytes need the "cd" sent 30 ms after "ab", later than any of these spins.
        EXPECT_TRUE(pair.client.receiveExact(received, 3)) << "spans a late send";
        EXPECT_EQ(pair.client.receiveSome(received + 3, 1, 5000ms), 1);
        EXPECT_EQ(pair.client.receiveAtLeast(received + 4, 4, 4), 4);
        EXPECT_EQ(std::string(received, 8), "abcdefgh");
        char none = 0;
        EXPECT_EQ(pair.client.receiveSome(&none, 1, 5000ms), 0) << "end of stream";
        EXPECT_FALSE(pair.client.receiveExact(&none, 1));
        writer.join();
    }
}

// The spin is spent within the receive's deadline, never added to it.
TEST(Tcp, SpinLongerThanTheDeadlineEndsAtTheDeadline) {
    // A 20 s spin against a 50 ms receive time-out: both receive forms must fail with ETIMEDOUT
    // after at least 50 ms and long before the spin could finish.
    Pair pair = connectedPair({1000ms, 1000ms, 50ms});
    pair.client.setReceiveSpin(std::chrono::seconds(20));
    char byte = 0;
    for (int form = 0; form < 2; ++form) {
        const auto start = std::chrono::steady_clock::now();
        if (form == 0) {
            EXPECT_FALSE(pair.client.receiveExact(&byte, 1));
        } else {
            EXPECT_EQ(pair.client.receiveSome(&byte, 1, 50ms), -1);
        }
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(pair.client.lastError(), ETIMEDOUT);
        EXPECT_GE(waited, 50ms);
        EXPECT_LT(waited, 10s) << "the spin ran past the deadline";
    }
}

// Only a whole decimal number of microseconds from 0 to MaxSocketSpin is taken; unset, empty,
// negative, too large or with a unit suffix gives DefaultSocketSpin.
TEST(Tcp, SpinSettingReadsWholeMicrosecondsInRange) {
    struct Case {
        std::optional<std::string> value;
        std::chrono::microseconds spin;
    };
    const Case cases[] = {
        {std::nullopt, DefaultSocketSpin},
        {"0", 0us},
        {"1", 1us},
        {"75", 75us},
        {std::to_string(MaxSocketSpin.count()), MaxSocketSpin},
        {std::to_string(MaxSocketSpin.count() + 1), DefaultSocketSpin},
        {"-5", DefaultSocketSpin},
        {"20us", DefaultSocketSpin},
        {"", DefaultSocketSpin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        setSettingOverride("ORVEL_SOCKET_SPIN_US", c.value);
        EXPECT_EQ(socketSpinFromSettings(), c.spin);
    }
    // Clears the override so later tests see the setting unset.
    setSettingOverride("ORVEL_SOCKET_SPIN_US", std::nullopt);
}
