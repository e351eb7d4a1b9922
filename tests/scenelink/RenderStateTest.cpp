// The render-state query of sync mode 1 against the sync-server stand-in: the requests it makes,
// how each answer maps to a renderer status, its pauses and wait limit, its message numbers and
// the scene text of its opening fence.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "link/LauncherState.h"
#include "ms/Message.h"
#include "orvel/connector/PluginConnector.h"
#include "orvel/peers/SyncServerStandIn.h"
#include "orvel/platform/Settings.h"
#include "orvel/testing/LogCapture.h"
#include "scenelink/RenderState.h"

namespace {

using namespace std::chrono_literals;
using orvel::connector::RendererStatus;
using orvel::connector::RenderStateSender;
using orvel::peers::SyncRequestRecord;
using orvel::peers::SyncServerScript;
using orvel::peers::SyncServerStandIn;
using Clock = std::chrono::steady_clock;
using Texts = std::vector<std::string>;

// A query sender of its own (session 9) against a fresh stand-in, with the log collected.
struct QueryFixture {
    explicit QueryFixture(SyncServerScript script = {})
        : server(SyncServerStandIn::start(std::move(script))), sender(9) {
        sender.clientSettings.server = "127.0.0.1";
        sender.clientSettings.port = server->port();
        sender.clientSettings.timeoutMs = 5000;
    }

    RendererStatus query() { return orvel::connector::queryRenderState(sender); }

    // "check", "fence 1", "fence 2" or "query" per request; problems fail the test.
    Texts requests() const {
        Texts kinds;
        for (const auto& record : server->records()) {
            EXPECT_EQ(record.problem, "") << describe(record);
            kinds.push_back(kindOf(record));
        }
        return kinds;
    }

    std::vector<SyncRequestRecord> queries() const {
        std::vector<SyncRequestRecord> found;
        for (const auto& record : server->records())
            if (record.target == "query")
                found.push_back(record);
        return found;
    }

