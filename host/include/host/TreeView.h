// Host tree views: a dialog gadget that lists the rows of its owner's data through callbacks
// (TreeViewFunctions) in user-drawn columns. The stand-in's controls draw every row and select
// rows (host/standin/TreeView.h).
#pragma once

#include <vector>

#include "host/GeData.h"
#include "host/String.h"

namespace host {

class GeUserArea;
struct GadgetRecord;

// Settings of a tree view (GeDialog::AddTreeView): the border style (an int) and switches
// (bools): a header row, no lines between rows, alternating row backgrounds, resizable columns.
constexpr Int32 TREEVIEW_BORDER = HostCode("tvbd");
constexpr Int32 TREEVIEW_HAS_HEADER = HostCode("tvhh");
constexpr Int32 TREEVIEW_HIDE_LINES = HostCode("tvhl");
constexpr Int32 TREEVIEW_ALTERNATE_BG = HostCode("tvab");
constexpr Int32 TREEVIEW_RESIZE_HEADER = HostCode("rsiz");

// Column kinds: drawn by the callbacks' DrawCell.
constexpr Int32 LV_USER = 7;

// Selection modes of TreeViewFunctions::Select.
constexpr Int32 SELECTION_NEW = 0;
constexpr Int32 SELECTION_ADD = 1;
constexpr Int32 SELECTION_SUB = 2;

// The drag type of rows that cannot be dragged.
constexpr Int32 NOTOK = -1;

// Where a cell is drawn: the frame to draw with and the cell's rectangle in it.
struct DrawInfo {
    GeUserArea* frame = nullptr;
    Int32 xpos = 0;
    Int32 ypos = 0;
    Int32 width = 0;
    Int32 height = 0;
};

// The callbacks a tree view asks about its rows; root and userdata are what SetRoot was given,
// obj is a row.
class TreeViewFunctions {
public:
    virtual ~TreeViewFunctions() = default;
    virtual void* GetFirst(void* root, void* userdata) = 0;
    virtual void* GetNext(void* root, void* userdata, void* obj) = 0;
    // The host's answers: no children, a column and a line as narrow and low as the host
    // allows, nothing drawn, nothing selected, rows not dragged.
    virtual void* GetDown(void* root, void* userdata, void* obj);
    virtual Int32 GetColumnWidth(void* root, void* userdata, void* obj, Int32 column,
                                 GeUserArea* area);
    virtual Int32 GetLineHeight(void* root, void* userdata, void* obj, Int32 column,
                                GeUserArea* area);
    virtual void DrawCell(void* root, void* userdata, void* obj, Int32 column, DrawInfo* info,
                          const GeData& background);
    virtual bool IsSelected(void* root, void* userdata, void* obj);
    virtual void Select(void* root, void* userdata, void* obj, Int32 mode);
    virtual Int32 GetDragType(void* root, void* userdata, void* obj);
};

// The columns of a tree view, in order.
class TreeViewLayout {
public:
    void AddColumn(Int32 id, Int32 kind) { columns_.push_back({id, kind}); }

    struct Column {
        Int32 id;
        Int32 kind;
    };
    const std::vector<Column>& Columns() const { return columns_; }

private:
    std::vector<Column> columns_;
};

class TreeViewCustomGui {
public:
    // The first count columns of the layout; false when it has fewer.
    bool SetLayout(Int32 count, const TreeViewLayout& layout);
    bool SetHeaderText(Int32 column, const String& text);
    // The data shown and the callbacks that answer for it (not owned).
    bool SetRoot(void* root, TreeViewFunctions* functions, void* userdata);
    // Shows the rows as they are now.
    void Refresh();

private:
    friend class GeDialog;
    friend GadgetRecord& RecordOf(TreeViewCustomGui& tree);
    explicit TreeViewCustomGui(GadgetRecord& record) : record_(record) {}
    GadgetRecord& record_;
};

}  // namespace host
