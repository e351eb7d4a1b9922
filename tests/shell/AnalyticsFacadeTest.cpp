// The analytics facade against the endpoint stand-in: first-visit flags, the channels of each
// edition type, the Sensors kit's uploads, parameter conversions, stopwatches and the library
// client identifier. What a process does once (the kit's set-up, the client identifier, the
// edition type before any set-up) is tested in a fresh process of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "orvel/peers/HttpEndpointStandIn.h"
#include "orvel/platform/KeyStore.h"
#include "orvel/platform/Settings.h"
#include "orvel/platform/UserFolders.h"
#include "orvel/testing/GaEndpoint.h"
#include "orvel/testing/RunProgram.h"
#include "orvel/testing/TestEnvironment.h"
#include "orvel/utility/Analytics.h"
#include "orvel/utility/OrvelClientID.h"
#include "orvel/utility/RegistryFlags.h"

namespace {

using namespace std::chrono_literals;
using namespace orvel::utility;
using nlohmann::json;
using orvel::peers::HttpEndpointStandIn;
using orvel::peers::HttpRoute;
using orvel::peers::RecordedRequest;
using orvel::platform::ScopedSetting;
using orvel::testing::GaEndpoint;

// Drives the analytics facade against local HTTP endpoints and a temporary key store. Each test
// points ORVEL_REGISTRY_DIR or the Sensors URL at them through ScopedSetting, calls the facade
// functions and then reads what the endpoint recorded. Whatever the facade does once per process
// (kit set-up, edition type, client identifier) is tested by an AnalyticsAlone.DISABLED_ test. Its
// enabled twin runs that test in a child process through expectPassesAlone, because a second call
// in this process would find the earlier state. kClientId has the shape of a made identifier: 32
// upper-case hex characters.
constexpr char kClientId[] = "0123456789ABCDEF0123456789ABCDEF";

// Runs one of the DISABLED_ tests of AnalyticsAlone in a fresh process of this program.
void expectPassesAlone(const std::string& name) {
    // Re-runs this same program with disabled tests allowed and a filter naming exactly one of
    // them. The output must report one passed test, because a filter that matches nothing also
    // exits with 0.
    const auto result =
        orvel::testing::runProgram({"/proc/self/exe", "--gtest_also_run_disabled_tests",
                                    "--gtest_filter=AnalyticsAlone.DISABLED_" + name});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.output;
}

// A Sensors collection server for the test, and the records it received.
class SensorsEndpoint {
public:
    // The setting is made only after the endpoint has started, so it holds the real base URL. url_
    // is declared after endpoint, so it is destroyed first and the setting is restored before the
    // endpoint goes away.
    SensorsEndpoint() {
        EXPECT_TRUE(endpoint.start());
        url_.emplace(std::string(setting::kSensorsUrl), endpoint.baseUrl());
    }

    // Every record of every upload, in arrival order; each upload must pass the check.
    std::vector<json> records(const std::string& project) const {
        // Bodies are parsed with exceptions off. Every upload is expected to be a JSON array of
        // records, sent to the Sensors route with the given project as its only query.
        std::vector<json> all;
        for (const RecordedRequest& request : endpoint.requests()) {
            EXPECT_EQ(request.route, HttpRoute::Sensors);
            EXPECT_EQ(request.problem, "") << request.body;
            EXPECT_EQ(request.query, "project=" + project);
            for (const json& record : json::parse(request.body, nullptr, false))
                all.push_back(record);
        }
        return all;
    }

    // Event names of the records, in the order they were given.
    static std::vector<std::string> events(const std::vector<json>& records) {
        std::vector<std::string> names;
        for (const json& record : records)
            names.push_back(record["event"].get<std::string>());
        return names;
    }

