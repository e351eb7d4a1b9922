// The Universal Analytics hit sender against the endpoint stand-in: size buckets, form bodies,
// once-per-scene reports, refusals, and stops that send what was queued or keep to their bound.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include "orvel/connector/PluginConnector.h"
#include "orvel/peers/HttpEndpointStandIn.h"
#include "orvel/platform/Settings.h"
#include "orvel/shell/AnalyticsHitSender.h"
#include "orvel/testing/FormFields.h"
#include "orvel/testing/LogCapture.h"
#include "orvel/testing/TestEnvironment.h"
#include "orvel/utility/ShellSettings.h"

namespace {

using namespace std::chrono_literals;
using namespace orvel::shell;
using orvel::peers::HttpEndpointConfig;
using orvel::peers::HttpEndpointStandIn;
using orvel::peers::HttpRoute;
using orvel::platform::ScopedSetting;
using orvel::testing::formFields;
namespace setting = orvel::utility::setting;

// Tracking id used both as the tid setting and in the expected form bodies, so every hit's tid
// field must equal it.
constexpr char kTrackingId[] = "UA-1234567-1";
// 1 << 20 = 1048576 bytes; the shift happens in int and fits before widening to uint64_t.
constexpr std::uint64_t MiB = 1 << 20;

// A sparse file of that many bytes.
std::filesystem::path fileOfSize(std::uint64_t bytes) {
    const auto file = orvel::testing::makeTempFolder("sizes") / "scene.c4d";
    // The temporary stream creates or truncates the file and closes it at the end of this
    // statement, so resize_file finds an existing empty file to extend.
    std::ofstream{file};
    std::filesystem::resize_file(file, bytes);
    return file;
}

// A bucket label is the smallest threshold not below the size in megabytes, printed as a decimal,
// or "inf" past the last threshold. For example 6 is above 5 but not above 10, so it maps to "10";
// 16 maps to "25".
TEST(HitSizes, ThresholdsAndBuckets) {
    EXPECT_EQ(SizeThresholdsMb[0], 5u);
    EXPECT_EQ(SizeThresholdsMb[1], 10u);
    EXPECT_EQ(SizeThresholdsMb[2], 15u);
    EXPECT_EQ(SizeThresholdsMb[7], 170u);
    EXPECT_EQ(SizeThresholdsMb[29], 6731345u);
    EXPECT_EQ(SizeThresholdsMb[30], 10891545u);
    EXPECT_EQ(SizeThresholdsMb[31], 16337315u);
    // The rows sit on both sides of each boundary. The UINT64_MAX row checks that the largest
    // possible size lands in "inf" and does not wrap into a small bucket.
    const struct {
        std::uint64_t megabytes;
        const char* bucket;
    } rows[] = {
        {0, "5"},
        {5, "5"},
        {6, "10"},
        {10, "10"},
        {11, "15"},
        {16, "25"},
        {10891545, "10891545"},
        {10891546, "16337315"},
        {16337315, "16337315"},
        {16337316, "inf"},
        {UINT64_MAX, "inf"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.megabytes);
        EXPECT_EQ(sizeBucketLabel(row.megabytes), row.bucket);
    }
}

// Keys come out in alphabetical order (cid, ea, ec, el, ev, t, tid, v, z), and the last argument,
// 42, becomes z. The third and fourth rows show that el and ev are written only when both label
// and value are non-empty; either one alone drops both.
TEST(HitForm, BodiesByteForByte) {
    const std::string cid = "0123456789ABCDEF0123456789ABCDEF";
    const struct {
        AnalyticsHit hit;
        const char* body;
    } rows[] = {
        {{"sync", "start", "", "", true},
         "cid=0123456789ABCDEF0123456789ABCDEF&ea=start&ec=sync&t=event&tid=UA-1234567-1&v=1&z=42"},
        {{"sync", "c4d_file_size", "25", "16", true},
         "cid=0123456789ABCDEF0123456789ABCDEF&ea=c4d_file_size&ec=sync&el=25&ev=16&t=event"
         "&tid=UA-1234567-1&v=1&z=42"},
        {{"export", "orvela_all", "5", "", true},
         "cid=0123456789ABCDEF0123456789ABCDEF&ea=orvela_all&ec=export&t=event"
         "&tid=UA-1234567-1&v=1&z=42"},
        {{"export", "orvela_all", "", "7", true},
         "cid=0123456789ABCDEF0123456789ABCDEF&ea=orvela_all&ec=export&t=event"
         "&tid=UA-1234567-1&v=1&z=42"},
        {{"a b&c=d", "-_.!~*'()/+\xc3\xa9", "", "", true},
         "cid=0123456789ABCDEF0123456789ABCDEF&ea=-_.!~*'()%2F%2B%C3%A9&ec=a%20b%26c%3Dd"
         "&t=event&tid=UA-1234567-1&v=1&z=42"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.body);
        EXPECT_EQ(hitFormBody(row.hit, kTrackingId, cid, 42), row.body);
    }
}

// Members are built in declaration order, so the sender exists before the constructor body sets
// the URL; it must read settings no earlier than start(). Teardown runs in reverse: the sender
// stops first, then the settings are restored, and the endpoint goes last.
class HitSender : public ::testing::Test {
protected:
    HitSender() {
        HttpEndpointConfig config;
        config.uaTrackingId = kTrackingId;
        endpoint.emplace(config);
        EXPECT_TRUE(endpoint->start());
        // Points the sender at the endpoint's bare base address; the sender adds "/collect"
        // itself.
        url.emplace(std::string(setting::kUaUrl), endpoint->baseUrl());
    }

