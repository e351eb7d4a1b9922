// The archive format's scene saver: its result and its GA reports as the export ended, through
// the panel's conversion calls (scripted here).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ShellFixture.h"
#include "orvel/shell/ConverterDialog.h"
#include "orvel/shell/OrvelPlugins.h"

namespace {

using namespace orvel::shell;
using orvel::testing::sorted;
using orvel::testing::UsageEvent;

// Fixture that routes the panel's conversion calls to the fixture's scripted conversion for each
// test and removes that binding again in the destructor, so the binding does not outlive the
// fixture.
class ArchiveSaver : public orvel::testing::ShellTest {
protected:
    ArchiveSaver() { BindPanelConversion(&scripted); }
    ~ArchiveSaver() override { BindPanelConversion(nullptr); }
};

TEST_F(ArchiveSaver, SaveReportsTheExportAsItEnded) {
    // exportResult is what the scripted export returns, and archiveBytes is the size of the file
    // it writes, where nullopt means it writes none. result is the value Save must return, and ga
    // lists the GA event names expected, in any order.
    struct Case {
        const char* name;
        bool exportResult;
        std::optional<std::size_t> archiveBytes;
        host::Int32 result;
        std::vector<std::string> ga;
    };
    const Case cases[] = {
        {"the export failed", false, std::nullopt, host::FILEERROR_WRITE, {"P_C4D_export_overall"}},
        {"the export ran but wrote no file",
         true,
         std::nullopt,
         host::FILEERROR_NONE,
         {"P_C4D_export_overall", "P_C4D_export_overall_cancel"}},
        {"the export wrote the file",
         true,
         5000,
         host::FILEERROR_NONE,
         {"P_C4D_export_overall", "P_C4D_export_overall_save"}},
    };
    // Gives each case its own target path (scene0.orvela, scene1.orvela, scene2.orvela), so a file
    // written by one case is never seen by the next.
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Usage records and scripted calls are cleared per case, so each check sees only this
        // case's Save.
        usage().clear();
        scripted.calls.clear();
        scripted.exportResult = c.exportResult;
        scripted.archiveBytes = c.archiveBytes;
        scripted.exportTarget = folder() / ("scene" + std::to_string(index++) + ".orvela");
        std::unique_ptr<host::SceneSaverData> saver(OrvelAExport::Alloc());
        ASSERT_NE(saver, nullptr);
        host::BaseSceneSaver node(ArchiveSaverId);

        EXPECT_EQ(saver->Save(&node, host::Filename(scripted.exportTarget), &document, 0),
                  c.result);
        // The whole scene, to the name given: no save dialog.
        EXPECT_EQ(scripted.calls, std::vector<std::string>{"export"});
        EXPECT_TRUE(host::RecordedDialogs().empty());
        const std::vector<UsageEvent> ga = usage().ga();
        EXPECT_EQ(sorted(orvel::testing::namesOf(ga)), sorted(c.ga));
        for (const UsageEvent& event : ga) {
            if (event.name != "P_C4D_export_overall_save")
                continue;
            // 5000 / 1024 = 4.88, reported as "4": sizes are whole KiB, rounded down.
            EXPECT_EQ(event.params["orvela_file_size"], "4");  // 5000 bytes, whole KiB
            const std::string time = event.params["save_all_orvela_time"];
            EXPECT_FALSE(time.empty());
            // The elapsed time must be a non-empty run of decimal digits, with no sign, point or
            // unit.
            EXPECT_EQ(time.find_first_not_of("0123456789"), std::string::npos) << time;
        }
        // The export menu reports to GA only.
        EXPECT_EQ(usage().sensorsNames(), std::vector<std::string>{});
        EXPECT_EQ(usage().hits(), std::vector<orvel::testing::UsageHit>{});
    }
}

}  // namespace
