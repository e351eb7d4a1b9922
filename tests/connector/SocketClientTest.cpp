// The link's encodings, the send-failure rule and the fire-and-forget guard.
#include <gtest/gtest.h>

#include <thread>

#include "orvel/connector/Wire.h"
#include "orvel/testing/LinkFixture.h"

using namespace orvel::connector;
using orvel::testing::ByteCapture;
using orvel::testing::hex;

namespace {

class SocketClientTest : public orvel::testing::LinkTest {};

// Connects and closes once, then waits until the stand-in has accepted that connection.
void probeAndWait(orvel::peers::RendererStandIn& renderer) {
    // The count taken before connecting lets the loop below tell the probe's own accept apart from
    // any connection accepted earlier.
    const auto before = renderer.connectionCount();
    auto probe = orvel::platform::TcpStream::connect("127.0.0.1", renderer.port(),
                                                     orvel::platform::socketTimeoutsFromSettings());
    ASSERT_TRUE(probe);
    probe->close();
    // Polls up to 500 times at 10 ms, about 5 s in all, and stops once the count passes the value
    // taken before the probe; if it never does, the caller's count check fails.
    for (int i = 0; i < 500 && renderer.connectionCount() <= before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

TEST_F(SocketClientTest, EncodesIntsAndTextsLittleEndianWithCountPrefix) {
    ByteCapture capture;
    auto& client = SocketClient::instance();
    ASSERT_TRUE(client.connect(capture.port()));
    // An int goes out as four little-endian bytes: 7 is 07 00 00 00, and -2 in two's complement is
    // FE FF FF FF.
    client.sendInt(7);
    client.sendWString(u"");
    client.sendWString(u"A\u00e9");
    client.sendInt(-2);
    // Closing ends the capture's stream, so the bytes compared below are the whole session.
    client.close();
    EXPECT_EQ(hex(capture.bytes()),
              "07 00 00 00 "
              "00 00 00 00 "
              "02 00 00 00 41 00 E9 00 "
              "FE FF FF FF");
}

TEST_F(SocketClientTest, SendWithoutSocketSendsNothingAndKeepsFlag) {
    auto& client = SocketClient::instance();
    // No socket is open at the start, so the sends below have nowhere to go and must be quiet
    // no-ops.
    ASSERT_FALSE(client.hasSocket());
    client.sendInt(5);
    client.sendWString(u"scene");
    EXPECT_FALSE(client.connected());
    EXPECT_FALSE(client.hasSocket());
}

TEST_F(SocketClientTest, ConnectToClosedPortFailsAndRereadsPort) {
    startRenderer();
    auto& launcher = LauncherState::instance();
    // The port the renderer published at start, which a failed connect is expected to restore.
    const auto published = launcher.port;
    launcher.port = 1;  // a stale port
    // Opening and then dropping a loopback listener yields a port with nothing listening, so the
    // connect below is refused.
    auto closed = orvel::platform::TcpListener::listenLoopback();
    const auto unused = closed->port();
    closed.reset();
    EXPECT_FALSE(SocketClient::instance().connect(unused));
    EXPECT_FALSE(SocketClient::instance().connected());
    EXPECT_EQ(launcher.port, published);  // re-read from the port block
}

TEST_F(SocketClientTest, FailedSendMidMessageSilencesTheRestAndNextExchangeConnectsAfresh) {
    auto listener = orvel::platform::TcpListener::listenLoopback();
    auto& client = SocketClient::instance();
    ASSERT_TRUE(client.connect(listener->port()));
    {
        // Leaving this block destroys the accepted peer, which closes the server end of the
        // connection.
        auto peer = listener->accept(std::chrono::seconds(2));
        ASSERT_TRUE(peer);
    }  // the renderer drops the connection
    // The first sends may still be buffered; keep sending until the loss is noticed.
    const std::string block(1 << 20, 'x');
    for (int i = 0; i < 50 && client.hasSocket(); ++i)
        client.sendBytes(block.data(), block.size());
    EXPECT_FALSE(client.hasSocket());
    EXPECT_FALSE(client.connected());
    EXPECT_TRUE(client.exchangeFailed());
    client.sendInt(1);  // the rest of the message: nothing, no error
    client.sendWString(u"more");
    EXPECT_FALSE(client.connected());
    // Once the exchange has failed, receiveInt yields no value instead of waiting on a socket that
    // is gone.
    EXPECT_FALSE(client.receiveInt());

    ByteCapture capture;
    ASSERT_TRUE(client.connect(capture.port()));
    // A fresh connect clears the failure flag, and the capture receives only the new int, with
    // nothing left from the failed message.
    EXPECT_FALSE(client.exchangeFailed());
    client.sendInt(3);
    client.close();
    EXPECT_EQ(hex(capture.bytes()), "03 00 00 00");
}

TEST_F(SocketClientTest, ReplyShorterThanFourBytesIsNoReply) {
    auto listener = orvel::platform::TcpListener::listenLoopback();
    auto& client = SocketClient::instance();
    ASSERT_TRUE(client.connect(listener->port()));
    auto peer = listener->accept(std::chrono::seconds(2));
    ASSERT_TRUE(peer);
    // Two bytes are fewer than the four an int needs, and the close right after means no more
    // bytes will arrive.
    ASSERT_TRUE(peer->sendAll("\x01\x00", 2));
    peer->close();
    EXPECT_FALSE(client.receiveInt());
    EXPECT_FALSE(client.hasSocket());
}

TEST_F(SocketClientTest, SilentPeerTimesOutInsteadOfHanging) {
    // Shortens the receive timeout to 200 ms for this test only, so the wait on the silent peer
    // ends quickly.
    orvel::platform::ScopedSetting shortWait("ORVEL_SOCKET_RECEIVE_TIMEOUT_MS", "200");
    auto listener = orvel::platform::TcpListener::listenLoopback();
    auto& client = SocketClient::instance();
    ASSERT_TRUE(client.connect(listener->port()));
    // The accepted peer stays alive and never writes, so only the timeout can end the receive.
    auto peer = listener->accept(std::chrono::seconds(2));
    EXPECT_FALSE(client.receiveInt());
    EXPECT_TRUE(client.exchangeFailed());
}

TEST_F(SocketClientTest, FireAndForgetSendsCodeAndPayloadThenCloses) {
    startRenderer();
    EXPECT_TRUE(sendFireAndForget(SocketCommand::LIGHTS_JSON,
                                  [](SocketClient& c) { c.sendWString(u"{\"lights\":[]}"); }));
    // The fire-and-forget path closes its connection itself once the payload has been written.
    EXPECT_FALSE(SocketClient::instance().hasSocket());
    ASSERT_TRUE(renderer_->waitForMessages(1, std::chrono::seconds(5)));
    const auto message = renderer_->messages().at(0);
    // LIGHTS_JSON arrives as code 14, followed by the text the callback wrote.
    EXPECT_EQ(message.command, 14);
    EXPECT_EQ(message.text, u"{\"lights\":[]}");
    EXPECT_EQ(message.problem, "");
}

TEST_F(SocketClientTest, FireAndForgetDoesNotConnectWithoutAReadyRenderer) {
    struct Case {
        const char* what;
        bool stateBlock;
        std::uint16_t stateWord;
    };
    // Each case leaves the renderer not ready in a different way: no state block is published, or
    // the state word is 0.
    for (const Case& c : {Case{"state block missing", false, 4}, Case{"state word 0", true, 0}}) {
        SCOPED_TRACE(c.what);
        orvel::peers::RendererScript script;
        script.publishStateBlock = c.stateBlock;
        script.stateWord = c.stateWord;
        startRenderer(script);
        // The guard refuses before any connection is opened, so the probe should be the renderer's
        // only connection.
        EXPECT_FALSE(sendFireAndForget(SocketCommand::VIEW_CAMERA, [](SocketClient&) {}));
        // A probe connection of our own: any connection the guard let through came before it.
        probeAndWait(*renderer_);
        EXPECT_EQ(renderer_->connectionCount(), 1u);
        renderer_->stop();
    }
}

TEST_F(SocketClientTest, FireAndForgetSkippedWhileSyncConnectionIsOpen) {
    startRenderer();
    auto& client = SocketClient::instance();
    // The sync connection holds the client's single socket.
    ASSERT_TRUE(client.connect(LauncherState::instance().port));
    client.sendInt(11);
    ASSERT_TRUE(client.connected());
    // Fire-and-forget refuses while that socket is open instead of interfering with the exchange.
    EXPECT_FALSE(sendFireAndForget(SocketCommand::VIEW_CAMERA, [](SocketClient&) {}));
    client.close();
    ASSERT_TRUE(renderer_->waitForMessages(1, std::chrono::seconds(5)));
    probeAndWait(*renderer_);
    // Two connections in all: the sync and the probe, with none from the refused fire-and-forget.
    EXPECT_EQ(renderer_->connectionCount(), 2u);
}
