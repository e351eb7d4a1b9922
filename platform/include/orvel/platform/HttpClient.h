// The one HTTP client: blocking and asynchronous POSTs over libcurl, http and https only.
// No redirect is followed, TLS peers are verified against the system store, reply bodies are
// capped at 1 MiB and no log line carries a query string or a header value.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace orvel::platform {

// Larger reply bodies make the request fail.
inline constexpr std::size_t kHttpMaxReplyBytes = std::size_t{1} << 20;

struct HttpRequest {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::chrono::milliseconds timeout{1000};  // for the whole request
};

struct HttpResponse {
    bool completed = false;  // a whole reply arrived within the limits (whatever its status)
    long status = 0;
    std::string body;
    std::string error;  // why the request failed; holds neither the query nor header values
};

// The URL without user information, query and fragment: what a log line may show of it.
std::string redactedUrl(const std::string& url);

// True for an absolute http or https URL with a host, free of spaces and control characters.
bool isWebUrl(const std::string& url);

// The address of a path (starting with '/') of a service whose base address is a setting: one
// trailing '/' of the base is dropped, so that "https://h/api/" and "https://h/api" name the same
// service, and the path follows.
std::string serviceUrl(std::string_view base, std::string_view path);

// A web URL split for a client that is bound to a server and posts to targets on it.
struct WebUrlParts {
    std::string origin;  // "scheme://host[:port]"
    std::string target;  // the path ("/" when none) and the query
};
// nullopt for a URL that isWebUrl refuses. User information and fragment are left out.
std::optional<WebUrlParts> splitWebUrl(const std::string& url);

// Sends the request on the calling thread and waits for the reply.
HttpResponse httpPost(const HttpRequest& request);

// Asynchronous POSTs, served by one thread ("orvel-http") that drives all transfers at once.
class HttpPoster {
public:
    using Completion = std::function<void(const HttpResponse&)>;

    // The result of one post; can be polled without waiting.
    class Handle {
    public:
        Handle() = default;
        // False when the poster had been shut down and refused the post.
        bool submitted() const;
        bool finished() const;
        // The response once finished() is true.
        HttpResponse response() const;

    private:
        friend class HttpPoster;
        struct State;
        explicit Handle(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    HttpPoster();
    // Shuts down.
    ~HttpPoster();
    HttpPoster(const HttpPoster&) = delete;
    HttpPoster& operator=(const HttpPoster&) = delete;

    // The process-wide poster.
    static HttpPoster& shared();

    // Starts the post; the completion (if any) runs on the poster's thread with the response.
    Handle post(HttpRequest request, Completion completion = {});

    // Refuses new posts, lets the transfers in flight end (each within its own time-out) and
    // joins the thread. No completion is called once shutdown has begun. Must not be called
    // from a completion.
    void shutdown();

private:
    struct Pending;
    void run();
    void finish(Pending& pending, HttpResponse response);

    std::mutex mutex_;  // guards queue_, accepting_ and stopping_
    std::vector<std::unique_ptr<Pending>> queue_;
    bool accepting_ = true;
    bool stopping_ = false;
    std::mutex completionMutex_;  // held while a completion runs, so shutdown can fence them
    bool completionsOff_ = false;
    void* multi_ = nullptr;  // CURLM*
    std::thread thread_;
    std::mutex joinMutex_;
};

}  // namespace orvel::platform
