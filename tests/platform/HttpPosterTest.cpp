// The HTTP client against the endpoint stand-in: replies, failures, limits, TLS and shutdown.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "orvel/peers/HttpEndpointStandIn.h"
#include "orvel/platform/HttpClient.h"

namespace {

using namespace std::chrono_literals;
using orvel::peers::HttpEndpointConfig;
using orvel::peers::HttpEndpointStandIn;
using orvel::peers::HttpRoute;
using orvel::peers::ScriptedReply;
using orvel::platform::httpPost;
using orvel::platform::HttpPoster;
using orvel::platform::HttpRequest;
using orvel::platform::kHttpMaxReplyBytes;
using Clock = std::chrono::steady_clock;

bool waitFinished(const HttpPoster::Handle& handle, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!handle.finished() && Clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
    return handle.finished();
}

ScriptedReply silence() {
    ScriptedReply reply;
    reply.delay = 30s;  // stop() cuts it short
    return reply;
}

class HttpPosterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(endpoint.start()); }

    std::string url(const std::string& path) const { return endpoint.baseUrl() + path; }

    HttpEndpointStandIn endpoint;
};

TEST_F(HttpPosterTest, BlockingAndAsynchronousPostsDeliverRequestAndReply) {
    ScriptedReply reply;
    reply.body = R"({"code":0})";
    endpoint.setReply(HttpRoute::UpdateCheck, reply);
    const HttpRequest request{url("/nimbal-api/upgrade/pluginUpdateAvailable"),
                              {{"Content-Type", "application/json"}, {"X-Trace", "42"}},
                              R"({"cid":"0123456789ABCDEF0123456789ABCDEF","pluginType":2,)"
                              R"("updateTag":"S26","version":"3.0.0.0020"})",
                              10s};

    const auto blocking = httpPost(request);
    EXPECT_TRUE(blocking.completed) << blocking.error;
    EXPECT_EQ(blocking.status, 200);
    EXPECT_EQ(blocking.body, R"({"code":0})");

    HttpPoster poster;
    std::atomic<long> seenStatus{0};
    const auto handle =
        poster.post(request, [&](const auto& response) { seenStatus = response.status; });
    ASSERT_TRUE(waitFinished(handle, 5s));
    EXPECT_TRUE(handle.submitted());
    EXPECT_EQ(handle.response().body, R"({"code":0})");
    poster.shutdown();
    EXPECT_EQ(seenStatus.load(), 200);

    const auto requests = endpoint.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& received : requests) {
        EXPECT_EQ(received.problem, "");
        EXPECT_EQ(received.body, request.body);
        ASSERT_EQ(received.headers.count("x-trace"), 1u);
        EXPECT_EQ(received.headers.find("x-trace")->second, "42");
        EXPECT_EQ(received.headers.count("expect"), 0u);
    }
}

TEST_F(HttpPosterTest, SilentEndpointFailsWithinTheTimeOut) {
    endpoint.setReply(HttpRoute::UpdateCheck, silence());
    HttpPoster poster;
    std::atomic<int> failures{0};
    const auto started = Clock::now();
    const auto handle =
        poster.post({url("/nimbal-api/upgrade/pluginUpdateAvailable"), {}, "{}", 300ms},
                    [&](const auto& response) { failures += !response.completed; });
    ASSERT_TRUE(waitFinished(handle, 5s));
    const auto elapsed = Clock::now() - started;
    EXPECT_FALSE(handle.response().completed);
    EXPECT_NE(handle.response().error.find("Timeout"), std::string::npos)
        << handle.response().error;
    EXPECT_GE(elapsed, 250ms);
    EXPECT_LT(elapsed, 5s);
    poster.shutdown();
    EXPECT_EQ(failures.load(), 1);
}