    HttpEndpointStandIn endpoint;

private:
    std::optional<ScopedSetting> url_;
};

// ---- first-visit flags ----

std::vector<std::string> sorted(std::vector<std::string> names) {
    // Lets tests compare event sets whose send order the facade does not fix.
    std::sort(names.begin(), names.end());
    return names;
}

// A key-store folder whose root file's path is as long as a path can be: the file reads, but no
// file can be made beside it, so every write fails, whoever runs the test.
std::filesystem::path unwritableStoreFolder() {
    std::filesystem::path folder = orvel::testing::makeTempFolder("store");
    // On Linux, where PATH_MAX is 4096, the file name takes 23 characters, so wanted is 4072. The
    // folder plus the root file's name then fills the limit exactly.
    const std::size_t fileName = std::string("/HKEY_CURRENT_USER.json").size();
    const std::size_t wanted = PATH_MAX - 1 - fileName;
    while (folder.string().size() < wanted) {
        // Each step adds a separator and at most 200 characters, keeping every single name short.
        // The last step takes exactly the room left, so the loop ends at wanted.
        const std::size_t room = wanted - folder.string().size() - 1;
        folder /= std::string(std::min<std::size_t>(room, 200), 'k');
    }
    std::filesystem::create_directories(folder);
    return folder;
}

TEST(FirstVisit, FlagsDecideTheEventsOnce) {
    using Flags = std::optional<std::string>;
    // Each row gives the stored common and product flags (empty when absent), whether the store is
    // writable, the expected set-up result and sorted events, and whether each flag exists
    // afterwards. Traced through the rows: when the product flag is present, nothing is sent or
    // written, even if the common flag is absent. When it is absent, the product's event is sent,
    // and the plain first_visit is sent only when the common flag is absent too. An unwritable
    // store gives 0 and sends no events.
    const struct Row {
        const char* what;
        Flags common;
        Flags product;
        bool unwritable;
        std::uint32_t result;
        std::vector<std::string> events;
        bool commonAfter;
        bool productAfter;
    } rows[] = {
        {"both absent", {}, {}, false, 1, {"first_visit", "first_visit_Cinema_4D"}, true, true},
        {"only the product flag absent",
         "true",
         {},
         false,
         1,
         {"first_visit_Cinema_4D"},
         true,
         true},
        {"both present", "true", "true", false, 1, {}, true, true},
        {"product flag alone", {}, "true", false, 1, {}, false, true},
        {"false counts as present", "false", "false", false, 1, {}, true, true},
        {"unwritable, both absent", {}, {}, true, 0, {}, false, false},
        {"unwritable, product absent", "true", {}, true, 0, {}, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto folder =
            row.unwritable ? unwritableStoreFolder() : orvel::testing::makeTempFolder("store");
        // Points the key store at this row's folder, for the row's scope only.
        ScopedSetting store("ORVEL_REGISTRY_DIR", folder.string());
        json stored = json::object();
        if (row.common)
            stored["SOFTWARE\\ORVELCONVERTER\\common"]["first_visit"] = *row.common;
        if (row.product)
            stored["SOFTWARE\\ORVELCONVERTER\\Cinema 4D"]["first_visit"] = *row.product;
        // The root file is written before set-up, so set-up finds exactly this row's flags and
        // nothing else.
        const auto file = folder / "HKEY_CURRENT_USER.json";
        orvel::testing::writeFile(file, stored.dump());
        GaEndpoint ga(1, /*setUpReporter=*/false);

        EXPECT_EQ(GASetupEdition(1, kClientId, u"Cinema 4D"), row.result);
        EXPECT_EQ(sorted(ga.events()), row.events);
        EXPECT_EQ(RegistryHasValue(u"common", u"first_visit"), row.commonAfter);
        EXPECT_EQ(RegistryHasValue(u"Cinema 4D", u"first_visit"), row.productAfter);
        if (row.unwritable) {
            EXPECT_EQ(orvel::testing::readFile(file), stored.dump());  // kept as it was
        }

        ga.clear();  // a second set-up finds both flags (or fails as before)
        EXPECT_EQ(GASetupEdition(1, kClientId, u"Cinema 4D"), row.result);
        EXPECT_EQ(ga.events(), std::vector<std::string>{});
    }
}

TEST(FirstVisit, FlagsAreStringsUnderTheProductKey) {
    ScopedSetting store("ORVEL_REGISTRY_DIR", orvel::testing::makeTempFolder("store").string());
    GaEndpoint ga(2, /*setUpReporter=*/false);
    ASSERT_EQ(GASetupEdition(2, kClientId, u"Cinema 4D"), 1u);
    using orvel::platform::RegistryRoot;
    // Both flags are stored as the string "true", one under the common key and one under the
    // product's own key.
    for (const char16_t* key :
         {u"SOFTWARE\\ORVELCONVERTER\\common", u"SOFTWARE\\ORVELCONVERTER\\Cinema 4D"}) {
        EXPECT_EQ(
            orvel::platform::readRegistryString(RegistryRoot::CurrentUser, key, u"first_visit"),
            u"true");
    }
    EXPECT_TRUE(RegistryKeyExists(u"common"));
    // A product that was never set up has neither a key nor a value.
    EXPECT_FALSE(RegistryKeyExists(u"Houdini"));
    EXPECT_FALSE(RegistryHasValue(u"Houdini", u"first_visit"));
}

TEST(FirstVisit, NothingAgainInAFreshProcess) {
    ScopedSetting store("ORVEL_REGISTRY_DIR", orvel::testing::makeTempFolder("store").string());
    {
        GaEndpoint ga(1, /*setUpReporter=*/false);
        ASSERT_EQ(AnalyticsInitGA(1, u"Cinema 4D"), 1u);
        // The first set-up in a fresh store sends both first-visit events.
        EXPECT_EQ(ga.events().size(), 2u);
    }
    // The store is this process's; the child is pointed at it.
    const auto result = orvel::testing::runProgram(
        {"/proc/self/exe", "--gtest_also_run_disabled_tests",
         "--gtest_filter=AnalyticsAlone.DISABLED_SecondSetUpReportsNothing"},
        [] {
            // The child inherits this environment and gets the store folder in a variable of its
            // own. Its test turns that back into ORVEL_REGISTRY_DIR, so it reads the flags written
            // above.
            std::vector<std::string> environment;
            for (char** entry = environ; *entry != nullptr; ++entry)
                environment.emplace_back(*entry);
            environment.push_back("ORVEL_TEST_PARENT_STORE=" +
                                  orvel::platform::keyStoreFolder().string());
            return environment;
        }());
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.output;
}

TEST(AnalyticsAlone, DISABLED_SecondSetUpReportsNothing) {
    const char* parentStore = std::getenv("ORVEL_TEST_PARENT_STORE");
    ASSERT_NE(parentStore, nullptr);
    ScopedSetting store("ORVEL_REGISTRY_DIR", parentStore);
    GaEndpoint ga(1, /*setUpReporter=*/false);
    // Set-up still returns 1 but sends nothing, because both flags already exist in the parent's
    // store.
    EXPECT_EQ(AnalyticsInitGA(1, u"Cinema 4D"), 1u);
    EXPECT_EQ(ga.events(), std::vector<std::string>{});
}

// ---- channels of the edition types ----

TEST(AnalyticsInit, SensorsOnlyEdition) {
    expectPassesAlone("SensorsOnlyEdition");
}

TEST(AnalyticsAlone, DISABLED_SensorsOnlyEdition) {
    SensorsEndpoint sensors;
    GaEndpoint ga(3, /*setUpReporter=*/false);
    // Edition type 3 sends to the kit only. Set-up returns 1, and orvel_version becomes a super
    // property on every record.
    EXPECT_EQ(AnalyticsInit(3, kClientId, {{"orvel_version", AnalyticsValue("2.7.0.1")}}), 1u);
    EXPECT_EQ(
        AnalyticsTrack("S_launch",
                       {{"cid", AnalyticsValue("overridden")}, {"mesh_number", AnalyticsValue(2)}},
                       false),
        1u);
    // Edition 3 uploads under the production project, with the client identifier both as
    // distinct_id and as the render identity.
    const auto records = sensors.records("production");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["event"], "S_launch");
    EXPECT_EQ(records[0]["distinct_id"], kClientId);
    EXPECT_EQ(records[0]["identities"], json({{"identity_render_cid", kClientId}}));
    // The event's own properties over the super properties.
    EXPECT_EQ(records[0]["properties"],
              json({{"cid", "overridden"}, {"mesh_number", 2}, {"orvel_version", "2.7.0.1"}}));
    EXPECT_EQ(ga.events(), std::vector<std::string>{});  // no GA set-up, no GA event
}

TEST(AnalyticsInit, BothChannelsWithoutDccVersion) {
    expectPassesAlone("BothChannelsWithoutDccVersion");
}

TEST(AnalyticsAlone, DISABLED_BothChannelsWithoutDccVersion) {
    SensorsEndpoint sensors;
    GaEndpoint ga(1);  // set up before, as by AnalyticsInitGA
    // Edition 1 without a dcc_version returns 5, yet both channels work: the GA reporter made
    // beforehand stays and Track reaches both channels.
    EXPECT_EQ(AnalyticsInit(1, kClientId, {{"dcc_version", AnalyticsValue(26)}}), 5u);
    EXPECT_EQ(ga.events(), std::vector<std::string>{});  // no first-visit events
    EXPECT_FALSE(RegistryKeyExists(u"common"));
    AnalyticsTrack("S_sync", {}, false);
    // Edition 1 uploads under the default project.
    EXPECT_EQ(SensorsEndpoint::events(sensors.records("default")),
              std::vector<std::string>{"S_sync"});
    EXPECT_EQ(ga.events(), std::vector<std::string>{"S_sync"});  // the reporter as it was
}

TEST(AnalyticsInit, GaOnlyEditionNeverTouchesTheKit) {
    ScopedSetting store("ORVEL_REGISTRY_DIR", orvel::testing::makeTempFolder("store").string());
    SensorsEndpoint sensors;
    GaEndpoint ga(4, /*setUpReporter=*/false);
    EXPECT_EQ(
        AnalyticsInit(4, kClientId,
                      {{"dcc_version", AnalyticsValue("S26")}, {"ratio", AnalyticsValue(0.5f)}}),
        1u);
    // The dcc_version text names the product's first-visit event.
    EXPECT_EQ(sorted(ga.events()), sorted({"first_visit", "first_visit_S26"}));
    ga.clear();
    AnalyticsTrack("P_C4D_sync", {}, false);
    EXPECT_EQ(ga.events(), std::vector<std::string>{"P_C4D_sync"});
    // The set-up's parameters became the defaults of immediate reports.
    const json body = json::parse(ga.endpoint().requests().at(0).body);
    // The float 0.5 reaches GA as the text 0.500000, in the second event of the first request
    // body.
    EXPECT_EQ(body["events"][1]["params"]["ratio"], "0.500000");
    ga.clear();
    // A deferred report waits until AnalyticsSendPending, which sends it and returns 1.
    AnalyticsTrack("P_C4D_stop", {}, true);
    EXPECT_EQ(ga.events(), std::vector<std::string>{});
    EXPECT_EQ(AnalyticsSendPending(), 1u);
    EXPECT_EQ(ga.events(), std::vector<std::string>{"P_C4D_stop"});
    EXPECT_EQ(sensors.endpoint.requestCount(), 0u);
}

TEST(AnalyticsTrack, BeforeAnyInitBothChannels) {
    expectPassesAlone("TrackBeforeAnyInit");
}

TEST(AnalyticsAlone, DISABLED_TrackBeforeAnyInit) {
    SensorsEndpoint sensors;
    GaEndpoint ga(1);
    ASSERT_EQ(SensorsAnalyticsSetup(1, kClientId, {}), 1u);  // the kit alone; edition type stays 0
    EXPECT_EQ(AnalyticsTrack("S_launch", {{"flag", AnalyticsValue(true)}}, false), 1u);
    EXPECT_EQ(SensorsEndpoint::events(sensors.records("default")),
              std::vector<std::string>{"S_launch"});
    EXPECT_EQ(ga.events(), std::vector<std::string>{"S_launch"});
    const json body = json::parse(ga.endpoint().requests().at(0).body);
    // A bool parameter goes to GA as the text 1.
    EXPECT_EQ(body["events"][1]["params"]["flag"], "1");
}

TEST(AnalyticsReport, EmptyNamesAndAfterFlush) {
    GaEndpoint ga;
    // Empty event names are refused with 4, whether immediate or deferred and with or without
    // parameters, and nothing is queued.
    EXPECT_EQ(AnalyticsReport("", false), 4u);
    EXPECT_EQ(AnalyticsReportWithParams("", {{"a", "b"}}, false), 4u);
    EXPECT_EQ(AnalyticsReportWithParams("", {}, true), 4u);
    EXPECT_EQ(AnalyticsSendPending(), 1u);
    EXPECT_EQ(ga.events(), std::vector<std::string>{});

    EXPECT_EQ(AnalyticsReport("P_C4D_stop", true), 1u);
    EXPECT_EQ(AnalyticsFlush(), 1u);  // the queued event goes unsent
    // After a flush, new reports return 0 and SendPending returns 0, while Flush itself still
    // returns 1.
    EXPECT_EQ(AnalyticsReport("P_C4D_stop", false), 0u);
    EXPECT_EQ(AnalyticsReportWithParams("P_C4D_stop", {}, false), 0u);
    EXPECT_EQ(AnalyticsSendPending(), 0u);
    EXPECT_EQ(AnalyticsFlush(), 1u);
    EXPECT_EQ(ga.events(), std::vector<std::string>{});
}

// ---- the Sensors kit ----

TEST(SensorsKit, SilentServerBoundsTrackAndKeepsTheRecords) {
    expectPassesAlone("SilentServerBoundsTrack");
}

TEST(AnalyticsAlone, DISABLED_SilentServerBoundsTrack) {
    SensorsEndpoint sensors;
    // A 200 ms Sensors timeout, set against a 30 s reply delay below.
    ScopedSetting timeout(std::string(setting::kSensorsTimeoutMs), "200");
    ASSERT_EQ(AnalyticsInit(3, kClientId, {}), 1u);
    orvel::peers::ScriptedReply silent;
    silent.delay = 30s;
    sensors.endpoint.setReply(HttpRoute::Sensors, silent);
    const auto before = std::chrono::steady_clock::now();
    AnalyticsTrack("S_first", {}, false);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);  // far below the silence

