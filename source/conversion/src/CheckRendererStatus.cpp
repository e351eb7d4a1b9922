// What the user is told of each renderer status.
#include <array>

#include "host/Plugins.h"
#include "orvel/conversion/ConverterSession.h"
#include "orvel/conversion/ResourceIds.h"
#include "orvel/utility/Analytics.h"

namespace orvel::conversion {
namespace {

struct StatusMessage {
    RendererStatus status;
    const char* event;
    std::int32_t message;
};

// One row for each failing status: the usage event to report and the message string to show.
constexpr std::array<StatusMessage, 8> StatusMessages{{
    {RendererStatus::NOT_INSTALLED, "P_C4D_error_not_installed", IDS_RENDERER_NOT_INSTALLED},
    {RendererStatus::NOT_OPEN, "P_C4D_error_not_open", IDS_RENDERER_NOT_OPEN},
    {RendererStatus::VERSION_MISMATCH, "P_C4D_error_version_mismatch",
     IDS_RENDERER_VERSION_MISMATCH},
    {RendererStatus::RENDERING, "P_C4D_error_rendering", IDS_RENDERER_RENDERING},
    {RendererStatus::UPDATING, "P_C4D_error_updating", IDS_RENDERER_UPDATING},
    {RendererStatus::USER_CANCEL, "P_C4D_error_user_cancelled", IDS_RENDERER_USER_CANCEL},
    {RendererStatus::UNKNOWN_ERROR, "P_C4D_error_unknow", IDS_RENDERER_UNKNOWN_ERROR},
    {RendererStatus::NETWORK_ERROR, "P_C4D_error_network_connection", IDS_RENDERER_NETWORK_ERROR},
}};

}  // namespace

// OK returns true without a word. Every other status returns false. A status with no row returns
// false without a report or a dialog.
bool CheckRendererStatus(RendererStatus status) {
    if (status == RendererStatus::OK)
        return true;
    for (const StatusMessage& row : StatusMessages) {
        if (row.status == status) {
            // The event is reported before the dialog, which waits for the user.
            utility::AnalyticsReport(row.event, false);
            host::MessageDialog(host::GeLoadString(row.message), host::MESSAGE_EXCLAMATION);
            break;
        }
    }
    return false;
}

}  // namespace orvel::conversion
