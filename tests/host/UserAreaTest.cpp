// User areas and tree views of the host: sizes from the layout, the drawing record, input
// events, redraw requests, the tree view's rows drawn and selected through its callbacks, and
// material previews.
#include <gtest/gtest.h>

#include "host/BaseMaterial.h"
#include "host/Dialogs.h"
#include "host/TreeView.h"
#include "host/UserArea.h"
#include "host/standin/Dialogs.h"
#include "host/standin/Plugins.h"
#include "host/standin/TreeView.h"
#include "host/standin/UserArea.h"

using namespace host;

namespace {

// Draws one of each call; wants 40 by 30 at least.
class Canvas : public GeUserArea {
public:
    // The layout honours this minimum: the height of 30 wins over the gadget's requested 15, while
    // the width follows the layout's 100.
    bool GetMinSize(Int32& width, Int32& height) override {
        width = 40;
        height = 30;
        return true;
    }
    // DrawMsg receives the area's full rectangle, which after the layout runs from 0,0 to 100,30.
    void DrawMsg(Int32 x1, Int32 y1, Int32 x2, Int32 y2, const BaseContainer&) override {
        OffScreenOn();
        SetClippingRegion(x1, y1, x2, y2);
        DrawSetPen(COLOR_BG_DIALOG);
        DrawRectangle(x1, y1, x2, y2);
        DrawSetPen(Vector(1.0, 0.5, 0.0));
        DrawEllipseFill(10.0, 7.0, 5.0, 5.0);
        DrawSetTextCol(COLOR_TEXT_SELECTED, COLOR_BG);
        DrawText("hello", 3, 4, DRAWTEXT_VCENTER);
        DrawText("", 3, 4);  // nothing to see
        DrawBitmap(&picture, 1, 2, 16, 16, 0, 0, 8, 8, BMP_ALLOWALPHA);
        // Like the empty text, a null bitmap is expected to add nothing to the recorded calls.
        DrawBitmap(nullptr, 1, 2, 16, 16, 0, 0, 8, 8, BMP_ALLOWALPHA);
    }
    // The picture's address and source file are what the drawing record is checked against.
    BaseBitmap picture{8, 8, Filename("/res/icon.png")};
};

class Holder : public GeDialog {
public:
    Canvas* canvas = nullptr;
    bool CreateLayout() override {
        // Gadget 1 asks for 100 by 15 and fills the width. Gadget 2 has no size and never gets an
        // area attached.
        AddUserArea(1, LAYOUT_FILL_WIDTH, 100, 15);
        AddUserArea(2, 0, 0, 0);
        // Without a canvas the layout still succeeds. With a canvas, CreateLayout returns whatever
        // the attach to gadget 1 returns.
        return canvas == nullptr || AttachUserArea(*canvas, 1, USERAREA_COREMESSAGE);
    }
};

}  // namespace

TEST(UserArea, SizeFromTheLayoutAndDrawingRecord) {
    Canvas canvas;
    Holder holder;
    holder.canvas = &canvas;
    ASSERT_TRUE(holder.Open(DLG_TYPE::ASYNC, 1));
    // The layout's width, the area's own minimum height.
    EXPECT_EQ(canvas.GetWidth(), 100);
    EXPECT_EQ(canvas.GetHeight(), 30);
    const GadgetRecord* gadget = LayoutOf(holder).Find(1);
    EXPECT_EQ(gadget->area, &canvas);
    EXPECT_EQ(gadget->attachFlags, USERAREA_COREMESSAGE);
    // Attaching fails for an id that has no user-area gadget.
    EXPECT_FALSE(holder.AttachUserArea(canvas, 3, 0));  // no such gadget

    // Each call returns only the drawing calls made during that one paint.
    const auto calls = DrawUserArea(canvas);
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[1].rect, (std::array<Int32, 4>{0, 0, 100, 30}));
    EXPECT_EQ(calls[2].pen, (Pen{COLOR_BG_DIALOG, {}}));
    EXPECT_EQ(calls[3].pen, (Pen{0, Vector(1.0, 0.5, 0.0)}));
    EXPECT_EQ(calls[3].ellipse, (std::array<Float, 4>{10.0, 7.0, 5.0, 5.0}));
    EXPECT_EQ(calls[4].text, String("hello"));
    EXPECT_EQ(calls[4].textColour, COLOR_TEXT_SELECTED);
    EXPECT_EQ(calls[4].flags, DRAWTEXT_VCENTER);
    EXPECT_EQ(calls[5].bitmap, &canvas.picture);
    EXPECT_EQ(calls[5].bitmapSource, Filename("/res/icon.png"));
    EXPECT_EQ(calls[5].rect, (std::array<Int32, 4>{1, 2, 16, 16}));
    EXPECT_EQ(calls[5].source, (std::array<Int32, 4>{0, 0, 8, 8}));
    EXPECT_EQ(DrawUserArea(canvas).size(), 6u);  // each paint starts afresh

    // Resizing changes the rectangle the next paint receives, even below the area's minimum height
    // of 30.
    SetUserAreaSize(canvas, 300, 15);
    EXPECT_EQ(DrawUserArea(canvas)[1].rect, (std::array<Int32, 4>{0, 0, 300, 15}));
    EXPECT_EQ(canvas.DrawGetFontHeight(), StandInFontHeight);
}

