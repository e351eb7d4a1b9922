// Dialogs of the stand-in host: opens recorded with what they showed, scripted and driven
// presses, core messages to the open dialogs, and progress dialogs whose worker runs while the
// main thread serves main-thread jobs.
#include "host/Dialogs.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "host/Threads.h"
#include "host/standin/Dialogs.h"
#include "host/standin/Threads.h"

namespace host {
namespace {

// Percentages are shown in whole per mille at most; a step computed as 0.3 + 0.15 reaches 0.45.
constexpr Float ProgressTolerance = 1e-3;

// An action queued by AtProgress, to run once the reported percentage reaches percent.
struct ProgressAction {
    Float percent;
    std::function<void(ProgressDialog&)> action;
};

// One mutex guards all of these records, and GeDialog titles take it too.
struct DialogState {
    std::mutex lock;
    std::vector<OpenedDialog> opens;
    std::vector<ShownProgress> progress;
    std::deque<Int32> commands;
    std::vector<ProgressAction> actions;
    // Each dialog id has a queue of scripts, and each modal open of that id uses up one.
    std::map<Int32, std::deque<std::vector<DialogStep>>> modalScripts;
    std::vector<GeDialog*> openDialogs;  // asynchronous ones, in the order they opened
    // Maps each open dialog to the id it was opened under.
    std::map<GeDialog*, Int32> openDialogIds;
};

DialogState& state() {
    static DialogState s;
    return s;
}

void recordOpen(OpenedDialog open) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.opens.push_back(std::move(open));
}

// What the dialog shows now, into the last open's record.
void recordShown(const GeDialog& dialog) {
    const auto& gadgets = LayoutOf(dialog).gadgets;
    // The title is read before locking because GetShownTitle takes the same non-recursive mutex;
    // the snapshot goes into opens.back(), so recordOpen must already have run for this open.
    const String title = dialog.GetShownTitle();
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.opens.back().title = title;
    s.opens.back().shown.assign(gadgets.begin(), gadgets.end());
}

void addOpenDialog(GeDialog* dialog, Int32 dialogId) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    // Reopening updates the id but keeps the dialog's first place in the opening order.
    s.openDialogIds[dialog] = dialogId;
    if (std::find(s.openDialogs.begin(), s.openDialogs.end(), dialog) == s.openDialogs.end())
        s.openDialogs.push_back(dialog);
}

void removeOpenDialog(GeDialog* dialog) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    std::erase(s.openDialogs, dialog);
    s.openDialogIds.erase(dialog);
}

bool isOpenDialog(GeDialog* dialog) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    return std::find(s.openDialogs.begin(), s.openDialogs.end(), dialog) != s.openDialogs.end();
}

std::vector<DialogStep> takeModalScript(Int32 dialogId) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    auto it = s.modalScripts.find(dialogId);
    // With no script, or with all of them used up, there are no steps and the modal dialog closes
    // at once.
    if (it == s.modalScripts.end() || it->second.empty())
        return {};
    std::vector<DialogStep> steps = std::move(it->second.front());
    it->second.pop_front();
    return steps;
}

bool pressable(const GadgetRecord& gadget) {
    return gadget.kind == GadgetKind::Button || gadget.kind == GadgetKind::BitmapButton;
}

std::optional<Int32> nextScriptedCommand() {
    auto& s = state();
    std::lock_guard guard(s.lock);
    if (s.commands.empty())
        return std::nullopt;
    const Int32 id = s.commands.front();
    s.commands.pop_front();
    return id;
}

// The actions due at this percentage, taken out so that each runs once.
std::vector<ProgressAction> dueActions(Float percent) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    std::vector<ProgressAction> due;
    std::erase_if(s.actions, [&](ProgressAction& a) {
        // An action is due within the tolerance: one set at 0.45 runs on a report of 0.4495.
        if (percent + ProgressTolerance < a.percent)
            return false;
        due.push_back(std::move(a));
        return true;
    });
    return due;
}

String percentText(Float percent) {
    char text[16];
    // The fraction becomes a whole percentage: 0.456 gives "46%".
    std::snprintf(text, sizeof text, "%d%%", static_cast<int>(std::lround(percent * 100.0)));
    return String(text);
}

}  // namespace

GeDialog::GeDialog() : layout_(std::make_unique<DialogLayout>()) {}

GeDialog::~GeDialog() {
    // Unregistering on destruction keeps FindOpenDialog and SendCoreMessage from reaching a freed
    // dialog.
    removeOpenDialog(this);
}

