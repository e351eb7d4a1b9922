// The protocol client against the sync-server stand-in over loopback HTTP: the requests as they
// go out, the server check, queries and every way a server can fail to answer.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ms/Client.h"
#include "ms/Message.h"
#include "orvel/peers/SyncServerStandIn.h"
#include "orvel/platform/Settings.h"
#include "orvel/platform/Tcp.h"

namespace {

using orvel::peers::SyncFault;
using orvel::peers::SyncServerScript;
using orvel::peers::SyncServerStandIn;
using orvel::peers::SyncTargetScript;

ms::ClientSettings settingsFor(const SyncServerStandIn& server, std::int32_t timeoutMs = 5000) {
    ms::ClientSettings settings;
    settings.server = "127.0.0.1";
    settings.port = server.port();
    settings.timeoutMs = timeoutMs;
    return settings;
}

// Builds the " [host:port]" tail that the server check appends to its error texts. Query errors
// are compared without it.
std::string suffix(std::uint16_t port) {
    return " [127.0.0.1:" + std::to_string(port) + "]";
}

// Scripts the reply for one named target.
SyncServerScript scriptFor(const std::string& target, SyncTargetScript targetScript) {
    SyncServerScript script;
    script.targets[target] = targetScript;
    return script;
}

// Builds a fence with a fixed session id of 5; callers vary the kind and the message id.
ms::FenceMessage fence(std::int32_t type, std::int32_t messageId) {
    ms::FenceMessage message;
    message.type = type;
    message.messageId = messageId;
    message.sessionId = 5;
    return message;
}

TEST(SceneLinkClient, PostGoesOutAsRecordedWithCountedLength) {
    auto server = SyncServerStandIn::start();
    ASSERT_TRUE(server);
    ms::Client client(settingsFor(*server));
    EXPECT_TRUE(client.sendFence(fence(ms::FenceMessage::Begin, 0)));

    const auto records = server->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].head,
              "POST fence HTTP/1.0\r\n"
              "Content-Type: application/octet-stream\r\n"
              "Expect: 100-continue\r\n"
              "Content-Length: 36\r\n"
              "Connection: Close\r\n"
              "Host: 127.0.0.1:" +
                  std::to_string(server->port()) + "\r\n\r\n");
    EXPECT_EQ(records[0].bodySize, 36u);
    EXPECT_EQ(records[0].problem, "");
}

TEST(SceneLinkClient, EveryPostTargetIsAcceptedAndDecoded) {
    auto server = SyncServerStandIn::start();
    ASSERT_TRUE(server);
    ms::Client client(settingsFor(*server));
    ms::SetMessage set;
    set.sessionId = 5;
    set.messageId = 1;
    ms::DeleteMessage deletion;
    deletion.sessionId = 5;
    deletion.messageId = 2;
    deletion.deletedEntities.emplace_back("/a", 3);

    EXPECT_TRUE(client.sendFence(fence(ms::FenceMessage::Begin, 0)));
    EXPECT_TRUE(client.sendSet(set));
    EXPECT_TRUE(client.sendDelete(deletion));
    EXPECT_TRUE(client.sendFence(fence(ms::FenceMessage::End, 3)));
    const auto answer = client.sendQuery(ms::QueryMessage());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->text, std::vector<std::string>{"ready"});

    const auto records = server->records();
    ASSERT_EQ(records.size(), 5u);
    const char* targets[] = {"fence", "set", "delete", "fence", "query"};
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].target, targets[i]);
        EXPECT_EQ(records[i].problem, "") << describe(records[i]);
    }
    const auto* decoded = dynamic_cast<ms::DeleteMessage*>(records[2].message.get());
    ASSERT_NE(decoded, nullptr);
    ASSERT_EQ(decoded->deletedEntities.size(), 1u);
    EXPECT_EQ(decoded->deletedEntities[0].path, "/a");
}

