// The sync-exception dialog: a five-column list of problems found while syncing, one row per
// problem with a state lamp, a type icon, the element, the parameter and the problem text. The
// module keeps one from start to end; the rows it fills are placeholders, one per top-level
// object of the active document.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "host/BaseBitmap.h"
#include "host/Dialogs.h"
#include "host/TreeView.h"

namespace orvel::shell {

// State lamps: 0 green, 1 yellow, 2 red; others black. Types: 0 material, 1 mesh, 2 camera,
// 3 light; others show no icon.
inline constexpr std::int32_t SyncExcptionStateRed = 2;
inline constexpr std::int32_t SyncExcptionTypeMaterial = 0;

// The tree view's columns.
inline constexpr host::Int32 ColumnState = 1000;
inline constexpr host::Int32 ColumnType = 1001;
inline constexpr host::Int32 ColumnElement = 1002;
inline constexpr host::Int32 ColumnParameter = 1003;
inline constexpr host::Int32 ColumnProblem = 1004;

// One row, linked into its dialog's list.
struct SyncExcptionItem {
    SyncExcptionItem* next = nullptr;
    SyncExcptionItem* prev = nullptr;
    std::int32_t state = 0;
    std::int32_t type = 0;
    // A link, not the object: a row outlives the object it names, and then names none.
    host::BaseLink element;
    host::String parameter;
    host::String problem;
};

// The rows, owned, in order.
class SyncExcptionList {
public:
    SyncExcptionList() = default;
    ~SyncExcptionList();
    SyncExcptionList(const SyncExcptionList&) = delete;
    SyncExcptionList& operator=(const SyncExcptionList&) = delete;

    SyncExcptionItem* First() const { return first_; }
    void Append(std::unique_ptr<SyncExcptionItem> item);
    bool Holds(const SyncExcptionItem* item) const;

private:
    SyncExcptionItem* first_ = nullptr;
    SyncExcptionItem* last_ = nullptr;
};

class SyncExcptionDialog : public host::GeDialog {
public:
    ~SyncExcptionDialog() override;

    // The tree view with its five columns over the rows.
    bool CreateLayout() override;
    // Appends a placeholder row for each top-level object of the active document (again on
    // every call) and refreshes the tree.
    bool InitValues() override;
    bool Command(host::Int32 /*id*/, const host::BaseContainer& /*msg*/) override { return true; }

    SyncExcptionList& Rows() { return rows_; }

private:
    SyncExcptionList rows_;
    host::TreeViewCustomGui* tree_ = nullptr;
};

// The rows' callbacks for the tree view, holding the type icons and the selected row; one per
// process, made on first use.
class SyncExcptionTreeViewFunctions : public host::TreeViewFunctions {
public:
    static SyncExcptionTreeViewFunctions& instance();

    void LoadIcons();
    void FreeIcons();
    // The icon of a row type; nullptr for other types and for a missing icon file.
    const host::BaseBitmap* Icon(std::int32_t type) const;
    // Forgets the selected row when the list holds it (the list is going away).
    void ForgetSelection(const SyncExcptionList& rows);

    void* GetFirst(void* root, void* userdata) override;
    void* GetNext(void* root, void* userdata, void* obj) override;
    host::Int32 GetColumnWidth(void* root, void* userdata, void* obj, host::Int32 column,
                               host::GeUserArea* area) override;
    host::Int32 GetLineHeight(void* root, void* userdata, void* obj, host::Int32 column,
                              host::GeUserArea* area) override;
    void DrawCell(void* root, void* userdata, void* obj, host::Int32 column, host::DrawInfo* info,
                  const host::GeData& background) override;
    bool IsSelected(void* root, void* userdata, void* obj) override;
    // Remembers the row; removing it from the selection remembers none.
    void Select(void* root, void* userdata, void* obj, host::Int32 mode) override;
    host::Int32 GetDragType(void* root, void* userdata, void* obj) override;

private:
    std::array<std::unique_ptr<host::BaseBitmap>, 4> icons_;
    const SyncExcptionItem* selected_ = nullptr;
};

// The four type icons, loaded at module start and freed at its end.
void LoadSyncExcptionIcons();
void FreeSyncExcptionIcons();

}  // namespace orvel::shell
