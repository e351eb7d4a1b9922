// The shell's settings: defaults, overrides and the GA edition table.
#include <gtest/gtest.h>

#include "orvel/platform/Settings.h"
#include "orvel/testing/TestEnvironment.h"
#include "orvel/utility/ShellSettings.h"

namespace {

using namespace std::chrono_literals;
using orvel::platform::ScopedSetting;
namespace utility = orvel::utility;

// With nothing overridden, every URL, the UA tracking id and the region code are empty, which the
// test name calls switching the remote channels off. The timeouts, the bind address and the port
// keep fixed values, and the timing folder sits under the isolated test root.
TEST(ShellSettings, DefaultsSwitchRemoteChannelsOff) {
    for (const auto& url : {utility::gaUrl(), utility::uaUrl(), utility::sensorsUrl(),
                            utility::updateUrl(), utility::websiteUrl(), utility::docsUrl(),
                            utility::uaTrackingId(), utility::regionCode()}) {
        EXPECT_EQ(url, "");
    }
    EXPECT_EQ(utility::gaTimeout(), 1000ms);
    EXPECT_EQ(utility::uaTimeout(), 2000ms);
    EXPECT_EQ(utility::uaStopTimeout(), 5000ms);
    EXPECT_EQ(utility::sensorsTimeout(), 2000ms);
    EXPECT_EQ(utility::updateTimeout(), 2000ms);
    EXPECT_EQ(utility::remoteBindAddress(), "127.0.0.1");
    EXPECT_EQ(utility::remotePort(), 12552);
    EXPECT_EQ(utility::remoteTimingDir(),
              orvel::testing::isolatedRoot() / "data" / "test_time_data");
}

// Each ScopedSetting applies only until the end of its scope, so each port text is tried alone.
// 9000 is taken; 0, 65536 (above 65535), -1 and "12x" each read as the default 12552.
TEST(ShellSettings, OverridesWinAndBadPortsReadAsTheDefault) {
    ScopedSetting url(std::string(utility::setting::kUpdateUrl), "https://updates.test");
    ScopedSetting timeout(std::string(utility::setting::kGaTimeoutMs), "250");
    ScopedSetting folder(std::string(utility::setting::kRemoteTimingDir), "/tmp/timings");
    EXPECT_EQ(utility::updateUrl(), "https://updates.test");
    EXPECT_EQ(utility::gaTimeout(), 250ms);
    EXPECT_EQ(utility::remoteTimingDir(), std::filesystem::path("/tmp/timings"));
    for (const auto& [text, port] :
         {std::pair{"9000", 9000}, {"0", 12552}, {"65536", 12552}, {"-1", 12552}, {"12x", 12552}}) {
        ScopedSetting remote(std::string(utility::setting::kRemotePort), text);
        EXPECT_EQ(utility::remotePort(), port) << text;
    }
}

// An edition gets both values only when its measurement id and its API secret are both set.
// Edition 2 (id only), edition 3 (secret only) and edition 4 (neither) give empty strings.
// Editions 0, 5 and -3 give "none".
TEST(ShellSettings, EditionPairs) {
    ScopedSetting id1("ORVEL_GA_EDITION_1_MEASUREMENT_ID", "G-ONE0000001");
    ScopedSetting secret1("ORVEL_GA_EDITION_1_API_SECRET", "secret-one");
    ScopedSetting id2("ORVEL_GA_EDITION_2_MEASUREMENT_ID", "G-TWO0000002");  // no secret
    ScopedSetting secret3("ORVEL_GA_EDITION_3_API_SECRET", "secret-three");  // no identifier
    const struct {
        int edition;
        const char* secret;
        const char* id;
    } rows[] = {
        {1, "secret-one", "G-ONE0000001"},
        {2, "", ""},
        {3, "", ""},
        {4, "", ""},
        {0, "none", "none"},
        {5, "none", "none"},
        {-3, "none", "none"},
    };
    for (const auto& row : rows) {
        const auto pair = utility::gaEditionPair(row.edition);
        EXPECT_EQ(pair.apiSecret, row.secret) << row.edition;
        EXPECT_EQ(pair.measurementId, row.id) << row.edition;
    }
}

}  // namespace
