// User areas of the stand-in host: the size from the layout, redraw requests counted, input
// events answered, and every drawing call recorded with the pen or text colours in force.
#include "host/UserArea.h"

#include "host/standin/Dialogs.h"
#include "host/standin/UserArea.h"

namespace host {

// Each area owns its record from construction on, so every accessor below can dereference it
// without a check.
GeUserArea::GeUserArea() : record_(std::make_unique<UserAreaRecord>()) {}

// When a dialog gadget still points at this area, that pointer is cleared so the layout never
// follows a destroyed area.
GeUserArea::~GeUserArea() {
    if (record_->attachedTo != nullptr)
        record_->attachedTo->area = nullptr;
}

// The base area asks for no minimum size and returns false, leaving the size to the layout.
bool GeUserArea::GetMinSize(Int32& /*width*/, Int32& /*height*/) {
    return false;
}

void GeUserArea::DrawMsg(Int32 /*x1*/, Int32 /*y1*/, Int32 /*x2*/, Int32 /*y2*/,
                         const BaseContainer& /*msg*/) {}

// Counts the input events that reach the base handling; returning false reports them as not
// handled.
bool GeUserArea::InputEvent(const BaseContainer& /*msg*/) {
    ++record_->passedOnInputs;
    return false;
}

Int32 GeUserArea::GetWidth() const {
    return record_->width;
}

Int32 GeUserArea::GetHeight() const {
    return record_->height;
}

// Nothing is drawn: threaded and plain redraw requests are only counted, each in its own counter.
void GeUserArea::Redraw(bool threaded) {
    ++(threaded ? record_->threadedRedraws : record_->redraws);
}

void GeUserArea::OffScreenOn() {
    record_->calls.push_back({.kind = DrawKind::OffScreen});
}

void GeUserArea::SetClippingRegion(Int32 x1, Int32 y1, Int32 x2, Int32 y2) {
    record_->calls.push_back({.kind = DrawKind::Clip, .rect = {x1, y1, x2, y2}});
}

// A colour pen is stored with id 0; it is copied into each later rectangle and ellipse call until
// the pen is set again.
void GeUserArea::DrawSetPen(const Vector& colour) {
    record_->pen = {0, colour};
}

// An id pen leaves the colour empty, so a recorded pen is either an id or a colour.
void GeUserArea::DrawSetPen(Int32 colourId) {
    record_->pen = {colourId, {}};
}

// Both colours are kept and copied into each later text call.
void GeUserArea::DrawSetTextCol(Int32 foregroundId, Int32 backgroundId) {
    record_->textColour = foregroundId;
    record_->textBackground = backgroundId;
}

void GeUserArea::DrawRectangle(Int32 x1, Int32 y1, Int32 x2, Int32 y2) {
    record_->calls.push_back(
        {.kind = DrawKind::Rectangle, .rect = {x1, y1, x2, y2}, .pen = record_->pen});
}

void GeUserArea::DrawEllipseFill(Float centreX, Float centreY, Float radiusX, Float radiusY) {
    record_->calls.push_back({.kind = DrawKind::Ellipse,
                              .ellipse = {centreX, centreY, radiusX, radiusY},
                              .pen = record_->pen});
}

void GeUserArea::DrawText(const String& text, Int32 x, Int32 y, Int32 flags) {
    // An empty text leaves no mark.
    if (text.IsEmpty())
        return;
    // The rect holds only the text position; its size stays zero.
    record_->calls.push_back({.kind = DrawKind::Text,
                              .rect = {x, y, 0, 0},
                              .textColour = record_->textColour,
                              .textBackground = record_->textBackground,
                              .text = text,
                              .flags = flags});
}

// A null bitmap records nothing.
void GeUserArea::DrawBitmap(const BaseBitmap* bitmap, Int32 wx, Int32 wy, Int32 ww, Int32 wh,
                            Int32 x, Int32 y, Int32 w, Int32 h, Int32 mode) {
    if (bitmap == nullptr)
        return;
    // Here rect is the target in the area and source the part of the bitmap; the bitmap's source
    // file is captured at the moment of the call.
    record_->calls.push_back({.kind = DrawKind::Bitmap,
                              .rect = {wx, wy, ww, wh},
                              .flags = mode,
                              .bitmap = bitmap,
                              .bitmapSource = bitmap->GetSource(),
                              .source = {x, y, w, h}});
}

Int32 GeUserArea::DrawGetFontHeight() const {
    return StandInFontHeight;
}

UserAreaRecord& RecordOf(GeUserArea& area) {
    return *area.record_;
}

const UserAreaRecord& RecordOf(const GeUserArea& area) {
    return *area.record_;
}

void SetUserAreaSize(GeUserArea& area, Int32 width, Int32 height) {
    RecordOf(area).width = width;
    RecordOf(area).height = height;
}

// Old calls are cleared first, then DrawMsg covers the whole area from 0,0 to width,height, so the
// returned copy holds only this draw's calls.
std::vector<DrawCall> DrawUserArea(GeUserArea& area) {
    UserAreaRecord& record = RecordOf(area);
    record.calls.clear();
    area.DrawMsg(0, 0, record.width, record.height, BaseContainer());
    return record.calls;
}

// The message carries only device and channel; the result is whether the area handled it.
bool SendInputEvent(GeUserArea& area, Int32 device, Int32 channel) {
    BaseContainer msg;
    msg.SetInt32(BFM_INPUT_DEVICE, device);
    msg.SetInt32(BFM_INPUT_CHANNEL, channel);
    return area.InputEvent(msg);
}

}  // namespace host
