// The GA4 reporter: request bodies on the caller's thread, transfers on the HTTP poster.
#include "orvel/utility/GAManager.h"

#include <stdexcept>

#include "orvel/utility/ShellSettings.h"

namespace orvel::utility {
namespace {

// Lists longer than this are halved repeatedly rather than cut into runs of 20.
constexpr std::size_t kMaxEventsPerRequest = 20;
constexpr std::string_view kCompanionSuffix = "any_except_launch";

// Identifiers and secrets go into the query as one value each, whatever they hold; the
// characters valid identifiers are made of pass unchanged.
std::string queryValue(std::string_view text) {
    // Percent-encodes each byte outside letters, digits and -_.~ as two upper-case hex digits, so
    // G-AB 1 becomes G-AB%201.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || c == '-' || c == '_' || c == '.' ||
                                c == '~';
        if (unreserved) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0xF];
        }
    }
    return encoded;
}

}  // namespace

GAPendingRequests& GAPendingRequests::instance() {
    static GAPendingRequests requests;
    return requests;
}

void GAPendingRequests::add(platform::HttpPoster::Handle handle) {
    handles_.push_back(std::move(handle));
}

void GAPendingRequests::prune() {
    // Called before each batch of posts, so the list keeps only handles that are still running
    // plus the new ones.
    std::erase_if(handles_, [](const auto& handle) { return handle.finished(); });
}

// The reporter without the identifier check. set_poster goes through it so a poster can be set
// before instance stops throwing.
GAManager& GAManager::storage() {
    static GAManager manager;
    return manager;
}

void GAManager::set_poster(platform::HttpPoster* poster) {
    storage().poster_ = poster;
}

GAManager& GAManager::instance(const std::string& apiSecret, const std::string& measurementId,
                               const std::string& clientId) {
    GAManager& manager = storage();
    // Empty arguments leave the stored identifiers as they are. A non-empty measurement identifier
    // replaces all three, even when the secret or client identifier is empty.
    if (!measurementId.empty()) {
        manager.apiSecret_ = apiSecret;
        manager.measurementId_ = measurementId;
        manager.clientId_ = clientId;
    }
    if (manager.measurementId_.empty())
        throw std::runtime_error("measurement id is not initialized");
    return manager;
}

const std::string& GAManager::measurementIdOr(const std::string& measurementIdOverride) const {
    // Returns a reference to the argument or to the member, so the result lives only as long as
    // whichever it refers to.
    return measurementIdOverride.empty() ? measurementId_ : measurementIdOverride;
}

void GAManager::appendEvents(EventList& list, const std::string& name,
                             std::optional<TextParams> params) {
    // Launch events go alone. Every other event is preceded by its companion, which has no
    // parameters: ps_open becomes ps_any_except_launch followed by ps_open.
    if (!is_launch_event(name)) {
        list.push_back(std::make_shared<EventParams>(
            EventParams{event_prefix(name) + std::string(kCompanionSuffix), std::nullopt}));
    }
    list.push_back(std::make_shared<EventParams>(EventParams{name, std::move(params)}));
}

bool GAManager::report(const std::string& name, std::optional<TextParams> params,
                       const std::string& measurementIdOverride) {
    // Defaults only fill a parameter map that is present, so a report without parameters carries
    // none. try_emplace keeps the caller's values on shared keys.
    if (params) {
        for (const auto& [key, value] : defaultParams_)
            params->try_emplace(key, value);
    }
    EventList events;
    appendEvents(events, name, std::move(params));
    return report_with_mid_and_event(measurementIdOr(measurementIdOverride), events);
}

bool GAManager::add_pending(const std::string& name, std::optional<TextParams> params,
                            const std::string& measurementIdOverride) {
    // operator[] creates the queue on first use. Queued events get no default parameters, and the
    // result is always true.
    appendEvents(pending_[measurementIdOr(measurementIdOverride)], name, std::move(params));
    return true;
}

bool GAManager::send_pending(const std::string& measurementIdOverride) {
    const std::string measurementId = measurementIdOr(measurementIdOverride);
    auto found = pending_.find(measurementId);
    if (found == pending_.end())
        return false;
    // The queue is taken out and erased before posting, so it is gone even when submission fails
    // or body building throws.
    const EventList events = std::move(found->second);
    pending_.erase(found);
    return report_with_mid_and_event(measurementId, events);
}

bool GAManager::has_pending(const std::string& measurementId) const {
    // A queue, once made, always holds at least one event, so true means events are waiting.
    return pending_.contains(measurementId);
}

int GAManager::clear() {
    try {
        // Going through instance makes clear throw, and so return 0, when there is no measurement
        // identifier. The api secret, defaults and poster are kept.
        GAManager& self = instance();
        self.pending_.clear();
        self.measurementId_.clear();
        self.clientId_.clear();
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

void GAManager::set_default_params(TextParams& params) {
    defaultParams_.swap(params);
}

void GAManager::buildBodies(const EventList& events, std::size_t begin, std::size_t end,
                            std::vector<std::string>& bodies) const {
    // Halving continues until each part has at most 20 events: 45 events split into 22 and 23,
    // then into 11, 11, 11 and 12, giving four requests in event order.
    if (end - begin > kMaxEventsPerRequest) {
        const std::size_t half = begin + (end - begin) / 2;
        buildBodies(events, begin, half, bodies);
        buildBodies(events, half, end, bodies);
        return;
    }
    // An empty list still yields one body with an empty events array, and that body is posted.
    nlohmann::json body = {{"client_id", clientId_}, {"events", nlohmann::json::array()}};
    for (std::size_t i = begin; i < end; ++i)
        body["events"].push_back(events[i]->to_json());
    // Compact, keys in byte order (the object type is ordered), raw UTF-8; ill-formed UTF-8
    // throws.
    bodies.push_back(body.dump());
}

bool GAManager::report_with_mid_and_event(const std::string& measurementId,
                                          const EventList& events) {
    std::vector<std::string> bodies;
    buildBodies(events, 0, events.size(), bodies);

    const std::string base = gaUrl();
    if (base.empty())
        return false;
    // The measurement identifier is the one passed in, but the api secret is always the reporter's
    // own.
    const std::string url =
        platform::serviceUrl(base, "/mp/collect?measurement_id=" + queryValue(measurementId) +
                                       "&api_secret=" + queryValue(apiSecret_));

    auto& pendingRequests = GAPendingRequests::instance();
    pendingRequests.prune();
    // A poster set through set_poster takes precedence over the process-wide one.
    platform::HttpPoster& poster = poster_ != nullptr ? *poster_ : platform::HttpPoster::shared();
    bool allSubmitted = true;
    for (auto& body : bodies) {
        auto handle = poster.post(
            {url, {{"content-type", "application/json"}}, std::move(body), gaTimeout()});
        // post runs for every body even after an earlier one was not submitted; the flag only
        // records that.
        allSubmitted = allSubmitted && handle.submitted();
        // Handles are kept whether or not they were submitted, until a later prune finds them
        // finished.
        pendingRequests.add(std::move(handle));
    }
    return allSubmitted;
}

}  // namespace orvel::utility
