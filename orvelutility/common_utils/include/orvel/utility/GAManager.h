// The Google Analytics 4 reporter: events as measurement-protocol JSON, at most 20 per request,
// posted asynchronously with the replies ignored. Used from one thread at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "orvel/platform/HttpClient.h"
#include "orvel/utility/EventParams.h"

namespace orvel::utility {

// The posts that may still be running, kept only so their handles stay alive.
class GAPendingRequests {
public:
    static GAPendingRequests& instance();
    void add(platform::HttpPoster::Handle handle);
    // Drops the finished ones without waiting for the others.
    void prune();
    std::size_t size() const { return handles_.size(); }

private:
    std::vector<platform::HttpPoster::Handle> handles_;
};

class GAManager {
public:
    using EventList = std::vector<std::shared_ptr<EventParams>>;

    // Made on first call. A non-empty measurement identifier replaces all three identifiers.
    // Throws std::runtime_error "measurement id is not initialized" when the reporter then has
    // no measurement identifier.
    static GAManager& instance(const std::string& apiSecret = {},
                               const std::string& measurementId = {},
                               const std::string& clientId = {});

    // Sends the event now, after its companion "<prefix>any_except_launch" unless it is a launch
    // event; default parameters fill in keys a present parameter map lacks. An empty override
    // means the reporter's own measurement identifier. True when every request was submitted.
    bool report(const std::string& name, std::optional<TextParams> params = std::nullopt,
                const std::string& measurementIdOverride = {});

    // Queues the event (and its companion) as given, without default parameters.
    bool add_pending(const std::string& name, std::optional<TextParams> params = std::nullopt,
                     const std::string& measurementIdOverride = {});

    // Sends and forgets the queue of the identifier; false when there is none.
    bool send_pending(const std::string& measurementIdOverride = {});

    bool has_pending(const std::string& measurementId) const;

    // Drops every queue unsent and empties the client and measurement identifiers (the api
    // secret stays). 1, or 0 when the reporter had no measurement identifier.
    static int clear();

    // Posts the events, halving lists above 20 until each request fits. Every body is built
    // before anything is posted, so a text that is not UTF-8 throws with nothing sent. Nothing
    // is posted, and the result is false, while the collection server's address is empty.
    bool report_with_mid_and_event(const std::string& measurementId, const EventList& events);

    // Swaps the map into the default parameters.
    void set_default_params(TextParams& params);

    // The poster requests go through; nullptr selects the process-wide one. Works whether or
    // not the reporter has identifiers yet (the module hands its poster in before they are set).
    static void set_poster(platform::HttpPoster* poster);

private:
    GAManager() = default;
    // The one reporter, with or without identifiers.
    static GAManager& storage();
    void appendEvents(EventList& list, const std::string& name, std::optional<TextParams> params);
    void buildBodies(const EventList& events, std::size_t begin, std::size_t end,
                     std::vector<std::string>& bodies) const;
    const std::string& measurementIdOr(const std::string& measurementIdOverride) const;

    std::string clientId_;
    std::string apiSecret_;
    std::string measurementId_;
    TextParams defaultParams_;
    std::unordered_map<std::string, EventList> pending_;
    platform::HttpPoster* poster_ = nullptr;
};

}  // namespace orvel::utility
