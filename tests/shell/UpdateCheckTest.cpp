// The update check against the endpoint stand-in: the request byte for byte, and what each kind of
// reply changes (the session's flag, the report, the pages the notice would open).
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/standin/Threads.h"
#include "orvel/conversion/ConverterSession.h"
#include "orvel/peers/HttpEndpointStandIn.h"
#include "orvel/platform/HttpClient.h"
#include "orvel/platform/Settings.h"
#include "orvel/shell/UpdateCheck.h"
#include "orvel/testing/GaEndpoint.h"
#include "orvel/utility/ShellSettings.h"

namespace {

using namespace std::chrono_literals;
using namespace orvel::shell;
using orvel::peers::HttpEndpointStandIn;
using orvel::peers::HttpRoute;
using orvel::peers::ScriptedReply;
using orvel::platform::HttpPoster;
using orvel::platform::ScopedSetting;
namespace setting = orvel::utility::setting;
using Clock = std::chrono::steady_clock;

constexpr char kClientId[] = "0123456789ABCDEF0123456789ABCDEF";
constexpr char kWebsite[] = "https://www.example.test";
constexpr char kDocs[] = "https://docs.example.test";
const std::string kDownloadPage = std::string(kWebsite) + "/orvel-render-for-cinema-4d/";
const std::string kUpdateLogPage = std::string(kDocs) + "/workflow/rendering-cinema-4d/instruction";

ScriptedReply reply(std::string body, int status = 200,
                    std::string contentType = "application/json") {
    ScriptedReply scripted;
    scripted.status = status;
    scripted.body = std::move(body);
    scripted.contentType = std::move(contentType);
    return scripted;
}

class UpdateCheck : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(endpoint.start());
        settings.emplace_back(setting::kUpdateUrl, endpoint.baseUrl());
        settings.emplace_back(setting::kWebsiteUrl, kWebsite);
        settings.emplace_back(setting::kDocsUrl, kDocs);
        SetUpdatePoster(&poster);
        session = orvel::conversion::CreateConverterSession();
        ASSERT_NE(session, nullptr);
        session->clientId = kClientId;
    }
    void TearDown() override {
        poster.shutdown();
        SetUpdatePoster(nullptr);
        host::CancelMainThreadJobs();
        orvel::conversion::DestroyConverterSession();
    }

    // Waits until the check's reply (or failure) has been handled on the poster's thread.
    void settle(const HttpPoster::Handle& check) {
        const auto deadline = Clock::now() + 20s;
        while (!check.finished()) {
            ASSERT_LT(Clock::now(), deadline);
            std::this_thread::sleep_for(1ms);
        }
        // Completions run one after another on the poster's thread: once a later post's has run,
        // the check's has ended.
        std::promise<void> fence;
        poster.post({"fence", {}, {}, 1s}, [&](const auto&) { fence.set_value(); });
        fence.get_future().wait();
    }

    // One check to its end; the number of main-thread jobs it left, run.
    int checkAndServe() {
        CheckPluginUpdate();
        settle(LatestUpdateCheck());
        return host::ProcessMainThreadJobs();
    }

    // The "P_C4D_update" events that arrived, with their parameters.
    std::vector<nlohmann::json> updateEvents() {
        std::vector<nlohmann::json> events;
        ga.events();  // waits for the posts
        for (const auto& request : ga.endpoint().requests()) {
            const auto body = nlohmann::json::parse(request.body, nullptr, false);
            for (const auto& event : body.value("events", nlohmann::json::array())) {
                if (event.value("name", "") == "P_C4D_update")
                    events.push_back(event["params"]);
            }
        }
        ga.clear();
        return events;
    }

    orvel::testing::GaEndpoint ga{4};
    HttpEndpointStandIn endpoint;
    std::list<ScopedSetting> settings;
    HttpPoster poster;
    orvel::conversion::ConverterSession* session = nullptr;
};

