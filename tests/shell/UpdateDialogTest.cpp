// The update notice's layout and its big text: the text's size from the canvas font's metric, what
// it keeps when a new text cannot be drawn, and the picture it draws.
#include <gtest/gtest.h>

#include "ShellFixture.h"
#include "host/Plugins.h"
#include "host/standin/Dialogs.h"
#include "host/standin/UserArea.h"
#include "orvel/shell/PanelIds.h"
#include "orvel/shell/UpdateDialog.h"

namespace {

using namespace orvel::shell;
using host::GadgetKind;
using host::GadgetRecord;
using host::Int32;

// At font size s a character is ceil(3s/5) pixels wide and a line ceil(5s/4) high.
struct Size {
    Int32 width;
    Int32 height;
    bool operator==(const Size&) const = default;
};

// Starts at -1 x -1, so a GetMinSize that returns true without writing either value shows up as a
// mismatch.
Size minSize(BigTextUserArea& area) {
    Size size{-1, -1};
    EXPECT_TRUE(area.GetMinSize(size.width, size.height));
    return size;
}

struct Rgba {
    host::UInt16 r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};

Rgba pixel(const host::BaseBitmap& bitmap, Int32 x, Int32 y) {
    Rgba p;
    bitmap.GetPixel(x, y, &p.r, &p.g, &p.b);
    bitmap.GetAlphaPixel(bitmap.GetChannelNum(0), x, y, &p.a);
    return p;
}

TEST(BigText, MinimumSizeFollowsTheCanvasMetric) {
    // In the rows, font size 20 gives 12 x 25 per character, and font size 7 gives ceil(21/5) = 5
    // by ceil(35/4) = 9. "Orvel Sync 4.0 is available" has 27 characters.
    const struct {
        const char* text;
        Int32 fontSize;
        Size size;
    } rows[] = {
        {"Orvel Sync 4.0 is available", 20, {27 * 12, 25}},
        {"4.0", 20, {3 * 12, 25}},
        {"4.0", 7, {3 * 5, 9}},
        // Characters, not bytes or code units: an accent and an emoji count once each.
        {"\xC3\xA9\xF0\x9F\x98\x80", 20, {2 * 12, 25}},
    };
    BigTextUserArea area;
    // An area with no text reports a minimum of 0 x 0.
    EXPECT_EQ(minSize(area), (Size{0, 0}));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        area.SetText(host::String(row.text), row.fontSize);
        EXPECT_EQ(area.GetText().ToUtf8(), row.text);
        EXPECT_EQ(minSize(area), row.size);
    }
}

// After "4.0" at size 20 has been drawn, a font size of 0 or 1001, or an empty text, keeps the 36
// x 25 minimum (3 x 12 by 25) and the same bitmap pointer, while GetText returns the new text.
TEST(BigText, TextThatCannotBeDrawnKeepsSizeAndPicture) {
    BigTextUserArea area;
    area.SetText("4.0", 20);
    host::SetUserAreaSize(area, 36, 25);
    const auto before = host::DrawUserArea(area);
    ASSERT_EQ(before.back().kind, host::DrawKind::Bitmap);
    // The last draw call is the picture. Its pointer is kept so the rows can check that the same
    // bitmap is drawn again.
    const host::BaseBitmap* picture = before.back().bitmap;

    for (const auto& [text, size] :
         {std::pair<const char*, Int32>{"longer text", 0}, {"longer text", 1001}, {"", 20}}) {
        SCOPED_TRACE(text);
        area.SetText(text, size);
        EXPECT_EQ(area.GetText().ToUtf8(), text);  // the text is kept as given
        EXPECT_EQ(minSize(area), (Size{36, 25}));
        EXPECT_EQ(host::DrawUserArea(area).back().bitmap, picture);
    }
}

