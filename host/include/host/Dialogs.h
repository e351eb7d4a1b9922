// Host dialogs: the dialog base with its layout, values, core messages and commands, opened
// asynchronously or modally; the modal dialog; and the progress dialog whose Main runs on a
// worker thread while the main thread keeps serving the host's main-thread jobs. What the user
// would see is recorded and what the user does is scripted or driven through the stand-in's
// controls (host/standin/Dialogs.h).
#pragma once

#include <atomic>
#include <memory>

#include "host/BaseBitmap.h"
#include "host/GeData.h"
#include "host/String.h"

namespace host {

class GeUserArea;
class TreeViewCustomGui;
struct DialogLayout;
struct GadgetRecord;

// Gadget ids of the buttons every dialog has.
constexpr Int32 IDC_OK = 1;
constexpr Int32 IDC_CANCEL = 2;

// Position of a dialog opened centred on the screen.
constexpr Int32 DIALOG_CENTRED = -2;

// Core messages the host sends to every open dialog.
constexpr Int32 COREMSG_DOCUMENT_RECALCULATED = HostCode("drcl");
constexpr Int32 COREMSG_EDITOR_VIEW_MOVED = HostCode("edmv");
constexpr Int32 COREMSG_TIME_CHANGED = HostCode("tchg");

// Layout flags of gadgets and groups: horizontal placement (left, scaled, scaled to the whole
// width) and vertical fit.
constexpr Int32 LAYOUT_LEFT = 8;
constexpr Int32 LAYOUT_SCALE_LEFT = 40;
constexpr Int32 LAYOUT_FILL_WIDTH = 56;
constexpr Int32 LAYOUT_FIT_HEIGHT = 3;

// Settings of a bitmap button (AddBitmapButton): behaves as a button (bool), its tooltip (text).
constexpr Int32 BITMAPBUTTON_BUTTON = HostCode("bbbu");
constexpr Int32 BITMAPBUTTON_TOOLTIP = HostCode("bbtt");

// How a dialog opens: modal dialogs hold the main thread until they close; asynchronous ones
// stay open beside the host's windows.
enum class DLG_TYPE : Int32 {
    MODAL = 10,
    ASYNC = 20,
};

// A bitmap button of a dialog: its picture, tooltip and toggle look.
class BitmapButtonCustomGui {
public:
    // Shows the bitmap (nullptr shows none); the button keeps its own copy.
    void SetImage(const BaseBitmap* bitmap, bool copy = true);
    void SetTooltip(const String& text);
    void SetToggleState(bool on);

private:
    friend class GeDialog;
    explicit BitmapButtonCustomGui(GadgetRecord& record) : record_(record) {}
    GadgetRecord& record_;
};

class GeDialog {
public:
    GeDialog();
    virtual ~GeDialog();
    GeDialog(const GeDialog&) = delete;
    GeDialog& operator=(const GeDialog&) = delete;

    // Builds the gadgets; false keeps the dialog from opening.
    virtual bool CreateLayout() { return true; }
    // Fills the gadgets once they exist; false keeps the dialog from opening.
    virtual bool InitValues() { return true; }
    // A core message reached the open dialog; the host's handling returns true.
    virtual bool CoreMessage(Int32 id, const BaseContainer& msg);
    // A gadget was used (a button pressed); runs on the main thread.
    virtual bool Command(Int32 id, const BaseContainer& msg);

    // Opens the dialog. Modal: on the main thread only; the layout is built, the values filled,
    // and the call returns once the dialog has closed. Asynchronous: the layout is built and the
    // dialog stays open; opening an open dialog leaves it as it is. False when the dialog
    // refused (layout or values) or, modal, off the main thread.
    bool Open(DLG_TYPE type, Int32 pluginId, Int32 xpos = -1, Int32 ypos = -1, Int32 defaultw = 0,
              Int32 defaulth = 0, Int32 subId = 0, Int32 flags = 0);
    // Reopens an asynchronous dialog where the host's saved window layout had it.
    bool RestoreLayout(Int32 pluginId, Int32 subId, void* secret);
    // Closes the dialog; false when it is not open.
    bool Close();
    bool IsOpen() const { return open_; }

