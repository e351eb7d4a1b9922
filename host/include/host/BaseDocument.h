// Documents: file location, unit scale, time range, render settings, the active view, the
// object tree, materials, selection, track evaluation and the preview picture; the active
// document of the host.
#pragma once

#include <memory>
#include <vector>

#include "host/BaseBitmap.h"
#include "host/BaseMaterial.h"
#include "host/BaseObject.h"

namespace host {

// Render settings; output width and height are parameters 5008 and 5009.
class RenderData : public BaseList2D {
public:
    RenderData();
};

// Display-filter categories; a view's filter is the mask of categories it hides.
constexpr UInt64 DISPLAYFILTER_POLYGON = 0x01;
constexpr UInt64 DISPLAYFILTER_GENERATOR = 0x02;
constexpr UInt64 DISPLAYFILTER_CAMERA = 0x04;
constexpr UInt64 DISPLAYFILTER_LIGHT = 0x08;
constexpr UInt64 DISPLAYFILTER_DEFORMER = 0x10;
constexpr UInt64 DISPLAYFILTER_OTHER = 0x20;

// Whether an object passes a view's display filter (filter 0 hides nothing).
bool CheckDisplayFilter(const BaseObject* op, UInt64 filter);

// A view of the document: its camera and display filter.
class BaseDraw : public BaseList2D {
public:
    BaseDraw();
    // The linked scene camera when it resolves, else the view's own editor camera.
    BaseObject* GetSceneCamera(const BaseDocument* doc) const;
    void SetSceneCamera(const BaseObject* camera) { sceneCamera_ = BaseLink(camera); }
    CameraObject* GetEditorCamera() const { return editorCamera_.get(); }
    UInt64 GetDisplayFilter() const { return displayFilter_; }
    void SetDisplayFilter(UInt64 filter) { displayFilter_ = filter; }

private:
    BaseLink sceneCamera_;
    std::unique_ptr<CameraObject> editorCamera_;
    UInt64 displayFilter_ = 0;
};

// Flags of GetActiveObjects.
constexpr Int32 GETACTIVEOBJECTFLAGS_NONE = 0;
constexpr Int32 GETACTIVEOBJECTFLAGS_CHILDREN = 1;  // also selected objects below selected ones

// Modes of SetActiveObject.
enum class SelectionMode { New, Add, Remove };

class BaseDocument : public BaseList2D {
public:
    BaseDocument();
    ~BaseDocument() override;

    // File location: parameter 1012 is the folder, 1013 the file name.
    Filename GetDocumentPath() const { return GetParameterData(DOCUMENT_FILEPATH).GetFilename(); }
    Filename GetDocumentName() const { return GetParameterData(DOCUMENT_FILENAME).GetFilename(); }
    void SetDocumentPath(const Filename& folder) { SetParameter(DOCUMENT_FILEPATH, folder); }
    void SetDocumentName(const Filename& name) { SetParameter(DOCUMENT_FILENAME, name); }

    // Unit scale: parameter (2117, data type 200000275).
    UnitScaleData GetUnitScale() const;
    void SetUnitScale(Float scale, Unit unit);

    // Time: parameters 1000 (current), 1001 (frame rate), 1002 (minimum), 1003 (maximum).
    BaseTime GetTime() const { return GetParameterData(DOCUMENT_TIME).GetTime(); }
    void SetTime(const BaseTime& t) { SetParameter(DOCUMENT_TIME, t); }
    Int32 GetFps() const { return GetParameterData(DOCUMENT_FPS).GetInt32(); }
    BaseTime GetMinTime() const { return GetParameterData(DOCUMENT_MINTIME).GetTime(); }
    BaseTime GetMaxTime() const { return GetParameterData(DOCUMENT_MAXTIME).GetTime(); }
    // Evaluates every object's animation tracks at the current time.
    void ExecutePasses();

    // Objects.
    BaseObject* GetFirstObject() const { return static_cast<BaseObject*>(objects_.First()); }
    // Appends an object at the top level or under parent (after pred when given).
    template <typename T>
    T* InsertObject(std::unique_ptr<T> op, BaseObject* parent = nullptr,
                    BaseObject* pred = nullptr) {
        T* raw = op.get();
        NodeList& list = parent ? parent->Children() : objects_;
        list.InsertAfter(std::move(op), pred ? pred : list.Last());
        return raw;
    }
    // The first object of that name, depth first; nullptr when there is none.
    BaseObject* SearchObject(const String& name) const;

    // Materials.
    BaseMaterial* GetFirstMaterial() const {
        return static_cast<BaseMaterial*>(materials_.First());
    }
    template <typename T>
    T* InsertMaterial(std::unique_ptr<T> material) {
        T* raw = material.get();
        materials_.Append(std::move(material));
        return raw;
    }

    // Render settings and view; either may be absent.
    RenderData* GetActiveRenderData() const { return renderData_.get(); }
    RenderData* SetActiveRenderData(std::unique_ptr<RenderData> rd);
    BaseDraw* GetActiveBaseDraw() const { return view_.get(); }
    BaseDraw* SetActiveBaseDraw(std::unique_ptr<BaseDraw> view);

    // Selection, in the order objects were selected.
    void SetActiveObject(BaseObject* op, SelectionMode mode = SelectionMode::New);
    std::vector<BaseObject*> GetActiveObjects(Int32 flags) const;

    // The preview picture saved with the document; may be absent.
    BaseBitmap* GetDocPreviewBitmap() const { return preview_.get(); }
    void SetDocPreviewBitmap(std::unique_ptr<BaseBitmap> bitmap) { preview_ = std::move(bitmap); }

    BaseDocument* GetDocument() const override { return const_cast<BaseDocument*>(this); }

private:
    NodeList objects_{nullptr, this};
    NodeList materials_{nullptr, this};
    std::unique_ptr<RenderData> renderData_;
    std::unique_ptr<BaseDraw> view_;
    std::unique_ptr<BaseBitmap> preview_;
    UInt64 selectionCounter_ = 0;
};

// Calls fn for every object of a tree, depth first, parents before children.
template <typename Fn>
void ForEachObject(BaseObject* first, Fn&& fn) {
    for (BaseObject* op = first; op != nullptr; op = op->GetNext()) {
        fn(op);
        ForEachObject(op->GetDown(), fn);
    }
}

// The host's active document (not owned); nullptr when none is set.
BaseDocument* GetActiveDocument();

}  // namespace host
