// HTTP POSTs over libcurl: one transfer set-up shared by the blocking call and the poster's thread.
#include "orvel/platform/HttpClient.h"

#include <curl/curl.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <unordered_map>

#include "orvel/platform/DebugOutput.h"

namespace orvel::platform {
namespace {

// Runs curl_global_init once, thread-safely through the function-local static; its result is
// discarded. prepare and the poster's constructor both call this before touching curl.
void ensureCurlInitialised() {
    // Never cleaned up: transfers of other threads may outlive any point we could choose.
    static const bool initialised = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == 0; }();
    (void)initialised;
}

// An empty string when the part is absent or cannot be read, so callers cannot tell the two apart;
// curl's own copy is freed before returning.
std::string urlPart(CURLU* url, CURLUPart part) {
    char* value = nullptr;
    if (curl_url_get(url, part, &value, 0) != CURLUE_OK || value == nullptr)
        return {};
    std::string text(value);
    curl_free(value);
    return text;
}

// Parses with no flags, so only schemes curl supports get through, and then only http and https
// count. prepare relies on this looser test; it does not screen control characters or where the
// host sits, as isWebUrl does.
bool hasWebScheme(const std::string& url) {
    CURLU* parsed = curl_url();
    bool web = false;
    if (parsed != nullptr && curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        const std::string scheme = urlPart(parsed, CURLUPART_SCHEME);
        web = scheme == "http" || scheme == "https";
    }
    curl_url_cleanup(parsed);
    return web;
}

// What one transfer owns while curl works on it.
struct Transfer {
    // Owned handle, freed by the destructor, as is the header list.
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string reply;
    // Set by collectReply when the reply passes the cap, so outcome can report the real reason
    // rather than curl's write error.
    bool replyTooLarge = false;

    // Copies are deleted because the destructor frees the handle and list; a copy would free them
    // twice.
    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer() {
        if (easy != nullptr)
            curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }
};

// curl's write callback. Returning fewer bytes than it was given makes curl abort the transfer.
// For example, with 1,000 bytes stored and a 100-byte chunk arriving, the test is 1,100 against
// kHttpMaxReplyBytes.
std::size_t collectReply(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (transfer.reply.size() + bytes > kHttpMaxReplyBytes) {
        transfer.replyTooLarge = true;
        return 0;  // makes curl abort the transfer
    }
    transfer.reply.append(data, bytes);
    return bytes;
}

// Prepares the transfer; the request must outlive it (curl reads the body in place).
// Returns the reason when the request cannot be sent at all.
std::string prepare(Transfer& transfer, const HttpRequest& request) {
    // The scheme is checked before a handle is made, so a rejected URL allocates nothing. An empty
    // return means success.
    ensureCurlInitialised();
    if (!hasWebScheme(request.url))
        return "not an http or https URL";
    transfer.easy = curl_easy_init();
    if (transfer.easy == nullptr)
        return "no transfer handle";
    for (const auto& [name, value] : request.headers) {
        transfer.headers = curl_slist_append(transfer.headers, (name + ": " + value).c_str());
    }
    // No "100-continue" round trip: it would stall every body above 1 KiB.
    transfer.headers = curl_slist_append(transfer.headers, "Expect:");

    // curl reads a time-out of 0 as "none".
    const long timeoutMs = std::max<long>(1, static_cast<long>(request.timeout.count()));
    CURL* easy = transfer.easy;
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    // Limits the transfer itself to http and https, even though the scheme was already checked.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect is not followed; it comes back as a completed response with its 3xx status.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals for its time-outs, which several threads running transfers at
    // once need.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    // curl reads the body in place, not a copy; this is why the request must outlive the transfer.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headers);
    // Rejects a reply whose announced size is already too large; collectReply catches one that
    // grows past the cap without announcing it.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kHttpMaxReplyBytes));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collectReply);
    // Hands the callback this Transfer, so the Transfer must stay at one address until the
    // transfer ends.
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    return {};
}

// Logs only the redacted URL, then returns a default response whose only content is the error
// text.
HttpResponse failed(const HttpRequest& request, std::string error) {
    debugOutput("HTTP POST to " + redactedUrl(request.url) + " failed: " + error);
    HttpResponse response;
    response.error = std::move(error);
    return response;
}

// The size test comes first because collectReply's abort shows up as an ordinary curl error code.
// Any HTTP status, 4xx and 5xx included, counts as completed; the caller judges the status.
HttpResponse outcome(Transfer& transfer, const HttpRequest& request, CURLcode code) {
    if (transfer.replyTooLarge || code == CURLE_FILESIZE_EXCEEDED)
        return failed(request, "reply body larger than 1 MiB");
    // curl_easy_strerror texts are fixed: they never echo the URL or a header.
    if (code != CURLE_OK)
        return failed(request, curl_easy_strerror(code));
    HttpResponse response;
    response.completed = true;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(transfer.reply);
    return response;
}

}  // namespace