    // Once the endpoint answers again, the timed-out record is sent along with the next one, which
    // is why both names are recorded after the requests were cleared.
    sensors.endpoint.setReply(HttpRoute::Sensors, {});
    sensors.endpoint.clearRequests();
    AnalyticsTrack("S_second", {}, false);
    EXPECT_EQ(SensorsEndpoint::events(sensors.records("production")),
              (std::vector<std::string>{"S_first", "S_second"}));
}

TEST(SensorsKit, StagesAtMostAThousandRecordsFiftyAnUpload) {
    expectPassesAlone("StagesAtMostAThousand");
}

TEST(AnalyticsAlone, DISABLED_StagesAtMostAThousand) {
    SensorsEndpoint sensors;
    ASSERT_EQ(AnalyticsInit(3, kClientId, {}), 1u);
    // 1005 deferred records, against a staging limit of 1000.
    for (int i = 0; i < 1005; ++i)
        AnalyticsTrack("S_" + std::to_string(i), {}, true);
    EXPECT_EQ(sensors.endpoint.requestCount(), 0u);  // deferred: staged only
    EXPECT_EQ(SensorsAnalyticsFlush(), 1u);
    const auto names = SensorsEndpoint::events(sensors.records("production"));
    // 1000 records at 50 per upload make 20 uploads. S_0 to S_4 were dropped to make room.
    EXPECT_EQ(sensors.endpoint.requestCount(), 20u);
    ASSERT_EQ(names.size(), 1000u);
    EXPECT_EQ(names.front(), "S_5");  // the oldest dropped first
    EXPECT_EQ(names.back(), "S_1004");
    EXPECT_EQ(SensorsAnalyticsFlush(), 1u);  // nothing left
    EXPECT_EQ(sensors.endpoint.requestCount(), 20u);
}

