// The off-screen canvas on a host bitmap, with the stand-in's fixed font metric.
#include "host/Canvas.h"

#include <algorithm>

namespace host {
namespace {

// Capping the size keeps the products in characterWidth and lineHeight far below the Int32 limit.
constexpr Int32 MaxFontSize = 1000;

Int32 clamp8(Int32 value) {
    return std::clamp(value, 0, 255);
}

// The advance per character is three fifths of the size, rounded to nearest: size 12 gives (36 +
// 4) / 5 = 8.
Int32 characterWidth(const CanvasFont& font) {
    return (font.size * 3 + 4) / 5;
}

// The line height is five quarters of the size, rounded: size 12 gives 63 / 4 = 15.
Int32 lineHeight(const CanvasFont& font) {
    return (font.size * 5 + 3) / 4;
}

// Code points of UTF-16 text: a surrogate pair counts once.
Int64 codePoints(const String& text) {
    Int64 count = 0;
    for (char16_t unit : text.Units()) {
        // Only low surrogates are skipped, so a pair is counted through its high half and every
        // other unit counts once.
        if (unit < 0xDC00 || unit > 0xDFFF)
            ++count;
    }
    return count;
}

}  // namespace

std::optional<CanvasFont> GetDefaultFont(Int32 size) {
    // Only sizes 1..1000 give a font; zero, negative or larger sizes give none.
    if (size < 1 || size > MaxFontSize)
        return std::nullopt;
    return CanvasFont{size};
}

bool OffscreenCanvas::Init(Int32 width, Int32 height, Int32 bits) {
    // The bitmap is built in a local and moved into bitmap_ only once it and its alpha channel
    // exist, so a failed Init keeps the previous bitmap.
    auto bitmap = std::make_unique<BaseBitmap>();
    if (bitmap->Init(width, height, bits) != IMAGERESULT::OK)
        return false;
    AlphaChannel* alpha = bitmap->AddChannel();
    if (alpha == nullptr)
        return false;
    // Every alpha pixel starts at 0, so the canvas is fully transparent until something is drawn.
    for (Int32 y = 0; y < height; ++y) {
        for (Int32 x = 0; x < width; ++x)
            bitmap->SetAlphaPixel(alpha, x, y, 0);
    }
    bitmap_ = std::move(bitmap);
    alpha_ = alpha;
    return true;
}

void OffscreenCanvas::BeginDraw() {
    // Drawing is allowed only when a bitmap exists, so FillRect and TextAt never touch a null
    // bitmap_.
    drawing_ = bitmap_ != nullptr;
}

void OffscreenCanvas::EndDraw() {
    drawing_ = false;
}

Int32 OffscreenCanvas::GetTextWidth(const String& text) const {
    if (!font_)
        return 0;
    // The product is taken in Int64 and capped at the Int32 maximum, so a very long text saturates
    // instead of wrapping.
    const Int64 width = codePoints(text) * characterWidth(*font_);
    return static_cast<Int32>(std::min<Int64>(width, 0x7FFFFFFF));
}

Int32 OffscreenCanvas::GetTextHeight() const {
    return font_ ? lineHeight(*font_) : 0;
}

void OffscreenCanvas::SetColor(Int32 r, Int32 g, Int32 b, Int32 alpha) {
    // Each channel is clamped to 0..255: 300 becomes 255 and -5 becomes 0.
    color_ = {clamp8(r), clamp8(g), clamp8(b)};
    colorAlpha_ = clamp8(alpha);
}

void OffscreenCanvas::FillRect(Int32 x1, Int32 y1, Int32 x2, Int32 y2) {
    if (!drawing_)
        return;
    // The corners may come in either order and are clipped to the bitmap; a rectangle wholly
    // outside leaves left > right or top > bottom, so the loops do nothing.
    const Int32 left = std::max(std::min(x1, x2), 0);
    const Int32 right = std::min(std::max(x1, x2), GetWidth() - 1);
    const Int32 top = std::max(std::min(y1, y2), 0);
    const Int32 bottom = std::min(std::max(y1, y2), GetHeight() - 1);
    for (Int32 y = top; y <= bottom; ++y) {
        for (Int32 x = left; x <= right; ++x) {
            bitmap_->SetPixel(x, y, color_.r, color_.g, color_.b);
            bitmap_->SetAlphaPixel(alpha_, x, y, colorAlpha_);
        }
    }
}

void OffscreenCanvas::TextAt(Int32 x, Int32 y, const String& text) {
    if (!drawing_ || !font_)
        return;
    const Int32 advance = characterWidth(*font_);
    const Int32 height = lineHeight(*font_);
    // Each glyph is a box with a one-pixel gap on the left and right and a fifth of the line
    // height off the top and bottom: size 12 gives advance 8, height 15 and inset 3, so the box
    // runs from cell+1 to cell+6 and from y+3 to y+11.
    const Int32 inset = height / 5;
    Int64 cell = x;
    const auto& units = text.Units();
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            continue;  // the second half of a pair: its character was counted with the first
        // Drawing stops once the pen passes the right edge, because later characters would be
        // clipped entirely.
        if (cell >= GetWidth())
            break;
        // A space only moves the pen, and an advance below 3 pixels would leave an empty box.
        if (unit != u' ' && advance >= 3) {
            FillRect(static_cast<Int32>(cell) + 1, y + inset,
                     static_cast<Int32>(cell) + advance - 2, y + height - 1 - inset);
        }
        cell += advance;
    }
}

}  // namespace host
