// Settings: overrides over the environment, scoped restore, and values that do not parse.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "orvel/platform/Settings.h"

using namespace orvel::platform;
using std::chrono::milliseconds;

TEST(Settings, OverrideWinsOverEnvironmentAndScopesRestore) {
    ::setenv("ORVEL_TEST_SETTING", "from-environment", 1);
    EXPECT_EQ(settingText("ORVEL_TEST_SETTING", "fallback"), "from-environment");
    {
        ScopedSetting outer("ORVEL_TEST_SETTING", "outer");
        EXPECT_EQ(settingText("ORVEL_TEST_SETTING", "fallback"), "outer");
        {
            ScopedSetting inner("ORVEL_TEST_SETTING", "");
            EXPECT_EQ(settingValue("ORVEL_TEST_SETTING"), "");
        }
        EXPECT_EQ(settingText("ORVEL_TEST_SETTING", "fallback"), "outer");
    }
    EXPECT_EQ(settingText("ORVEL_TEST_SETTING", "fallback"), "from-environment");
    ::unsetenv("ORVEL_TEST_SETTING");
    EXPECT_EQ(settingValue("ORVEL_TEST_SETTING"), std::nullopt);
    EXPECT_EQ(settingText("ORVEL_TEST_SETTING", "fallback"), "fallback");
}

TEST(Settings, NumbersThatDoNotParseFallBack) {
    struct Case {
        const char* text;
        std::int64_t integer;
        milliseconds duration;
    };
    const Case cases[] = {
        {"250", 250, milliseconds(250)},
        {"-3", -3, milliseconds(7)},  // a negative duration is no duration
        {"0", 0, milliseconds(0)},
        {"", 7, milliseconds(7)},
        {" 5", 7, milliseconds(7)},
        {"5 ", 7, milliseconds(7)},
        {"12x", 7, milliseconds(7)},
        {"+5", 7, milliseconds(7)},
        {"0x10", 7, milliseconds(7)},
        {"99999999999999999999", 7, milliseconds(7)},
        // Longer than a day is a day: now + duration must not overflow the clock.
        {"86400000", 86400000, milliseconds(86400000)},
        {"86400001", 86400001, milliseconds(86400000)},
        {"9300000000000", 9300000000000, milliseconds(86400000)},
        {"9223372036854775807", INT64_MAX, milliseconds(86400000)},
    };
    for (const Case& c : cases) {
        ScopedSetting setting("ORVEL_TEST_NUMBER", c.text);
        EXPECT_EQ(settingInteger("ORVEL_TEST_NUMBER", 7), c.integer) << '"' << c.text << '"';
        EXPECT_EQ(settingMilliseconds("ORVEL_TEST_NUMBER", milliseconds(7)), c.duration)
            << '"' << c.text << '"';
    }
}
