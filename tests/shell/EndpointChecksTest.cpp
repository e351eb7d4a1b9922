// The endpoint stand-in's checks: each route refuses what the real service would.
#include <gtest/gtest.h>

#include <chrono>

#include "orvel/peers/HttpEndpointStandIn.h"
#include "orvel/platform/HttpClient.h"

namespace {

using namespace std::chrono_literals;
using orvel::peers::HttpEndpointConfig;
using orvel::peers::RecordedRequest;

// The GA checks compare the request's measurement_id and api_secret with the first two fields, and
// the UA check compares tid with uaTrackingId. The TLS fields stay empty because none of these
// checks use them.
const HttpEndpointConfig kConfig{.gaMeasurementId = "G-TEST012345",
                                 .gaApiSecret = "secret",
                                 .uaTrackingId = "UA-1-1",
                                 .tlsCertificatePem = {},
                                 .tlsPrivateKeyPem = {}};

// Builds a POST with a single content-type header. Query parameters are given as decoded pairs
// rather than as a raw query string. Callers may change fields afterwards, as the wrong-method
// case does.
RecordedRequest post(std::string contentType, std::string body,
                     std::vector<std::pair<std::string, std::string>> query = {}) {
    RecordedRequest request;
    request.method = "POST";
    request.headers.emplace("content-type", std::move(contentType));
    request.body = std::move(body);
    request.queryParams = std::move(query);
    return request;
}

// what labels a failing case in the message. accepted says whether the check must return an empty
// string.
struct Case {
    const char* what;
    RecordedRequest request;
    bool accepted;
};

// Each check returns an empty string to accept a request, or a description of what it refuses.
// That description is printed when the outcome differs from the case's expectation.
void expectFindings(const std::vector<Case>& cases,
                    std::string (*check)(const RecordedRequest&, const HttpEndpointConfig&)) {
    for (const auto& c : cases) {
        const std::string problem = check(c.request, kConfig);
        EXPECT_EQ(problem.empty(), c.accepted) << c.what << ": " << problem;
    }
}

TEST(EndpointChecks, GaCollect) {
    // Both query parameters match kConfig, so only the body decides the GA cases that use this
    // query.
    const std::vector<std::pair<std::string, std::string>> query = {
        {"measurement_id", "G-TEST012345"}, {"api_secret", "secret"}};
    const auto ga = [&](std::string body) { return post("application/json", body, query); };
    const std::string event = R"({"name":"P_C4D_launch","params":{"engagement_time_msec":1}})";
    // events(n) joins n copies of the event with commas. events(0) gives an empty "events" array
    // and events(2) gives two comma-separated copies.
    auto events = [&](int n) {
        std::string list;
        for (int i = 0; i < n; ++i)
            list += (i ? "," : "") + event;
        return R"({"client_id":"C","events":[)" + list + "]}";
    };
    // A valid request with only its method changed, so the method is the one reason for refusal.
    RecordedRequest wrongMethod = ga(events(1));
    wrongMethod.method = "GET";
    // Together these cases bound a request to 1–20 events. Parameter values must be text, except
    // engagement_time_msec, which must be present and numeric. Event names may not contain spaces.
    // The only top-level keys are client_id, which is required, and events. The query must hold
    // exactly measurement_id and the matching api_secret.
    std::vector<Case> cases = {
        {"one event", ga(events(1)), true},
        {"twenty events", ga(events(20)), true},
        {"no events", ga(events(0)), false},
        {"21 events", ga(events(21)), false},
        {"text parameter",
         ga(R"({"client_id":"C","events":[{"name":"a","params":{"engagement_time_msec":1,"k":"v"}}]})"),
         true},
        {"number parameter",
         ga(R"({"client_id":"C","events":[{"name":"a","params":{"engagement_time_msec":1,"k":2}}]})"),
         false},
        {"engagement as text",
         ga(R"({"client_id":"C","events":[{"name":"a","params":{"engagement_time_msec":"1"}}]})"),
         false},
        {"engagement missing", ga(R"({"client_id":"C","events":[{"name":"a","params":{}}]})"),
         false},
        {"space in name",
         ga(R"({"client_id":"C","events":[{"name":"a b","params":{"engagement_time_msec":1}}]})"),
         false},
        {"extra top-level key", ga(R"({"client_id":"C","events":[)" + event + R"(],"x":1})"),
         false},
        {"client id missing", ga(R"({"events":[)" + event + "]}"), false},
        {"not JSON", ga("{"), false},
        {"wrong content type", post("text/plain", events(1), query), false},
        {"wrong method", wrongMethod, false},
        {"wrong secret",
         post("application/json", events(1),
              {{"measurement_id", "G-TEST012345"}, {"api_secret", "other"}}),
         false},
        {"extra query parameter",
         post("application/json", events(1),
              {{"measurement_id", "G-TEST012345"}, {"api_secret", "secret"}, {"x", "1"}}),
         false},
    };
    expectFindings(cases, orvel::peers::checkGaCollect);
}

TEST(EndpointChecks, UaCollect) {
    // UA hits are form-encoded bodies with no query parameters.
    const auto ua = [](std::string body) {
        return post("application/x-www-form-urlencoded", std::move(body));
    };
    // head plus tail spells the keys in alphabetical order: cid, ea, ec, t, tid, v, z. The cases
    // show that this order is required, with el and ev fitting between ec and t.
    const std::string head = "cid=ABC&ea=start&ec=sync";
    const std::string tail = "&t=event&tid=UA-1-1&v=1&z=42";
    // el and ev are accepted only as a pair. Escapes must use upper-case hex, and '+' is not taken
    // for a space. z is checked against a range that 42 falls inside and 10001 outside. Any field
    // beyond these, or a JSON content type, is refused.
    std::vector<Case> cases = {
        {"plain hit", ua(head + tail), true},
        {"label and value", ua(head + "&el=5&ev=3" + tail), true},
        {"label alone", ua(head + "&el=5" + tail), false},
        {"value alone", ua(head + "&ev=3" + tail), false},
        {"keys out of order", ua("ea=start&cid=ABC&ec=sync" + tail), false},
        {"escaped text", ua("cid=ABC&ea=a%20b%2F%C3%A9&ec=sync" + tail), true},
        {"lower-case escape", ua("cid=ABC&ea=a%2fb&ec=sync" + tail), false},
        {"plus for space", ua("cid=ABC&ea=a+b&ec=sync" + tail), false},
        {"wrong tracking id", ua(head + "&t=event&tid=UA-2-2&v=1&z=42"), false},
        {"z out of range", ua(head + "&t=event&tid=UA-1-1&v=1&z=10001"), false},
        {"unknown field", ua(head + tail + "&zz=1"), false},
        {"json body", post("application/json", head + tail), false},
    };
    expectFindings(cases, orvel::peers::checkUaCollect);
}

TEST(EndpointChecks, UpdateCheckAndSensors) {
    // The update check takes no config. In the cases below, a cid with lower-case hex is refused,
    // and so is a pluginType given as text instead of a number.
    const auto update = [](std::string body) {
        return orvel::peers::checkUpdateCheck(post("application/json", std::move(body)));
    };
    EXPECT_EQ(update(R"({"cid":"0123456789ABCDEF0123456789ABCDEF","pluginType":2,)"
                     R"("updateTag":"S26","version":"3.0.0.0020"})"),
              "");
    EXPECT_NE(update(R"({"cid":"0123456789abcdef0123456789ABCDEF","pluginType":2,)"
                     R"("updateTag":"S26","version":"3.0.0.0020"})"),
              "");
    EXPECT_NE(update(R"({"cid":"0123456789ABCDEF0123456789ABCDEF","pluginType":"2",)"
                     R"("updateTag":"S26","version":"3.0.0.0020"})"),
              "");
}

TEST(EndpointChecks, SensorsUploads) {
    // A valid record: identities hold text values, and properties mix a boolean, a fraction, a
    // negative integer, a list of text and a text. time is a number.
    const std::string record =
        R"({"distinct_id":"0123456789ABCDEF0123456789ABCDEF","event":"S_launch",)"
        R"("identities":{"identity_render_cid":"0123"},)"
        R"("properties":{"b":true,"f":0.5,"i":-1,"l":["a"],"t":"x"},)"
        R"("time":1765900000000})";
    const auto sensors = [](std::string body, std::string project = "production") {
        return post("application/json", std::move(body), {{"project", std::move(project)}});
    };
    // Replaces the first occurrence of from in a copy of the record and wraps the result in an
    // array. from must occur, otherwise find yields npos and std::string::replace throws
    // std::out_of_range.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string changed = record;
        changed.replace(changed.find(from), from.size(), to);
        return "[" + changed + "]";
    };
    // Fifty comma-joined records, left without the closing bracket so a case can add a fifty-first
    // before closing.
    std::string fifty = "[" + record;
    for (int i = 1; i < 50; ++i)
        fifty += "," + record;
    // Accepted uploads use project "production" or "default", a JSON content type, and an array of
    // 1 to 50 records. The project query is required. A 256-character distinct_id is refused, as
    // are non-text identity values, lists holding objects, time given as text, and any extra
    // field.
    const std::vector<Case> cases = {
        {"one record", sensors("[" + record + "]"), true},
        {"default project", sensors("[" + record + "]", "default"), true},
        {"fifty records", sensors(fifty + "]"), true},
        {"fifty-one records", sensors(fifty + "," + record + "]"), false},
        {"other project", sensors("[" + record + "]", "staging"), false},
        {"no query", post("application/json", "[" + record + "]"), false},
        {"form body",
         post("application/x-www-form-urlencoded", "[" + record + "]", {{"project", "default"}}),
         false},
        {"empty array", sensors("[]"), false},
        {"a record, not an array", sensors(record), false},
        {"empty event", sensors(replaced(R"("S_launch")", R"("")")), false},
        {"distinct id too long",
         sensors(replaced("0123456789ABCDEF0123456789ABCDEF", std::string(256, 'A'))), false},
        {"identity not a text", sensors(replaced(R"("0123")", "123")), false},
        {"nested property", sensors(replaced(R"("l":["a"])", R"("l":[{"a":1}])")), false},
        {"time as text", sensors(replaced("1765900000000", R"("1765900000000")")), false},
        {"extra field", sensors(replaced(R"("time")", R"("x":1,"time")")), false},
    };
    // checkSensors takes no config, so this captureless lambda adapts it to the function-pointer
    // type that expectFindings takes.
    expectFindings(cases, [](const RecordedRequest& request, const HttpEndpointConfig&) {
        return orvel::peers::checkSensors(request);
    });
}

