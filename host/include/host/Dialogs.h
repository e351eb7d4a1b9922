// Host dialogs: the dialog base with its layout, values and commands, the modal dialog, and the
// progress dialog whose Main runs on a worker thread while the main thread keeps serving the
// host's main-thread jobs. What the user would see is recorded and what the user presses is
// scripted through the stand-in's controls (host/standin/Dialogs.h).
#pragma once

#include <atomic>

#include "host/GeData.h"
#include "host/String.h"

namespace host {

// Gadget ids of the buttons every dialog has.
constexpr Int32 IDC_OK = 1;
constexpr Int32 IDC_CANCEL = 2;

// Position of a dialog opened centred on the screen.
constexpr Int32 DIALOG_CENTRED = -2;

class GeDialog {
public:
    GeDialog() = default;
    virtual ~GeDialog() = default;
    GeDialog(const GeDialog&) = delete;
    GeDialog& operator=(const GeDialog&) = delete;

    // Builds the gadgets; false keeps the dialog from opening.
    virtual bool CreateLayout() { return true; }
    // Fills the gadgets once they exist; false keeps the dialog from opening.
    virtual bool InitValues() { return true; }
    // A gadget was used (a button pressed); runs on the main thread.
    virtual bool Command(Int32 id, const BaseContainer& msg);

    // The window's title as shown.
    void SetTitle(const String& title);
    String GetShownTitle() const;

    bool IsOpen() const { return open_; }

protected:
    std::atomic<bool> open_{false};

private:
    String title_;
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
