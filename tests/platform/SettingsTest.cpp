// Settings: overrides over the environment, scoped restore, values that do not parse and the
// time-out rule.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <tuple>

#include "orvel/platform/Settings.h"

using namespace orvel::platform;
using std::chrono::milliseconds;

// An override is consulted before the environment, and nested overrides restore what was there
// before them. An override set to the empty string is a value of its own: it is not the same as
// unset.
TEST(Settings, OverrideWinsOverEnvironmentAndScopesRestore) {
    ::setenv("ORVEL_TEST_SETTING", "from-environment", 1);
    EXPECT_EQ(settingText("ORVEL_TEST_SETTING", "fallback"), "from-environment");
    {
        ScopedSetting outer("ORVEL_TEST_SETTING", "outer");
        EXPECT_EQ(settingText("ORVEL_TEST_SETTING", "fallback"), "outer");
        {
            // An empty override hides the environment value instead of falling back to it.
            ScopedSetting inner("ORVEL_TEST_SETTING", "");
            EXPECT_EQ(settingValue("ORVEL_TEST_SETTING"), "");
        }
        EXPECT_EQ(settingText("ORVEL_TEST_SETTING", "fallback"), "outer");
    }
    EXPECT_EQ(settingText("ORVEL_TEST_SETTING", "fallback"), "from-environment");
    ::unsetenv("ORVEL_TEST_SETTING");
    // After unsetenv with no override left, the value is absent and settingText returns its
    // fallback.
    EXPECT_EQ(settingValue("ORVEL_TEST_SETTING"), std::nullopt);
    EXPECT_EQ(settingText("ORVEL_TEST_SETTING", "fallback"), "fallback");
}

