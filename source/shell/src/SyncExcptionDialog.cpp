// The sync-exception dialog: its rows, the tree view over them and the rows' drawing.
#include "orvel/shell/SyncExcptionDialog.h"

#include "host/BaseDocument.h"
#include "host/BaseMaterial.h"
#include "host/Plugins.h"
#include "host/UserArea.h"
#include "orvel/shell/OrvelStatusUserArea.h"

namespace orvel::shell {
namespace {

using host::Int32;

// Indexed by row type. Icon and LoadIcons both bound the index by icons_'s size, so icons_ must
// not have more entries than this array.
constexpr const char* IconNames[] = {
    "SEI_material.png",
    "SEI_mesh.png",
    "SEI_camera.png",
    "SEI_light.png",
};

// The rows' green, yellow and red are the status lamp's connected, working and error colours.
host::Vector StateColour(std::int32_t state) {
    // Row states 0 to 2 map to lamp entries 1 to 3, so state 2 draws red; any other state gives a
    // value-initialised vector.
    if (state < 0 || state > 2)
        return {};
    return LampColour(state + 1);
}

// Type icons and material previews are both scaled to 16 by 16 pixels.
constexpr Int32 IconSize = 16;

}  // namespace

// The list owns its rows. The next pointer is saved before each delete because it cannot be read
// from a freed item.
SyncExcptionList::~SyncExcptionList() {
    for (SyncExcptionItem* item = first_; item != nullptr;) {
        SyncExcptionItem* next = item->next;
        delete item;
        item = next;
    }
}

// Takes ownership from the unique_ptr and clears the item's links before appending at the tail. On
// an empty list, first_ and last_ both become the item.
void SyncExcptionList::Append(std::unique_ptr<SyncExcptionItem> item) {
    SyncExcptionItem* raw = item.release();
    raw->next = nullptr;
    raw->prev = last_;
    if (last_ != nullptr) {
        last_->next = raw;
    } else {
        first_ = raw;
    }
    last_ = raw;
}

// Compares pointers only, walking from first_; ForgetSelection relies on it.
bool SyncExcptionList::Holds(const SyncExcptionItem* item) const {
    for (const SyncExcptionItem* row = first_; row != nullptr; row = row->next) {
        if (row == item)
            return true;
    }
    return false;
}

// The tree functions are one shared object holding a raw selected pointer. Clearing it while rows_
// still exists keeps a row later allocated at the same address from being drawn as selected.
SyncExcptionDialog::~SyncExcptionDialog() {
    SyncExcptionTreeViewFunctions::instance().ForgetSelection(rows_);
}

bool SyncExcptionDialog::CreateLayout() {
    host::BaseContainer settings;
    settings.SetInt32(host::TREEVIEW_BORDER, 3);
    for (Int32 on : {host::TREEVIEW_HAS_HEADER, host::TREEVIEW_HIDE_LINES,
                     host::TREEVIEW_ALTERNATE_BG, host::TREEVIEW_RESIZE_HEADER}) {
        settings.SetBool(on, true);
    }
    // When AddTreeView fails the layout still succeeds without a tree; InitValues and the
    // refreshes check tree_ for null.
    tree_ = AddTreeView(10000, host::LAYOUT_FILL_WIDTH, 1200, 220, settings);
    if (tree_ == nullptr)
        return true;
    const struct {
        Int32 id;
        const char* header;
    } columns[] = {
        {ColumnState, "state"},         {ColumnType, "type"},       {ColumnElement, "element"},
        {ColumnParameter, "parameter"}, {ColumnProblem, "problem"},
    };
    host::TreeViewLayout layout;
    for (const auto& column : columns)
        layout.AddColumn(column.id, host::LV_USER);
    tree_->SetLayout(static_cast<Int32>(std::size(columns)), layout);
    for (const auto& column : columns)
        tree_->SetHeaderText(column.id, column.header);
    // The root is rows_, handed back as root to GetFirst, and the dialog is the userdata.
    tree_->SetRoot(&rows_, &SyncExcptionTreeViewFunctions::instance(), this);
    tree_->Refresh();
    return true;
}

// Appends one row per top-level object of the active document; children are not visited. With no
// document, no rows are added. Each row is a red material row whose problem is the object's
// position, so the third object shows "2".
bool SyncExcptionDialog::InitValues() {
    const host::BaseDocument* document = host::GetActiveDocument();
    Int32 index = 0;
    for (host::BaseObject* op = document ? document->GetFirstObject() : nullptr; op != nullptr;
         op = op->GetNext(), ++index) {
        auto row = std::make_unique<SyncExcptionItem>();
        row->state = SyncExcptionStateRed;
        row->type = SyncExcptionTypeMaterial;
        row->element = host::BaseLink(op);
        row->parameter = "test";
        row->problem = host::StringFromInt(index);
        rows_.Append(std::move(row));
    }
    if (tree_ != nullptr)
        tree_->Refresh();
    return GeDialog::InitValues();
}

// One function-local instance serves every dialog, so its selection and icons are shared.
SyncExcptionTreeViewFunctions& SyncExcptionTreeViewFunctions::instance() {
    static SyncExcptionTreeViewFunctions functions;
    return functions;
}

// Until LoadIcons runs, or after FreeIcons, Icon returns null and DrawCell skips the type icon.
void SyncExcptionTreeViewFunctions::LoadIcons() {
    for (std::size_t i = 0; i < icons_.size(); ++i)
        icons_[i] = host::LoadResourceBitmap(IconNames[i]);
}

void SyncExcptionTreeViewFunctions::FreeIcons() {
    for (auto& icon : icons_)
        icon.reset();
}

// Negative or too-large types give null.
const host::BaseBitmap* SyncExcptionTreeViewFunctions::Icon(std::int32_t type) const {
    if (type < 0 || static_cast<std::size_t>(type) >= icons_.size())
        return nullptr;
    return icons_[static_cast<std::size_t>(type)].get();
}

void SyncExcptionTreeViewFunctions::ForgetSelection(const SyncExcptionList& rows) {
    if (rows.Holds(selected_))
        selected_ = nullptr;
}

// The root is the SyncExcptionList passed to SetRoot.
void* SyncExcptionTreeViewFunctions::GetFirst(void* root, void* /*userdata*/) {
    return static_cast<SyncExcptionList*>(root)->First();
}

// Rows form a flat list walked through next; null ends it.
void* SyncExcptionTreeViewFunctions::GetNext(void* /*root*/, void* /*userdata*/, void* obj) {
    return static_cast<SyncExcptionItem*>(obj)->next;
}

Int32 SyncExcptionTreeViewFunctions::GetColumnWidth(void* /*root*/, void* /*userdata*/,
                                                    void* /*obj*/, Int32 column,
                                                    host::GeUserArea* /*area*/) {
    // Assumes ColumnElement to ColumnProblem are consecutive ids: those three get 240 pixels, and
    // state and type get 65.
    return column >= ColumnElement && column <= ColumnProblem ? 240 : 65;
}

Int32 SyncExcptionTreeViewFunctions::GetLineHeight(void* /*root*/, void* /*userdata*/,
                                                   void* /*obj*/, Int32 /*column*/,
                                                   host::GeUserArea* /*area*/) {
    // The fixed 20-pixel line matches DrawCell's lamp centre at y + 10 and its 2-pixel icon
    // offset.
    return 20;
}

void SyncExcptionTreeViewFunctions::DrawCell(void* root, void* userdata, void* obj, Int32 column,
                                             host::DrawInfo* info,
                                             const host::GeData& /*background*/) {
    const auto* row = static_cast<const SyncExcptionItem*>(obj);
    host::GeUserArea* frame = info->frame;
    const Int32 x = info->xpos;
    const Int32 y = info->ypos;
    const Int32 width = info->width;
    const Int32 height = info->height;
    // Selected rows use the selected-text colour in every text column.
    const Int32 textColour =
        IsSelected(root, userdata, obj) ? host::COLOR_TEXT_SELECTED : host::COLOR_TEXT;
    switch (column) {
        case ColumnState:
            frame->DrawSetPen(StateColour(row->state));
            // The lamp is centred in the cell horizontally and at half the line height, with
            // radius 5.
            frame->DrawEllipseFill(static_cast<host::Float>(x + width / 2),
                                   static_cast<host::Float>(y + 10), 5.0, 5.0);
            break;
        case ColumnType:
            if (const host::BaseBitmap* icon = Icon(row->type)) {
                // The whole bitmap is scaled into 16 pixels at a quarter of the cell width; a
                // 65-pixel cell puts it at x + 16.
                frame->DrawBitmap(icon, x + width / 4, y + 2, IconSize, IconSize, 0, 0,
                                  icon->GetBw(), icon->GetBh(), host::BMP_ALLOWALPHA);
            }
            break;
        case ColumnElement: {
            // The link can resolve to null once the object is gone; the text then reads "Null".
            host::BaseList2D* element = row->element.GetLink();
            // Only a material has a preview; rows may name any object.
            if (row->type == SyncExcptionTypeMaterial && element != nullptr &&
                element->IsInstanceOf(host::Mbase)) {
                const host::BaseBitmap* preview =
                    static_cast<host::BaseMaterial*>(element)->GetPreview(0);
                if (preview != nullptr) {
                    frame->DrawBitmap(preview, x, y + 2, IconSize, IconSize, 0, 0, preview->GetBw(),
                                      preview->GetBh(), host::BMP_ALLOWALPHA);
                }
            }
            frame->DrawSetTextCol(textColour, host::COLOR_BG);
            // The name starts at x + 18, past the 16-pixel preview slot, even when no preview is
            // drawn.
            frame->DrawText(element != nullptr ? element->GetName() : host::String("Null"), x + 18,
                            y + height / 2, host::DRAWTEXT_VCENTER);
            break;
        }
        case ColumnParameter:
            frame->DrawSetTextCol(textColour, host::COLOR_BG);
            // Centred by font height: a 20-pixel line with a 12-pixel font puts the text at y + 6.
            frame->DrawText(row->parameter, x + 2,
                            y + 2 + (height - frame->DrawGetFontHeight()) / 2, host::DRAWTEXT_LEFT);
            break;
        case ColumnProblem:
            frame->DrawSetTextCol(textColour, host::COLOR_BG);
            frame->DrawText(row->problem, x + 2, y + height / 2, host::DRAWTEXT_VCENTER);
            break;
        default:
            break;
    }
}

bool SyncExcptionTreeViewFunctions::IsSelected(void* /*root*/, void* /*userdata*/, void* obj) {
    // Only one row can be selected at a time; a null obj is never selected.
    return obj != nullptr && obj == selected_;
}

void SyncExcptionTreeViewFunctions::Select(void* /*root*/, void* /*userdata*/, void* obj,
                                           Int32 mode) {
    // SELECTION_SUB clears the selection; any other mode makes obj the only selected row.
    selected_ = mode == host::SELECTION_SUB ? nullptr : static_cast<const SyncExcptionItem*>(obj);
}

Int32 SyncExcptionTreeViewFunctions::GetDragType(void* /*root*/, void* /*userdata*/,
                                                 void* /*obj*/) {
    // NOTOK turns off dragging of rows.
    return host::NOTOK;
}

// Shared icons are loaded and freed once for all dialogs through these two functions.
void LoadSyncExcptionIcons() {
    SyncExcptionTreeViewFunctions::instance().LoadIcons();
}

void FreeSyncExcptionIcons() {
    SyncExcptionTreeViewFunctions::instance().FreeIcons();
}

}  // namespace orvel::shell