TEST(EndpointStandIn, RecordsEveryRequestInOrder) {
    orvel::peers::HttpEndpointStandIn endpoint(kConfig);
    ASSERT_TRUE(endpoint.start());
    const auto base = endpoint.baseUrl();
    // The /sa path is routed as a Sensors upload. The second path matches no route but is still
    // recorded.
    orvel::platform::httpPost({base + "/sa?project=a%20b", {}, "one", 10s});
    orvel::platform::httpPost({base + "/elsewhere", {}, "two", 10s});
    // Requests come back in arrival order, each numbered from zero. query keeps the raw string,
    // while queryParams holds decoded values: %20 becomes a space.
    const auto requests = endpoint.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].order, 0u);
    EXPECT_EQ(requests[0].route, orvel::peers::HttpRoute::Sensors);
    EXPECT_EQ(requests[0].query, "project=a%20b");
    ASSERT_EQ(requests[0].queryParams.size(), 1u);
    EXPECT_EQ(requests[0].queryParams[0].second, "a b");
    EXPECT_EQ(requests[0].body, "one");
    EXPECT_NE(requests[0].problem, "");  // no such project
    EXPECT_EQ(requests[1].order, 1u);
    EXPECT_EQ(requests[1].route, orvel::peers::HttpRoute::Unknown);
    // An unrouted request is still recorded, with route Unknown and a non-empty problem.
    EXPECT_NE(requests[1].problem, "");
}

}  // namespace