TEST(SensorsKit, WithoutServerNothingIsSetUp) {
    expectPassesAlone("WithoutSensorsServer");
}

TEST(AnalyticsAlone, DISABLED_WithoutSensorsServer) {
    ScopedSetting noServer(std::string(setting::kSensorsUrl), "");
    // With an empty URL the kit is never made and every kit call returns 2, while the facade's
    // Init and Track still return 1.
    EXPECT_EQ(SensorsAnalyticsSetup(3, kClientId, {}), 2u);
    EXPECT_EQ(SensorsAnalyticsTrack("S_launch", {}, false), 2u);
    EXPECT_EQ(SensorsAnalyticsFlush(), 2u);
    EXPECT_EQ(AnalyticsInit(3, kClientId, {}), 1u);
    EXPECT_EQ(AnalyticsTrack("S_launch", {}, false), 1u);
}

TEST(SensorsKit, RefusesEmptyAndOverlongDistinctIds) {
    expectPassesAlone("KitRefusesDistinctIds");
}

TEST(AnalyticsAlone, DISABLED_KitRefusesDistinctIds) {
    SensorsEndpoint sensors;
    EXPECT_EQ(SensorsAnalyticsSetup(3, "", {}), 2u);
    // An identifier of 256 characters is refused with 2; exactly 255 characters is accepted.
    EXPECT_EQ(SensorsAnalyticsSetup(3, std::string(256, 'A'), {}), 2u);
    EXPECT_EQ(SensorsAnalyticsSetup(3, std::string(255, 'A'), {}), 1u);
    EXPECT_EQ(SensorsAnalyticsSetup(1, kClientId, {}), 1u);  // made once: changes nothing
    SensorsAnalyticsTrack("S_launch", {}, false);
    const auto records = sensors.records("production");
    ASSERT_EQ(records.size(), 1u);
    // distinct_id keeps the first accepted identifier, not the later kClientId.
    EXPECT_EQ(records[0]["distinct_id"], std::string(255, 'A'));
    EXPECT_EQ(records[0]["properties"]["cid"], kClientId);  // the later super properties win
}

