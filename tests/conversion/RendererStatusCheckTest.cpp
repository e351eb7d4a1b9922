// What the user sees and what is reported for each renderer status.
#include <gtest/gtest.h>

#include "ConversionFixture.h"
#include "orvel/conversion/ConverterSession.h"

using namespace orvel::conversion;
using orvel::testing::resourceText;
using orvel::testing::shownDialogs;

// Statuses 1 to 8 each make the check return false, send exactly one report with the table's event
// name, and show exactly one message dialog carrying the paired resource text.
TEST(CheckRendererStatus, FailuresOneToEightReportAndWarn) {
    const struct {
        std::int32_t status;
        const char* event;
        std::int32_t message;
    } cases[] = {
        {1, "P_C4D_error_not_installed", 10007},    {2, "P_C4D_error_not_open", 10008},
        {3, "P_C4D_error_version_mismatch", 10009}, {4, "P_C4D_error_rendering", 10010},
        {5, "P_C4D_error_updating", 10011},         {6, "P_C4D_error_user_cancelled", 10012},
        {7, "P_C4D_error_unknow", 10013},           {8, "P_C4D_error_network_connection", 10014},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // A fresh host for each case, so reports from one status cannot be counted against the
        // next.
        orvel::testing::ConversionHost host;
        // An empty resource would let an empty dialog text pass, so its presence is checked first.
        ASSERT_FALSE(resourceText(c.message).empty());
        EXPECT_FALSE(CheckRendererStatus(static_cast<RendererStatus>(c.status)));
        EXPECT_EQ(host.reports(), std::vector<std::string>{c.event});
        EXPECT_EQ(shownDialogs(), std::vector<std::string>{"message!:" + resourceText(c.message)});
    }
}

TEST(CheckRendererStatus, OkPassesAndOtherStatusesFailSilently) {
    for (const std::int32_t status : {0, 9, 10, 11, -1}) {
        SCOPED_TRACE(status);
        orvel::testing::ConversionHost host;
        // Only 0 passes; 9 to 11 and -1 lie outside the failure table and fail with nothing
        // reported or shown.
        EXPECT_EQ(CheckRendererStatus(static_cast<RendererStatus>(status)), status == 0);
        EXPECT_TRUE(host.reports().empty());
        EXPECT_TRUE(host::RecordedDialogs().empty());
    }
}