    std::unique_ptr<SyncServerStandIn> server;
    RenderStateSender sender;
    orvel::testing::LogCapture log;
};

SyncServerScript answering(std::vector<Texts> answers) {
    SyncServerScript script;
    script.queryAnswers = std::move(answers);
    return script;
}

const Texts kFences{"check", "fence 1", "fence 2"};

Texts fencesThenQueries(int queries) {
    Texts expected = kFences;
    for (int i = 0; i < queries; ++i) {
        expected.push_back("check");
        expected.push_back("query");
    }
    return expected;
}

struct AnswerCase {
    const char* name;
    std::vector<Texts> answers;
    RendererStatus status;
    int queries;
    const char* logLine;
};

TEST(RenderState, AnswersMapToStatuses) {
    const AnswerCase cases[] = {
        {.name = "OK at once",
         .answers = {{"OK"}},
         .status = RendererStatus::OK,
         .queries = 1,
         .logLine = "render state: OK"},
        {.name = "busy twice, then rendering",
         .answers = {{"WAIT"}, {"WAIT"}, {"RENDERING", "more"}},
         .status = RendererStatus::RENDERING,
         .queries = 3,
         .logLine = "render state: RENDERING"},
        {.name = "no state, then not open",
         .answers = {{}, {"NOT_OPEN"}},
         .status = RendererStatus::NOT_OPEN,
         .queries = 2,
         .logLine = "render state: NOT_OPEN"},
        {.name = "user cancel",
         .answers = {{"USER_CANCEL"}},
         .status = RendererStatus::USER_CANCEL,
         .queries = 1,
         .logLine = "render state: USER_CANCEL"},
        {.name = "model invalid",
         .answers = {{"MODEL_INVALID"}},
         .status = RendererStatus::MODEL_INVALID,
         .queries = 1,
         .logLine = "render state: MODEL_INVALID"},
        {.name = "states are case-sensitive",
         .answers = {{"ok"}},
         .status = RendererStatus::UNKNOWN_ERROR,
         .queries = 1,
         .logLine = "unknow error"},
        {.name = "an empty state text",
         .answers = {{""}},
         .status = RendererStatus::UNKNOWN_ERROR,
         .queries = 1,
         .logLine = "unknow error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QueryFixture f(answering(c.answers));
        EXPECT_EQ(f.query(), c.status);
        EXPECT_EQ(f.requests(), fencesThenQueries(c.queries));
        EXPECT_EQ(f.log.count(c.logLine), 1u);
        EXPECT_EQ(f.log.lines().size(), 1u) << "one line per query when all goes well";
    }
}

// "WAIT" is asked again at once, then after a pause; an answer without a state after a pause.
TEST(RenderState, RepeatedQueriesPauseBetweenAsking) {
    QueryFixture busy(answering({{"WAIT"}, {"WAIT"}, {"RENDERING"}}));
    ASSERT_EQ(busy.query(), RendererStatus::RENDERING);
    const auto queries = busy.queries();
    ASSERT_EQ(queries.size(), 3u);
    EXPECT_GE(queries[2].received - queries[1].received, 10ms);

    QueryFixture silent(answering({{}, {"OK"}}));
    ASSERT_EQ(silent.query(), RendererStatus::OK);
    const auto asked = silent.queries();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_GE(asked[1].received - asked[0].received, 10ms);
}

// A renderer that never gives a state ends the query at the no-state limit, one that is busy
// for good at the wait limit.
TEST(RenderState, EndlessAnswersEndAtTheirLimits) {
    struct Endless {
        const char* name;
        Texts answer;
        RendererStatus status;
        const char* logLine;
    };
    const Endless cases[] = {
        {"no state", {}, RendererStatus::UNKNOWN_ERROR, "no render state came within 200 ms"},
        {"busy", {"WAIT"}, RendererStatus::WAIT, "render state: WAIT"},
    };
    orvel::platform::ScopedSetting limit("ORVEL_SCENELINK_STATE_WAIT_MS", "200");
    orvel::platform::ScopedSetting noStateLimit("ORVEL_SCENELINK_NO_STATE_WAIT_MS", "200");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SyncServerScript script;
        script.queryTexts = c.answer;
        QueryFixture f(script);
        const auto start = Clock::now();
        EXPECT_EQ(f.query(), c.status);
        const auto took = Clock::now() - start;
        // At least the limit; then one more round at most, with room for a busy machine.
        EXPECT_GE(took, 200ms);
        EXPECT_LT(took, 3s);
        EXPECT_GE(f.queries().size(), 2u);
        EXPECT_EQ(f.log.count(c.logLine), 1u);
    }
}

// Queries that fail, or answers without a state, are asked again only up to the no-state limit,
// however long the wait limit for "WAIT" is: then the state is unknown, said in one line.
TEST(RenderState, NoStateEndsAtItsOwnLimitBeforeTheWaitLimit) {
    struct NoState {
        const char* name;
        orvel::peers::SyncTargetScript query;
        Texts answer;
    };
    const NoState cases[] = {
        {"status 500", {500}, {"OK"}},
        {"connection reset", {200, false, orvel::peers::SyncFault::DropBeforeReply}, {"OK"}},
        {"no text", {200}, {}},
    };
    orvel::platform::ScopedSetting limit("ORVEL_SCENELINK_STATE_WAIT_MS", "120000");
    orvel::platform::ScopedSetting noStateLimit("ORVEL_SCENELINK_NO_STATE_WAIT_MS", "300");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SyncServerScript script;
        script.targets["query"] = c.query;
        script.queryTexts = c.answer;
        QueryFixture f(script);
        const auto start = Clock::now();
        EXPECT_EQ(f.query(), RendererStatus::UNKNOWN_ERROR);
        const auto took = Clock::now() - start;
        EXPECT_GE(took, 300ms);
        EXPECT_LT(took, 60s) << "far below the wait limit of 120 s, even on a busy machine";
        EXPECT_GE(f.queries().size(), 2u);
        EXPECT_EQ(f.log.lines(), Texts{"no render state came within 300 ms"});
    }
}

