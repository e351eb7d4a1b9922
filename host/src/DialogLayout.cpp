// Dialog layouts of the stand-in host: groups and gadgets recorded in layout order with their
// states, the handles of bitmap buttons and tree views, and user areas attached to gadgets.
#include <algorithm>

#include "host/Dialogs.h"
#include "host/UserArea.h"
#include "host/standin/Dialogs.h"
#include "host/standin/UserArea.h"

namespace host {
namespace {

// A gadget known by its kind, id, flags, size and (for texts and buttons) its text.
GadgetRecord sized(GadgetKind kind, Int32 id, Int32 flags, Int32 width, Int32 height,
                   const String& text = {}) {
    // Only kind, id, flags, size and text are set; every other field keeps its GadgetRecord
    // default.
    return {.kind = kind, .id = id, .flags = flags, .width = width, .height = height, .text = text};
}

}  // namespace

GadgetRecord* GeDialog::AddGadget(GadgetRecord gadget) {
    DialogLayout& layout = *layout_;
    // A gadget belongs to the innermost open group, stored as that group's index in gadgets, or -1
    // at top level.
    gadget.group = layout.openGroups.empty() ? -1 : layout.openGroups.back();
    layout.gadgets.push_back(std::move(gadget));
    // The pointer is to the stored copy, so callers change the record that the layout keeps.
    return &layout.gadgets.back();
}

bool GeDialog::GroupBegin(Int32 id, Int32 flags, Int32 columns, Int32 rows, const String& title,
                          Int32 groupFlags) {
    // The group's own group field is filled before its index is pushed, so it names the parent
    // group.
    AddGadget({.kind = GadgetKind::Group,
               .id = id,
               .flags = flags,
               .text = title,
               .columns = columns,
               .rows = rows,
               .groupFlags = groupFlags});
    // The group is the element just appended, and its index stays on the open stack until
    // GroupEnd.
    layout_->openGroups.push_back(static_cast<Int32>(layout_->gadgets.size() - 1));
    return true;
}

bool GeDialog::GroupEnd() {
    // An unmatched GroupEnd fails and leaves the stack unchanged.
    if (layout_->openGroups.empty())
        return false;
    layout_->openGroups.pop_back();
    return true;
}

bool GeDialog::GroupBorderSpace(Int32 left, Int32 top, Int32 right, Int32 bottom) {
    if (layout_->openGroups.empty())
        return false;
    // Border and spacing apply only to the innermost open group; with no group open both calls
    // fail.
    layout_->gadgets[static_cast<std::size_t>(layout_->openGroups.back())].border = {left, top,
                                                                                     right, bottom};
    return true;
}

bool GeDialog::GroupSpace(Int32 spaceX, Int32 spaceY) {
    if (layout_->openGroups.empty())
        return false;
    GadgetRecord& group = layout_->gadgets[static_cast<std::size_t>(layout_->openGroups.back())];
    group.spaceX = spaceX;
    group.spaceY = spaceY;
    return true;
}

BitmapButtonCustomGui* GeDialog::AddBitmapButton(Int32 id, Int32 flags,
                                                 const BaseContainer& settings) {
    // The button behaviour and tooltip are read from the settings once, when the button is added.
    GadgetRecord* record = AddGadget({.kind = GadgetKind::BitmapButton,
                                      .id = id,
                                      .flags = flags,
                                      .buttonBehaviour = settings.GetBool(BITMAPBUTTON_BUTTON),
                                      .tooltip = settings.GetString(BITMAPBUTTON_TOOLTIP)});
    // The layout owns the handle, which wraps the gadget record, so changes made through it show
    // in the layout; it lives until Clear.
    layout_->buttons.push_back(
        std::unique_ptr<BitmapButtonCustomGui>(new BitmapButtonCustomGui(*record)));
    return layout_->buttons.back().get();
}

bool GeDialog::AddSeparatorV(Int32 width, Int32 flags) {
    AddGadget({.kind = GadgetKind::Separator, .flags = flags, .width = width});
    return true;
}

bool GeDialog::AddStaticText(Int32 id, Int32 flags, Int32 width, Int32 height, const String& text,
                             Int32 /*borderStyle*/) {
    AddGadget(sized(GadgetKind::StaticText, id, flags, width, height, text));
    return true;
}

bool GeDialog::AddButton(Int32 id, Int32 flags, Int32 width, Int32 height, const String& text) {
    AddGadget(sized(GadgetKind::Button, id, flags, width, height, text));
    return true;
}

bool GeDialog::AddComboBox(Int32 id, Int32 flags, Int32 width, Int32 height) {
    AddGadget(sized(GadgetKind::ComboBox, id, flags, width, height));
    return true;
}

bool GeDialog::AddChild(Int32 id, Int32 value, const String& label) {
    GadgetRecord* combo = layout_->Find(id);
    // Entries can only be added to a combo box that was already added under this id.
    if (combo == nullptr || combo->kind != GadgetKind::ComboBox)
        return false;
    combo->entries.emplace_back(value, label);
    return true;
}

bool GeDialog::AddUserArea(Int32 id, Int32 flags, Int32 width, Int32 height) {
    AddGadget(sized(GadgetKind::UserArea, id, flags, width, height));
    return true;
}

bool GeDialog::AttachUserArea(GeUserArea& area, Int32 id, Int32 flags) {
    GadgetRecord* gadget = layout_->Find(id);
    if (gadget == nullptr || gadget->kind != GadgetKind::UserArea)
        return false;
    UserAreaRecord& record = RecordOf(area);
    // An area sits on one gadget at a time, so attaching it elsewhere first clears the old
    // gadget's link.
    if (record.attachedTo != nullptr)
        record.attachedTo->area = nullptr;
    gadget->area = &area;
    gadget->attachFlags = flags;
    record.attachedTo = gadget;
    Int32 minWidth = 0;
    Int32 minHeight = 0;
    // A failed GetMinSize counts as having no minimum.
    if (!area.GetMinSize(minWidth, minHeight))
        minWidth = minHeight = 0;
    // In each axis the area gets the larger of the gadget size and its own minimum: a 100×20
    // gadget with a minimum of 150×10 gives 150×20.
    record.width = std::max(gadget->width, minWidth);
    record.height = std::max(gadget->height, minHeight);
    return true;
}

TreeViewCustomGui* GeDialog::AddTreeView(Int32 id, Int32 flags, Int32 width, Int32 height,
                                         const BaseContainer& settings) {
    GadgetRecord* record = AddGadget({.kind = GadgetKind::TreeView,
                                      .id = id,
                                      .flags = flags,
                                      .width = width,
                                      .height = height,
                                      .settings = settings});
    // As with bitmap buttons, the layout owns the tree handle and the handle refers to its record.
    layout_->trees.push_back(std::unique_ptr<TreeViewCustomGui>(new TreeViewCustomGui(*record)));
    return layout_->trees.back().get();
}

bool GeDialog::Enable(Int32 id, bool enabled) {
    GadgetRecord* gadget = layout_->Find(id);
    if (gadget == nullptr)
        return false;
    gadget->enabled = enabled;
    return true;
}

bool GeDialog::SetInt32(Int32 id, Int32 value, Int32 min, Int32 max, Int32 /*step*/) {
    GadgetRecord* gadget = layout_->Find(id);
    if (gadget == nullptr)
        return false;
    // The stored value is clamped to min..max, so 120 with a range of 0..100 stores 100; the step
    // is ignored.
    gadget->value = std::clamp(value, min, max);
    return true;
}

bool GeDialog::GetInt32(Int32 id, Int32& value) const {
    const GadgetRecord* gadget = layout_->Find(id);
    if (gadget == nullptr)
        return false;
    value = gadget->value;
    return true;
}

void BitmapButtonCustomGui::SetImage(const BaseBitmap* bitmap, bool /*copy*/) {
    // Only the bitmap's source file name is kept, not its pixels; null clears it, and copy is
    // ignored.
    record_.image = bitmap != nullptr ? bitmap->GetSource() : Filename();
}

void BitmapButtonCustomGui::SetTooltip(const String& text) {
    record_.tooltip = text;
}

void BitmapButtonCustomGui::SetToggleState(bool on) {
    record_.toggle = on;
}

DialogLayout::~DialogLayout() {
    // Clear also runs here, so areas that outlive the dialog are left detached.
    Clear();
}

GadgetRecord* DialogLayout::Find(Int32 id) {
    for (GadgetRecord& gadget : gadgets) {
        // Groups are skipped, so a group id never hides a gadget id; with duplicate ids the first
        // in layout order wins.
        if (gadget.id == id && gadget.kind != GadgetKind::Group)
            return &gadget;
    }
    return nullptr;
}

const GadgetRecord* DialogLayout::Find(Int32 id) const {
    // Both overloads share one lookup.
    return const_cast<DialogLayout*>(this)->Find(id);
}

std::vector<const GadgetRecord*> DialogLayout::Groups() const {
    std::vector<const GadgetRecord*> groups;
    for (const GadgetRecord& gadget : gadgets) {
        if (gadget.kind == GadgetKind::Group)
            groups.push_back(&gadget);
    }
    return groups;
}

void DialogLayout::Clear() {
    // Areas are unlinked before the records go, so no area keeps a pointer into a destroyed
    // gadget.
    for (GadgetRecord& gadget : gadgets) {
        if (gadget.area != nullptr)
            RecordOf(*gadget.area).attachedTo = nullptr;
    }
    buttons.clear();
    trees.clear();
    gadgets.clear();
    openGroups.clear();
}

DialogLayout& LayoutOf(GeDialog& dialog) {
    return *dialog.layout_;
}

const DialogLayout& LayoutOf(const GeDialog& dialog) {
    return *dialog.layout_;
}

}  // namespace host
