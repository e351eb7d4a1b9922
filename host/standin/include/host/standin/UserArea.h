// Controls of the host's user areas for tests and the runner: the size the layout gave an area,
// its drawing record, input events sent to it and its redraw requests.
#pragma once

#include <array>
#include <vector>

#include "host/UserArea.h"

namespace host {

struct GadgetRecord;

// The height of a line of text in the stand-in's font.
constexpr Int32 StandInFontHeight = 13;

// The pen of a shape: a host colour id, or (id 0) a colour with components 0 to 1.
struct Pen {
    Int32 colourId = 0;
    Vector rgb{};
    bool operator==(const Pen&) const = default;
};

enum class DrawKind { OffScreen, Clip, Rectangle, Ellipse, Text, Bitmap };

// One drawing call, with the pen or text colours in force.
struct DrawCall {
    DrawKind kind = DrawKind::OffScreen;
    // Clip and Rectangle: the corners x1, y1, x2, y2. Text: the position x, y. Bitmap: the
    // destination x, y, width, height.
    std::array<Int32, 4> rect{};
    std::array<Float, 4> ellipse{};  // centre x, centre y, radius x, radius y
    Pen pen{};                       // rectangle and ellipse
    Int32 textColour = 0;            // text
    Int32 textBackground = 0;
    String text{};
    Int32 flags = 0;                     // text flags, bitmap mode
    const BaseBitmap* bitmap = nullptr;  // bitmap
    Filename bitmapSource{};
    std::array<Int32, 4> source{};  // x, y, width, height of the bitmap drawn
};

struct UserAreaRecord {
    Int32 width = 0;
    Int32 height = 0;
    Int32 redraws = 0;          // non-threaded redraw requests
    Int32 threadedRedraws = 0;  // threaded ones
    Int32 passedOnInputs = 0;   // input events that reached the host's handling
    Pen pen{};
    Int32 textColour = COLOR_TEXT;
    Int32 textBackground = COLOR_BG;
    std::vector<DrawCall> calls{};
    GadgetRecord* attachedTo = nullptr;
};

UserAreaRecord& RecordOf(GeUserArea& area);
const UserAreaRecord& RecordOf(const GeUserArea& area);

// The user widens or narrows the area's window: its new size.
void SetUserAreaSize(GeUserArea& area, Int32 width, Int32 height);
// The host paints the whole area: DrawMsg over (0, 0)-(width, height); what it drew.
std::vector<DrawCall> DrawUserArea(GeUserArea& area);
// An input event from the device's channel; the area's answer (true: consumed).
bool SendInputEvent(GeUserArea& area, Int32 device, Int32 channel);

}  // namespace host
