// Settings from the environment with in-process overrides.
#include "orvel/platform/Settings.h"

#include <charconv>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "orvel/platform/DebugOutput.h"

namespace orvel::platform {
namespace {

// Setting overrides keyed by name, with the mutex guarding every read and write of values; the
// transparent std::less<> lets find take a string_view without building a std::string first.
struct Overrides {
    std::mutex mutex;
    std::map<std::string, std::string, std::less<>> values;
};

// A function-local static is built on first use with thread-safe initialisation, so every thread
// reads and sets the same map.
Overrides& overrides() {
    static Overrides instance;
    return instance;
}

// Returns a copy made while the lock is held, so the caller never keeps a reference into the map
// that a later erase could invalidate.
std::optional<std::string> overrideOf(std::string_view key) {
    auto& o = overrides();
    std::lock_guard lock(o.mutex);
    auto it = o.values.find(key);
    if (it == o.values.end())
        return std::nullopt;
    return it->second;
}

// The whole text must be one number: "42" gives 42, while "42x" fails because ptr stops short of
// end. "", " 42" and "+5" fail because from_chars skips no spaces and takes no plus sign. A value
// outside the int64 range fails with result_out_of_range.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
    std::int64_t parsed = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, parsed);
    if (text.empty() || ec != std::errc() || ptr != end)
        return std::nullopt;
    return parsed;
}

// The value as the warning shows it: a control character would break the line, and a value a
// screen long says no more than its start.
std::string printable(std::string_view value) {
    // A value of 100 characters shows its first 80 and then "...". A tab or newline becomes '?',
    // while bytes of 0x80 and above pass through unchanged because of the unsigned cast.
    constexpr std::size_t Shown = 80;
    std::string text;
    for (const char c : value.substr(0, Shown))
        text += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
    if (value.size() > Shown)
        text += "...";
    return text;
}

}  // namespace

// An override wins over the environment even when it is an empty string. The key is copied because
// getenv needs a NUL-terminated name.
std::optional<std::string> settingValue(std::string_view key) {
    if (auto value = overrideOf(key))
        return value;
    const std::string name(key);
    if (const char* env = std::getenv(name.c_str()))
        return std::string(env);
    return std::nullopt;
}

// A setting that is present but empty yields the empty string, not the fallback.
std::string settingText(std::string_view key, std::string_view fallback) {
    if (auto value = settingValue(key))
        return *value;
    return std::string(fallback);
}

std::int64_t settingInteger(std::string_view key, std::int64_t fallback) {
    const auto value = settingValue(key);
    if (!value)
        return fallback;
    if (const auto number = wholeNumber(*value))
        return *number;
    reportRejectedSetting(key, *value,
                          "a whole number; the default " + std::to_string(fallback) + " is used");
    return fallback;
}

// With least 1 and most 65535, "70000" and "abc" are both reported and give the fallback. The
// fallback itself is never checked against the bounds.
std::int64_t settingIntegerWithin(std::string_view key, std::int64_t fallback, std::int64_t least,
                                  std::int64_t most) {
    const auto value = settingValue(key);
    if (!value)
        return fallback;
    const auto number = wholeNumber(*value);
    if (number && *number >= least && *number <= most)
        return *number;
    reportRejectedSetting(key, *value,
                          "a whole number from " + std::to_string(least) + " to " +
                              std::to_string(most) + "; the default " + std::to_string(fallback) +
                              " is used");
    return fallback;
}

std::uint16_t settingPort(std::string_view key, std::uint16_t fallback) {
    // The cast cannot truncate: a parsed value is only returned within 1 to 65535, and the
    // fallback already fits.
    return static_cast<std::uint16_t>(settingIntegerWithin(key, fallback, 1, 65535));
}

// Each distinct key and value pair is reported once per process, so a new bad value for the same
// key is reported again. The lock is released before debugOutput runs.
void reportRejectedSetting(std::string_view key, std::string_view value, std::string_view wanted) {
    static std::mutex mutex;
    static std::set<std::pair<std::string, std::string>> reported;
    {
        std::lock_guard lock(mutex);
        if (!reported.emplace(std::string(key), std::string(value)).second)
            return;
    }
    debugOutput("setting " + std::string(key) + " = \"" + printable(value) + "\" is not " +
                std::string(wanted));
}

std::chrono::milliseconds settingTimeout(std::string_view key, std::chrono::milliseconds fallback) {
    return std::chrono::milliseconds(settingIntegerWithin(
        key, fallback.count(), MinSettingTimeout.count(), MaxSettingTimeout.count()));
}

// nullopt removes the override, so settingValue falls back to the environment again.
void setSettingOverride(std::string_view key, std::optional<std::string> value) {
    auto& o = overrides();
    std::lock_guard lock(o.mutex);
    if (value) {
        o.values.insert_or_assign(std::string(key), std::move(*value));
    } else if (auto it = o.values.find(key); it != o.values.end()) {
        o.values.erase(it);
    }
}

// previous_ is read before the new value is set, so destruction restores exactly the prior
// override, or its absence.
ScopedSetting::ScopedSetting(std::string_view key, std::string value)
    : key_(key), previous_(overrideOf(key)) {
    setSettingOverride(key_, std::move(value));
}

// Any change made to this key while the scope was alive is replaced by the value saved at
// construction.
ScopedSetting::~ScopedSetting() {
    setSettingOverride(key_, previous_);
}

}  // namespace orvel::platform