TEST(UserArea, InputRedrawsAndLifetimes) {
    auto canvas = std::make_unique<Canvas>();
    // An input the area does not handle returns false and is counted as passed on.
    EXPECT_FALSE(SendInputEvent(*canvas, BFM_INPUT_MOUSE, BFM_INPUT_MOUSELEFT));
    EXPECT_EQ(RecordOf(*canvas).passedOnInputs, 1);
    canvas->Redraw();
    // Redraw(true) is counted as threaded, separately from the two plain redraws.
    canvas->Redraw(true);
    canvas->Redraw();
    EXPECT_EQ(RecordOf(*canvas).redraws, 2);
    EXPECT_EQ(RecordOf(*canvas).threadedRedraws, 1);

    // An area freed before its dialog leaves the gadget without one, and the other way round.
    Holder holder;
    holder.canvas = canvas.get();
    ASSERT_TRUE(holder.Open(DLG_TYPE::ASYNC, 1));
    // Destroying the area clears the gadget's pointer to it.
    canvas.reset();
    EXPECT_EQ(LayoutOf(holder).Find(1)->area, nullptr);
    Canvas survivor;
    {
        Holder gone;
        gone.canvas = &survivor;
        ASSERT_TRUE(gone.Open(DLG_TYPE::ASYNC, 1));
    }
    // Destroying the dialog first clears the area's attachedTo.
    EXPECT_EQ(RecordOf(survivor).attachedTo, nullptr);
}

namespace {

// Rows 0, 1 (with the child 2), 3; column 1 narrow, column 2 as wide as its widest row.
struct Node {
    std::string name;
    std::vector<Node> children;
    // Siblings are linked by hand through next, which GetNext follows. Children sit in their own
    // vector and are reached through GetDown.
    Node* next = nullptr;
};

class Rows : public TreeViewFunctions {
public:
    Node* selected = nullptr;
    std::vector<Int32> modes;

    // The root passed to SetRoot is the dialog's node vector, and its first element starts the
    // walk.
    void* GetFirst(void* root, void*) override {
        return &static_cast<std::vector<Node>*>(root)->front();
    }
    void* GetNext(void*, void*, void* obj) override { return static_cast<Node*>(obj)->next; }
    void* GetDown(void*, void*, void* obj) override {
        auto& children = static_cast<Node*>(obj)->children;
        return children.empty() ? nullptr : &children.front();
    }
    Int32 GetColumnWidth(void*, void*, void* obj, Int32 column, GeUserArea*) override {
        // Column 1 is always 10 wide. Column 2 is 7 per character of the name, and the widest
        // name, "child", gives 35, the width every row of that column is drawn with.
        return column == 1 ? 10 : static_cast<Int32>(static_cast<Node*>(obj)->name.size()) * 7;
    }
    Int32 GetLineHeight(void*, void*, void* obj, Int32 column, GeUserArea*) override {
        // A row takes the largest height of its columns. So b is 25 high, and the rows below it
        // start at 45 and 65.
        return column == 2 && static_cast<Node*>(obj)->name == "b" ? 25 : 20;
    }
    void DrawCell(void* root, void* userdata, void* obj, Int32 column, DrawInfo* info,
                  const GeData&) override {
        // Selection is read back through IsSelected at draw time, so each redraw shows the latest
        // selection.
        info->frame->DrawSetTextCol(
            IsSelected(root, userdata, obj) ? COLOR_TEXT_SELECTED : COLOR_TEXT, COLOR_BG);
        info->frame->DrawText(static_cast<Node*>(obj)->name + std::to_string(column), info->xpos,
                              info->ypos);
    }
    bool IsSelected(void*, void*, void* obj) override { return obj == selected; }
    // The mode of every call is recorded so the test can tell a new selection from an added one.
    void Select(void*, void*, void* obj, Int32 mode) override {
        modes.push_back(mode);
        selected = static_cast<Node*>(obj);
    }
};

class TreeDialog : public GeDialog {
public:
    std::vector<Node> nodes;
    Rows rows;
    TreeViewCustomGui* tree = nullptr;

    bool CreateLayout() override {
        BaseContainer settings;
        // The border and header settings are stored in the gadget record, where the header flag is
        // checked later.
        settings.SetInt32(TREEVIEW_BORDER, 3);
        settings.SetBool(TREEVIEW_HAS_HEADER, true);
        tree = AddTreeView(5, LAYOUT_FILL_WIDTH, 600, 200, settings);
        TreeViewLayout layout;
        layout.AddColumn(1, LV_USER);
        layout.AddColumn(2, LV_USER);
        layout.AddColumn(3, LV_USER);
        // The layout has three columns, so asking for four is refused. Asking for two keeps two
        // columns, as the record's column count shows.
        EXPECT_FALSE(tree->SetLayout(4, layout));
        tree->SetLayout(2, layout);
        tree->SetHeaderText(1, "one");
        tree->SetHeaderText(2, "two");
        // A second header for column 1 replaces its text instead of adding another header.
        tree->SetHeaderText(1, "first");
        // The node vector is the root, the rows object provides the callbacks, and the dialog is
        // the user data. The following Refresh is the single refresh the record counts.
        tree->SetRoot(&nodes, &rows, this);
        tree->Refresh();
        return true;
    }
};

}  // namespace

