// Controls of the host's dialogs for tests and the runner: what the user presses, actions at a
// progress percentage, and the records of opened dialogs and shown percentages.
#pragma once

#include <functional>
#include <vector>

#include "host/Dialogs.h"

namespace host {

// Every modal open, in order.
struct OpenedDialog {
    Int32 x = 0;
    Int32 y = 0;
    bool onMainThread = false;
};
std::vector<OpenedDialog> RecordedDialogOpens();

// Every percentage a progress dialog showed, with its title as shown.
struct ShownProgress {
    Float percent = 0.0;
    String title;
};
std::vector<ShownProgress> RecordedProgress();

// The gadgets the user presses in the next modal dialogs, in order (not progress dialogs).
void ScriptDialogCommand(Int32 id);

// Runs action on the main thread when a progress dialog's percentage first reaches percent (to
// within a thousandth), before the setter returns: what the user (or a main-thread job) does
// at that moment, deterministically. Each action runs once.
void AtProgress(Float percent, std::function<void(ProgressDialog&)> action);
// The user presses cancel (gadget IDC_CANCEL) when the percentage first reaches percent.
void CancelProgressAt(Float percent);

// Forgets scripts, actions and records.
void ResetDialogs();

}  // namespace host