bool GeDialog::CoreMessage(Int32 /*id*/, const BaseContainer& /*msg*/) {
    // The base handler only counts how many messages were left to it.
    ++layout_->defaultCoreMessages;
    return true;
}

bool GeDialog::Command(Int32 /*id*/, const BaseContainer& /*msg*/) {
    return true;
}

void GeDialog::SetTitle(const String& title) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    title_ = title;
}

String GeDialog::GetShownTitle() const {
    auto& s = state();
    std::lock_guard guard(s.lock);
    return title_;
}

bool GeDialog::Open(DLG_TYPE type, Int32 pluginId, Int32 xpos, Int32 ypos, Int32 defaultw,
                    Int32 defaulth, Int32 subId, Int32 /*flags*/) {
    const bool modal = type == DLG_TYPE::MODAL;
    // The open is recorded before anything is built, so failed opens are recorded too.
    recordOpen({.x = xpos,
                .y = ypos,
                .onMainThread = GeIsMainThread(),
                .kind = modal ? DialogOpenKind::Modal : DialogOpenKind::Async,
                .dialogId = pluginId,
                .subId = subId,
                .width = defaultw,
                .height = defaulth});
    return modal ? OpenModal(pluginId) : OpenAsync(pluginId);
}

bool GeDialog::RestoreLayout(Int32 pluginId, Int32 subId, void* /*secret*/) {
    recordOpen({.onMainThread = GeIsMainThread(),
                .kind = DialogOpenKind::Restored,
                .dialogId = pluginId,
                .subId = subId});
    return OpenAsync(pluginId);
}

bool GeDialog::Build() {
    // Each build starts from an empty layout, so a rebuilt dialog keeps no old gadgets or handles.
    layout_->Clear();
    if (!CreateLayout() || !InitValues())
        return false;
    recordShown(*this);
    return true;
}

bool GeDialog::OpenAsync(Int32 dialogId) {
    // A dialog that is already open is neither rebuilt nor recorded as shown again.
    if (open_)
        return true;
    if (!Build())
        return false;
    open_ = true;
    addOpenDialog(this, dialogId);
    return true;
}

bool GeDialog::OpenModal(Int32 pluginId) {
    // Modal dialogs open only on the main thread and are never registered as open, so core
    // messages do not reach them.
    if (!GeIsMainThread() || !Build())
        return false;
    open_ = true;
    for (const DialogStep& step : takeModalScript(pluginId)) {
        // A step may close the dialog through Command, and any later steps are then dropped.
        if (!open_)
            break;
        // Jobs posted by earlier steps run before the next step does.
        ProcessMainThreadJobs();
        if (step.kind == DialogStep::Kind::Press) {
            PressGadget(*this, step.id);
        } else {
            ChooseComboValue(*this, step.id, step.value);
        }
    }
    // After the script, pending jobs run once more and the dialog closes; the call returns true
    // even with no steps.
    ProcessMainThreadJobs();
    open_ = false;
    return true;
}

bool GeDialog::Close() {
    // exchange lets only the first of several Close calls succeed and unregister the dialog.
    if (!open_.exchange(false))
        return false;
    removeOpenDialog(this);
    return true;
}

bool GeDialog::CheckCoreMessage(const BaseContainer& /*msg*/) const {
    return open_;
}

bool GeModalDialog::Open(Int32 xpos, Int32 ypos, Int32 /*defaultw*/, Int32 /*defaulth*/) {
    const bool mainThread = GeIsMainThread();
    recordOpen({.x = xpos, .y = ypos, .onMainThread = mainThread});
    // The result is reset so that a failed open, or a run that ends without Close(true), reports
    // false.
    result_ = false;
    if (!mainThread || !CreateLayout() || !InitValues())
        return false;
    open_ = true;
    RunModal();
    open_ = false;
    return true;
}

bool GeModalDialog::Close(bool result) {
    if (!open_)
        return false;
    result_ = result;
    open_ = false;
    return true;
}

void GeModalDialog::RunModal() {
    // Each round serves main-thread jobs and then feeds the next command from the shared
    // ScriptDialogCommand queue; an empty queue closes the dialog with false, and a Command
    // handler ends the loop by calling Close.
    while (open_) {
        ProcessMainThreadJobs();
        const auto id = nextScriptedCommand();
        if (!id) {
            Close(false);
            break;
        }
        Command(*id, BaseContainer());
    }
}