TEST(TreeView, DrawsEveryRowAndColumnThroughTheCallbacks) {
    TreeDialog dialog;
    // The next pointers point into this vector, so it must not be reassigned or grown once they
    // are set.
    dialog.nodes = {{"a", {}}, {"b", {{"child", {}}}}, {"d", {}}};
    dialog.nodes[0].next = &dialog.nodes[1];
    dialog.nodes[1].next = &dialog.nodes[2];
    ASSERT_TRUE(dialog.Open(DLG_TYPE::ASYNC, 1));
    ASSERT_EQ(FindTreeView(dialog, 5), dialog.tree);
    EXPECT_EQ(FindTreeView(dialog, 6), nullptr);
    const GadgetRecord& record = RecordOf(*dialog.tree);
    using Header = std::pair<Int32, String>;
    EXPECT_EQ(record.headers, (std::vector<Header>{{1, "first"}, {2, "two"}}));
    EXPECT_EQ(record.treeColumns.size(), 2u);
    EXPECT_EQ(record.refreshes, 1);
    EXPECT_TRUE(record.settings.GetBool(TREEVIEW_HAS_HEADER));

    // There is one cell per row and column, so four rows times two columns gives eight. x advances
    // by the column widths and y by the row heights, both starting at 0 with no offset from the
    // border setting of 3.
    auto cells = DrawTreeView(*dialog.tree);
    ASSERT_EQ(cells.size(), 8u);
    std::vector<std::tuple<std::string, Int32, Int32, Int32, Int32>> drawn;
    for (const auto& cell : cells)
        drawn.emplace_back(cell.calls.at(0).text.ToUtf8(), cell.x, cell.y, cell.width, cell.height);
    using Cell = std::tuple<std::string, Int32, Int32, Int32, Int32>;
    EXPECT_EQ(drawn, (std::vector<Cell>{
                         {"a1", 0, 0, 10, 20},
                         {"a2", 10, 0, 35, 20},
                         {"b1", 0, 20, 10, 25},
                         {"b2", 10, 20, 35, 25},
                         {"child1", 0, 45, 10, 20},
                         {"child2", 10, 45, 35, 20},
                         {"d1", 0, 65, 10, 20},
                         {"d2", 10, 65, 35, 20},
                     }));

    // Row numbers count visible rows in drawing order, so row 2 is the child and row 4 lies past
    // the end.
    ASSERT_TRUE(SelectTreeRow(*dialog.tree, 2));
    EXPECT_FALSE(SelectTreeRow(*dialog.tree, 4));
    EXPECT_EQ(dialog.rows.selected, &dialog.nodes[1].children[0]);
    // SELECTION_ADD is passed through to Select. Rows keeps only the last object it is given, so
    // row 0 becomes the selected row.
    ASSERT_TRUE(SelectTreeRow(*dialog.tree, 0, SELECTION_ADD));
    EXPECT_EQ(dialog.rows.modes, (std::vector<Int32>{SELECTION_NEW, SELECTION_ADD}));
    cells = DrawTreeView(*dialog.tree);
    // Row a is now selected and drawn in the selected text colour, while b is not.
    EXPECT_EQ(cells[0].calls.at(0).textColour, COLOR_TEXT_SELECTED);
    EXPECT_EQ(cells[2].calls.at(0).textColour, COLOR_TEXT);

    // The host's own answers.
    TreeViewFunctions& host = dialog.rows;
    // Rows does not override GetDragType, so the base class answer NOTOK comes back.
    EXPECT_EQ(host.GetDragType(nullptr, nullptr, nullptr), NOTOK);
}

TEST(Materials, AreOfTheirFamilyAndHaveAPreview) {
    BaseMaterial material(Mmaterial, "Paint");
    BaseMaterial other(Moctane, "Glass");
    BaseObject cube(Opolygon, "Cube");
    // An Moctane material still counts as Mbase. An object counts as Obase but not Mbase, and a
    // material is not Obase.
    EXPECT_TRUE(material.IsInstanceOf(Mbase));
    EXPECT_TRUE(other.IsInstanceOf(Mbase));
    EXPECT_TRUE(other.IsInstanceOf(Moctane));
    EXPECT_FALSE(cube.IsInstanceOf(Mbase));
    EXPECT_TRUE(cube.IsInstanceOf(Obase));
    EXPECT_FALSE(material.IsInstanceOf(Obase));
    BaseBitmap* preview = material.GetPreview(0);
    ASSERT_NE(preview, nullptr);
    // Asking for the same preview again returns the same pointer.
    EXPECT_EQ(material.GetPreview(0), preview);
    EXPECT_GT(preview->GetBw(), 0);
}
