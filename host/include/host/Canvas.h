// The host's off-screen drawing canvas: a 32-bit picture (colour and alpha) that dialogs draw text
// and rectangles on, with the default font (and the interface colours of host/Color.h).
//
// The stand-in's default font has a fixed metric, so that sizes can be checked: at size s every
// character (Unicode code point) is ceil(s * 3 / 5) pixels wide and a line of text is
// ceil(s * 5 / 4) pixels high. A character other than a space is drawn as a filled box inside its
// cell (one pixel in from the sides, a fifth of the line height in from the top and the bottom).
#pragma once

#include <memory>
#include <optional>

#include "host/BaseBitmap.h"
#include "host/Color.h"
#include "host/String.h"

namespace host {

// The default font at a size in pixels.
struct CanvasFont {
    Int32 size = 0;
};
// nullopt for a size below 1 or above 1000.
std::optional<CanvasFont> GetDefaultFont(Int32 size);

class OffscreenCanvas {
public:
    OffscreenCanvas() = default;
    OffscreenCanvas(const OffscreenCanvas&) = delete;
    OffscreenCanvas& operator=(const OffscreenCanvas&) = delete;

    // A picture of that size, fully black and transparent; false (keeping what it held) for a
    // non-positive size, a depth other than 32 or a picture the host cannot allocate.
    bool Init(Int32 width, Int32 height, Int32 bits = 32);
    Int32 GetWidth() const { return bitmap_ ? bitmap_->GetBw() : 0; }
    Int32 GetHeight() const { return bitmap_ ? bitmap_->GetBh() : 0; }

    // Drawing calls take effect only between these two.
    void BeginDraw();
    void EndDraw();

    void SetFont(const CanvasFont& font) { font_ = font; }
    // Measured with the current font (0 without one).
    Int32 GetTextWidth(const String& text) const;
    Int32 GetTextHeight() const;

    // The colour of later drawing; each component clamped to 0..255.
    void SetColor(Int32 r, Int32 g, Int32 b, Int32 alpha = 255);
    // Fills the rectangle from (x1, y1) to (x2, y2), both corners included, clipped to the picture.
    void FillRect(Int32 x1, Int32 y1, Int32 x2, Int32 y2);
    // Draws the text with its top-left corner at (x, y) with the current font.
    void TextAt(Int32 x, Int32 y, const String& text);

    // The picture: colours, with the alpha as alpha channel 0; nullptr before a successful Init.
    const BaseBitmap* GetBitmap() const { return bitmap_.get(); }

private:
    std::unique_ptr<BaseBitmap> bitmap_;
    AlphaChannel* alpha_ = nullptr;
    std::optional<CanvasFont> font_;
    Color8 color_;
    Int32 colorAlpha_ = 255;
    bool drawing_ = false;
};

}  // namespace host
