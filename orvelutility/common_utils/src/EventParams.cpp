// GA4 event records and the naming rules of usage events.
#include "orvel/utility/EventParams.h"

#include <algorithm>

namespace orvel::utility {
namespace {

constexpr std::string_view kLaunch = "launch";

// The prefix ends at the first underscore at index 2 or later, so a name of at most two characters
// has no prefix. For ps_open_launch the prefix ends at index 2.
std::size_t prefixEnd(std::string_view name) {
    return name.size() > 2 ? name.find('_', 2) : std::string_view::npos;
}

std::string underscored(std::string text) {
    std::replace(text.begin(), text.end(), ' ', '_');
    return text;
}

}  // namespace

bool is_launch_event(std::string_view name) {
    const std::size_t end = prefixEnd(name);
    // Without a prefix the whole name must be launch; otherwise the part after the prefix must be.
    // So ps_launch is a launch event and ps_open_launch is not.
    return (end == std::string_view::npos ? name : name.substr(end + 1)) == kLaunch;
}

std::string event_prefix(std::string_view name) {
    const std::size_t end = prefixEnd(name);
    return end == std::string_view::npos ? std::string() : std::string(name.substr(0, end + 1));
}

nlohmann::json EventParams::to_json() const {
    // engagement_time_msec defaults to 1, and a parameter with that key replaces it. Spaces become
    // underscores in the values and the name, not in the keys.
    nlohmann::json fields = {{"engagement_time_msec", 1}};
    if (params) {
        for (const auto& [key, value] : *params)
            fields[key] = underscored(value);
    }
    return {{"name", underscored(name)}, {"params", std::move(fields)}};
}

}  // namespace orvel::utility
