// Event parameters as GA texts and as kit properties.
#include "orvel/utility/AnalyticsParams.h"

#include <charconv>
#include <nlohmann/json.hpp>

namespace orvel::utility {
namespace {

// "%f": six decimals, in the "C" locale whatever the process's locale is.
std::string fixedSixDecimals(float value) {
    // Large enough for the widest float: about 3.4e38 needs 39 integer digits plus the point and
    // six decimals. The float is widened to double first, so 0.1f gives 0.100000.
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, static_cast<double>(value),
                                      std::chars_format::fixed, 6);
    return std::string(text, result.ptr);
}

std::string textOf(const AnalyticsValue& value) {
    switch (value.index()) {
        case AnalyticsText:
            return std::get<AnalyticsText>(value);
        case AnalyticsInt:
            return std::to_string(std::get<AnalyticsInt>(value));
        case AnalyticsFloat:
            return fixedSixDecimals(std::get<AnalyticsFloat>(value));
        case AnalyticsBool:
            // Booleans become 1 and 0, not true and false.
            return std::get<AnalyticsBool>(value) ? "1" : "0";
        default:
            // Text lists become a compact JSON array, and ill-formed UTF-8 in a list is replaced
            // rather than thrown. Single texts are passed on as they are.
            return nlohmann::json(std::get<AnalyticsTextList>(value))
                .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
}

platform::kit::PropertyValue propertyOf(const AnalyticsValue& value) {
    switch (value.index()) {
        case AnalyticsText:
            return std::get<AnalyticsText>(value);
        case AnalyticsInt:
            // The kit gets typed numbers and booleans instead of texts: integers widened to 64
            // bits and floats to double.
            return std::int64_t{std::get<AnalyticsInt>(value)};
        case AnalyticsFloat:
            return double{std::get<AnalyticsFloat>(value)};
        case AnalyticsBool:
            return std::get<AnalyticsBool>(value);
        default:
            return std::get<AnalyticsTextList>(value);
    }
}

}  // namespace

TextParams AnalyticsParamsToText(const AnalyticsParams& params) {
    TextParams texts;
    // Keys are copied unchanged; only the values are converted.
    for (const auto& [key, value] : params)
        texts.emplace(key, textOf(value));
    return texts;
}

platform::kit::Properties AnalyticsParamsToProperties(const AnalyticsParams& params) {
    platform::kit::Properties properties;
    for (const auto& [key, value] : params)
        properties.emplace(key, propertyOf(value));
    return properties;
}

}  // namespace orvel::utility