void ProgressDialog::SetPercent(Float percent) {
    percent_ = percent;
    // The shown title appends the rounded percentage to GetTitle, and each title is recorded with
    // its fraction.
    const String shown = GetTitle() + " " + percentText(percent);
    SetTitle(shown);
    {
        auto& s = state();
        std::lock_guard guard(s.lock);
        s.progress.push_back({percent, shown});
    }
    // This runs on the worker inside Main: each due action is handed to the main thread and waited
    // for, so the worker pauses until it has run and the captured due is still in scope.
    for (auto& due : dueActions(percent))
        ExecuteOnMainThread([&] { due.action(*this); })->Wait();
}

void ProgressDialog::RunModal() {
    std::atomic<bool> finished{false};
    // Main runs on a worker so that SetPercent can wait on main-thread jobs that this loop serves.
    std::thread worker([&] {
        Main();
        finished = true;
    });
    // The main thread serves its jobs until the work is done, as the host loop would.
    while (!finished) {
        // The loop sleeps 200 microseconds only when no job was served.
        if (ProcessMainThreadJobs() == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    worker.join();
    // This catches jobs posted just before Main returned; the dialog then closes with result true.
    ProcessMainThreadJobs();
    Close(true);
}

std::vector<OpenedDialog> RecordedDialogOpens() {
    auto& s = state();
    std::lock_guard guard(s.lock);
    return s.opens;
}

std::vector<ShownProgress> RecordedProgress() {
    auto& s = state();
    std::lock_guard guard(s.lock);
    return s.progress;
}

void ScriptDialogCommand(Int32 id) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.commands.push_back(id);
}

void AtProgress(Float percent, std::function<void(ProgressDialog&)> action) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.actions.push_back({percent, std::move(action)});
}

void CancelProgressAt(Float percent) {
    AtProgress(percent,
               [](ProgressDialog& dialog) { dialog.Command(IDC_CANCEL, BaseContainer()); });
}

void ScriptModalDialog(Int32 dialogId, std::vector<DialogStep> steps) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.modalScripts[dialogId].push_back(std::move(steps));
}

bool PressGadget(GeDialog& dialog, Int32 id) {
    const GadgetRecord* gadget = LayoutOf(dialog).Find(id);
    // A press reaches Command only on an open dialog, and only for an enabled button or bitmap
    // button.
    if (!dialog.IsOpen() || gadget == nullptr || !gadget->enabled || !pressable(*gadget))
        return false;
    dialog.Command(id, BaseContainer());
    return true;
}

bool ChooseComboValue(GeDialog& dialog, Int32 id, Int32 value) {
    GadgetRecord* combo = LayoutOf(dialog).Find(id);
    if (!dialog.IsOpen() || combo == nullptr || combo->kind != GadgetKind::ComboBox ||
        !combo->enabled) {
        return false;
    }
    const bool listed = std::any_of(combo->entries.begin(), combo->entries.end(),
                                    [&](const auto& entry) { return entry.first == value; });
    // A value that is not among the combo's entries is refused without a Command.
    if (!listed)
        return false;
    // The value is stored before Command so that the handler reads the new value through GetInt32.
    combo->value = value;
    dialog.Command(id, BaseContainer());
    return true;
}

GeDialog* FindOpenDialog(Int32 dialogId) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    for (GeDialog* dialog : s.openDialogs) {
        // The first match in opening order is returned.
        if (s.openDialogIds[dialog] == dialogId)
            return dialog;
    }
    return nullptr;
}

Int32 SendCoreMessage(Int32 id, const BaseContainer& msg) {
    std::vector<GeDialog*> dialogs;
    {
        auto& s = state();
        std::lock_guard guard(s.lock);
        // The snapshot is delivered outside the lock so that handlers can open or close dialogs,
        // which take the lock themselves; dialogs opened during delivery are not reached.
        dialogs = s.openDialogs;
    }
    Int32 delivered = 0;
    for (GeDialog* dialog : dialogs) {
        // An earlier dialog's handling may have closed or freed a later one.
        if (!isOpenDialog(dialog))
            continue;
        dialog->CoreMessage(id, msg);
        ++delivered;
    }
    // Only dialogs still open when reached are counted.
    return delivered;
}

void ResetDialogs() {
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.opens.clear();
    s.progress.clear();
    s.commands.clear();
    s.actions.clear();
    // The open-dialog registry is left as it is.
    s.modalScripts.clear();
}

}  // namespace host