    // The fields of every hit that arrived, each checked by the stand-in.
    std::vector<std::map<std::string, std::string>> hits() const {
        std::vector<std::map<std::string, std::string>> all;
        for (const auto& request : endpoint->requests()) {
            EXPECT_EQ(request.route, HttpRoute::UaCollect);
            EXPECT_EQ(request.problem, "") << request.body;
            all.push_back(formFields(request.body));
        }
        return all;
    }

    // Held in an optional so it can be configured and started inside the constructor body.
    std::optional<HttpEndpointStandIn> endpoint;
    std::optional<ScopedSetting> url;
    ScopedSetting tid{std::string(setting::kUaTrackingId), kTrackingId};
    // Held in an optional so a test can reset it and run the destructor partway through.
    std::optional<AnalyticsHitSender> sender{std::in_place};
};

TEST_F(HitSender, StopSendsEverythingQueuedBeforeIt) {
    sender->start("S26", "3.0.0.0020");
    // sendVersions queues two hits, dcc_version and converter_version, with the first and second
    // start() arguments as their actions. That makes 22 hits once the 20 events are added.
    EXPECT_EQ(sender->sendVersions(), HitQueued);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(sender->sendEvent("sync", "action" + std::to_string(i)), HitQueued);
    EXPECT_EQ(sender->stop(), HitQueued);

    const auto sent = hits();  // no waiting: stop returned after the last post
    ASSERT_EQ(sent.size(), 22u);
    // 32 characters of client id plus the terminating NUL.
    char cid[33] = {};
    orvel::connector::getClientId(cid, sizeof cid);
    EXPECT_EQ(sent[0].at("ec"), "dcc_version");
    EXPECT_EQ(sent[0].at("ea"), "S26");
    EXPECT_EQ(sent[1].at("ec"), "converter_version");
    EXPECT_EQ(sent[1].at("ea"), "3.0.0.0020");
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(sent[i + 2].at("ea"), "action" + std::to_string(i));
        // An event sent without a label carries no el field.
        EXPECT_EQ(sent[i + 2].count("el"), 0u);
    }
    for (const auto& hit : sent)
        EXPECT_EQ(hit.at("cid"), cid);

    // After stop the sender refuses new hits, and a second stop is refused as well.
    EXPECT_EQ(sender->sendEvent("sync", "late"), HitRefused);
    EXPECT_EQ(sender->stop(), HitRefused);
}

