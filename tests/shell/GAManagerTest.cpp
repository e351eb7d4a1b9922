// The GA4 reporter against the endpoint stand-in: event names, companions, parameters, batching,
// queues, the exact body, and what never leaves the process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

#include "orvel/peers/HttpEndpointStandIn.h"
#include "orvel/platform/Settings.h"
#include "orvel/testing/OutputCapture.h"
#include "orvel/utility/GAManager.h"
#include "orvel/utility/ShellSettings.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using orvel::peers::HttpEndpointConfig;
using orvel::peers::HttpEndpointStandIn;
using orvel::peers::HttpRoute;
using orvel::peers::RecordedRequest;
using orvel::platform::HttpPoster;
using orvel::platform::ScopedSetting;
using orvel::testing::OutputCapture;
using orvel::utility::EventParams;
using orvel::utility::GAManager;
using orvel::utility::TextParams;

constexpr const char* kMeasurementId = "G-TEST012345";
constexpr const char* kApiSecret = "Ab3-De6_Gh9Jk2Mn5Pq8St";
constexpr const char* kClientId = "0123456789ABCDEF0123456789ABCDEF";

// Names of the body's events, in the order they appear in the "events" array.
std::vector<std::string> eventNames(const json& body) {
    std::vector<std::string> names;
    for (const auto& event : body["events"])
        names.push_back(event["name"].get<std::string>());
    return names;
}

// "e<i>_launch": a launch event, so it travels without a companion.
std::string numberedLaunch(int i) {
    std::string name = "e";
    name += std::to_string(i);
    name.append("_launch");
    return name;
}

class GAManagerTest : public ::testing::Test {
protected:
    void SetUp() override { startEndpoint({kMeasurementId, kApiSecret}); }

    void TearDown() override {
        // The poster is a member of this fixture. Unhooking it and emptying the defaults keeps the
        // singleton from carrying them into the next test. GAManager::clear() then drops the
        // identifiers, so the next SetUp initialises the singleton anew.
        reporter().set_poster(nullptr);
        TextParams none;
        reporter().set_default_params(none);
        GAManager::clear();
    }

    // A fresh endpoint expecting the pair, and the reporter set up for it.
    void startEndpoint(std::pair<std::string, std::string> pair) {
        HttpEndpointConfig config;
        config.gaMeasurementId = pair.first;
        config.gaApiSecret = pair.second;
        endpoint = std::make_unique<HttpEndpointStandIn>(config);
        ASSERT_TRUE(endpoint->start());
        gaUrl.emplace(std::string(orvel::utility::setting::kGaUrl), endpoint->baseUrl());
        // The argument order is api secret, then measurement id, then client id, which is why
        // pair.second comes first.
        GAManager::instance(pair.second, pair.first, kClientId).set_poster(&poster);
    }

    // Without arguments, instance() returns the singleton already set up. After clear() it throws
    // std::runtime_error instead.
    static GAManager& reporter() { return GAManager::instance(); }

    // The next request, checked by the stand-in and parsed.
    json nextBody() {
        // seen counts the requests already consumed, so calls take requests in sequence. When a
        // request never comes, the wait has already failed the test, and an empty events list is
        // returned so callers carry on without indexing past the end.
        const std::size_t index = seen++;
        EXPECT_TRUE(endpoint->waitForRequests(index + 1, 5s)) << "no request " << index;
        const auto requests = endpoint->requests();
        if (requests.size() <= index)
            return json::object({{"events", json::array()}});
        EXPECT_EQ(requests[index].problem, "") << requests[index].body;
        return json::parse(requests[index].body);
    }

    // n request bodies in whatever order they arrived.
    std::vector<json> nextBodies(std::size_t n) {
        std::vector<json> bodies;
        for (std::size_t i = 0; i < n; ++i)
            bodies.push_back(nextBody());
        return bodies;
    }

    HttpPoster poster;  // destroyed last, once the endpoint has cut its transfers short
    std::unique_ptr<HttpEndpointStandIn> endpoint;
    std::optional<ScopedSetting> gaUrl;
    std::size_t seen = 0;
};