TEST(RenderState, UnreachableServerIsANetworkErrorBeforeAnyQuery) {
    SyncServerScript oldServer;
    oldServer.versionBody = "125";
    QueryFixture wrongVersion(oldServer);
    EXPECT_EQ(wrongVersion.query(), RendererStatus::NETWORK_ERROR);
    EXPECT_EQ(wrongVersion.requests(), Texts{"check"});
    const std::string where = "[127.0.0.1:" + std::to_string(wrongVersion.server->port()) + "]";
    EXPECT_EQ(wrongVersion.log.lines(),
              (Texts{"SceneLink server is not available: Version doesn't match server. " + where,
                     "network error"}));

    QueryFixture gone;
    gone.server.reset();  // nothing listens on its port any more
    EXPECT_EQ(gone.query(), RendererStatus::NETWORK_ERROR);
    const auto lines = gone.log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("SceneLink server is not available: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "network error");
    EXPECT_EQ(gone.sender.queryMessageCounter, 0) << "no fence or query was built";
}

// A server that went away between the fences and the query: its reason is no state.
TEST(RenderState, QueryOfAnUnreachableServerIsAnUnknownState) {
    QueryFixture f;
    EXPECT_EQ(orvel::connector::sendSyncFences(f.sender, "scene"), "");
    f.server.reset();
    const std::string reason = orvel::connector::requestRenderState(f.sender);
    EXPECT_NE(reason, "");
    EXPECT_NE(reason, "STATUS_NULL");
    EXPECT_EQ(f.log.count("SceneLink server is not available: " + reason), 1u);
    EXPECT_EQ(orvel::connector::pollRenderState(f.sender, 1000ms, "WAIT", true), reason)
        << "not asked again";
}

TEST(RenderState, WaitIsNotRepeatedWithoutKeepWaiting) {
    QueryFixture f(answering({{"WAIT"}, {"OK"}}));
    EXPECT_EQ(orvel::connector::pollRenderState(f.sender, 1000ms, "WAIT", false), "WAIT");
    EXPECT_EQ(f.queries().size(), 1u);
}

// The query's own counter numbers its fences and queries, whatever the sender's runs numbered;
// both share the sender's session number.
TEST(RenderState, MessageNumbersContinueFromQueryToQuery) {
    QueryFixture f(answering({{"OK"}, {"OK"}}));
    ASSERT_EQ(f.query(), RendererStatus::OK);

    f.sender.messageCounter = 40;
    f.sender.prepareCallback = [&f] { f.sender.deletedEntities = {ms::Identifier("/gone", -1)}; };
    f.sender.kick();
    ASSERT_EQ(f.query(), RendererStatus::OK) << "waits for the run first";

    std::vector<std::pair<std::string, std::int32_t>> numbers;
    for (const auto& record : f.server->records()) {
        if (!record.message)
            continue;
        EXPECT_EQ(record.message->sessionId, 9) << describe(record);
        numbers.emplace_back(record.target, record.message->messageId);
    }
    const std::vector<std::pair<std::string, std::int32_t>> expected = {
        {"fence", 0},  {"fence", 1}, {"query", 2}, {"fence", 40}, {"delete", 41},
        {"fence", 42}, {"fence", 3}, {"fence", 4}, {"query", 5}};
    EXPECT_EQ(numbers, expected);
    EXPECT_EQ(f.requests().size(), 13u);
}

// The opening fence carries the text startRenderer kept, in UTF-8 and marked for sync mode 1.
TEST(RenderState, OpeningFenceCarriesTheKeptSceneText) {
    auto& launcher = orvel::connector::LauncherState::instance();
    launcher.syncMode = orvel::connector::SYNC_SCENELINK;
    orvel::connector::startRenderer(u"/home/gr\u00fc\u00df/Szene \U0001F3AC.c4d");
    launcher.syncMode = 0;

    QueryFixture f(answering({{"OK"}}));
    f.sender.clientSettings.fenceText = "opening";
    ASSERT_EQ(f.query(), RendererStatus::OK);
    launcher.pluginFilePath.clear();

    const auto records = f.server->records();
    ASSERT_GE(records.size(), 3u);
    const auto& begin = dynamic_cast<const ms::FenceMessage&>(*records[1].message);
    EXPECT_EQ(begin.type, ms::FenceMessage::Begin);
    EXPECT_EQ(begin.sceneName, "/home/gr\xC3\xBC\xC3\x9F/Szene \xF0\x9F\x8E\xAC.c4d[M_Realtime]");
    EXPECT_EQ(begin.fenceText, "opening");
    EXPECT_EQ(begin.flag, 1);
    const auto& end = dynamic_cast<const ms::FenceMessage&>(*records[2].message);
    EXPECT_EQ(end.type, ms::FenceMessage::End);
    EXPECT_EQ(end.sceneName, "");
    EXPECT_EQ(end.fenceText, "");
    EXPECT_EQ(end.flag, 0);
}

TEST(RenderState, ProcessWideSenderIsOneObjectWithARandomSession) {
    auto& sender = orvel::connector::getRenderStateSender();
    EXPECT_EQ(&sender, &orvel::connector::getRenderStateSender());
    EXPECT_GE(sender.getSessionId(), 0);
    EXPECT_LE(sender.getSessionId(), 1879048192);
}

}  // namespace
