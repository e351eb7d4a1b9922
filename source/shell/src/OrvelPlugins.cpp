// The command that opens the panel and the archive format's scene saver.
#include "orvel/shell/OrvelPlugins.h"

#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include "host/Dialogs.h"
#include "orvel/conversion/ConverterSession.h"
#include "orvel/shell/ConversionCalls.h"
#include "orvel/shell/ConverterDialog.h"
#include "orvel/utility/Analytics.h"

namespace orvel::shell {
namespace {

// The stopwatch of the menu's export.
constexpr std::int64_t ExportTimerKey = 4;

}  // namespace

// Destroying the command frees the converter panel through FreeConverterDialog; Execute and
// RestoreLayout fetch the panel again on each call and return false while it is null.
OrvelConverter::~OrvelConverter() {
    FreeConverterDialog();
}

// Opens the panel asynchronously under PanelDialogId. The document is not used, and the result is
// false when there is no panel or Open fails.
bool OrvelConverter::Execute(host::BaseDocument* /*doc*/) {
    ConverterDialog* panel = GetConverterDialog();
    return panel != nullptr && panel->Open(host::DLG_TYPE::ASYNC, PanelDialogId, -1, -1, 0, 0, 0);
}

// Uses the same PanelDialogId as Execute, so the host hands the saved layout to the panel that
// Execute opens.
bool OrvelConverter::RestoreLayout(void* secret) {
    ConverterDialog* panel = GetConverterDialog();
    return panel != nullptr && panel->RestoreLayout(PanelDialogId, 0, secret);
}

// Allocation failure returns null to the host instead of throwing.
host::SceneSaverData* OrvelAExport::Alloc() {
    return new (std::nothrow) OrvelAExport;
}

// Always reports the export start and restarts stopwatch 4. A missing session or a failed
// exportArchive gives FILEERROR_WRITE. Otherwise the copied target, which the export may change,
// decides the report. A readable file reports its size in whole KiB, so 5000 bytes becomes "4". An
// empty target or a size error is reported as a cancel.
host::Int32 OrvelAExport::Save(host::BaseSceneSaver* /*node*/, const host::Filename& name,
                               host::BaseDocument* /*doc*/, host::Int32 /*flags*/) {
    utility::AnalyticsReport("P_C4D_export_overall", false);
    utility::AnalyticsTimerStart(ExportTimerKey);
    host::Filename target = name;
    conversion::ConverterSession* session = conversion::GetConverterSession();
    if (session == nullptr || !PanelConversion().exportArchive(*session, false, target))
        return host::FILEERROR_WRITE;
    // The error_code overload keeps file_size from throwing when the file is absent.
    std::error_code error;
    const std::uintmax_t bytes =
        target.IsEmpty() ? 0 : std::filesystem::file_size(target.ToPath(), error);
    if (!target.IsEmpty() && !error) {
        utility::AnalyticsReportWithParams(
            "P_C4D_export_overall_save",
            {{"orvela_file_size", std::to_string(bytes / 1024)},
             {"save_all_orvela_time",
              std::to_string(utility::AnalyticsTimerElapsed(ExportTimerKey))}},
            false);
    } else {
        utility::AnalyticsReport("P_C4D_export_overall_cancel", false);
    }
    // A cancelled export still returns FILEERROR_NONE.
    return host::FILEERROR_NONE;
}

}  // namespace orvel::shell