// ---- conversions ----

TEST(AnalyticsParams, ToTextKindByKind) {
    // Floats use six decimals, bools become 1 and 0, integers their decimal form, and text stays
    // as is. String lists become a JSON array with quotes, backslashes and control characters
    // escaped. The invalid byte 0xff becomes the UTF-8 replacement character ef bf bd.
    const AnalyticsParams params = {
        {"float", AnalyticsValue(0.1f)},
        {"half", AnalyticsValue(1.5f)},
        {"negative float", AnalyticsValue(-2.25f)},
        {"big float", AnalyticsValue(16777216.0f)},
        {"true", AnalyticsValue(true)},
        {"false", AnalyticsValue(false)},
        {"int", AnalyticsValue(-12)},
        {"min int", AnalyticsValue(INT32_MIN)},
        {"text", AnalyticsValue("3.0 beta")},
        {"list", AnalyticsValue(std::vector<std::string>{"a", "b"})},
        {"empty list", AnalyticsValue(std::vector<std::string>{})},
        {"escaped list",
         AnalyticsValue(std::vector<std::string>{"q\"\\", "\xc3\xa9", "bad\xff", "\n"})},
    };
    const TextParams expected = {
        {"float", "0.100000"},
        {"half", "1.500000"},
        {"negative float", "-2.250000"},
        {"big float", "16777216.000000"},
        {"true", "1"},
        {"false", "0"},
        {"int", "-12"},
        {"min int", "-2147483648"},
        {"text", "3.0 beta"},
        {"list", R"(["a","b"])"},
        {"empty list", "[]"},
        {"escaped list", "[\"q\\\"\\\\\",\"\xc3\xa9\",\"bad\xef\xbf\xbd\",\"\\n\"]"},
    };
    EXPECT_EQ(AnalyticsParamsToText(params), expected);
}

