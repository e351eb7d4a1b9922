// The HTTP endpoint stand-in: one catch-all handler records, checks and answers every request.
#include "orvel/peers/HttpEndpointStandIn.h"

#include <httplib.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cctype>

#include "FormText.h"

namespace orvel::peers {
namespace {

struct RouteRow {
    std::string_view path;
    HttpRoute route;
};

// Each path is matched exactly against the request path without its query; anything else is
// HttpRoute::Unknown.
constexpr RouteRow kRoutes[] = {
    {"/mp/collect", HttpRoute::GaCollect},
    {"/collect", HttpRoute::UaCollect},
    {"/nimbal-api/upgrade/pluginUpdateAvailable", HttpRoute::UpdateCheck},
    {"/sa", HttpRoute::Sensors},
};

HttpRoute routeOf(std::string_view path) {
    for (const auto& row : kRoutes) {
        if (row.path == path)
            return row.route;
    }
    return HttpRoute::Unknown;
}

// Used only when no reply has been set for the route. GaCollect answers 204, UpdateCheck a JSON
// body, Unknown 404, and the other two routes keep ScriptedReply's own defaults with a plain-text
// type.
ScriptedReply defaultReply(HttpRoute route) {
    ScriptedReply reply;
    reply.contentType = "text/plain";
    switch (route) {
        case HttpRoute::GaCollect:
            reply.status = 204;
            break;
        case HttpRoute::UpdateCheck:
            reply.body = R"({"code":0,"data":{"canUpgrade":false}})";
            reply.contentType = "application/json";
            break;
        case HttpRoute::Unknown:
            reply.status = 404;
            break;
        case HttpRoute::UaCollect:
        case HttpRoute::Sensors:
            break;
    }
    return reply;
}

// The cast to unsigned char keeps tolower defined for bytes above 127.
std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Header names are lower-cased so the checks can look up "content-type" whatever case the client
// sent. Query params are decoded leniently; a malformed query leaves them empty, which fails every
// check that needs them.
RecordedRequest recordOf(const httplib::Request& request) {
    RecordedRequest recorded;
    recorded.method = request.method;
    recorded.path = request.path;
    if (const auto mark = request.target.find('?'); mark != std::string::npos)
        recorded.query = request.target.substr(mark + 1);
    if (!parseForm(recorded.query, recorded.queryParams))
        recorded.queryParams.clear();
    for (const auto& [name, value] : request.headers)
        recorded.headers.emplace(lowerCase(name), value);
    recorded.body = request.body;
    recorded.route = routeOf(recorded.path);
    return recorded;
}

// Every request gets a problem text here; one on an unknown path is recorded with "unknown path
// ..." rather than dropped.
std::string check(const RecordedRequest& request, const HttpEndpointConfig& config) {
    switch (request.route) {
        case HttpRoute::GaCollect:
            return checkGaCollect(request, config);
        case HttpRoute::UaCollect:
            return checkUaCollect(request, config);
        case HttpRoute::UpdateCheck:
            return checkUpdateCheck(request);
        case HttpRoute::Sensors:
            return checkSensors(request);
        case HttpRoute::Unknown:
            break;
    }
    return "unknown path " + request.path;
}

// Lets unique_ptr free OpenSSL objects with their own free functions.
template <typename T, void (*Free)(T*)>
struct OpenSslDeleter {
    void operator()(T* object) const { Free(object); }
};
using X509Ptr = std::unique_ptr<X509, OpenSslDeleter<X509, X509_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, OpenSslDeleter<EVP_PKEY, EVP_PKEY_free>>;

// Reads the certificate and key from the PEM texts in the config. A text that does not parse, or a
// server that rejects them, gives nullptr, which start() reports.
std::unique_ptr<httplib::Server> makeTlsServer(const HttpEndpointConfig& config) {
    std::unique_ptr<BIO, decltype(&BIO_free)> certText(
        BIO_new_mem_buf(config.tlsCertificatePem.data(),
                        static_cast<int>(config.tlsCertificatePem.size())),
        BIO_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> keyText(
        BIO_new_mem_buf(config.tlsPrivateKeyPem.data(),
                        static_cast<int>(config.tlsPrivateKeyPem.size())),
        BIO_free);
    X509Ptr certificate(PEM_read_bio_X509(certText.get(), nullptr, nullptr, nullptr));
    KeyPtr key(PEM_read_bio_PrivateKey(keyText.get(), nullptr, nullptr, nullptr));
    if (!certificate || !key)
        return nullptr;
    // The server's context takes its own references.
    auto server = std::make_unique<httplib::SSLServer>(certificate.get(), key.get());
    if (!server->is_valid())
        return nullptr;
    return server;
}

}  // namespace

// Keeps the httplib server behind a pointer; it is null until start() builds it.
struct HttpEndpointStandIn::Server {
    std::unique_ptr<httplib::Server> http;
};

HttpEndpointStandIn::HttpEndpointStandIn(HttpEndpointConfig config)
    : config_(std::move(config)), server_(std::make_unique<Server>()) {}

// Joins the listening thread before the object is destroyed, since a std::thread still joinable at
// destruction ends the program.
HttpEndpointStandIn::~HttpEndpointStandIn() {
    stop();
}

bool HttpEndpointStandIn::start(std::string* error) {
    const auto fail = [&](std::string why) {
        if (error != nullptr)
            *error = std::move(why);
        return false;
    };
    // TLS is used only when both texts are given; one alone gives a plain HTTP server.
    const bool tls = !config_.tlsCertificatePem.empty() && !config_.tlsPrivateKeyPem.empty();
    server_->http = tls ? makeTlsServer(config_) : std::make_unique<httplib::Server>();
    if (!server_->http)
        return fail("the certificate or key cannot be used");

    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        RecordedRequest recorded = recordOf(request);
        recorded.problem = check(recorded, config_);
        // The route is copied out before the record is moved into the list.
        const HttpRoute route = recorded.route;
        // The request is recorded before any delay, so waitForRequests sees it even when the reply
        // is slow or dropped.
        record(std::move(recorded));

        const ScriptedReply reply = replyFor(route);
        // The delay ends early when stop() sets stopping_, so a long scripted delay cannot hold up
        // shutdown.
        sleepUnlessStopped(reply.delay);
        response.status = reply.status;
        for (const auto& [name, value] : reply.headers)
            response.set_header(name, value);
        if (reply.dropConnection) {
            // Declares a body, then fails to provide it: the connection closes mid-reply.
            response.set_content_provider(
                16, reply.contentType,
                [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
            return;
        }
        if (reply.chunked) {
            response.set_chunked_content_provider(
                reply.contentType,
                [body = reply.body](std::size_t offset, httplib::DataSink& sink) {
                    // For example, a 150 KiB body goes out as chunks of 64, 64 and 22 KiB, then
                    // done() is called once the offset reaches the size.
                    constexpr std::size_t kChunk = 64 * 1024;
                    if (offset < body.size()) {
                        sink.write(body.data() + offset, std::min(kChunk, body.size() - offset));
                    } else {
                        sink.done();
                    }
                    return true;
                });
        } else if (!reply.body.empty()) {
            response.set_content(reply.body, reply.contentType);
        }
    };
    auto& http = *server_->http;
    // One request per connection: an idle kept-alive connection would hold up stop().
    http.set_keep_alive_max_count(1);
    // The same handler serves every path for these five methods, so routing happens in routeOf
    // rather than in httplib.
    http.Get(".*", handler);
    http.Post(".*", handler);
    http.Put(".*", handler);
    http.Delete(".*", handler);
    http.Patch(".*", handler);

    // The system chooses a free port; a result of 0 or below means binding failed.
    const int port = http.bind_to_any_port("127.0.0.1");
    if (port <= 0)
        return fail("cannot listen on 127.0.0.1");
    port_ = static_cast<std::uint16_t>(port);
    // The lambda holds a reference to the server, which server_ keeps alive for the life of this
    // object.
    thread_ = std::thread([&http] { http.listen_after_bind(); });
    // A stop() before the server runs would be lost and leave it accepting for ever.
    while (!http.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

// Can be called more than once and before start(): a null server and an unjoinable thread are
// skipped.
void HttpEndpointStandIn::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Wakes handlers sleeping in sleepUnlessStopped so they can finish while the server stops.
    changed_.notify_all();
    if (server_->http)
        server_->http->stop();
    if (thread_.joinable())
        thread_.join();
}

// Gives port 0 before start() has bound one.
std::string HttpEndpointStandIn::baseUrl() const {
    const bool tls = !config_.tlsCertificatePem.empty() && !config_.tlsPrivateKeyPem.empty();
    return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

// A later call for the same route replaces the earlier reply.
void HttpEndpointStandIn::setReply(HttpRoute route, ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    replies_.insert_or_assign(route, std::move(reply));
}

// Returns a copy taken under the lock, so the handler can use it after the lock is released.
ScriptedReply HttpEndpointStandIn::replyFor(HttpRoute route) const {
    std::lock_guard lock(mutex_);
    auto found = replies_.find(route);
    return found == replies_.end() ? defaultReply(route) : found->second;
}

void HttpEndpointStandIn::record(RecordedRequest request) {
    {
        std::lock_guard lock(mutex_);
        // order is the position in the list since the last clearRequests, starting at 0.
        request.order = requests_.size();
        requests_.push_back(std::move(request));
    }
    // Wakes waitForRequests.
    changed_.notify_all();
}

void HttpEndpointStandIn::sleepUnlessStopped(std::chrono::milliseconds delay) {
    if (delay <= std::chrono::milliseconds::zero())
        return;
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, delay, [this] { return stopping_; });
}

// Returns a copy, so callers can read it while the server keeps recording.
std::vector<RecordedRequest> HttpEndpointStandIn::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t HttpEndpointStandIn::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

// Counts all requests since the last clear. Returns true at once if there are already count of
// them, and false on timeout.
bool HttpEndpointStandIn::waitForRequests(std::size_t count,
                                          std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

// Later requests are numbered from 0 again.
void HttpEndpointStandIn::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

}  // namespace orvel::peers
