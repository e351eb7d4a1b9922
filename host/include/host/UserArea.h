// Host user areas: a gadget whose owner draws it and takes its input, with the drawing calls
// of the host (pens, rectangles, ellipses, texts, bitmaps) and the redraw request. What a user
// area drew and how often it asked to be redrawn are recorded by the stand-in's controls
// (host/standin/UserArea.h).
#pragma once

#include <memory>

#include "host/BaseBitmap.h"
#include "host/Color.h"
#include "host/GeData.h"
#include "host/String.h"

namespace host {

struct UserAreaRecord;

// Text flags: left-aligned at x, right-aligned at x, centred on y.
constexpr Int32 DRAWTEXT_LEFT = 0;
constexpr Int32 DRAWTEXT_RIGHT = 2;
constexpr Int32 DRAWTEXT_VCENTER = 16;

// Bitmap modes: drawn with its alpha, and copied as the canvas of an off-screen drawing.
constexpr Int32 BMP_ALLOWALPHA = 1;
constexpr Int32 BMP_CANVAS = 257;

// Attach flags (GeDialog::AttachUserArea): the area also hears the dialog's core messages.
constexpr Int32 USERAREA_COREMESSAGE = 1;

// Input messages: the device and the channel of an input event.
constexpr Int32 BFM_INPUT_DEVICE = HostCode("idev");
constexpr Int32 BFM_INPUT_CHANNEL = HostCode("ichn");
constexpr Int32 BFM_INPUT_MOUSE = HostCode("mous");
constexpr Int32 BFM_INPUT_KEYBOARD = HostCode("kbrd");
constexpr Int32 BFM_INPUT_MOUSELEFT = 1;
constexpr Int32 BFM_INPUT_MOUSERIGHT = 2;
constexpr Int32 BFM_INPUT_MOUSEMIDDLE = 3;

class GeUserArea {
public:
    GeUserArea();
    virtual ~GeUserArea();
    GeUserArea(const GeUserArea&) = delete;
    GeUserArea& operator=(const GeUserArea&) = delete;

    // The smallest size the area wants; false (the host's answer) leaves the layout's size.
    virtual bool GetMinSize(Int32& width, Int32& height);
    // Paints the rectangle (x1, y1)-(x2, y2) of the area.
    virtual void DrawMsg(Int32 x1, Int32 y1, Int32 x2, Int32 y2, const BaseContainer& msg);
    // An input event (BFM_INPUT_DEVICE, BFM_INPUT_CHANNEL); true when the area consumed it.
    // The host's handling consumes nothing.
    virtual bool InputEvent(const BaseContainer& msg);

    // The size the dialog's layout gave the area.
    Int32 GetWidth() const;
    Int32 GetHeight() const;
    // Asks the host to paint the area again (threaded: from a thread other than the main one).
    void Redraw(bool threaded = false);

    // Drawing, inside DrawMsg: double-buffered painting, the clip rectangle (corners), the pen as
    // a colour (each component 0 to 1) or a host colour id, the text colours, and the shapes.
    // An empty text draws nothing.
    void OffScreenOn();
    void SetClippingRegion(Int32 x1, Int32 y1, Int32 x2, Int32 y2);
    void DrawSetPen(const Vector& colour);
    void DrawSetPen(Int32 colourId);
    void DrawSetTextCol(Int32 foregroundId, Int32 backgroundId);
    void DrawRectangle(Int32 x1, Int32 y1, Int32 x2, Int32 y2);
    void DrawEllipseFill(Float centreX, Float centreY, Float radiusX, Float radiusY);
    void DrawText(const String& text, Int32 x, Int32 y, Int32 flags = DRAWTEXT_LEFT);
    // Draws the source rectangle (x, y, w, h) of the bitmap into (wx, wy, ww, wh) of the area.
    void DrawBitmap(const BaseBitmap* bitmap, Int32 wx, Int32 wy, Int32 ww, Int32 wh, Int32 x,
                    Int32 y, Int32 w, Int32 h, Int32 mode);
    // The height of a line of text in the area's font.
    Int32 DrawGetFontHeight() const;

private:
    friend UserAreaRecord& RecordOf(GeUserArea& area);
    friend const UserAreaRecord& RecordOf(const GeUserArea& area);
    std::unique_ptr<UserAreaRecord> record_;
};

}  // namespace host