// Only the exact names "P_C4D_launch" and "launch" go alone, which is why "launch2" does not.
// Every other event is preceded by a companion: "P_C4D_any_except_launch" for P_C4D_ names,
// "first_any_except_launch" for first_ names, and "any_except_launch" otherwise. Spaces in an
// event name become underscores.
TEST_F(GAManagerTest, LaunchEventsGoAloneOthersAfterTheirCompanion) {
    const struct {
        const char* name;
        std::vector<std::string> sent;
    } rows[] = {
        {"P_C4D_launch", {"P_C4D_launch"}},
        {"P_C4D_start", {"P_C4D_any_except_launch", "P_C4D_start"}},
        {"a_b", {"any_except_launch", "a_b"}},
        {"launch2", {"any_except_launch", "launch2"}},
        {"launch", {"launch"}},
        {"first_visit", {"first_any_except_launch", "first_visit"}},
        {"first_visit_Cinema 4D", {"first_any_except_launch", "first_visit_Cinema_4D"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // report returns true once the post has been handed to the poster.
        EXPECT_TRUE(reporter().report(row.name));
        EXPECT_EQ(eventNames(nextBody()), row.sent);
    }
}

TEST_F(GAManagerTest, ParameterValuesLoseTheirSpacesKeysKeepThem) {
    reporter().report("P_C4D_update", TextParams{{"current version", "3.0 beta"}});
    const json body = nextBody();
    // Index 1 is the reported event, because index 0 is its companion. Every event also gets
    // engagement_time_msec set to 1.
    EXPECT_EQ(body["events"][1]["params"],
              json({{"current version", "3.0_beta"}, {"engagement_time_msec", 1}}));
}

// An explicit x=1 overrides the default x=2, and the default y=3 is added. A report without
// parameters gets no defaults, and neither does an event queued with add_pending.
TEST_F(GAManagerTest, DefaultParametersReachOnlyImmediateReportsWithParameters) {
    TextParams defaults{{"x", "2"}, {"y", "3"}};
    reporter().set_default_params(defaults);

    reporter().report("P_C4D_launch", TextParams{{"x", "1"}});
    EXPECT_EQ(nextBody()["events"][0]["params"],
              json({{"x", "1"}, {"y", "3"}, {"engagement_time_msec", 1}}));

    reporter().report("P_C4D_launch");
    EXPECT_EQ(nextBody()["events"][0]["params"], json({{"engagement_time_msec", 1}}));

    reporter().add_pending("P_C4D_export", TextParams{{"z", "4"}});
    reporter().send_pending();
    const json queued = nextBody();
    EXPECT_EQ(queued["events"][0]["params"], json({{"engagement_time_msec", 1}}));  // companion
    EXPECT_EQ(queued["events"][1]["params"], json({{"z", "4"}, {"engagement_time_msec", 1}}));
}

// A queue larger than twenty is split in halves, and each half is split again until it fits. For
// 45: 22 + 23, then 11 + 11 and 11 + 12. For 21: 10 + 11. Launch names are used so no companions
// change the counts.
TEST_F(GAManagerTest, QueuesAboveTwentyEventsAreHalvedUntilEachRequestFits) {
    const struct {
        int queued;
        std::vector<std::size_t> requestSizes;  // ascending
    } rows[] = {
        {45, {11, 11, 11, 12}},
        {20, {20}},
        {21, {10, 11}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.queued);
        for (int i = 0; i < row.queued; ++i)
            reporter().add_pending(numberedLaunch(i));
        // Each row's send_pending empties the queue, so the next row starts from nothing. seen
        // carries over between rows, so nextBodies reads only this row's requests.
        EXPECT_TRUE(reporter().send_pending());

        auto bodies = nextBodies(row.requestSizes.size());
        std::vector<std::size_t> sizes;
        std::vector<std::string> names;
        // Requests may arrive in any order, so the bodies are sorted by their first event's
        // number. The concatenated names must then equal the queue exactly, with nothing lost,
        // duplicated or reordered.
        std::sort(bodies.begin(), bodies.end(), [](const json& a, const json& b) {
            // substr(1) drops the 'e', and stoi stops at '_', so "e12_launch" yields 12.
            return std::stoi(a["events"][0]["name"].get<std::string>().substr(1)) <
                   std::stoi(b["events"][0]["name"].get<std::string>().substr(1));
        });
        for (const auto& body : bodies) {
            sizes.push_back(body["events"].size());
            for (auto& name : eventNames(body))
                names.push_back(name);
        }
        std::vector<std::size_t> sortedSizes = sizes;
        std::sort(sortedSizes.begin(), sortedSizes.end());
        EXPECT_EQ(sortedSizes, row.requestSizes);
        ASSERT_EQ(names.size(), static_cast<std::size_t>(row.queued));
        for (int i = 0; i < row.queued; ++i)
            EXPECT_EQ(names[i], numberedLaunch(i));
    }
}

// With nothing queued, send_pending returns false, both for the default measurement id and for
// another one. The two queued events travel in one request, with a companion inserted before
// "P_C4D_stop" only. Once sent, the queue is gone, and no second request follows within 100 ms.
TEST_F(GAManagerTest, SendPendingSendsAQueueOnce) {
    EXPECT_FALSE(reporter().send_pending());
    EXPECT_FALSE(reporter().send_pending("G-OTHER00000"));
    reporter().add_pending("P_C4D_launch");
    reporter().add_pending("P_C4D_stop");
    EXPECT_TRUE(reporter().has_pending(kMeasurementId));
    EXPECT_TRUE(reporter().send_pending());
    EXPECT_FALSE(reporter().has_pending(kMeasurementId));
    EXPECT_FALSE(reporter().send_pending());
    EXPECT_EQ(eventNames(nextBody()),
              (std::vector<std::string>{"P_C4D_launch", "P_C4D_any_except_launch", "P_C4D_stop"}));
    EXPECT_FALSE(endpoint->waitForRequests(2, 100ms));
}

// Parameter keys appear sorted (b, engagement_time_msec, kind), as nlohmann::json objects keep
// their keys ordered. The UTF-8 "é" passes through unescaped, while the space in the value becomes
// '_'. The query lists measurement_id before api_secret.
TEST_F(GAManagerTest, BodyAndRequestAreExact) {
    reporter().report("P_C4D_export", TextParams{{"kind", "all objects"}, {"b", "\xC3\xA9"}});
    ASSERT_TRUE(endpoint->waitForRequests(1, 5s));
    const RecordedRequest request = endpoint->requests()[0];
    EXPECT_EQ(request.problem, "");
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/mp/collect");
    EXPECT_EQ(request.query,
              std::string("measurement_id=") + kMeasurementId + "&api_secret=" + kApiSecret);
    EXPECT_EQ(request.headers.count("content-type"), 1u);
    EXPECT_EQ(request.headers.find("content-type")->second, "application/json");
    EXPECT_EQ(request.body,
              "{\"client_id\":\"0123456789ABCDEF0123456789ABCDEF\",\"events\":["
              "{\"name\":\"P_C4D_any_except_launch\",\"params\":{\"engagement_time_msec\":1}},"
              "{\"name\":\"P_C4D_export\",\"params\":{\"b\":\"\xC3\xA9\","
              "\"engagement_time_msec\":1,\"kind\":\"all_objects\"}}]}");
}

TEST_F(GAManagerTest, InvalidUtf8RaisesBeforeAnythingIsPosted) {
    // An event name that is not valid UTF-8 throws as soon as it is reported.
    EXPECT_THROW(reporter().report("P_C4D_\xFF"), std::exception);
    // The bad text is in the last of four requests: the first three must not go either.
    for (int i = 0; i < 44; ++i)
        reporter().add_pending(numberedLaunch(i));
    // 44 launches plus this event make 45, which splits into four requests as in the halving test.
    reporter().add_pending("bad_launch", TextParams{{"k", "\xC3"}});
    EXPECT_THROW(reporter().send_pending(), std::exception);

    reporter().report("P_C4D_launch");
    EXPECT_EQ(eventNames(nextBody()), std::vector<std::string>{"P_C4D_launch"});
    EXPECT_FALSE(endpoint->waitForRequests(2, 100ms));
}

TEST_F(GAManagerTest, ClearDropsQueuesAndTheIdentifiers) {
    reporter().add_pending("P_C4D_stop");
    // With one event queued, clear() returns 1. With nothing left to drop, it returns 0.
    EXPECT_EQ(GAManager::clear(), 1);
    try {
        GAManager::instance();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "measurement id is not initialized");
    }
    EXPECT_EQ(GAManager::clear(), 0);

    // A reporter set up again after clear() has no queue, so the dropped "P_C4D_stop" never goes
    // out. This also lets TearDown's reporter() call succeed.
    GAManager::instance(kApiSecret, kMeasurementId, kClientId);
    EXPECT_FALSE(reporter().send_pending());
    EXPECT_FALSE(endpoint->waitForRequests(1, 100ms));
}

TEST_F(GAManagerTest, EditionOutsideTheTableReportsAsNone) {
    const auto pair = orvel::utility::gaEditionPair(7);
    startEndpoint({pair.measurementId, pair.apiSecret});
    EXPECT_EQ(pair.measurementId, "none");
    EXPECT_TRUE(reporter().report("P_C4D_launch"));
    EXPECT_EQ(eventNames(nextBody()), std::vector<std::string>{"P_C4D_launch"});
}

TEST_F(GAManagerTest, IncompleteEditionLeavesTheReporterUnset) {
    // With only edition 2's measurement id set, gaEditionPair(2) returns a pair that instance(...)
    // rejects with std::runtime_error.
    ScopedSetting idOnly("ORVEL_GA_EDITION_2_MEASUREMENT_ID", kMeasurementId);
    const auto pair = orvel::utility::gaEditionPair(2);
    GAManager::clear();
    EXPECT_THROW(GAManager::instance(pair.apiSecret, pair.measurementId, kClientId),
                 std::runtime_error);
    // Set up again so TearDown can reach the singleton. The failed attempt posted nothing.
    GAManager::instance(kApiSecret, kMeasurementId, kClientId);
    EXPECT_FALSE(endpoint->waitForRequests(1, 50ms));
}

TEST_F(GAManagerTest, IdentifiersAreOneQueryValueEachAndNeverLogged) {
    // The '#' and '&' must be percent-encoded (%23, %26) so that each identifier stays a single
    // query value.
    startEndpoint({"G-AB#CD", "a&b"});
    orvel::peers::ScriptedReply dropped;
    dropped.dropConnection = true;  // a failure, which the client logs
    endpoint->setReply(HttpRoute::GaCollect, dropped);

    OutputCapture errors(STDERR_FILENO);
    EXPECT_TRUE(reporter().report("P_C4D_launch"));
    ASSERT_TRUE(endpoint->waitForRequests(1, 5s));
    poster.shutdown();  // the failure has been handled and logged
    const std::string log = errors.text();

    const auto request = endpoint->requests()[0];
    EXPECT_EQ(request.problem, "");
    EXPECT_EQ(request.query, "measurement_id=G-AB%23CD&api_secret=a%26b");
    // The log names the path but never the secret, whether raw or encoded, and never the
    // api_secret parameter name.
    EXPECT_NE(log.find("/mp/collect"), std::string::npos) << log;
    for (const char* secret : {"a&b", "a%26b", "api_secret"})
        EXPECT_EQ(log.find(secret), std::string::npos) << log;
}

TEST_F(GAManagerTest, NoCollectionServerNoPost) {
    {
        ScopedSetting off(std::string(orvel::utility::setting::kGaUrl), "");
        EXPECT_FALSE(reporter().report("P_C4D_launch"));
    }
    EXPECT_TRUE(reporter().report("P_C4D_start"));
    EXPECT_EQ(eventNames(nextBody()),
              (std::vector<std::string>{"P_C4D_any_except_launch", "P_C4D_start"}));
    EXPECT_EQ(endpoint->requestCount(), 1u);
}

TEST_F(GAManagerTest, FinishedRequestsArePrunedBeforeEachPost) {
    // prune() first removes posts left over from earlier tests, so the size checks below count
    // only this test's posts.
    auto& pending = orvel::utility::GAPendingRequests::instance();
    pending.prune();
    for (int i = 0; i < 3; ++i)
        reporter().report("P_C4D_launch");
    // At least three entries remain, because finished posts are not removed until the next post
    // prunes them.
    EXPECT_GE(pending.size(), 3u);
    ASSERT_TRUE(endpoint->waitForRequests(3, 5s));
    poster.shutdown();  // every transfer has ended; the next post is refused
    // After shutdown the post is refused, yet it still prunes the three finished entries, leaving
    // a single entry.
    EXPECT_FALSE(reporter().report("P_C4D_launch"));
    EXPECT_EQ(pending.size(), 1u);
}

}  // namespace
