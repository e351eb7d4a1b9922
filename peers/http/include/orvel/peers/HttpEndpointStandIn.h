// Stand-in for the shell's HTTP services (GA4, Universal Analytics, the update check, the Sensors
// upload): checks each request as strictly as the real service must, records it and answers as
// scripted. Listens on 127.0.0.1 with an ephemeral port, optionally over TLS.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orvel::peers {

enum class HttpRoute {
    GaCollect,    // POST "/mp/collect"
    UaCollect,    // POST "/collect"
    UpdateCheck,  // POST "/nimbal-api/upgrade/pluginUpdateAvailable"
    Sensors,      // POST "/sa"
    Unknown,      // any other path
};

// One request as it arrived; problem is empty when the route's check found nothing wrong.
struct RecordedRequest {
    std::size_t order = 0;  // from 0, in arrival order
    HttpRoute route = HttpRoute::Unknown;
    std::string method;
    std::string path;
    std::string query;                                             // as sent, still percent-encoded
    std::vector<std::pair<std::string, std::string>> queryParams;  // decoded, in order
    std::multimap<std::string, std::string> headers;               // names in lower case
    std::string body;
    std::string problem;
};

struct ScriptedReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    // Sends the body in chunks, without announcing its length.
    bool chunked = false;
    // Silence before the reply; stop() cuts it short.
    std::chrono::milliseconds delay{0};
    // Sends the status line and headers, then closes the connection without the body.
    bool dropConnection = false;
};

struct HttpEndpointConfig {
    // What the GA and UA checks expect.
    std::string gaMeasurementId;
    std::string gaApiSecret;
    std::string uaTrackingId;
    // PEM texts: with both set the stand-in speaks https.
    std::string tlsCertificatePem;
    std::string tlsPrivateKeyPem;
};

class HttpEndpointStandIn {
public:
    explicit HttpEndpointStandIn(HttpEndpointConfig config = {});
    ~HttpEndpointStandIn();
    HttpEndpointStandIn(const HttpEndpointStandIn&) = delete;
    HttpEndpointStandIn& operator=(const HttpEndpointStandIn&) = delete;

    bool start(std::string* error = nullptr);
    void stop();

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>" (or https).
    std::string baseUrl() const;

    // The reply of a route from now on; each route starts with a success reply.
    void setReply(HttpRoute route, ScriptedReply reply);

    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
    void clearRequests();

private:
    struct Server;
    ScriptedReply replyFor(HttpRoute route) const;
    void record(RecordedRequest request);
    // Waits out the delay unless stop() comes first.
    void sleepUnlessStopped(std::chrono::milliseconds delay);

    HttpEndpointConfig config_;
    std::unique_ptr<Server> server_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<RecordedRequest> requests_;
    std::map<HttpRoute, ScriptedReply> replies_;
    bool stopping_ = false;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

// The check of each route: an empty text when the request is as the real service wants it.
std::string checkGaCollect(const RecordedRequest& request, const HttpEndpointConfig& config);
std::string checkUaCollect(const RecordedRequest& request, const HttpEndpointConfig& config);
std::string checkUpdateCheck(const RecordedRequest& request);
std::string checkSensors(const RecordedRequest& request);

}  // namespace orvel::peers
