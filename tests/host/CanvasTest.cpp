// The off-screen canvas: the default font's fixed metric, drawing only between begin and end,
// colours with alpha, and a refused size that keeps the picture.
#include <gtest/gtest.h>

#include "host/Canvas.h"

using namespace host;

namespace {

struct Rgba {
    UInt16 r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};

Rgba pixel(const OffscreenCanvas& canvas, Int32 x, Int32 y) {
    Rgba p;
    const BaseBitmap* bitmap = canvas.GetBitmap();
    bitmap->GetPixel(x, y, &p.r, &p.g, &p.b);
    bitmap->GetAlphaPixel(bitmap->GetChannelNum(0), x, y, &p.a);
    return p;
}

TEST(Canvas, DefaultFontHasTheDocumentedMetric) {
    struct Case {
        Int32 size;
        const char* text;
        Int32 width;
        Int32 height;
    };
    const Case cases[] = {
        {20, "Version 4.1.0", 13 * 12, 25},
        {20, "", 0, 25},
        {10, "ab", 2 * 6, 13},
        {1, "x", 1, 2},
        // Code points, not code units: the emoji is one character.
        {20, "\xC3\xA9\xF0\x9F\x98\x80", 2 * 12, 25},
    };
    OffscreenCanvas canvas;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const auto font = GetDefaultFont(c.size);
        ASSERT_TRUE(font.has_value());
        canvas.SetFont(*font);
        EXPECT_EQ(canvas.GetTextWidth(String(c.text)), c.width);
        EXPECT_EQ(canvas.GetTextHeight(), c.height);
    }
    EXPECT_FALSE(GetDefaultFont(0).has_value());
    EXPECT_FALSE(GetDefaultFont(1001).has_value());
}

TEST(Canvas, DrawsRectanglesAndTextBetweenBeginAndEnd) {
    OffscreenCanvas canvas;
    EXPECT_EQ(canvas.GetBitmap(), nullptr);
    ASSERT_TRUE(canvas.Init(24, 25, 32));
    EXPECT_EQ(pixel(canvas, 0, 0), (Rgba{0, 0, 0, 0}));

    const auto background = GetInterfaceColor(COLOR_TEXT);
    ASSERT_TRUE(background.has_value());
    EXPECT_FALSE(GetInterfaceColor(424242).has_value());
    canvas.SetColor(background->r, background->g, background->b, 0);
    canvas.FillRect(0, 0, 23, 24);  // before BeginDraw: nothing happens
    EXPECT_EQ(pixel(canvas, 5, 5), (Rgba{0, 0, 0, 0}));

    canvas.BeginDraw();
    canvas.FillRect(0, 0, 23, 24);
    canvas.SetFont(*GetDefaultFont(20));
    canvas.SetColor(255, 255, 255, 255);
    canvas.TextAt(0, 0, "A ");
    canvas.EndDraw();

    const Rgba bg{static_cast<UInt16>(background->r), static_cast<UInt16>(background->g),
                  static_cast<UInt16>(background->b), 0};
    const Rgba white{255, 255, 255, 255};
    // "A" fills its 12-pixel cell one pixel in from the sides and 5 in from top and bottom.
    EXPECT_EQ(pixel(canvas, 0, 12), bg);
    EXPECT_EQ(pixel(canvas, 1, 5), white);
    EXPECT_EQ(pixel(canvas, 10, 19), white);
    EXPECT_EQ(pixel(canvas, 11, 12), bg);
    EXPECT_EQ(pixel(canvas, 5, 4), bg);
    EXPECT_EQ(pixel(canvas, 5, 20), bg);
    // The space leaves its cell as it was.
    EXPECT_EQ(pixel(canvas, 18, 12), bg);

    // A refused size keeps the picture.
    EXPECT_FALSE(canvas.Init(0, 10));
    EXPECT_FALSE(canvas.Init(10, 10, 24));
    EXPECT_EQ(canvas.GetWidth(), 24);
    EXPECT_EQ(pixel(canvas, 1, 5), white);
}

}  // namespace