TEST(AnalyticsParams, ToPropertiesKeepKinds) {
    using orvel::platform::kit::Properties;
    using orvel::platform::kit::PropertyValue;
    // Kinds survive the conversion: the float widens to a double and the int to a 64-bit integer,
    // while bool, text and list stay what they were.
    const Properties expected = {
        {"f", PropertyValue(0.5)},
        {"i", PropertyValue(std::int64_t{-3})},
        {"b", PropertyValue(true)},
        {"t", PropertyValue(std::string("x"))},
        {"l", PropertyValue(std::vector<std::string>{"a"})},
    };
    EXPECT_EQ(AnalyticsParamsToProperties({{"f", AnalyticsValue(0.5f)},
                                           {"i", AnalyticsValue(-3)},
                                           {"b", AnalyticsValue(true)},
                                           {"t", AnalyticsValue("x")},
                                           {"l", AnalyticsValue(std::vector<std::string>{"a"})}}),
              expected);
}

TEST(AnalyticsText, NarrowingAndWidening) {
    EXPECT_EQ(WideToNarrowLowByte(u"Cinema 4D"), "Cinema 4D");
    // Only the low byte of each UTF-16 unit is kept: U+0141 becomes 0x41 and U+00E9 becomes 0xE9.
    EXPECT_EQ(WideToNarrowLowByte(u"\u0141\u00e9"), "\x41\xe9");
    EXPECT_EQ(Utf8ToWide("Cinema 4D \xc3\xa9"), u"Cinema 4D \u00e9");
    // An invalid UTF-8 byte becomes U+FFFD instead of an error.
    EXPECT_EQ(Utf8ToWide("a\xff"
                         "b"),
              u"a\ufffdb");  // never throws
}

