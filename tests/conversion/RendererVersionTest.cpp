// The numeric form of the installed renderer's version text.
#include <gtest/gtest.h>

#include <limits>

#include "orvel/conversion/RendererVersion.h"
#include "orvel/testing/TestEnvironment.h"

using orvel::conversion::rendererVersionNumber;

TEST(RendererVersion, PiecesWeighedCarriedAndSaturated) {
    constexpr std::int64_t Max = std::numeric_limits<std::int64_t>::max();
    const struct {
        const char* text;
        std::int64_t number;
    } cases[] = {
        {"2.7.0.1", 2000700000001},
        {"2.6.9.9", 2000600090009},
        {"2.2.9", 2000200090000},
        {"2.7.0.1.9", 2000700000001},  // a fifth piece weighs nothing
        {"3", 3000000000000},
        {"2.6.10000.0", 2000700000000},  // a piece above 9999 carries
        {"2.10.100.10000.1", 2001001010000},
        {"9999999999.1", Max},  // saturates instead of wrapping
        {"-1", -1000000000000},
        {"99999999999999999999999", Max},
        {"abc", 0},
        {"", 0},
        {" 2.+7.0x5.-1", 2000700000000 - 1},  // blanks and signs; reading stops at "x"
        {"2..1", 2000000010000},
        {"2.7.", 2000700000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(rendererVersionNumber(orvel::testing::wide(c.text)), c.number);
    }
}