std::string redactedUrl(const std::string& url) {
    CURLU* parsed = curl_url();
    std::string shown = "(invalid URL)";
    if (parsed != nullptr &&
        curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        shown = urlPart(parsed, CURLUPART_SCHEME) + "://" + urlPart(parsed, CURLUPART_HOST);
        if (const std::string port = urlPart(parsed, CURLUPART_PORT); !port.empty())
            shown += ":" + port;
        shown += urlPart(parsed, CURLUPART_PATH);
    }
    curl_url_cleanup(parsed);
    return shown;
}

bool isWebUrl(const std::string& url) {
    if (std::any_of(url.begin(), url.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte <= 0x20 || byte == 0x7F;
        })) {
        return false;
    }
    CURLU* parsed = curl_url();
    bool web = false;
    // No scheme is guessed: a relative link or a bare path is not a web address.
    if (parsed != nullptr && curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        const std::string scheme = urlPart(parsed, CURLUPART_SCHEME);
        // The host must follow "scheme://" at once: "https:///x" is read as host "x" by some
        // and as a path by others.
        const std::size_t authority = scheme.size() + 3;
        web = (scheme == "http" || scheme == "https") && url.size() > authority &&
              url.compare(scheme.size(), 3, "://") == 0 && url[authority] != '/' &&
              url[authority] != '\\' && !urlPart(parsed, CURLUPART_HOST).empty();
    }
    curl_url_cleanup(parsed);
    return web;
}

std::string serviceUrl(std::string_view base, std::string_view path) {
    if (!base.empty() && base.back() == '/')
        base.remove_suffix(1);
    std::string url(base);
    url += path;
    return url;
}

std::optional<WebUrlParts> splitWebUrl(const std::string& url) {
    if (!isWebUrl(url))
        return std::nullopt;
    CURLU* parsed = curl_url();
    std::optional<WebUrlParts> parts;
    if (parsed != nullptr && curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        WebUrlParts split;
        split.origin = urlPart(parsed, CURLUPART_SCHEME);
        split.origin.append("://").append(urlPart(parsed, CURLUPART_HOST));
        if (const std::string port = urlPart(parsed, CURLUPART_PORT); !port.empty())
            split.origin.append(":").append(port);
        split.target = urlPart(parsed, CURLUPART_PATH);
        if (split.target.empty())
            split.target.push_back('/');
        if (const std::string query = urlPart(parsed, CURLUPART_QUERY); !query.empty())
            split.target.append("?").append(query);
        parts = std::move(split);
    }
    curl_url_cleanup(parsed);
    return parts;
}

// Blocks the calling thread. The Transfer lives on the stack, so its handle is freed on every
// return path.
HttpResponse httpPost(const HttpRequest& request) {
    Transfer transfer;
    if (std::string error = prepare(transfer, request); !error.empty())
        return failed(request, std::move(error));
    return outcome(transfer, request, curl_easy_perform(transfer.easy));
}

// Shared by the Handle and the poster's thread. submitted is false only for posts refused after
// shutdown.
struct HttpPoster::Handle::State {
    bool submitted = true;
    std::atomic<bool> finished{false};
    HttpResponse response;  // written once, before finished is set
};

bool HttpPoster::Handle::submitted() const {
    return state_ && state_->submitted;
}

// A handle without state counts as finished, so a loop waiting on it ends.
bool HttpPoster::Handle::finished() const {
    return !state_ || state_->finished.load(std::memory_order_acquire);
}

// An empty response until finished; the acquire load pairs with the release store in finish, so
// the response read here is complete.
HttpResponse HttpPoster::Handle::response() const {
    if (!finished() || !state_)
        return {};
    return state_->response;
}

// Keeps the request beside its transfer, because curl reads the body from the request.
struct HttpPoster::Pending {
    HttpRequest request;
    Completion completion;
    std::shared_ptr<Handle::State> state;
    Transfer transfer;
};