// Before a successful start, every call is refused. Starting with an empty URL or an empty
// tracking id also leaves the sender refusing.
TEST_F(HitSender, RefusedUnlessStarted) {
    const auto file = fileOfSize(0);
    EXPECT_EQ(sender->sendEvent("sync", "start"), HitRefused);
    EXPECT_EQ(sender->sendVersions(), HitRefused);
    EXPECT_EQ(sender->sendFileSize("sync", file), HitRefused);
    EXPECT_EQ(sender->stop(), HitRefused);
    {
        ScopedSetting noUrl(std::string(setting::kUaUrl), "");
        sender->start("S26", "3.0.0.0020");
        EXPECT_EQ(sender->sendEvent("sync", "start"), HitRefused);
    }
    {
        ScopedSetting noTrackingId(std::string(setting::kUaTrackingId), "");
        sender->start("S26", "3.0.0.0020");
        EXPECT_EQ(sender->sendEvent("sync", "start"), HitRefused);
    }
    // The earlier refused starts left it stopped, so this start takes effect.
    sender->start("S26", "3.0.0.0020");
    sender->start("S27", "4");  // running: nothing changes
    sender->sendVersions();
    sender->stop();
    const auto sent = hits();
    // Only the two version hits arrive, and the first carries S26, which shows the second start
    // replaced nothing.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].at("ea"), "S26");
}

// The base address in the forms the other channels take: with a trailing '/', with a path of its
// own. One that names no http or https server leaves hits off and says so once.
TEST_F(HitSender, BaseAddressFormsOfTheOtherChannels) {
    // A trailing '/' does not double the slash, and a path of the base's own is kept before
    // "/collect". The refused rows are a non-http scheme, an address with no scheme, a scheme with
    // no host, and a host containing a space.
    const struct {
        std::string base;
        std::string path;  // where the hit arrives; empty: none arrives
    } rows[] = {
        {endpoint->baseUrl() + "/", "/collect"},
        {endpoint->baseUrl() + "/ua", "/ua/collect"},
        {endpoint->baseUrl() + "/ua/", "/ua/collect"},
        {"ftp://127.0.0.1/", ""},
        {"127.0.0.1:80", ""},
        {"https://", ""},
        {"https://user:secret@ex ample.test", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.base);
        endpoint->clearRequests();
        ScopedSetting base(std::string(setting::kUaUrl), row.base);
        AnalyticsHitSender fresh;
        // Created before start so that it records the line start() logs for a bad address.
        orvel::testing::LogCapture log;
        fresh.start("S26", "3.0.0.0020");
        const int queued = fresh.sendEvent("sync", "start");
        // stop returns only after the queued hit is posted, so the requests can be read without
        // waiting.
        fresh.stop();
        const auto requests = endpoint->requests();
        const auto lines = log.lines();
        if (row.path.empty()) {
            EXPECT_EQ(queued, HitRefused);
            EXPECT_EQ(lines,
                      std::vector<std::string>{
                          "analytics hits are off: ORVEL_UA_URL is no http or https address"});
            EXPECT_TRUE(requests.empty());
            continue;
        }
        EXPECT_EQ(queued, HitQueued);
        // A usable address logs nothing at all.
        EXPECT_EQ(lines, std::vector<std::string>{});
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].path, row.path);
        EXPECT_EQ(formFields(requests[0].body).at("ea"), "start");
    }
}

// The bucket comes from the size in whole megabytes, rounded down: 5 MiB + 1 byte still gives ev 5
// and bucket "5", and 6 MiB gives ev 6 and bucket "10". Kind "sync" reports action c4d_file_size
// and "export" reports orvela_file_size.
TEST_F(HitSender, FileSizesInWholeMegabytes) {
    const struct {
        std::uint64_t bytes;
        const char* kind;
        const char* action;
        const char* bucket;
        const char* megabytes;
    } rows[] = {
        {0, "sync", "c4d_file_size", "5", "0"},
        {5 * MiB, "sync", "c4d_file_size", "5", "5"},
        {5 * MiB + 1, "export", "orvela_file_size", "5", "5"},
        {6 * MiB, "export", "orvela_file_size", "10", "6"},
        {16 * MiB, "sync", "c4d_file_size", "25", "16"},
    };
    sender->start("S26", "3.0.0.0020");
    for (const auto& row : rows)
        EXPECT_EQ(sender->sendFileSize(row.kind, fileOfSize(row.bytes)), HitQueued);
    const auto folder = orvel::testing::makeTempFolder("notafile");
    // A missing path and a folder both return HitFileUnreadable and post nothing, which is why the
    // count below equals the row count.
    EXPECT_EQ(sender->sendFileSize("sync", folder / "missing.c4d"), HitFileUnreadable);
    EXPECT_EQ(sender->sendFileSize("sync", folder), HitFileUnreadable);
    sender->stop();

    const auto sent = hits();
    ASSERT_EQ(sent.size(), std::size(rows));
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(rows[i].bytes);
        EXPECT_EQ(sent[i].at("ec"), rows[i].kind);
        EXPECT_EQ(sent[i].at("ea"), rows[i].action);
        EXPECT_EQ(sent[i].at("el"), rows[i].bucket);
        EXPECT_EQ(sent[i].at("ev"), rows[i].megabytes);
    }
}