// No text makes the picture larger than 128 characters of it: a longer one is cut there, and a
// character beyond U+FFFF at the cut is not split.
TEST(BigText, LongTextIsCutToABoundedPicture) {
    // The cut falls at 128 UTF-16 units. 127 v plus the two-unit emoji would need 129, so the
    // emoji is dropped. 126 v plus the emoji is exactly 128, so it stays, giving 127 characters.
    const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
    const struct {
        std::string text;
        std::string shown;
        Int32 characters;
    } rows[] = {
        {std::string(128, 'v'), std::string(128, 'v'), 128},
        {std::string(1000000, 'v'), std::string(128, 'v'), 128},
        {std::string(127, 'v') + emoji + "tail", std::string(127, 'v'), 127},
        {std::string(126, 'v') + emoji + "tail", std::string(126, 'v') + emoji, 127},
    };
    BigTextUserArea area;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text.size());
        area.SetText(host::String(row.text), 20);
        EXPECT_EQ(area.GetText().ToUtf8(), row.shown);
        // At size 20 the width is the shown characters times 12. For example, 128 characters is
        // 1536.
        EXPECT_EQ(minSize(area), (Size{row.characters * 12, 25}));
    }
}

TEST(BigText, DrawsItsPictureOfWhiteTextOnATransparentBackground) {
    BigTextUserArea area;
    // Nothing to draw yet: the area is only prepared.
    host::SetUserAreaSize(area, 10, 10);
    auto calls = host::DrawUserArea(area);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, host::DrawKind::OffScreen);
    EXPECT_EQ(calls[1].kind, host::DrawKind::Clip);

    area.SetText("A", 20);
    // Sized to exactly the minimum for "A" at size 20, which is 12 x 25.
    host::SetUserAreaSize(area, 12, 25);
    calls = host::DrawUserArea(area);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].rect, (std::array<Int32, 4>{0, 0, 12, 25}));
    const host::DrawCall& drawn = calls[2];
    EXPECT_EQ(drawn.kind, host::DrawKind::Bitmap);
    EXPECT_EQ(drawn.flags, host::BMP_CANVAS);
    EXPECT_EQ(drawn.rect, (std::array<Int32, 4>{0, 0, 12, 25}));
    EXPECT_EQ(drawn.source, drawn.rect);  // the source is the destination

    const host::BaseBitmap& picture = *drawn.bitmap;
    // The picture has the area's size, so it is drawn 1:1.
    EXPECT_EQ(picture.GetBw(), 12);
    EXPECT_EQ(picture.GetBh(), 25);
    // Transparent pixels carry the COLOR_TEXT interface colour with alpha 0.
    const host::Color8 back = *host::GetInterfaceColor(host::COLOR_TEXT);
    const Rgba background{static_cast<host::UInt16>(back.r), static_cast<host::UInt16>(back.g),
                          static_cast<host::UInt16>(back.b), 0};
    EXPECT_EQ(pixel(picture, 0, 0), background);
    EXPECT_EQ(pixel(picture, 11, 24), background);
    // The character's box: a pixel in from the sides, a fifth of the line in from top and bottom.
    EXPECT_EQ(pixel(picture, 1, 5), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(pixel(picture, 10, 19), (Rgba{255, 255, 255, 255}));
}

class Notice : public orvel::testing::ShellTest {};