// The multi handle is made before the thread starts, since run uses it at once.
HttpPoster::HttpPoster() {
    ensureCurlInitialised();
    multi_ = curl_multi_init();
    thread_ = std::thread([this] { run(); });
}

// shutdown joins the thread before the multi handle is freed, so the thread never uses a freed
// handle.
HttpPoster::~HttpPoster() {
    shutdown();
    curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

HttpPoster& HttpPoster::shared() {
    static HttpPoster poster;
    return poster;
}

// curl_multi_wakeup ends the thread's poll early so the new post starts without waiting. After
// shutdown, the handle comes back finished with an error, and the completion is never called.
HttpPoster::Handle HttpPoster::post(HttpRequest request, Completion completion) {
    auto state = std::make_shared<Handle::State>();
    {
        std::lock_guard lock(mutex_);
        if (accepting_) {
            auto pending = std::make_unique<Pending>();
            pending->request = std::move(request);
            pending->completion = std::move(completion);
            pending->state = state;
            queue_.push_back(std::move(pending));
            curl_multi_wakeup(static_cast<CURLM*>(multi_));
            return Handle(std::move(state));
        }
    }
    state->submitted = false;
    state->response.error = "the poster has been shut down";
    state->finished.store(true, std::memory_order_release);
    return Handle(std::move(state));
}

// The order matters. Completions are switched off first, so none runs past this point. Then
// posting stops and the thread is woken to drain its active transfers. joinMutex lets a second
// call, such as the destructor's, find the thread no longer joinable.
void HttpPoster::shutdown() {
    {
        // Waits for a completion that is running now; none starts after.
        std::lock_guard lock(completionMutex_);
        completionsOff_ = true;
    }
    {
        std::lock_guard lock(mutex_);
        accepting_ = false;
        stopping_ = true;
    }
    curl_multi_wakeup(static_cast<CURLM*>(multi_));
    std::lock_guard lock(joinMutex_);
    if (thread_.joinable())
        thread_.join();
}

// The result is published before the completion runs, so handles see it even when completions are
// off. The completion runs on the poster's thread while holding completionMutex.
void HttpPoster::finish(Pending& pending, HttpResponse response) {
    pending.state->response = std::move(response);
    pending.state->finished.store(true, std::memory_order_release);
    std::lock_guard lock(completionMutex_);
    if (completionsOff_ || !pending.completion)
        return;
    try {
        pending.completion(pending.state->response);
    } catch (...) {
        // A failing completion must not end the thread that serves every other post.
    }
}

// Each round takes the whole queue under the lock, prepares the requests outside it, collects
// finished transfers, then polls for up to 1000 ms or until woken. After stopping, active
// transfers still run to their end.
void HttpPoster::run() {
    pthread_setname_np(pthread_self(), "orvel-http");
    auto* multi = static_cast<CURLM*>(multi_);
    std::unordered_map<CURL*, std::unique_ptr<Pending>> active;
    for (;;) {
        std::vector<std::unique_ptr<Pending>> incoming;
        bool stopping = false;
        {
            std::lock_guard lock(mutex_);
            incoming.swap(queue_);
            stopping = stopping_;
        }
        for (auto& pending : incoming) {
            // A request that cannot be prepared finishes at once and never joins the multi handle.
            if (std::string error = prepare(pending->transfer, pending->request); !error.empty()) {
                finish(*pending, failed(pending->request, std::move(error)));
                continue;
            }
            curl_multi_add_handle(multi, pending->transfer.easy);
            // The handle is read before pending is moved into the map, where it becomes the lookup
            // key.
            CURL* easy = pending->transfer.easy;
            active.emplace(easy, std::move(pending));
        }
        // Nothing is queued once stopping is set, so an empty active set means all is done.
        if (stopping && active.empty())
            break;

        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            auto found = active.find(message->easy_handle);
            if (found == active.end())
                continue;
            // Taken out of the map and the multi handle before finishing, so the easy handle is
            // removed from the multi handle before the Transfer's destructor frees it.
            std::unique_ptr<Pending> pending = std::move(found->second);
            active.erase(found);
            curl_multi_remove_handle(multi, pending->transfer.easy);
            HttpResponse response =
                outcome(pending->transfer, pending->request, message->data.result);
            finish(*pending, std::move(response));
        }
        // The wait is skipped only when stopping with nothing active, so the next round breaks at
        // once.
        if (!active.empty() || !stopping)
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
}

}  // namespace orvel::platform
