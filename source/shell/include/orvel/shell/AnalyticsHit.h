// One Universal Analytics event hit, its measurement-protocol form body, and the file-size
// buckets of the size hits.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvel::shell {

struct AnalyticsHit {
    std::string category;  // "ec"
    std::string action;    // "ea"
    std::string label;     // "el", sent only together with a value
    std::string value;     // "ev", sent only together with a label
    bool valid = false;    // false only for the marker that ends the sender thread
};

// Size buckets in megabytes: 5, 10, then each the sum of the two before it up to the 31st
// (10891545); the 32nd is 16337315.
inline constexpr std::array<std::uint64_t, 32> SizeThresholdsMb = [] {
    std::array<std::uint64_t, 32> thresholds{5, 10};
    for (std::size_t i = 2; i < 31; ++i)
        thresholds[i] = thresholds[i - 1] + thresholds[i - 2];
    thresholds[31] = 16337315;
    return thresholds;
}();

// The first threshold at or above the size, in decimal; "inf" above the last.
std::string sizeBucketLabel(std::uint64_t megabytes);

// "application/x-www-form-urlencoded": every byte but letters, digits and - _ . ! ~ * ' ( ) as
// %XX (upper case).
std::string formEncode(std::string_view text);

// The hit as a form body, keys in ascending order: cid, ea, ec, el, ev, t, tid, v, z; "el" and
// "ev" only when both label and value are non-empty.
std::string hitFormBody(const AnalyticsHit& hit, std::string_view trackingId,
                        std::string_view clientId, unsigned z);

}  // namespace orvel::shell
