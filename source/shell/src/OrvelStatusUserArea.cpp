// The status line: lamp, status text and information text, drawn off-screen.
#include "orvel/shell/OrvelStatusUserArea.h"

#include <array>
#include <mutex>

namespace orvel::shell {
namespace {

using host::Int32;

// Channel values from 0 to 255, scaled to 0–1 by LampColour.
struct Rgb {
    int r, g, b;
};

// Indexed by StatusLampState: grey, green, yellow, red. The sync-exception rows borrow entries 1
// to 3, so reordering this table changes their colours too.
constexpr std::array<Rgb, 4> LampColours = {{
    {102, 102, 102},
    {45, 229, 122},
    {255, 229, 101},
    {227, 91, 91},
}};

// Texts sit 7 pixels above the middle line.
constexpr Int32 TextRaise = 7;

}  // namespace

// States outside 0–3 give a value-initialised vector. For example, state 1 gives about (0.176,
// 0.898, 0.478).
host::Vector LampColour(StatusLampState state) {
    if (state < 0 || static_cast<std::size_t>(state) >= LampColours.size())
        return {};
    const Rgb& c = LampColours[static_cast<std::size_t>(state)];
    return {c.r / 255.0, c.g / 255.0, c.b / 255.0};
}

// Each setter writes under its own lock and calls Redraw only after that lock is released, so the
// lock is not held while the area redraws.
void OrvelStatusUserArea::SetState(StatusLampState state) {
    {
        std::lock_guard guard(stateLock_);
        lampState_ = state;
    }
    Redraw();
}

void OrvelStatusUserArea::SetStatusText(const host::String& text) {
    {
        std::lock_guard guard(statusLock_);
        statusText_ = text;
    }
    Redraw();
}

// Text and length sit under separate locks taken one after the other. DrawMsg holds both at once,
// lengthLock_ first, so any code that needs both must keep that order. The length is the character
// count.
void OrvelStatusUserArea::SetInfoText(const host::String& text) {
    {
        std::lock_guard guard(infoLock_);
        infoText_ = text;
    }
    {
        std::lock_guard guard(lengthLock_);
        infoTextLength_ = static_cast<Int32>(text.GetLength());
    }
    Redraw();
}

StatusLampState OrvelStatusUserArea::GetState() const {
    std::lock_guard guard(stateLock_);
    return lampState_;
}

host::String OrvelStatusUserArea::GetStatusText() const {
    std::lock_guard guard(statusLock_);
    return statusText_;
}

host::String OrvelStatusUserArea::GetInfoText() const {
    std::lock_guard guard(infoLock_);
    return infoText_;
}

// Fills the clipped rectangle with the dialog background. It draws the lamp of radius 5 at x = 10
// on the middle line and the status text from x = 20. Both texts sit at h/2 − 7, so a 24-pixel
// area puts them at y = 5.
void OrvelStatusUserArea::DrawMsg(Int32 x1, Int32 y1, Int32 x2, Int32 y2,
                                  const host::BaseContainer& /*msg*/) {
    OffScreenOn();
    SetClippingRegion(x1, y1, x2, y2);
    DrawSetPen(host::COLOR_BG_DIALOG);
    DrawRectangle(x1, y1, x2, y2);

    // GetState takes stateLock_ itself, so that lock is released before drawing.
    const host::Vector lamp = LampColour(GetState());
    const Int32 h = GetHeight();
    const Int32 w = GetWidth();
    DrawSetPen(lamp);
    DrawEllipseFill(10.0, static_cast<host::Float>(h / 2), 5.0, 5.0);

    DrawSetTextCol(host::COLOR_TEXT, host::COLOR_BG);
    {
        std::lock_guard guard(statusLock_);
        DrawText(statusText_, 20, h / 2 - TextRaise, host::DRAWTEXT_LEFT);
    }
    std::lock_guard length(lengthLock_);
    std::lock_guard info(infoLock_);
    // The info text's x is the width minus its character count: a width of 300 with 12 characters
    // gives 288.
    DrawText(infoText_, w - infoTextLength_, h / 2 - TextRaise, host::DRAWTEXT_RIGHT);
}

// Left mouse clicks are consumed by returning true; every other input goes to the base class.
bool OrvelStatusUserArea::InputEvent(const host::BaseContainer& msg) {
    if (msg.GetInt32(host::BFM_INPUT_DEVICE) == host::BFM_INPUT_MOUSE &&
        msg.GetInt32(host::BFM_INPUT_CHANNEL) == host::BFM_INPUT_MOUSELEFT) {
        return true;
    }
    return GeUserArea::InputEvent(msg);
}

}  // namespace orvel::shell