TEST_F(Notice, Layout) {
    // The arguments are the download address, the version and the update log address.
    UpdateDialog notice("https://get.example.test/", "4.0", "https://log.example.test/");
    ASSERT_TRUE(notice.Open(host::DLG_TYPE::MODAL, PanelDialogId, host::DIALOG_CENTRED,
                            host::DIALOG_CENTRED, 500, 160));
    const host::OpenedDialog open = host::RecordedDialogOpens().back();
    // The title carries the current version, not the offered one.
    EXPECT_EQ(open.title.ToUtf8(), "Orvel Sync 3.0.0.0020");

    const host::DialogLayout& layout = host::LayoutOf(notice);
    const auto groups = layout.Groups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0]->id, UpdateTextGroup);
    EXPECT_EQ(groups[0]->flags, host::LAYOUT_FILL_WIDTH);
    EXPECT_EQ(groups[0]->columns, 1);
    EXPECT_EQ(groups[0]->rows, 2);
    EXPECT_EQ(groups[0]->groupFlags, 3);
    EXPECT_EQ(groups[0]->border, (std::array<Int32, 4>{25, 25, 0, 0}));
    EXPECT_EQ(groups[1]->id, UpdateButtonGroup);
    EXPECT_EQ(groups[1]->flags, 0);
    EXPECT_EQ(groups[1]->columns, 3);
    EXPECT_EQ(groups[1]->rows, 1);
    EXPECT_EQ(groups[1]->groupFlags, 3);
    EXPECT_EQ(groups[1]->border, (std::array<Int32, 4>{0, 25, 0, 0}));
    EXPECT_EQ(groups[1]->spaceX, 10);
    EXPECT_EQ(groups[1]->spaceY, 0);

    const GadgetRecord* text = layout.Find(UpdateTextArea);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->kind, GadgetKind::UserArea);
    EXPECT_EQ(text->flags, host::LAYOUT_LEFT);
    EXPECT_EQ(text->attachFlags, 4);
    auto* bigText = dynamic_cast<BigTextUserArea*>(text->area);
    ASSERT_NE(bigText, nullptr);
    // The big text is built from the offered version.
    EXPECT_EQ(bigText->GetText().ToUtf8(), "Orvel Sync 4.0 is available");
    // The host lays the area out at the text's size.
    EXPECT_EQ(host::RecordOf(*bigText).width, 27 * 12);
    EXPECT_EQ(host::RecordOf(*bigText).height, 25);

    const GadgetRecord* current = layout.Find(UpdateCurrentVersionText);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->kind, GadgetKind::StaticText);
    EXPECT_EQ(current->flags, host::LAYOUT_SCALE_LEFT);
    EXPECT_EQ(current->height, 10);
    // The current version appears in its own static text.
    EXPECT_EQ(current->text.ToUtf8(), "You are using version 3.0.0.0020.");

    const struct {
        Int32 id;
        Int32 label;
    } buttons[] = {{UpdateLogButton, IDS_UPDATE_LOG},
                   {UpdateRemindLaterButton, IDS_UPDATE_REMIND_LATER},
                   {UpdateDownloadButton, IDS_UPDATE_DOWNLOAD}};
    for (const auto& button : buttons) {
        const GadgetRecord* shown = layout.Find(button.id);
        ASSERT_NE(shown, nullptr) << button.id;
        EXPECT_EQ(shown->kind, GadgetKind::Button);
        EXPECT_EQ(shown->group, static_cast<Int32>(layout.gadgets.size()) - 4);  // the button group
        EXPECT_EQ(shown->width, 160);
        EXPECT_EQ(shown->height, 20);
        EXPECT_EQ(shown->text, host::GeLoadString(button.label));
        EXPECT_FALSE(shown->text.IsEmpty());
    }
}

// The longest version a reply may carry is drawn whole.
TEST_F(Notice, LongestVersionIsShownWhole) {
    const std::string version(64, '9');
    UpdateDialog notice("https://get.example.test/", version, "https://log.example.test/");
    ASSERT_TRUE(notice.Open(host::DLG_TYPE::MODAL, PanelDialogId, host::DIALOG_CENTRED,
                            host::DIALOG_CENTRED, 500, 160));
    const GadgetRecord* text = host::LayoutOf(notice).Find(UpdateTextArea);
    ASSERT_NE(text, nullptr);
    auto* bigText = dynamic_cast<BigTextUserArea*>(text->area);
    ASSERT_NE(bigText, nullptr);
    EXPECT_EQ(bigText->GetText().ToUtf8(), "Orvel Sync " + version + " is available");
    // "Orvel Sync " and " is available" add 24 characters to the 64 digits. That makes 88
    // characters, at 12 pixels each, which is 1056 and well under the 128-character cut.
    EXPECT_EQ(host::RecordOf(*bigText).width, (24 + 64) * 12);
}

}  // namespace