TEST_F(HttpPosterTest, ShutdownWaitsForTransfersInFlightAndCallsNoCompletion) {
    endpoint.setReply(HttpRoute::UpdateCheck, silence());
    HttpPoster poster;
    std::atomic<int> completions{0};
    std::vector<HttpPoster::Handle> handles;
    for (int i = 0; i < 3; ++i) {
        handles.push_back(
            poster.post({url("/nimbal-api/upgrade/pluginUpdateAvailable"), {}, "{}", 400ms},
                        [&](const auto&) { ++completions; }));
    }
    ASSERT_TRUE(endpoint.waitForRequests(3, 5s));

    const auto started = Clock::now();
    poster.shutdown();
    EXPECT_LT(Clock::now() - started, 5s);
    for (const auto& handle : handles) {
        EXPECT_TRUE(handle.finished());
        EXPECT_FALSE(handle.response().completed);
    }

    const auto late = poster.post({url("/sa?project=default"), {}, "", 400ms},
                                  [&](const auto&) { ++completions; });
    EXPECT_FALSE(late.submitted());
    EXPECT_TRUE(late.finished());
    EXPECT_EQ(completions.load(), 0);
    EXPECT_EQ(endpoint.requestCount(), 3u);
}

TEST_F(HttpPosterTest, ReplyBodiesAboveOneMebibyteFail) {
    struct Row {
        std::size_t size;
        bool chunked;
        bool completed;
    };
    const Row rows[] = {
        {.size = kHttpMaxReplyBytes, .chunked = false, .completed = true},
        {.size = kHttpMaxReplyBytes + 1, .chunked = false, .completed = false},
        {.size = kHttpMaxReplyBytes, .chunked = true, .completed = true},
        {.size = kHttpMaxReplyBytes + 1, .chunked = true, .completed = false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.size << (row.chunked ? " chunked" : ""));
        ScriptedReply reply;
        reply.body.assign(row.size, 'x');
        reply.chunked = row.chunked;
        endpoint.setReply(HttpRoute::Sensors, reply);
        const auto response = httpPost({url("/sa?project=default"), {}, "", 10s});
        EXPECT_EQ(response.completed, row.completed) << response.error;
        EXPECT_EQ(response.body.size(), row.completed ? row.size : 0u);
    }
}

TEST_F(HttpPosterTest, RedirectIsNotFollowed) {
    ScriptedReply reply;
    reply.status = 302;
    reply.headers = {{"Location", url("/sa?project=default")}};
    endpoint.setReply(HttpRoute::UpdateCheck, reply);
    const auto response =
        httpPost({url("/nimbal-api/upgrade/pluginUpdateAvailable"), {}, "{}", 10s});
    EXPECT_TRUE(response.completed) << response.error;
    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(endpoint.requestCount(), 1u);
}

TEST_F(HttpPosterTest, RequestsThatCannotSucceedFail) {
    ScriptedReply dropped;
    dropped.dropConnection = true;
    endpoint.setReply(HttpRoute::Sensors, dropped);
    const std::string port = std::to_string(endpoint.port());
    const struct {
        std::string url;
        bool reachesEndpoint;
    } rows[] = {
        {url("/sa?project=default"), true},  // connection dropped mid-reply
        {"ftp://127.0.0.1:" + port + "/sa", false}, {"file:///etc/hostname", false},
        {"127.0.0.1:" + port + "/sa", false},       {"", false},
    };
    std::size_t expectedRequests = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        const auto response = httpPost({row.url, {}, "", 10s});
        EXPECT_FALSE(response.completed);
        EXPECT_FALSE(response.error.empty());
        expectedRequests += row.reachesEndpoint;
        EXPECT_EQ(endpoint.requestCount(), expectedRequests);
    }
}