// The key is the scene name together with the kind. "early" is recorded even though it was refused
// before start, so after start it counts as already reported. "archive" shares a key with
// "export", so the sender sends exactly 2 hits.
TEST_F(HitSender, OncePerSceneNameAndKind) {
    const auto file = fileOfSize(MiB);
    EXPECT_EQ(sender->sendFileSizeOnce("early", file, "sync"), HitRefused);
    sender->start("S26", "3.0.0.0020");
    EXPECT_EQ(sender->sendFileSizeOnce("early", file, "sync"), HitAlreadyReported);
    EXPECT_EQ(sender->sendFileSizeOnce("shot", file, "sync"), HitQueued);
    EXPECT_EQ(sender->sendFileSizeOnce("shot", file, "sync"), HitAlreadyReported);
    EXPECT_EQ(sender->sendFileSizeOnce("shot", file, "export"), HitQueued);
    EXPECT_EQ(sender->sendFileSizeOnce("shot", file, "archive"), HitAlreadyReported);  // = export
    sender->stop();
    EXPECT_EQ(hits().size(), 2u);
}

TEST_F(HitSender, StopKeepsToItsBoundAgainstASilentServer) {
    // Each post may wait 60 s, but stop is bounded to 200 ms. The endpoint holds every reply for
    // 60 s, so only stop's bound can end the wait.
    ScopedSetting hitTimeout(std::string(setting::kUaTimeoutMs), "60000");
    ScopedSetting stopTimeout(std::string(setting::kUaStopTimeoutMs), "200");
    orvel::peers::ScriptedReply silent;
    silent.delay = 60s;
    endpoint->setReply(HttpRoute::UaCollect, silent);
    sender->start("S26", "3.0.0.0020");
    for (int i = 0; i < 5; ++i)
        sender->sendEvent("sync", "start");
    // Ensures the first hit is in flight before stop is timed.
    ASSERT_TRUE(endpoint->waitForRequests(1, 10s));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(sender->stop(), HitQueued);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);  // far below the silence
    EXPECT_EQ(endpoint->requestCount(), 1u);                    // the rest were dropped
    EXPECT_EQ(sender->sendEvent("sync", "stop"), HitRefused);
    endpoint->stop();
}

// On Linux each /proc/self/task/<tid>/comm holds that thread's name followed by a newline.
TEST_F(HitSender, ThreadIsNamedAndEndsWithTheSender) {
    const auto threadNamed = [] {
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            if (orvel::testing::readFile(task.path() / "comm") == "orvel-hits\n")
                return true;
        }
        return false;
    };
    sender->start("S26", "3.0.0.0020");
    // The thread names itself once it runs.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Polls for up to 10 s, because naming happens on the thread itself after start returns.
    while (!threadNamed() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(threadNamed());
    sender->sendEvent("sync", "viewOn");
    sender.reset();  // the destructor stops the running thread after the queued hit
    // The thread is gone as soon as reset returns, so the destructor joined it.
    EXPECT_FALSE(threadNamed());
    // The hit queued just before reset was still posted.
    EXPECT_EQ(hits().size(), 1u);
}

TEST(HitSenderInstance, OneProcessWideSender) {
    // instance() returns the same object on every call.
    EXPECT_EQ(&AnalyticsHitSender::instance(), &AnalyticsHitSender::instance());
    const auto file = fileOfSize(0);
    // ReportFileSizeOnce goes through that shared sender. The refused call still records the
    // scene, so the repeat returns HitAlreadyReported, as in OncePerSceneNameAndKind.
    EXPECT_EQ(ReportFileSizeOnce("scene", file, "sync"), HitRefused);  // not started
    EXPECT_EQ(ReportFileSizeOnce("scene", file, "sync"), HitAlreadyReported);
}

}  // namespace