    // Whether a core message is for this dialog to handle now (it is open).
    bool CheckCoreMessage(const BaseContainer& msg) const;

    // The window's title as shown.
    void SetTitle(const String& title);
    String GetShownTitle() const;

    // Layout: groups hold the gadgets added between GroupBegin and GroupEnd; border space and
    // spacing apply to the innermost open group. Gadget sizes are their initial (minimum) sizes.
    bool GroupBegin(Int32 id, Int32 flags, Int32 columns, Int32 rows, const String& title = {},
                    Int32 groupFlags = 0);
    bool GroupEnd();
    bool GroupBorderSpace(Int32 left, Int32 top, Int32 right, Int32 bottom);
    bool GroupSpace(Int32 spaceX, Int32 spaceY);
    // Settings: BITMAPBUTTON_BUTTON, BITMAPBUTTON_TOOLTIP.
    BitmapButtonCustomGui* AddBitmapButton(Int32 id, Int32 flags, const BaseContainer& settings);
    bool AddSeparatorV(Int32 width, Int32 flags);
    bool AddStaticText(Int32 id, Int32 flags, Int32 width, Int32 height, const String& text,
                       Int32 borderStyle = 0);
    bool AddButton(Int32 id, Int32 flags, Int32 width, Int32 height, const String& text);
    bool AddComboBox(Int32 id, Int32 flags, Int32 width, Int32 height);
    // An entry of the combo box id: its value and its label.
    bool AddChild(Int32 id, Int32 value, const String& label);
    bool AddUserArea(Int32 id, Int32 flags, Int32 width, Int32 height);
    // Lets the user area draw gadget id (added with AddUserArea) and take its input.
    bool AttachUserArea(GeUserArea& area, Int32 id, Int32 flags);
    // Settings of the tree view: see host/TreeView.h.
    TreeViewCustomGui* AddTreeView(Int32 id, Int32 flags, Int32 width, Int32 height,
                                   const BaseContainer& settings);

    // Values and states of gadgets; false when the dialog has no such gadget.
    bool Enable(Int32 id, bool enabled);
    bool SetInt32(Int32 id, Int32 value, Int32 min, Int32 max, Int32 step = 1);
    bool GetInt32(Int32 id, Int32& value) const;

protected:
    std::atomic<bool> open_{false};

private:
    friend DialogLayout& LayoutOf(GeDialog& dialog);
    friend const DialogLayout& LayoutOf(const GeDialog& dialog);
    GadgetRecord* AddGadget(GadgetRecord gadget);
    // A fresh layout with its values, recorded as shown; false when the dialog refused.
    bool Build();
    bool OpenAsync(Int32 dialogId);
    bool OpenModal(Int32 pluginId);

    String title_;
    std::unique_ptr<DialogLayout> layout_;
};

// A dialog that holds the main thread until it closes; the host loop keeps serving main-thread
// jobs meanwhile.
class GeModalDialog : public GeDialog {
public:
    // Opens the dialog at (xpos, ypos) (DIALOG_CENTRED for the middle of the screen) and returns
    // once it has closed: true when it opened, false when it is not the main thread or
    // CreateLayout or InitValues refused.
    bool Open(Int32 xpos = DIALOG_CENTRED, Int32 ypos = DIALOG_CENTRED, Int32 defaultw = 0,
              Int32 defaulth = 0);
    // Closes an open dialog with its result (true for OK).
    bool Close(bool result);
    bool GetResult() const { return result_; }

protected:
    // The time the dialog is open: presses what the user is scripted to press, in order, and
    // closes it with false when it is still open after that.
    virtual void RunModal();

private:
    std::atomic<bool> result_{false};
};

// A modal dialog showing its title with a percentage while Main does the work on a worker
// thread; it closes when Main returns.
class ProgressDialog : public GeModalDialog {
public:
    // The work; runs on the dialog's worker thread.
    virtual void Main() = 0;
    // The text shown before the percentage.
    virtual String GetTitle() { return {}; }

    // Sets the percentage (0.0 to 1.0) from any thread; the title shows it.
    void SetPercent(Float percent);
    Float GetPercent() const { return percent_; }

protected:
    void RunModal() override;

private:
    std::atomic<Float> percent_{0.0};
};

}  // namespace host