TEST(RedactedUrl, ShowsNeitherUserInformationNorQueryNorFragment) {
    const struct {
        const char* url;
        const char* shown;
    } rows[] = {
        {"https://example.test/mp/collect?measurement_id=G-1&api_secret=s3cr3t",
         "https://example.test/mp/collect"},
        {"http://user:pass@127.0.0.1:8080/a/b?x=1#frag", "http://127.0.0.1:8080/a/b"},
        {"https://example.test", "https://example.test/"},
        {"not a url?secret", "(invalid URL)"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(orvel::platform::redactedUrl(row.url), row.shown) << row.url;
}

TEST(WebUrl, OnlyAbsoluteHttpAndHttpsWithAHost) {
    const struct {
        const char* url;
        bool web;
    } rows[] = {
        {"https://example.test/download?from=plugin", true},
        {"http://127.0.0.1:8080/log", true},
        {"HTTPS://EXAMPLE.TEST", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.test/", false},
        {"/orvel-render-for-cinema-4d/", false},
        {"example.test/page", false},
        {"//example.test/page", false},
        {"http:///no-host", false},
        {"https://example.test/a b", false},
        {"https://example.test/\n", false},
        {"https://example.test/\x01", false},
        {"", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(orvel::platform::isWebUrl(row.url), row.web) << row.url;
}

// A service path under a base address, and the same address split for a client bound to its
// server: the forms every channel's base address may take.
TEST(ServiceUrl, BaseAddressFormsAndTheirParts) {
    const struct {
        const char* base;
        const char* url;
        const char* origin;  // nullptr: the address is not usable
        const char* target;
    } rows[] = {
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/collect", "http://127.0.0.1:8080",
         "/collect"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/collect", "http://127.0.0.1:8080",
         "/collect"},
        {"https://example.test/ua/", "https://example.test/ua/collect", "https://example.test",
         "/ua/collect"},
        {"HTTPS://Example.test:443/a", "HTTPS://Example.test:443/a/collect",
         "https://Example.test:443", "/a/collect"},
        {"http://user:pw@[::1]:99", "http://user:pw@[::1]:99/collect", "http://[::1]:99",
         "/collect"},
        {"http://h.test//", "http://h.test//collect", "http://h.test", "//collect"},
        {"ftp://h.test/", "ftp://h.test/collect", nullptr, nullptr},
        {"h.test", "h.test/collect", nullptr, nullptr},
        {"", "/collect", nullptr, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.base);
        const std::string url = orvel::platform::serviceUrl(row.base, "/collect");
        EXPECT_EQ(url, row.url);
        const auto parts = orvel::platform::splitWebUrl(url);
        ASSERT_EQ(parts.has_value(), row.origin != nullptr);
        if (parts) {
            EXPECT_EQ(parts->origin, row.origin);
            EXPECT_EQ(parts->target, row.target);
        }
    }
    // The query stays with the target, as sent.
    const auto withQuery = orvel::platform::splitWebUrl(
        orvel::platform::serviceUrl("https://h.test/", "/sa?project=a%20b"));
    ASSERT_TRUE(withQuery.has_value());
    EXPECT_EQ(withQuery->target, "/sa?project=a%20b");
}

// A key pair and a certificate for 127.0.0.1 signed by itself, as PEM texts.
struct SelfSigned {
    std::string certificatePem;
    std::string keyPem;
};

std::string pemOf(const std::function<int(BIO*)>& write) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (write(bio.get()) != 1)
        return {};
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

SelfSigned makeSelfSigned() {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    if (!key || !cert)
        return {};
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
    X509_EXTENSION* altName =
        X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1");
    if (altName == nullptr)
        return {};
    X509_add_ext(cert.get(), altName, -1);
    X509_EXTENSION_free(altName);
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
        return {};
    return {
        pemOf([&](BIO* bio) { return PEM_write_bio_X509(bio, cert.get()); }), pemOf([&](BIO* bio) {
            return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        })};
}

TEST(HttpPosterTls, SelfSignedCertificateIsRefused) {
    const SelfSigned identity = makeSelfSigned();
    ASSERT_FALSE(identity.certificatePem.empty());
    ASSERT_FALSE(identity.keyPem.empty());
    HttpEndpointConfig config;
    config.tlsCertificatePem = identity.certificatePem;
    config.tlsPrivateKeyPem = identity.keyPem;
    HttpEndpointStandIn endpoint(config);
    std::string error;
    ASSERT_TRUE(endpoint.start(&error)) << error;
    ASSERT_EQ(endpoint.baseUrl().rfind("https://", 0), 0u);

    HttpPoster poster;
    // Loading the system's certificate store is slow in the sanitizer build.
    const auto handle = poster.post({endpoint.baseUrl() + "/sa?project=default", {}, "", 20s});
    ASSERT_TRUE(waitFinished(handle, 30s));
    const auto response = handle.response();
    EXPECT_FALSE(response.completed);
    // The handshake happened and the peer's certificate was what failed.
    EXPECT_NE(response.error.find("certificate"), std::string::npos) << response.error;
    EXPECT_EQ(endpoint.requestCount(), 0u);
}

}  // namespace
