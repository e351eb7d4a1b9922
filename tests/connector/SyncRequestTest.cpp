// The sync request against the renderer stand-in: every reply and every way of not replying.
#include <gtest/gtest.h>
#include <unistd.h>

#include "orvel/testing/LinkFixture.h"
#include "orvel/testing/OutputCapture.h"
#include "session/SyncRequest.h"

using namespace orvel::connector;
using orvel::peers::SyncBehaviour;
using orvel::testing::OutputCapture;

namespace {
class SyncRequestTest : public orvel::testing::LinkTest {};
}  // namespace

TEST_F(SyncRequestTest, RepliesMapToStatusesAndOnlyOkKeepsTheConnection) {
    struct Case {
        std::int32_t reply;
        RendererStatus status;
    };
    // Replies 0 to 3 each map to a status of their own, while 4 and -1, outside that range, both
    // map to UNKNOWN_ERROR.
    const Case cases[] = {
        {0, RendererStatus::OK},
        {1, RendererStatus::USER_CANCEL},
        {2, RendererStatus::RENDERING},
        {3, RendererStatus::NOT_OPEN},
        {4, RendererStatus::UNKNOWN_ERROR},
        {-1, RendererStatus::UNKNOWN_ERROR},
    };
    startRenderer();
    std::size_t expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        renderer_->setSyncReply(c.reply);
        // Only the OK case uses the with-paths command, so both command codes get checked on the
        // wire.
        const auto command =
            c.reply == 0 ? SocketCommand::REQUEST_SYNC_WITH_PATHS : SocketCommand::REQUEST_SYNC;
        EXPECT_EQ(requestSync(LauncherState::instance().port, command, u"Scene 1"), c.status);
        // Only an OK reply leaves the socket open for the sync that follows; every other reply
        // closes it.
        EXPECT_EQ(SocketClient::instance().hasSocket(), c.status == RendererStatus::OK);
        SocketClient::instance().close();
        // The expected count grows by one each round, so every wait is for this round's message
        // and back() is the one just sent.
        ASSERT_TRUE(renderer_->waitForMessages(++expected, std::chrono::seconds(5)));
        const auto message = renderer_->messages().back();
        EXPECT_EQ(message.command, static_cast<std::int32_t>(command));
        EXPECT_EQ(message.sceneName, u"Scene 1");
        EXPECT_EQ(message.reply, c.reply);
        EXPECT_EQ(message.problem, "");
    }
}

TEST_F(SyncRequestTest, NoReplyIsUnknownError) {
    // A dropped connection and a silent renderer both produce no reply, and both end as
    // UNKNOWN_ERROR with the socket closed.
    for (auto behaviour : {SyncBehaviour::DropConnection, SyncBehaviour::StaySilent}) {
        SCOPED_TRACE(static_cast<int>(behaviour));
        startRenderer();
        renderer_->setSyncBehaviour(behaviour);
        EXPECT_EQ(requestSync(LauncherState::instance().port, SocketCommand::REQUEST_SYNC, u"s"),
                  RendererStatus::UNKNOWN_ERROR);
        EXPECT_FALSE(SocketClient::instance().hasSocket());
        renderer_->stop();
    }
}

TEST_F(SyncRequestTest, NoListeningRendererIsNetworkError) {
    // A dropped loopback listener leaves a port with nothing listening, so the connect itself
    // fails.
    auto closed = orvel::platform::TcpListener::listenLoopback();
    const auto port = closed->port();
    closed.reset();
    {
        // Keeps whatever requestSync prints to standard output during the failed connect off the
        // test output.
        const OutputCapture quiet(STDOUT_FILENO);
        // A failed connect gives NETWORK_ERROR, which differs from the UNKNOWN_ERROR given to a
        // connection that returns no usable reply.
        EXPECT_EQ(requestSync(port, SocketCommand::REQUEST_SYNC, u"s"),
                  RendererStatus::NETWORK_ERROR);
    }
    EXPECT_FALSE(SocketClient::instance().connected());
}
