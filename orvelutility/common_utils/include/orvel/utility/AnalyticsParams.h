// The parameter maps of usage events: typed values by key, the text-only map of the GA channel,
// and the conversions from one to the other and to the analytics kit's properties.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "orvel/platform/AnalyticsKit.h"

namespace orvel::utility {

// The kinds in this order: the conversions to text and to event properties switch on the index.
using AnalyticsValue =
    std::variant<std::string, std::int32_t, float, bool, std::vector<std::string>>;

inline constexpr std::size_t AnalyticsText = 0;
inline constexpr std::size_t AnalyticsInt = 1;
inline constexpr std::size_t AnalyticsFloat = 2;
inline constexpr std::size_t AnalyticsBool = 3;
inline constexpr std::size_t AnalyticsTextList = 4;

// Keys and values are UTF-8. Callers build a map and hand it over by value.
using AnalyticsParams = std::unordered_map<std::string, AnalyticsValue>;

// What a GA event carries: text values by text key.
using TextParams = std::unordered_map<std::string, std::string>;

// Texts as they are; integers in decimal; floats as "%f" in the "C" locale (0.1 gives
// "0.100000"); booleans as "1" or "0"; lists as compact JSON arrays (["a","b"]) with non-ASCII
// kept as UTF-8 and ill-formed UTF-8 as U+FFFD. Keys unchanged.
TextParams AnalyticsParamsToText(const AnalyticsParams& params);

// The same values as kit properties; floats widened to doubles.
platform::kit::Properties AnalyticsParamsToProperties(const AnalyticsParams& params);

}  // namespace orvel::utility
