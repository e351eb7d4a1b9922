// The notice of a newer plug-in: the latest version in large text, this version under it, and
// three buttons: what's new, remind me later, download.
#pragma once

#include <memory>
#include <string>

#include "host/Canvas.h"
#include "host/Dialogs.h"
#include "host/UserArea.h"
#include "orvel/shell/SpinLock.h"

namespace orvel::shell {

// A line of text drawn once into an off-screen picture at its own size, which is also the
// area's minimum size. The host may ask for the size while the text is set: the text and each
// size are guarded by their own lock.
class BigTextUserArea : public host::GeUserArea {
public:
    // Renders the text with the default font at that size, white on a transparent background;
    // a text longer than 128 UTF-16 units is cut there. When the font or the picture cannot be
    // made (an empty text has no width), the area keeps the size and the picture it had.
    void SetText(const host::String& text, host::Int32 fontSize);

    host::String GetText() const;
    // The rendered text's width and height; true.
    bool GetMinSize(host::Int32& width, host::Int32& height) override;
    // Copies the picture's part under the rectangle.
    void DrawMsg(host::Int32 x1, host::Int32 y1, host::Int32 x2, host::Int32 y2,
                 const host::BaseContainer& msg) override;

private:
    mutable SpinLock textLock_;
    mutable SpinLock widthLock_;
    mutable SpinLock heightLock_;
    host::String text_;
    host::Int32 width_ = 0;
    host::Int32 height_ = 0;
    std::unique_ptr<host::OffscreenCanvas> canvas_;
};

// Opened modally by the update check's main-thread job. An empty address has no page to open:
// its button opens nothing and logs a line.
class UpdateDialog : public host::GeDialog {
public:
    // UTF-8 texts.
    UpdateDialog(const std::string& downloadAddress, const std::string& latestVersion,
                 const std::string& updateLogAddress);

    bool CreateLayout() override;
    // What's new opens the update log and stays open; remind me later closes; download opens
    // the download page and closes. Each is reported.
    bool Command(host::Int32 id, const host::BaseContainer& msg) override;

private:
    host::String downloadAddress_;
    host::String latestVersion_;
    host::String updateLogAddress_;
    std::string latestVersionUtf8_;
    BigTextUserArea bigText_;
};

}  // namespace orvel::shell
