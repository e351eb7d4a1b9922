// Tree views of the stand-in host: the gadget's columns, headers and callbacks, the callbacks'
// host answers, and the drivers that draw every row and select one.
#include "host/TreeView.h"

#include <algorithm>
#include <functional>

#include "host/UserArea.h"
#include "host/standin/Dialogs.h"
#include "host/standin/TreeView.h"

namespace host {
namespace {

// The rows, depth first, as the callbacks give them.
std::vector<void*> rowsOf(const GadgetRecord& tree) {
    std::vector<void*> rows;
    if (tree.functions == nullptr)
        return rows;
    // Each object is pushed before its children are visited, so a parent comes directly before its
    // whole subtree. The recursion is as deep as the tree.
    std::function<void(void*)> visit = [&](void* first) {
        for (void* obj = first; obj != nullptr;
             obj = tree.functions->GetNext(tree.root, tree.userdata, obj)) {
            rows.push_back(obj);
            visit(tree.functions->GetDown(tree.root, tree.userdata, obj));
        }
    };
    visit(tree.functions->GetFirst(tree.root, tree.userdata));
    return rows;
}

}  // namespace

// These default answers give no children, zero sizes, no drawing, no selection and no drag type.
// As a result, a subclass that overrides none of them is seen as a flat list of zero-sized cells.
void* TreeViewFunctions::GetDown(void* /*root*/, void* /*userdata*/, void* /*obj*/) {
    return nullptr;
}

Int32 TreeViewFunctions::GetColumnWidth(void* /*root*/, void* /*userdata*/, void* /*obj*/,
                                        Int32 /*column*/, GeUserArea* /*area*/) {
    return 0;
}

Int32 TreeViewFunctions::GetLineHeight(void* /*root*/, void* /*userdata*/, void* /*obj*/,
                                       Int32 /*column*/, GeUserArea* /*area*/) {
    return 0;
}

void TreeViewFunctions::DrawCell(void* /*root*/, void* /*userdata*/, void* /*obj*/,
                                 Int32 /*column*/, DrawInfo* /*info*/,
                                 const GeData& /*background*/) {}

bool TreeViewFunctions::IsSelected(void* /*root*/, void* /*userdata*/, void* /*obj*/) {
    return false;
}

void TreeViewFunctions::Select(void* /*root*/, void* /*userdata*/, void* /*obj*/, Int32 /*mode*/) {}

Int32 TreeViewFunctions::GetDragType(void* /*root*/, void* /*userdata*/, void* /*obj*/) {
    return NOTOK;
}

bool TreeViewCustomGui::SetLayout(Int32 count, const TreeViewLayout& layout) {
    const auto& columns = layout.Columns();
    // Keeps only the layout's first count columns. A count of 0 clears them, and a count that is
    // negative or past the layout's size fails without changing the current columns.
    if (count < 0 || static_cast<std::size_t>(count) > columns.size())
        return false;
    record_.treeColumns.assign(columns.begin(), columns.begin() + count);
    return true;
}

bool TreeViewCustomGui::SetHeaderText(Int32 column, const String& text) {
    // Replaces the text of a header that already exists for the column, or otherwise appends one,
    // so each column keeps at most one header. It always succeeds.
    for (auto& header : record_.headers) {
        if (header.first == column) {
            header.second = text;
            return true;
        }
    }
    record_.headers.emplace_back(column, text);
    return true;
}

// The pointers are stored exactly as given. With null functions, DrawTreeView returns no cells and
// SelectTreeRow returns false.
bool TreeViewCustomGui::SetRoot(void* root, TreeViewFunctions* functions, void* userdata) {
    record_.root = root;
    record_.functions = functions;
    record_.userdata = userdata;
    return true;
}

void TreeViewCustomGui::Refresh() {
    // Only counts the calls; nothing is redrawn here.
    ++record_.refreshes;
}

GadgetRecord& RecordOf(TreeViewCustomGui& tree) {
    return tree.record_;
}

// Find returns the gadget record rather than its owning tree object, so the owner is found by
// matching each tree's record address.
TreeViewCustomGui* FindTreeView(GeDialog& dialog, Int32 id) {
    DialogLayout& layout = LayoutOf(dialog);
    const GadgetRecord* gadget = layout.Find(id);
    if (gadget == nullptr || gadget->kind != GadgetKind::TreeView)
        return nullptr;
    for (const auto& tree : layout.trees) {
        if (&RecordOf(*tree) == gadget)
            return tree.get();
    }
    return nullptr;
}

// A column's width is the largest that any row reports, and a row's height is the largest over its
// columns. Cells run left to right and rows top to bottom. With widths 50 and 30 and a first row
// 12 high, the second row's second cell starts at x 50, y 12, with width 30.
std::vector<DrawnCell> DrawTreeView(TreeViewCustomGui& tree) {
    const GadgetRecord& record = RecordOf(tree);
    std::vector<DrawnCell> cells;
    TreeViewFunctions* functions = record.functions;
    if (functions == nullptr)
        return cells;
    GeUserArea frame;
    const std::vector<void*> rows = rowsOf(record);
    std::vector<Int32> widths;
    for (const auto& column : record.treeColumns) {
        Int32 width = 0;
        for (void* obj : rows) {
            width = std::max(width, functions->GetColumnWidth(record.root, record.userdata, obj,
                                                              column.id, &frame));
        }
        widths.push_back(width);
    }
    Int32 y = 0;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        void* obj = rows[row];
        Int32 height = 0;
        for (const auto& column : record.treeColumns) {
            height = std::max(height, functions->GetLineHeight(record.root, record.userdata, obj,
                                                               column.id, &frame));
        }
        Int32 x = 0;
        for (std::size_t c = 0; c < record.treeColumns.size(); ++c) {
            const Int32 column = record.treeColumns[c].id;
            DrawInfo info{&frame, x, y, widths[c], height};
            // The shared frame's call log is cleared before each DrawCell, so each cell's entry
            // holds only the calls made while drawing that cell.
            RecordOf(frame).calls.clear();
            functions->DrawCell(record.root, record.userdata, obj, column, &info, GeData(COLOR_BG));
            cells.push_back({static_cast<Int32>(row), obj, column, x, y, widths[c], height,
                             RecordOf(frame).calls});
            x += widths[c];
        }
        y += height;
    }
    return cells;
}

// The row is an index into the depth-first order of rowsOf, counted across all levels. That order
// is rebuilt from the callbacks on every call.
bool SelectTreeRow(TreeViewCustomGui& tree, Int32 row, Int32 mode) {
    const GadgetRecord& record = RecordOf(tree);
    const std::vector<void*> rows = rowsOf(record);
    if (row < 0 || static_cast<std::size_t>(row) >= rows.size() || record.functions == nullptr)
        return false;
    record.functions->Select(record.root, record.userdata, rows[static_cast<std::size_t>(row)],
                             mode);
    return true;
}

}  // namespace host