// Only an optional minus sign followed by digits that fit in int64 parses. Whitespace, a plus
// sign, hex and overflow all fall back to 7. "9223372036854775807" is INT64_MAX and is still
// accepted.
TEST(Settings, NumbersThatDoNotParseFallBack) {
    const std::pair<const char*, std::int64_t> cases[] = {
        {"250", 250},
        {"-3", -3},
        {"0", 0},
        {"", 7},
        {" 5", 7},
        {"5 ", 7},
        {"12x", 7},
        {"+5", 7},
        {"0x10", 7},
        {"99999999999999999999", 7},
        {"9223372036854775807", INT64_MAX},
    };
    // 7 serves as the marker, since no case reads as 7 unless it was rejected. Rejected texts must
    // print exactly one warning line, and accepted ones must print nothing.
    for (const auto& [text, integer] : cases) {
        ScopedSetting setting("ORVEL_TEST_NUMBER", text);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(settingInteger("ORVEL_TEST_NUMBER", 7), integer) << '"' << text << '"';
        const std::string printed = ::testing::internal::GetCapturedStderr();
        if (integer == 7) {
            EXPECT_EQ(printed, "setting ORVEL_TEST_NUMBER = \"" + std::string(text) +
                                   "\" is not a whole number; the default 7 is used\n");
        } else {
            EXPECT_EQ(printed, "") << '"' << text << '"';
        }
    }
    // Once per setting and value in a process.
    ScopedSetting again("ORVEL_TEST_NUMBER", "12x");
    ::testing::internal::CaptureStderr();
    // "12x" was already reported during the loop, so the same setting and value now read back
    // silently.
    EXPECT_EQ(settingInteger("ORVEL_TEST_NUMBER", 7), 7);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// Valid ports run from 1 to 65535. Zero, 65536, a negative number and anything that does not parse
// fall back to 8080 with a warning that quotes the setting and its text.
TEST(Settings, PortsOutsideTheirRangeWarnAndFallBack) {
    const std::tuple<const char*, std::uint16_t, bool> cases[] = {
        {"1", 1, false},      {"65535", 65535, false}, {"8081", 8081, false},
        {"0", 8080, true},    {"65536", 8080, true},   {"-1", 8080, true},
        {"port", 8080, true}, {"80 80", 8080, true},
    };
    for (const auto& [text, port, warned] : cases) {
        ScopedSetting setting("ORVEL_TEST_PORT", text);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(settingPort("ORVEL_TEST_PORT", 8080), port) << '"' << text << '"';
        const std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(printed.empty(), !warned) << '"' << text << "\" " << printed;
        if (warned) {
            EXPECT_NE(printed.find("ORVEL_TEST_PORT = \"" + std::string(text) + "\""),
                      std::string::npos)
                << printed;
        }
    }
}

// Every time-out setting takes 1 ms to 24 h; anything else is the default and one warning that
// names the setting and the value, once per setting and value in the process.
TEST(Settings, TimeOutRule) {
    struct Case {
        const char* key;
        const char* text;
        milliseconds read;
        bool warned;
    };
    // The order matters: the repeated "0" case is silent only because the earlier "0" under the
    // same key already warned.
    const Case cases[] = {
        {"ORVEL_TEST_TIMEOUT_MS", "1", milliseconds(1), false},
        {"ORVEL_TEST_TIMEOUT_MS", "250", milliseconds(250), false},
        {"ORVEL_TEST_TIMEOUT_MS", "86400000", milliseconds(86400000), false},
        {"ORVEL_TEST_TIMEOUT_MS", "0", milliseconds(7000), true},
        {"ORVEL_TEST_TIMEOUT_MS", "-3", milliseconds(7000), true},
        {"ORVEL_TEST_TIMEOUT_MS", "86400001", milliseconds(7000), true},
        {"ORVEL_TEST_TIMEOUT_MS", "9223372036854775807", milliseconds(7000), true},
        {"ORVEL_TEST_TIMEOUT_MS", "99999999999999999999", milliseconds(7000), true},
        {"ORVEL_TEST_TIMEOUT_MS", "", milliseconds(7000), true},
        {"ORVEL_TEST_TIMEOUT_MS", "1.5", milliseconds(7000), true},
        {"ORVEL_TEST_TIMEOUT_MS", "10s", milliseconds(7000), true},
        {"ORVEL_TEST_TIMEOUT_MS", " 20", milliseconds(7000), true},
        // The same value again says nothing more; under another setting it is news.
        {"ORVEL_TEST_TIMEOUT_MS", "0", milliseconds(7000), false},
        {"ORVEL_OTHER_TIMEOUT_MS", "0", milliseconds(7000), true},
    };
    for (const Case& c : cases) {
        ScopedSetting setting(c.key, c.text);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(settingTimeout(c.key, milliseconds(7000)), c.read) << c.key << '"' << c.text;
        const std::string printed = ::testing::internal::GetCapturedStderr();
        if (c.warned) {
            EXPECT_EQ(printed, "setting " + std::string(c.key) + " = \"" + c.text +
                                   "\" is not a whole number from 1 to 86400000; the default "
                                   "7000 is used\n");
        } else {
            EXPECT_EQ(printed, "") << c.key << '"' << c.text;
        }
    }
    // Unset is the default, silently.
    ::testing::internal::CaptureStderr();
    // A setting that is not set at all gives the default and prints nothing.
    EXPECT_EQ(settingTimeout("ORVEL_UNSET_TIMEOUT_MS", milliseconds(7000)), milliseconds(7000));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(Settings, WarningKeepsItsLineWhole) {
    // The value has an embedded newline and a long tail, as if to start a second warning line.
    ScopedSetting setting("ORVEL_TEST_LINE_MS", "5\nsetting forged" + std::string(100, 'x'));
    ::testing::internal::CaptureStderr();
    settingTimeout("ORVEL_TEST_LINE_MS", milliseconds(7));
    const std::string printed = ::testing::internal::GetCapturedStderr();
    // The only newline is the final one: the embedded newline is printed as '?', and the long
    // value is cut off and ends with "...".
    EXPECT_EQ(printed.find('\n'), printed.size() - 1) << printed;
    EXPECT_NE(printed.find("\"5?setting forged"), std::string::npos) << printed;
    EXPECT_NE(printed.find("x...\""), std::string::npos) << printed;
}