TEST_F(UpdateCheck, RequestIsTheCompactSortedBody) {
    EXPECT_EQ(checkAndServe(), 1);  // the stand-in's default reply: no upgrade
    ASSERT_EQ(endpoint.requestCount(), 1u);
    const auto request = endpoint.requests()[0];
    EXPECT_EQ(request.problem, "");
    EXPECT_EQ(request.route, HttpRoute::UpdateCheck);
    EXPECT_EQ(request.body, R"({"cid":"0123456789ABCDEF0123456789ABCDEF","pluginType":2,)"
                            R"("updateTag":"S26","version":"3.0.0.0020"})");
    EXPECT_EQ(request.headers.find("content-type")->second, "application/json");
}

TEST_F(UpdateCheck, RepliesAsATable) {
    const std::string upgrade =
        R"({"code":0,"data":{"canUpgrade":true,"latestVersion":"3.1.0.0001"}})";
    struct Row {
        const char* what;
        ScriptedReply reply;
        bool flagBefore;
        bool flagAfter;
        // With a report: the version it carries and the pages the notice opens.
        std::optional<std::string> reported{};
        std::string download = kDownloadPage;
        std::string updateLog = kUpdateLogPage;
    };
    const Row rows[] = {
        {"upgrade without addresses", reply(upgrade), false, true, "3.1.0.0001"},
        {"no upgrade after one", reply(R"({"code":0,"data":{"canUpgrade":false}})"), true, false},
        {"no upgrade ignores other fields",
         reply(R"({"code":0,"data":{"canUpgrade":false,"latestVersion":7,"address":[]}})"), true,
         false},
        {"code 1", reply(R"({"code":1,"data":{"canUpgrade":false}})"), true, true},
        {"code true", reply(R"({"code":true,"data":{"canUpgrade":false}})"), true, true},
        {"code false counts as 0", reply(R"({"code":false,"data":{"canUpgrade":false}})"), true,
         false},
        {"code 0.7 is truncated to 0", reply(R"({"code":0.7,"data":{"canUpgrade":false}})"), true,
         false},
        {"code as text", reply(R"({"code":"0","data":{"canUpgrade":false}})"), true, true},
        {"code missing", reply(R"({"data":{"canUpgrade":false}})"), true, true},
        {"status 500", reply(upgrade, 500), false, false},
        {"HTML body", reply("<html><body>Bad gateway</body></html>", 200, "text/html"), false,
         false},
        {"canUpgrade as text", reply(R"({"code":0,"data":{"canUpgrade":"true"}})"), false, false},
        {"data as list", reply(R"({"code":0,"data":[]})"), true, true},
        {"version of another type",
         reply(R"({"code":0,"data":{"canUpgrade":true,"latestVersion":301}})"), false, false},
        {"address of another type",
         reply(R"({"code":0,"data":{"canUpgrade":true,"address":{"url":"https://x.test"}}})"),
         false, false},
        {"version missing", reply(R"({"code":0,"data":{"canUpgrade":true}})"), false, true,
         "unknown"},
        {"version and addresses null",
         reply(R"({"code":0,"data":{"canUpgrade":true,"latestVersion":null,"address":null,)"
               R"("updateLogUrl":null}})"),
         false, true, "unknown"},
        {"addresses of the reply",
         reply(R"({"code":0,"data":{"canUpgrade":true,"latestVersion":"4.0",)"
               R"("address":"https://get.example.test/4.0?from=plugin",)"
               R"("updateLogUrl":"http://docs.example.test/changes"}})"),
         false, true, "4.0", "https://get.example.test/4.0?from=plugin",
         "http://docs.example.test/changes"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        endpoint.setReply(HttpRoute::UpdateCheck, row.reply);
        session->updateAvailable = row.flagBefore;
        const bool handedOn = row.flagBefore != row.flagAfter || row.reported;
        EXPECT_EQ(checkAndServe(), handedOn ? 1 : 0);
        EXPECT_EQ(session->updateAvailable, row.flagAfter);
        const auto events = updateEvents();
        if (!row.reported) {
            EXPECT_TRUE(events.empty());
            continue;
        }
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].value("current_version", ""), "3.0.0.0020");
        EXPECT_EQ(events[0].value("latest_version", ""), *row.reported);
        const auto offer = ReadUpdateReply(LatestUpdateCheck().response());
        ASSERT_TRUE(offer.has_value());
        EXPECT_EQ(offer->latestVersion, *row.reported);
        EXPECT_EQ(offer->downloadAddress, row.download);
        EXPECT_EQ(offer->updateLogAddress, row.updateLog);
    }
}

TEST_F(UpdateCheck, AddressesOfTheReplyThatAreNoWebPagesGiveTheDefaultPages) {
    const std::pair<const char*, const char*> hostile[] = {
        {"file:///etc/passwd", "javascript:alert(1)"},
        {"/orvel-render-for-cinema-4d/", "changes.html"},
        {"ftp://get.example.test/", "//docs.example.test/changes"},
        {"https:///no-host", "https://docs.example.test/a b"},
        {"", "http://docs.example.test/\n"},
    };
    for (const auto& [download, updateLog] : hostile) {
        SCOPED_TRACE(download);
        const nlohmann::json body = {
            {"code", 0},
            {"data", {{"canUpgrade", true}, {"address", download}, {"updateLogUrl", updateLog}}}};
        orvel::platform::HttpResponse response;
        response.completed = true;
        response.status = 200;
        response.body = body.dump();
        auto offer = ReadUpdateReply(response);
        ASSERT_TRUE(offer.has_value());
        EXPECT_EQ(offer->downloadAddress, kDownloadPage);
        EXPECT_EQ(offer->updateLogAddress, kUpdateLogPage);

        // Without the base settings there is no page to open at all.
        ScopedSetting website(setting::kWebsiteUrl, "");
        ScopedSetting docs(setting::kDocsUrl, "");
        offer = ReadUpdateReply(response);
        ASSERT_TRUE(offer.has_value());
        EXPECT_EQ(offer->downloadAddress, "");
        EXPECT_EQ(offer->updateLogAddress, "");
    }
}

TEST_F(UpdateCheck, SilentEndpointChangesNothing) {
    ScopedSetting timeout(setting::kUpdateTimeoutMs, "200");
    ScriptedReply silent = reply(R"({"code":0,"data":{"canUpgrade":true}})");
    silent.delay = 30s;  // stop() cuts it short
    endpoint.setReply(HttpRoute::UpdateCheck, silent);
    session->updateAvailable = true;
    EXPECT_EQ(checkAndServe(), 0);
    EXPECT_FALSE(LatestUpdateCheck().response().completed);
    EXPECT_TRUE(session->updateAvailable);
    EXPECT_TRUE(updateEvents().empty());
}

TEST_F(UpdateCheck, TwoChecksInARowAreBothHandled) {
    endpoint.setReply(HttpRoute::UpdateCheck,
                      reply(R"({"code":0,"data":{"canUpgrade":true,"latestVersion":"4.0"}})"));
    CheckPluginUpdate();
    const HttpPoster::Handle first = LatestUpdateCheck();
    CheckPluginUpdate();
    settle(first);
    settle(LatestUpdateCheck());
    EXPECT_EQ(host::ProcessMainThreadJobs(), 2);
    EXPECT_EQ(endpoint.requestCount(), 2u);
    EXPECT_EQ(updateEvents().size(), 2u);
}

TEST_F(UpdateCheck, EmptyServiceAddressChecksNothing) {
    ScopedSetting off(setting::kUpdateUrl, "");
    CheckPluginUpdate();
    poster.shutdown();  // waits for any transfer in flight
    EXPECT_EQ(endpoint.requestCount(), 0u);
    EXPECT_EQ(host::ProcessMainThreadJobs(), 0);
}

TEST_F(UpdateCheck, ReplyAfterTheModuleBeganToEndDoesNothing) {
    ScriptedReply late = reply(R"({"code":0,"data":{"canUpgrade":true,"latestVersion":"4.0"}})");
    late.delay = 300ms;
    endpoint.setReply(HttpRoute::UpdateCheck, late);
    CheckPluginUpdate();
    ASSERT_TRUE(endpoint.waitForRequests(1, 20s));
    poster.shutdown();  // what module end does; the reply arrives during or after it
    EXPECT_EQ(host::ProcessMainThreadJobs(), 0);
    EXPECT_FALSE(session->updateAvailable);
    EXPECT_TRUE(updateEvents().empty());
}

}  // namespace
