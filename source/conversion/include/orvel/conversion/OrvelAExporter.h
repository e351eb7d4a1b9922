// The scene-archive export: the document, or its selected objects, converted into a connector
// of the export's own and written as one ".orvela" archive with the preview picture, on the
// worker of a modal progress dialog that the user can cancel.
#pragma once

#include <atomic>

#include "host/Dialogs.h"
#include "host/Filename.h"
#include "orvel/conversion/ConverterSession.h"

namespace orvel::conversion {

// The export's progress dialog: Main runs the export, the cancel button stops it between steps.
class OrvelAExporterProgressDialog : public host::ProgressDialog {
public:
    OrvelAExporterProgressDialog(ConverterSession& session, bool selected, host::Filename file)
        : selectedOnly(selected), target(std::move(file)), session_(session) {}

    // Cancel (IDC_CANCEL) marks the export cancelled; the base class handles every id.
    bool Command(host::Int32 id, const host::BaseContainer& msg) override;
    void Main() override;
    host::String GetTitle() override { return "Progress"; }

    bool result = false;
    bool selectedOnly = false;
    // Pressed on the main thread, read by the worker between steps.
    std::atomic<bool> cancelled{false};
    // The archive file; the file-save dialog fills it in when it is empty.
    host::Filename target;

private:
    ConverterSession& session_;
};

// Exports under the progress dialog, opened modally in the middle of the screen; call on the
// main thread. target may be empty: the file chosen in the file-save dialog is written back
// into it. True when the archive was written.
bool ExportArchiveWithProgress(ConverterSession& session, bool selectedOnly,
                               host::Filename& target);

// The export run on the dialog's worker: the host's active document (all objects or the
// selected ones with their selected children) into an export connector, the archive written to
// target (asked for on the main thread when empty) and "icon.png" added from the preview
// picture. Sets the dialog's percentage and stops with false when it is cancelled. A file at
// target is replaced only once the new archive is complete; a folder there gives false.
bool ExportSceneArchive(ConverterSession& session, bool selectedOnly, host::Filename& target,
                        OrvelAExporterProgressDialog& dialog);

}  // namespace orvel::conversion
