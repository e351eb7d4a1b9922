// Documents, views, render settings and the active document.
#include "host/BaseDocument.h"

#include <algorithm>
#include <atomic>

#include "host/standin/Documents.h"

namespace host {
namespace {

// Pointer to the active document, held without ownership. It is atomic so that the getter, the
// setter and the destructor's conditional reset each see a whole pointer value.
std::atomic<BaseDocument*> g_activeDocument{nullptr};

// Linear search of a short brace-enclosed list of type ids.
bool isOneOf(Int32 type, std::initializer_list<Int32> types) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

}  // namespace

// Returns true when the object's category bit is clear in filter, so a set bit hides that
// category. A null object gives false. The deformer test runs first, so a deformer of any type
// counts as a deformer. Types that match no branch fall to DISPLAYFILTER_OTHER. For example, a
// light checked with filter DISPLAYFILTER_LIGHT gives false, while a polygon object checked with
// the same filter gives true.
bool CheckDisplayFilter(const BaseObject* op, UInt64 filter) {
    if (op == nullptr)
        return false;
    UInt64 category = DISPLAYFILTER_OTHER;
    const Int32 type = op->GetType();
    if (op->IsDeformer()) {
        category = DISPLAYFILTER_DEFORMER;
    } else if (type == Opolygon) {
        category = DISPLAYFILTER_POLYGON;
    } else if (isOneOf(type, {Ocamera, 1057516})) {
        category = DISPLAYFILTER_CAMERA;
    } else if (isOneOf(type, {Olight, 1032104, 1036751})) {
        category = DISPLAYFILTER_LIGHT;
    } else if (isOneOf(type, {Oinstance, Ocloner, Oarray})) {
        category = DISPLAYFILTER_GENERATOR;
    }
    return (filter & category) == 0;
}

// New render settings start at 1280 by 720.
RenderData::RenderData() : BaseList2D(Drenderdata, "Render Settings") {
    StoreParameter(RDATA_XRES, GeData(Int32{1280}));
    StoreParameter(RDATA_YRES, GeData(Int32{720}));
}

// Each view owns its own editor camera. GetSceneCamera falls back to it when the scene camera link
// does not resolve to an object.
BaseDraw::BaseDraw()
    : BaseList2D(Dview, "View"), editorCamera_(std::make_unique<CameraObject>("Editor Camera")) {}

// The document argument is ignored. A broken link, or one that resolves to something other than a
// BaseObject, returns the editor camera.
BaseObject* BaseDraw::GetSceneCamera(const BaseDocument* /*doc*/) const {
    if (auto* linked = dynamic_cast<BaseObject*>(sceneCamera_.GetLink()))
        return linked;
    return editorCamera_.get();
}

// A new document is at time zero, runs at 30 fps and spans 0 to 90/30. That end time reduces to 3
// seconds.
BaseDocument::BaseDocument() : BaseList2D(Ddocument, "Untitled 1") {
    StoreParameter(DOCUMENT_TIME, GeData(BaseTime()));
    StoreParameter(DOCUMENT_FPS, GeData(Int32{30}));
    StoreParameter(DOCUMENT_MINTIME, GeData(BaseTime()));
    StoreParameter(DOCUMENT_MAXTIME, GeData(BaseTime(90.0, 30.0)));
    StoreParameter(DOCUMENT_FILEPATH, GeData(Filename()));
    StoreParameter(DOCUMENT_FILENAME, GeData(Filename("Untitled 1")));
    StoreParameter(DescID(DescLevel(DOCUMENT_DOCUNIT, DTYPE_UNITSCALE)), GeData(UnitScaleData{}));
}

BaseDocument::~BaseDocument() {
    BaseDocument* self = this;
    // The compare-exchange clears the global only if it still points at this document, so
    // destroying an inactive document leaves the active one in place.
    g_activeDocument.compare_exchange_strong(self, nullptr);
    // Objects may link to materials and the other way round; the anchors make either order safe.
    objects_.Clear();
    materials_.Clear();
}

UnitScaleData BaseDocument::GetUnitScale() const {
    return GetParameterData(DOCUMENT_DOCUNIT).GetUnitScale();
}

void BaseDocument::SetUnitScale(Float scale, Unit unit) {
    SetParameter(DescID(DescLevel(DOCUMENT_DOCUNIT, DTYPE_UNITSCALE)),
                 GeData(UnitScaleData{scale, unit}));
}

// Walks every object and every track on it. Each track with at least one key writes its curve's
// value at the current time through the object's own SetParameter, so transform ids go through the
// matrix setters. Tracks with no keys leave their parameter untouched.
void BaseDocument::ExecutePasses() {
    const BaseTime now = GetTime();
    ForEachObject(GetFirstObject(), [&](BaseObject* op) {
        for (CTrack* track : Siblings<CTrack>(op->GetFirstCTrack())) {
            if (track->GetCurve()->GetKeyCount() == 0)
                continue;
            op->SetParameter(track->GetDescriptionID(), GeData(track->GetCurve()->GetValue(now)));
        }
    });
}

// Returns the first match in ForEachObject order, or null if none matches. The walk still visits
// the remaining objects but ignores later matches.
BaseObject* BaseDocument::SearchObject(const String& name) const {
    BaseObject* found = nullptr;
    ForEachObject(GetFirstObject(), [&](BaseObject* op) {
        if (found == nullptr && op->GetName() == name)
            found = op;
    });
    return found;
}

// Replaces, and so destroys, the previous render data. The return is null when null is passed.
RenderData* BaseDocument::SetActiveRenderData(std::unique_ptr<RenderData> rd) {
    renderData_ = std::move(rd);
    return renderData_.get();
}

BaseDraw* BaseDocument::SetActiveBaseDraw(std::unique_ptr<BaseDraw> view) {
    view_ = std::move(view);
    return view_.get();
}

// With New, every object's order is reset to 0 first, so a null op simply deselects all. Remove
// sets the op's order to 0. Other modes give the op the next counter value; the counter never
// resets, so later picks always get larger numbers.
void BaseDocument::SetActiveObject(BaseObject* op, SelectionMode mode) {
    if (mode == SelectionMode::New) {
        ForEachObject(GetFirstObject(), [](BaseObject* o) { o->selectionOrder_ = 0; });
    }
    if (op == nullptr)
        return;
    op->selectionOrder_ = mode == SelectionMode::Remove ? 0 : ++selectionCounter_;
    op->SetDirty(DIRTYFLAGS_SELECT);
}

// Without GETACTIVEOBJECTFLAGS_CHILDREN, an object with any selected ancestor is skipped, so only
// the topmost selected objects are returned. The stable sort orders them by when they were
// selected, and ties keep tree order.
std::vector<BaseObject*> BaseDocument::GetActiveObjects(Int32 flags) const {
    std::vector<BaseObject*> selected;
    ForEachObject(GetFirstObject(), [&](BaseObject* op) {
        if (!op->IsSelected())
            return;
        if (!(flags & GETACTIVEOBJECTFLAGS_CHILDREN)) {
            for (BaseObject* up = op->GetUp(); up != nullptr; up = up->GetUp()) {
                if (up->IsSelected())
                    return;
            }
        }
        selected.push_back(op);
    });
    std::stable_sort(selected.begin(), selected.end(), [](BaseObject* a, BaseObject* b) {
        return a->selectionOrder_ < b->selectionOrder_;
    });
    return selected;
}

BaseDocument* GetActiveDocument() {
    return g_activeDocument.load();
}
void SetActiveDocument(BaseDocument* doc) {
    g_activeDocument.store(doc);
}

}  // namespace host
