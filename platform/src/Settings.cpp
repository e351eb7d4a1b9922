// Settings from the environment with in-process overrides.
#include "orvel/platform/Settings.h"

#include <charconv>
#include <cstdlib>
#include <map>
#include <mutex>

namespace orvel::platform {
namespace {

struct Overrides {
    std::mutex mutex;
    std::map<std::string, std::string, std::less<>> values;
};

Overrides& overrides() {
    static Overrides instance;
    return instance;
}

std::optional<std::string> overrideOf(std::string_view key) {
    auto& o = overrides();
    std::lock_guard lock(o.mutex);
    auto it = o.values.find(key);
    if (it == o.values.end())
        return std::nullopt;
    return it->second;
}

}  // namespace

std::optional<std::string> settingValue(std::string_view key) {
    if (auto value = overrideOf(key))
        return value;
    const std::string name(key);
    if (const char* env = std::getenv(name.c_str()))
        return std::string(env);
    return std::nullopt;
}

std::string settingText(std::string_view key, std::string_view fallback) {
    if (auto value = settingValue(key))
        return *value;
    return std::string(fallback);
}

std::int64_t settingInteger(std::string_view key, std::int64_t fallback) {
    auto value = settingValue(key);
    if (!value)
        return fallback;
    std::int64_t parsed = 0;
    const char* end = value->data() + value->size();
    auto [ptr, ec] = std::from_chars(value->data(), end, parsed);
    if (ec != std::errc() || ptr != end || value->empty())
        return fallback;
    return parsed;
}

std::chrono::milliseconds settingMilliseconds(std::string_view key,
                                              std::chrono::milliseconds fallback) {
    const std::int64_t ms = settingInteger(key, fallback.count());
    if (ms < 0)
        return fallback;
    // Deadlines are computed as now + duration on a nanosecond clock; a huge setting would
    // overflow it into the past and give up at once.
    return std::min(std::chrono::milliseconds(ms), MaxSettingDuration);
}

void setSettingOverride(std::string_view key, std::optional<std::string> value) {
    auto& o = overrides();
    std::lock_guard lock(o.mutex);
    if (value) {
        o.values.insert_or_assign(std::string(key), std::move(*value));
    } else if (auto it = o.values.find(key); it != o.values.end()) {
        o.values.erase(it);
    }
}

ScopedSetting::ScopedSetting(std::string_view key, std::string value)
    : key_(key), previous_(overrideOf(key)) {
    setSettingOverride(key_, std::move(value));
}

ScopedSetting::~ScopedSetting() {
    setSettingOverride(key_, previous_);
}

}  // namespace orvel::platform
