// The hit's form body and the size buckets.
#include "orvel/shell/AnalyticsHit.h"

#include <algorithm>

namespace orvel::shell {

// Finds the first threshold that is not below megabytes and returns it as its label, or "inf" when
// megabytes is above every threshold. std::lower_bound needs SizeThresholdsMb sorted ascending.
// For thresholds {10, 100}, 10 gives "10", 50 gives "100" and 200 gives "inf".
std::string sizeBucketLabel(std::uint64_t megabytes) {
    const auto bucket =
        std::lower_bound(SizeThresholdsMb.begin(), SizeThresholdsMb.end(), megabytes);
    return bucket == SizeThresholdsMb.end() ? "inf" : std::to_string(*bucket);
}

// Percent-encodes byte by byte. Letters, digits and -_.!~*'() pass through, and every other byte
// becomes %XX in uppercase hex. A space therefore becomes %20, not '+', and each byte of a
// multi-byte UTF-8 character gets its own %XX. For example, "a b&c" becomes "a%20b%26c".
std::string formEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') ||
                          std::string_view("-_.!~*'()").find(c) != std::string_view::npos;
        if (safe) {
            encoded += c;
        } else {
            // The cast keeps bytes of 0x80 and above non-negative, so both nibbles index kHex
            // within its 16 digits.
            const auto byte = static_cast<unsigned char>(c);
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0xF];
        }
    }
    return encoded;
}

// Joins the key=value pairs with '&' in the fixed order below. Only the values are encoded; the
// keys are written as they are.
std::string hitFormBody(const AnalyticsHit& hit, std::string_view trackingId,
                        std::string_view clientId, unsigned z) {
    std::string body;
    const auto field = [&](std::string_view key, std::string_view value) {
        if (!body.empty())
            body += '&';
        body += key;
        body += '=';
        body += formEncode(value);
    };
    field("cid", clientId);
    field("ea", hit.action);
    field("ec", hit.category);
    // The label and value are sent only as a pair. If either is empty, both are left out.
    if (!hit.label.empty() && !hit.value.empty()) {
        field("el", hit.label);
        field("ev", hit.value);
    }
    field("t", "event");
    field("tid", trackingId);
    field("v", "1");
    field("z", std::to_string(z));
    return body;
}

}  // namespace orvel::shell