TEST(SceneLinkClient, ServerCheckTable) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::optional<std::string> sessionHeader;
        bool available;
        std::string error;  // without the suffix
        std::int32_t sessionId;
    };
    // The body must be 126, with a trailing line feed allowed. The session header may carry a
    // leading space, and "2147483648", one past the largest int32, is refused as invalid.
    const Case cases[] = {
        {"126", 200, "126", "12", true, "", 12},
        {"126 and a line feed", 200, "126\n", " 13", true, "", 13},
        {"another version", 200, "125", "14", false, "Version doesn't match server.", 14},
        {"not working", 503, "126", "15", false, "Server is not working.", 15},
        {"the last status HTTP defines", 599, "126", "16", false, "Server is not working.", 16},
        {"no header", 200, "126", std::nullopt, true, "", -1},
        {"malformed header", 200, "126", "abc", false, "Invalid server_session_id.", 99},
        {"header beyond int32", 200, "126", "2147483648", false, "Invalid server_session_id.", 99},
    };
    for (const auto& c : cases) {
        SyncServerScript script = scriptFor("/protocol_version", {c.status});
        script.versionBody = c.body;
        script.sessionIdHeader = c.sessionHeader;
        auto server = SyncServerStandIn::start(script);
        ASSERT_TRUE(server);
        ms::Client client(settingsFor(*server));
        // A previous check left a number and a text; a malformed header keeps the number.
        {
            // A missing header gives -1 instead, as the no-header case expects.
            SyncServerScript earlier;
            earlier.sessionIdHeader = "99";
            earlier.versionBody = "1";
            server->setScript(earlier);
            client.isServerAvailable(1000);
            server->setScript(script);
        }
        // Availability takes status 200, the matching version and a readable or absent header. 503
        // and 599 with the right body both fail as not working.
        EXPECT_EQ(client.isServerAvailable(1000), c.available) << c.name;
        EXPECT_EQ(client.getErrorMessage(), c.error.empty() ? "" : c.error + suffix(server->port()))
            << c.name;
        EXPECT_EQ(client.getServerSessionId(), c.sessionId) << c.name;
        const auto records = server->records();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[1].head.substr(0, records[1].head.find("\r\n")),
                  "GET /protocol_version HTTP/1.0");
    }
}

TEST(SceneLinkClient, ServerCheckFailuresCarryTheSuffix) {
    struct Case {
        SyncFault fault;
        std::string error;  // empty: any text
        int timeoutMs;      // only silence waits it out; the others end on their own
    };
    const Case cases[] = {
        {SyncFault::Silence, "Could not reach server (timeout).", 300},
        {SyncFault::Oversized, "Reply too long.", 10000},
        {SyncFault::DropBeforeReply, "", 10000},
        {SyncFault::DropInsideBody, "", 10000},
    };
    // Every fault makes the check fail, and each error text must end with the suffix; only silence
    // and oversize have fixed texts.
    for (const auto& c : cases) {
        auto server =
            SyncServerStandIn::start(scriptFor("/protocol_version", {200, false, c.fault}));
        ASSERT_TRUE(server);
        ms::Client client(settingsFor(*server));
        EXPECT_FALSE(client.isServerAvailable(c.timeoutMs));
        const std::string& text = client.getErrorMessage();
        const std::string tail = suffix(server->port());
        ASSERT_GT(text.size(), tail.size());
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
        if (!c.error.empty()) {
            EXPECT_EQ(text, c.error + tail);
        }
    }
}

TEST(SceneLinkClient, NothingListening) {
    std::uint16_t port = 0;
    {
        // A loopback listener picks a free port and closes at the end of the block. Nothing
        // listens there afterwards, so the client's connect is refused.
        auto listener = orvel::platform::TcpListener::listenLoopback();
        ASSERT_TRUE(listener);
        port = listener->port();
    }
    ms::ClientSettings settings;
    settings.server = "127.0.0.1";
    settings.port = port;
    ms::Client client(settings);
    EXPECT_FALSE(client.isServerAvailable(1000));
    EXPECT_EQ(client.getErrorMessage(), "Connection refused" + suffix(port));

    // A fresh client's posts fail without setting any text. The first client keeps the refusal
    // text from its check after its own failed post, so posts leave the error as it was.
    ms::Client quiet(settings);
    EXPECT_FALSE(quiet.sendFence(fence(1, 0)));
    EXPECT_FALSE(quiet.sendSet(ms::SetMessage()));
    EXPECT_FALSE(quiet.sendDelete(ms::DeleteMessage()));
    EXPECT_EQ(quiet.getErrorMessage(), "");
    EXPECT_FALSE(client.sendFence(fence(1, 0)));
    EXPECT_EQ(client.getErrorMessage(), "Connection refused" + suffix(port));
}

TEST(SceneLinkClient, PostStatusDecidesWhateverTheBody) {
    struct Case {
        SyncTargetScript script;
        bool sent;
    };
    // Only the status decides a post. A 200 counts even when the reply is oversized or cut inside
    // the body, while a 500 or a drop before any reply fails. No case sets an error text.
    const Case cases[] = {
        {{200, true, SyncFault::None}, true},
        {{500, false, SyncFault::None}, false},
        {{200, false, SyncFault::Oversized}, true},
        {{200, false, SyncFault::DropBeforeReply}, false},
        {{200, false, SyncFault::DropInsideBody}, true},
    };
    for (const auto& c : cases) {
        auto server = SyncServerStandIn::start(scriptFor("fence", c.script));
        ASSERT_TRUE(server);
        ms::Client client(settingsFor(*server));
        EXPECT_EQ(client.sendFence(fence(1, 0)), c.sent) << c.script.status;
        EXPECT_EQ(client.getErrorMessage(), "");
    }
}

