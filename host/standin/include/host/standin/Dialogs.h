// Controls of the host's dialogs for tests and the runner: the layout a dialog built, what the
// user presses and chooses (scripted for modal dialogs, driven for open ones), core messages to
// the open dialogs, actions at a progress percentage, and the records of opened dialogs and
// shown percentages.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "host/Dialogs.h"
#include "host/TreeView.h"

namespace host {

enum class GadgetKind {
    Group,
    BitmapButton,
    Separator,
    StaticText,
    Button,
    ComboBox,
    UserArea,
    TreeView,
};

// One gadget or group as the dialog laid it out, with its state now.
struct GadgetRecord {
    GadgetKind kind = GadgetKind::Group;
    Int32 id = 0;
    Int32 flags = 0;
    Int32 width = 0;  // initial (minimum) size as laid out
    Int32 height = 0;
    Int32 group = -1;  // index of the enclosing group in the layout; -1 at the top
    bool enabled = true;
    String text{};  // group title, static text, button label

    // Groups.
    Int32 columns = 0;
    Int32 rows = 0;
    Int32 groupFlags = 0;
    std::array<Int32, 4> border{};  // left, top, right, bottom
    Int32 spaceX = 0;
    Int32 spaceY = 0;

    // Bitmap buttons.
    bool buttonBehaviour = false;
    String tooltip{};
    Filename image{};  // the shown bitmap's file; empty when none is shown
    bool toggle = false;

    // Combo boxes: the value and the entries (value, label) in order.
    Int32 value = 0;
    std::vector<std::pair<Int32, String>> entries{};

    // User areas: the attached area (none when nothing is attached) and the attach flags.
    GeUserArea* area = nullptr;
    Int32 attachFlags = 0;

    // Tree views.
    BaseContainer settings{};
    std::vector<TreeViewLayout::Column> treeColumns{};
    std::vector<std::pair<Int32, String>> headers{};
    void* root = nullptr;
    TreeViewFunctions* functions = nullptr;
    void* userdata = nullptr;
    Int32 refreshes = 0;
};

// The gadgets of a dialog in layout order; rebuilt each time the dialog opens. Handles handed
// to the dialog (bitmap buttons, tree views) live as long as the layout.
struct DialogLayout {
    std::deque<GadgetRecord> gadgets;
    std::vector<Int32> openGroups{};  // indices of the groups begun and not yet ended
    std::vector<std::unique_ptr<BitmapButtonCustomGui>> buttons{};
    std::vector<std::unique_ptr<TreeViewCustomGui>> trees{};
    Int32 defaultCoreMessages = 0;  // core messages that reached the host's handling

    DialogLayout() = default;
    ~DialogLayout();
    DialogLayout(const DialogLayout&) = delete;
    DialogLayout& operator=(const DialogLayout&) = delete;

    // The first gadget with that id that is not a group; nullptr when there is none.
    GadgetRecord* Find(Int32 id);
    const GadgetRecord* Find(Int32 id) const;
    // The groups in layout order.
    std::vector<const GadgetRecord*> Groups() const;
    // Forgets every gadget; attached user areas are let go.
    void Clear();
};

DialogLayout& LayoutOf(GeDialog& dialog);
const DialogLayout& LayoutOf(const GeDialog& dialog);

// Every open, in order: modal opens of both dialog kinds, asynchronous opens and layout
// restores, with what the dialog showed once its values were filled.
enum class DialogOpenKind { Modal, Async, Restored };
struct OpenedDialog {
    Int32 x = 0;
    Int32 y = 0;
    bool onMainThread = false;
    DialogOpenKind kind = DialogOpenKind::Modal;
    Int32 dialogId = 0;  // the plug-in id it was opened with (0 for GeModalDialog)
    Int32 subId = 0;
    Int32 width = 0;
    Int32 height = 0;
    String title{};
    std::vector<GadgetRecord> shown{};  // pointers in it are not to be followed
};
std::vector<OpenedDialog> RecordedDialogOpens();

// Every percentage a progress dialog showed, with its title as shown.
struct ShownProgress {
    Float percent = 0.0;
    String title;
};
std::vector<ShownProgress> RecordedProgress();

// The gadgets the user presses in the next GeModalDialogs, in order (not progress dialogs).
void ScriptDialogCommand(Int32 id);

// What the user does in a modal GeDialog: press a gadget, or choose a combo box's value.
struct DialogStep {
    enum class Kind { Press, Choose } kind = Kind::Press;
    Int32 id = 0;
    Int32 value = 0;
    static DialogStep Press(Int32 gadget) { return {Kind::Press, gadget, 0}; }
    static DialogStep Choose(Int32 gadget, Int32 chosen) { return {Kind::Choose, gadget, chosen}; }
};
// The steps of the next modal open of that dialog id, done in order as PressGadget and
// ChooseComboValue would, until the dialog closes; then the user closes it. A modal dialog
// without a script closes as soon as its values are filled.
void ScriptModalDialog(Int32 dialogId, std::vector<DialogStep> steps);

// The asynchronous dialog open under that dialog id (the first to open); nullptr when none is.
GeDialog* FindOpenDialog(Int32 dialogId);

// The user clicks a gadget of an open dialog: delivered to Command only when the gadget exists
// and is enabled (true when delivered).
bool PressGadget(GeDialog& dialog, Int32 id);
// The user picks an entry of an open dialog's combo box: the value changes and Command is
// called, only when the combo box exists, is enabled and has that entry.
bool ChooseComboValue(GeDialog& dialog, Int32 id, Int32 value);

// Sends a core message to every open dialog, in the order they opened; how many got it.
Int32 SendCoreMessage(Int32 id, const BaseContainer& msg = {});

// Runs action on the main thread when a progress dialog's percentage first reaches percent (to
// within a thousandth), before the setter returns: what the user (or a main-thread job) does
// at that moment, deterministically. Each action runs once.
void AtProgress(Float percent, std::function<void(ProgressDialog&)> action);
// The user presses cancel (gadget IDC_CANCEL) when the percentage first reaches percent.
void CancelProgressAt(Float percent);

// Forgets scripts, actions and records.
void ResetDialogs();

}  // namespace host
