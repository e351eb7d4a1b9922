// One Google Analytics 4 event as it is queued and sent, and the naming rules of usage events.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "orvel/utility/AnalyticsParams.h"

namespace orvel::utility {

struct EventParams {
    std::string name;  // UTF-8
    // Absent and present-but-empty differ: only a present map receives the default parameters.
    std::optional<TextParams> params;

    // {"name": name, "params": {"engagement_time_msec": 1, key: value...}} with every space of
    // the name and of the values turned into '_' (keys stay as they are).
    nlohmann::json to_json() const;
};

// Both look for the first '_' at index 2 or later: a launch event is one whose text after it
// (the whole name without one) is "launch"; the prefix is the name up to and including it.
bool is_launch_event(std::string_view name);
std::string event_prefix(std::string_view name);

}  // namespace orvel::utility
