// Controls of the host's tree views for tests and the runner: every row and column drawn
// through the callbacks, and a row selected as the user would click it.
#pragma once

#include <vector>

#include "host/Dialogs.h"
#include "host/TreeView.h"
#include "host/standin/Dialogs.h"
#include "host/standin/UserArea.h"

namespace host {

// One cell as drawn: the row's index (depth first from 0), the row, the column id, the cell's
// rectangle and the calls its DrawCell made.
struct DrawnCell {
    Int32 row = 0;
    void* obj = nullptr;
    Int32 column = 0;
    Int32 x = 0;
    Int32 y = 0;
    Int32 width = 0;
    Int32 height = 0;
    std::vector<DrawCall> calls{};
};

// The gadget record behind a tree view.
GadgetRecord& RecordOf(TreeViewCustomGui& tree);

// The tree view gadget id of the dialog; nullptr when there is none.
TreeViewCustomGui* FindTreeView(GeDialog& dialog, Int32 id);

// Draws every row, depth first, and each column of the layout in order through the callbacks:
// a row is as high as the highest line height of its columns, a column as wide as the widest
// answer of its rows.
std::vector<DrawnCell> DrawTreeView(TreeViewCustomGui& tree);

// The user clicks the row'th row (depth first from 0): Select with the mode; false, with
// nothing called, when there is no such row.
bool SelectTreeRow(TreeViewCustomGui& tree, Int32 row, Int32 mode = SELECTION_NEW);

}  // namespace host