TEST(SceneLinkClient, QueryTable) {
    struct Case {
        const char* name;
        SyncTargetScript script;
        bool answered;
        std::string error;
    };
    // "?" stands for any non-empty text. A 404 or 599 reads as a stopped server, and a reply with
    // protocol version 125 gives kProtocolVersionMismatch.
    const Case cases[] = {
        {"answer", {200, false, SyncFault::None}, true, ""},
        {"answer after 100 Continue", {200, true, SyncFault::None}, true, ""},
        {"404", {404, false, SyncFault::None}, false, "Server is stopped."},
        {"599", {599, false, SyncFault::None}, false, "Server is stopped."},
        {"drop before reply", {200, false, SyncFault::DropBeforeReply}, false, "?"},
        {"drop inside the body", {200, false, SyncFault::DropInsideBody}, false, "?"},
        {"version 125",
         {200, false, SyncFault::ResponseVersion125},
         false,
         ms::kProtocolVersionMismatch},
        {"cut short", {200, false, SyncFault::ResponseCutShort}, false, "?"},
        {"oversized", {200, false, SyncFault::Oversized}, false, "?"},
    };
    for (const auto& c : cases) {
        SyncServerScript script = scriptFor("query", c.script);
        script.queryTexts = {"rendering", "second"};
        auto server = SyncServerStandIn::start(script);
        ASSERT_TRUE(server);
        ms::Client client(settingsFor(*server));
        const auto answer = client.sendQuery(ms::QueryMessage());
        EXPECT_EQ(answer != nullptr, c.answered) << c.name;
        if (answer) {
            EXPECT_EQ(answer->text, script.queryTexts) << c.name;
        }
        if (c.error == "?") {
            EXPECT_NE(client.getErrorMessage(), "") << c.name;
        } else {
            EXPECT_EQ(client.getErrorMessage(), c.error) << c.name;
        }
    }
}

// A status HTTP does not define (the library stores any three digits it reads) is a failed
// request as soon as the answer is in, named in the error text of the requests that keep one.
TEST(SceneLinkClient, UnknownStatusesAreFailures) {
    constexpr std::chrono::milliseconds timeout(10000);
    // The three statuses fall outside 100 to 599. Only the server check and the query keep the
    // "Unknown status" text, and only the check adds the suffix.
    for (const int status : {999, 600, 99}) {
        for (const std::string operation : {"/protocol_version", "fence", "query", "set"}) {
            SCOPED_TRACE(operation + " answered " + std::to_string(status));
            auto server = SyncServerStandIn::start(scriptFor(operation, {status}));
            ASSERT_TRUE(server);
            const auto timeoutMs = static_cast<std::int32_t>(timeout.count());
            ms::Client client(settingsFor(*server, timeoutMs));
            const std::string named = "Unknown status " + std::to_string(status) + ".";

            const auto start = std::chrono::steady_clock::now();
            bool answered = true;
            std::string error;
            if (operation == "/protocol_version") {
                answered = client.isServerAvailable(timeoutMs);
                error = named + suffix(server->port());
            } else if (operation == "fence") {
                answered = client.sendFence(fence(ms::FenceMessage::Begin, 0));
            } else if (operation == "query") {
                answered = client.sendQuery(ms::QueryMessage()) != nullptr;
                error = named;
            } else {
                answered = client.sendSet(ms::SetMessage());
            }
            const auto took = std::chrono::steady_clock::now() - start;

            EXPECT_FALSE(answered);
            EXPECT_EQ(client.getErrorMessage(), error);
            EXPECT_LT(took, timeout) << "the answer decides, not the deadline";
            ASSERT_EQ(server->records().size(), 1u);
        }
    }
}

// A server that never finishes its answer: each request ends at its one deadline, counted from
// the connect to the last byte of the answer, with the client's time-out error. Never before
// the time-out, and well before a server that goes on for ever would end it (twice the
// time-out: room for a busy machine).
struct DeadlineCase {
    SyncFault fault;
    const char* operation;  // the target the fault is scripted for
};

// Gives each instantiated test a readable name. "/protocol_version" becomes "check" because gtest
// parameter names may hold only letters, digits and underscores.
std::string nameOf(const ::testing::TestParamInfo<DeadlineCase>& info) {
    static const std::map<SyncFault, std::string> faults = {
        {SyncFault::Silence, "Silence"},
        {SyncFault::TrickledHead, "TrickledHead"},
        {SyncFault::DrippedBody, "DrippedBody"},
        {SyncFault::EndlessInterim, "EndlessInterim"},
    };
    std::string operation = info.param.operation;
    if (operation == "/protocol_version")
        operation = "check";
    // faults.at throws for a fault missing from the map, so every fault used in deadlineCases
    // needs an entry here.
    return faults.at(info.param.fault) + "_" + operation;
}