// ---- stopwatches ----

TEST(AnalyticsTimer, NeverStartedRestartAndRead) {
    const std::int64_t fresh = AnalyticsTimerElapsed(9001);
    EXPECT_EQ(fresh, 0);
    EXPECT_FALSE(AnalyticsTimerStart(9001));  // reading it started it

    // Start returns true only for a timer that is not running yet.
    EXPECT_TRUE(AnalyticsTimerStart(9002));
    std::this_thread::sleep_for(300ms);
    EXPECT_GE(AnalyticsTimerElapsed(9002), 300);
    // Counts from the second start: never more than has passed since just before it (a busy
    // machine may pause the test between the two calls for any time).
    const auto restarted = std::chrono::steady_clock::now();
    EXPECT_FALSE(AnalyticsTimerStart(9002));
    const std::int64_t read = AnalyticsTimerElapsed(9002);
    const auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - restarted);
    // The +1 allows for the two readings being rounded to milliseconds separately.
    EXPECT_LE(read, passed.count() + 1);
    std::this_thread::sleep_for(20ms);
    EXPECT_GE(AnalyticsTimerElapsed(9002), 20);  // still running
}

// ---- the library client identifier ----

TEST(AnalyticsClientId, FirstLineOfTheFileNeverTheRegistry) {
    expectPassesAlone("ClientIdFromFile");
}

TEST(AnalyticsAlone, DISABLED_ClientIdFromFile) {
    // The registry holds a different identifier that must not be used.
    const auto file = *orvel::platform::localAppDataFolder() / "orvel_launcher" / "cid.dat";
    orvel::testing::writeFile(file, "ABCDEF0123456789ABCDEF0123456789\nsecond line");
    orvel::platform::writeRegistryString(orvel::platform::RegistryRoot::CurrentUser,
                                         u"Software\\Orvel Render\\Render", u"CID",
                                         u"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF");
    EXPECT_EQ(AnalyticsClientId(), "ABCDEF0123456789ABCDEF0123456789");
}

TEST(AnalyticsClientId, EmptyFileGivesEmptyIdentifier) {
    expectPassesAlone("EmptyClientIdFile");
}

TEST(AnalyticsAlone, DISABLED_EmptyClientIdFile) {
    const auto file = *orvel::platform::localAppDataFolder() / "orvel_launcher" / "cid.dat";
    orvel::testing::writeFile(file, "");
    GaEndpoint ga(1, /*setUpReporter=*/false);
    // An empty identifier file makes GA set-up return 3 and send nothing, and the empty text is
    // kept as the identifier.
    EXPECT_EQ(AnalyticsInitGA(1, u"Cinema 4D"), 3u);
    EXPECT_EQ(AnalyticsClientId(), "");
    EXPECT_EQ(orvel::testing::readFile(file), "");  // not rewritten
    EXPECT_EQ(ga.events(), std::vector<std::string>{});
}

TEST(AnalyticsClientId, MadeAndStoredWithoutAFile) {
    expectPassesAlone("NewClientId");
}

TEST(AnalyticsAlone, DISABLED_NewClientId) {
    // With no file, a new identifier is made and written to the file. Later calls return the same
    // stored string by reference.
    const std::string& made = AnalyticsClientId();
    EXPECT_EQ(made.size(), 32u);
    EXPECT_TRUE(std::all_of(made.begin(), made.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    }));
    const auto file = *orvel::platform::localAppDataFolder() / "orvel_launcher" / "cid.dat";
    EXPECT_EQ(orvel::testing::readFile(file), made);  // no line end
    EXPECT_EQ(&AnalyticsClientId(), &made);
}

}  // namespace
