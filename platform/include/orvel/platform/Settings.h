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

// A value that is set but is not a whole decimal number in range reads as the fallback and is
// reported by reportRejectedSetting.
std::int64_t settingInteger(std::string_view key, std::int64_t fallback);

// A whole decimal number from least to most. A value that is set but is no such number reads as
// the fallback and is reported by reportRejectedSetting.
std::int64_t settingIntegerWithin(std::string_view key, std::int64_t fallback, std::int64_t least,
                                  std::int64_t most);

// A TCP or UDP port: a whole number from 1 to 65535, else the fallback with one warning.
std::uint16_t settingPort(std::string_view key, std::uint16_t fallback);

// One warning line on the debug output naming the setting, the value it holds and what the value
// should be, the first time this process meets that value for that setting; silent after.
void reportRejectedSetting(std::string_view key, std::string_view value, std::string_view wanted);

// What a time-out setting may ask for. A deadline is now + duration on a nanosecond clock, and
// waits below a millisecond are no waits at all.
inline constexpr std::chrono::milliseconds MinSettingTimeout{1};
inline constexpr std::chrono::milliseconds MaxSettingTimeout = std::chrono::hours(24);

// Every time-out setting is read here: milliseconds from MinSettingTimeout to
// MaxSettingTimeout. Anything else (0, a negative number, more than a day, not a number) reads
// as the fallback, with one warning.
std::chrono::milliseconds settingTimeout(std::string_view key, std::chrono::milliseconds fallback);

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