class SceneLinkDeadline : public ::testing::TestWithParam<DeadlineCase> {};

TEST_P(SceneLinkDeadline, EndsAtTheDeadlineWithTheTimeOutError) {
    // With a 1-second time-out each case takes about a second. The bounds accept anything from the
    // time-out up to twice it.
    constexpr std::chrono::milliseconds timeout(1000);
    const DeadlineCase& c = GetParam();
    auto server = SyncServerStandIn::start(scriptFor(c.operation, {200, false, c.fault}));
    ASSERT_TRUE(server);
    ms::Client client(settingsFor(*server, static_cast<std::int32_t>(timeout.count())));
    const std::string operation = c.operation;

    const auto start = std::chrono::steady_clock::now();
    bool answered = true;
    if (operation == "/protocol_version")
        answered = client.isServerAvailable(static_cast<std::int32_t>(timeout.count()));
    else if (operation == "set")
        answered = client.sendSet(ms::SetMessage());
    else if (operation == "delete")
        answered = client.sendDelete(ms::DeleteMessage());
    else if (operation == "fence")
        answered = client.sendFence(fence(ms::FenceMessage::Begin, 0));
    else
        answered = client.sendQuery(ms::QueryMessage()) != nullptr;
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_FALSE(answered);
    EXPECT_GE(took, timeout);
    EXPECT_LT(took, 2 * timeout);
    // Only the check and the query keep an error text, and only the check's text carries the
    // suffix.
    if (operation == "/protocol_version") {
        EXPECT_EQ(client.getErrorMessage(),
                  "Could not reach server (timeout)." + suffix(server->port()));
    } else if (operation == "query") {
        EXPECT_EQ(client.getErrorMessage(), "Could not reach server (timeout).");
    } else {
        EXPECT_EQ(client.getErrorMessage(), "");  // posts report by their result alone
    }
    // One record per case shows the client makes a single request, even when that request hits the
    // deadline.
    ASSERT_EQ(server->records().size(), 1u);
}

// Four faults times five requests give 20 cases, each fault scripted on the target that its
// request calls.
std::vector<DeadlineCase> deadlineCases() {
    std::vector<DeadlineCase> cases;
    for (const SyncFault fault : {SyncFault::Silence, SyncFault::TrickledHead,
                                  SyncFault::DrippedBody, SyncFault::EndlessInterim}) {
        for (const char* operation : {"/protocol_version", "set", "delete", "fence", "query"})
            cases.push_back({fault, operation});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryFaultAndRequest, SceneLinkDeadline,
                         ::testing::ValuesIn(deadlineCases()), nameOf);

TEST(SceneLinkClient, LongTimeOutsDoNotWrapAround) {
    auto server = SyncServerStandIn::start();
    ASSERT_TRUE(server);
    // 3,000,000 ms in microseconds is beyond int32.
    ms::Client client(settingsFor(*server, 3000000));
    // 3,000,000 ms is 3,000,000,000 µs, above the int32 maximum of 2,147,483,647. Both requests
    // must still succeed against a prompt server.
    EXPECT_TRUE(client.sendFence(fence(1, 0)));
    // The check takes its own time-out argument, so the same large value is passed there too.
    EXPECT_TRUE(client.isServerAvailable(3000000));
}

TEST(SceneLinkClient, SettingsComeFromTheEnvironment) {
    {
        const ms::ClientSettings defaults;
        EXPECT_EQ(defaults.server, "127.0.0.1");
        EXPECT_EQ(defaults.port, 8080);
        EXPECT_EQ(defaults.timeoutMs, 30000);
        EXPECT_EQ(defaults.fenceText, "");
    }
    // ClientSettings reads these settings when it is constructed, so the object built after them
    // sees all three, while the defaults above were built before them.
    orvel::platform::ScopedSetting host("ORVEL_SCENELINK_HOST", "10.0.0.2");
    orvel::platform::ScopedSetting port("ORVEL_SCENELINK_PORT", "9090");
    orvel::platform::ScopedSetting timeout("ORVEL_SCENELINK_TIMEOUT_MS", "1500");
    const ms::ClientSettings set;
    EXPECT_EQ(set.server, "10.0.0.2");
    EXPECT_EQ(set.port, 9090);
    EXPECT_EQ(set.timeoutMs, 1500);

    // 0 is no time-out: the default, and a warning that names the setting and the value.
    orvel::platform::ScopedSetting none("ORVEL_SCENELINK_TIMEOUT_MS", "0");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ms::ClientSettings().timeoutMs, 30000);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "setting ORVEL_SCENELINK_TIMEOUT_MS = \"0\" is not a whole number from 1 to "
              "86400000; the default 30000 is used\n");
}

}  // namespace
