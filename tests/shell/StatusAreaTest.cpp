// The panel's status line: lamp colours, where the texts go, which clicks it swallows and how
// often it asks to be repainted.
#include <gtest/gtest.h>

#include "host/standin/UserArea.h"
#include "orvel/shell/OrvelStatusUserArea.h"

namespace {

using namespace host;
using orvel::shell::OrvelStatusUserArea;

// Returns the nth call of the given kind, counting from 0. nth only counts down on calls of that
// kind, so with nth 1 the first Ellipse is skipped and the second is returned. When fewer than nth
// + 1 calls match, it returns nullptr.
const DrawCall* find(const std::vector<DrawCall>& calls, DrawKind kind, int nth = 0) {
    for (const DrawCall& call : calls) {
        // The post-decrement compares before it decrements. With nth 1, the first match sees 1 and
        // is skipped, and the second sees 0 and is returned.
        if (call.kind == kind && nth-- == 0)
            return &call;
    }
    return nullptr;
}

TEST(StatusArea, LampColoursAndItsPlace) {
    // In the rows, states 0 to 3 each have their own colour. States outside that range (5 and -1)
    // expect black.
    const struct {
        orvel::shell::StatusLampState state;
        Vector rgb;
    } rows[] = {
        {0, Vector(102, 102, 102) * (1.0 / 255)},
        {1, Vector(45, 229, 122) * (1.0 / 255)},
        {2, Vector(255, 229, 101) * (1.0 / 255)},
        {3, Vector(227, 91, 91) * (1.0 / 255)},
        {5, Vector(0, 0, 0)},
        {-1, Vector(0, 0, 0)},
    };
    // One area serves every row, so each SetState replaces the state the previous row left.
    OrvelStatusUserArea area;
    // The height of 21 puts the lamp's centre at 21 / 2 = 10 in integer division. That is the
    // second 10.0 in the expected ellipse.
    SetUserAreaSize(area, 300, 21);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.state);
        area.SetState(row.state);
        const auto calls = DrawUserArea(area);
        const DrawCall* lamp = find(calls, DrawKind::Ellipse);
        ASSERT_NE(lamp, nullptr);
        EXPECT_EQ(lamp->pen.colourId, 0);
        // The expected colours are byte values divided by 255 in doubles, so they are compared
        // within a tolerance rather than exactly.
        EXPECT_NEAR(lamp->pen.rgb.x, row.rgb.x, 1e-12);
        EXPECT_NEAR(lamp->pen.rgb.y, row.rgb.y, 1e-12);
        EXPECT_NEAR(lamp->pen.rgb.z, row.rgb.z, 1e-12);
        // At the left, on the middle line (21 / 2 in whole pixels).
        EXPECT_EQ(lamp->ellipse, (std::array<Float, 4>{10.0, 10.0, 5.0, 5.0}));
    }
}

TEST(StatusArea, PaintsTheBackgroundThenTheTextsAtTheirPlaces) {
    OrvelStatusUserArea area;
    SetUserAreaSize(area, 300, 15);
    area.SetStatusText("Connected");
    area.SetInfoText("View linked!");  // 12 characters
    const auto calls = DrawUserArea(area);
    // Asserting the size first makes a short call list fail the test instead of indexing past its
    // end below.
    ASSERT_GE(calls.size(), 3u);
    // Expected order: the off-screen step, a clip to the whole 300 x 15 area, then a background
    // rectangle of the same size, all before any text.
    EXPECT_EQ(calls[0].kind, DrawKind::OffScreen);
    EXPECT_EQ(calls[1].kind, DrawKind::Clip);
    EXPECT_EQ(calls[1].rect, (std::array<Int32, 4>{0, 0, 300, 15}));
    EXPECT_EQ(calls[2].kind, DrawKind::Rectangle);
    EXPECT_EQ(calls[2].rect, (std::array<Int32, 4>{0, 0, 300, 15}));
    EXPECT_EQ(calls[2].pen, (Pen{COLOR_BG_DIALOG, {}}));

    const DrawCall* status = find(calls, DrawKind::Text, 0);
    const DrawCall* info = find(calls, DrawKind::Text, 1);
    ASSERT_NE(status, nullptr);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(status->text, String("Connected"));
    EXPECT_EQ(status->rect[0], 20);
    // The text's top is half the height less 7. Here 15 / 2 = 7 in integers, and 7 - 7 = 0.
    EXPECT_EQ(status->rect[1], 0);  // 15 / 2 - 7
    EXPECT_EQ(status->flags, DRAWTEXT_LEFT);
    EXPECT_EQ(status->textColour, COLOR_TEXT);
    EXPECT_EQ(status->textBackground, COLOR_BG);
    // The count of characters, not a width in pixels, sets it off from the right edge.
    EXPECT_EQ(info->text, String("View linked!"));
    // 300 wide less 12 characters gives 288.
    EXPECT_EQ(info->rect[0], 288);
    EXPECT_EQ(info->rect[1], 0);
    EXPECT_EQ(info->flags, DRAWTEXT_RIGHT);

    // An empty info text draws nothing at the right.
    area.SetInfoText("");
    const auto without = DrawUserArea(area);
    // With the info text empty, the status text is still the first Text call and no second one
    // exists.
    EXPECT_NE(find(without, DrawKind::Text, 0), nullptr);
    EXPECT_EQ(find(without, DrawKind::Text, 1), nullptr);
}

TEST(StatusArea, SwallowsLeftClicksOnly) {
    OrvelStatusUserArea area;
    const struct {
        Int32 device;
        Int32 channel;
        bool consumed;
    } rows[] = {
        {BFM_INPUT_MOUSE, BFM_INPUT_MOUSELEFT, true},
        {BFM_INPUT_MOUSE, BFM_INPUT_MOUSERIGHT, false},
        {BFM_INPUT_MOUSE, BFM_INPUT_MOUSEMIDDLE, false},
        {BFM_INPUT_KEYBOARD, BFM_INPUT_MOUSELEFT, false},  // a key with the left button's number
    };
    // Counts the rows that were not consumed so far. The area's record must match after every row,
    // so only the left click is never passed on.
    Int32 passedOn = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.channel);
        // SendInputEvent reports whether the area consumed the event. Only a mouse device with the
        // left channel counts, so the keyboard row with the same channel number is passed on.
        EXPECT_EQ(SendInputEvent(area, row.device, row.channel), row.consumed);
        passedOn += row.consumed ? 0 : 1;
        EXPECT_EQ(RecordOf(area).passedOnInputs, passedOn);
    }
}

// The repaint count goes up on every setter call, even when the value is unchanged. Two equal
// status texts give 2, and then one info text and two equal states bring it to 5.
TEST(StatusArea, EverySetterCallRepaintsOnce) {
    OrvelStatusUserArea area;
    area.SetStatusText("Connected");
    area.SetStatusText("Connected");
    EXPECT_EQ(RecordOf(area).redraws, 2);
    EXPECT_EQ(area.GetStatusText(), String("Connected"));
    area.SetInfoText("View linked");
    area.SetState(2);
    area.SetState(2);
    EXPECT_EQ(RecordOf(area).redraws, 5);
    // None of the five repaints is recorded as threaded.
    EXPECT_EQ(RecordOf(area).threadedRedraws, 0);
    EXPECT_EQ(area.GetState(), 2);
    EXPECT_EQ(area.GetInfoText(), String("View linked"));
}

}  // namespace
