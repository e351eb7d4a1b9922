// Settings: every address, identifier, port, folder and time-out the system reaches out with.
// Values come from ORVEL_* environment variables; tests override them in-process.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::platform {

// The override when one is set, else the environment variable of that name, else nothing.
std::optional<std::string> settingValue(std::string_view key);

std::string settingText(std::string_view key, std::string_view fallback);

// A value that is not a whole decimal number in range reads as the fallback.
std::int64_t settingInteger(std::string_view key, std::int64_t fallback);

// The longest duration a setting can ask for; longer values read as this.
inline constexpr std::chrono::milliseconds MaxSettingDuration = std::chrono::hours(24);

// Durations are written in milliseconds; a negative or malformed value reads as the fallback,
// one above MaxSettingDuration as MaxSettingDuration.
std::chrono::milliseconds settingMilliseconds(std::string_view key,
                                              std::chrono::milliseconds fallback);

// Sets (or, with nullopt, removes) an in-process override that wins over the environment.
void setSettingOverride(std::string_view key, std::optional<std::string> value);

// Overrides a setting for the life of the object and restores the previous override after.
class ScopedSetting {
public:
    ScopedSetting(std::string_view key, std::string value);
    ~ScopedSetting();
    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;

private:
    std::string key_;
    std::optional<std::string> previous_;
};

}  // namespace orvel::platform
