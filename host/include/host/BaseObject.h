// Scene objects: the generic object with its matrix, flags, caches, tags and animation tracks,
// and the two kinds with an interface of their own, polygon objects and cameras. Every other
// object kind (lights, instances, cloners, arrays, nulls) is a BaseObject with a type id and
// parameters.
#pragma once

#include <memory>
#include <vector>

#include "host/BaseList2D.h"
#include "host/BaseTag.h"
#include "host/Ids.h"

namespace host {

// One animation key: a value at a time.
struct CKey {
    BaseTime time;
    Float value = 0.0;
};

// The keys of one animated parameter, kept sorted by time.
class CCurve {
public:
    Int32 GetKeyCount() const { return static_cast<Int32>(keys_.size()); }
    const CKey* GetKey(Int32 index) const;
    // Inserts a key, replacing one at the same time.
    void AddKey(const BaseTime& time, Float value);
    // The first and last key times; zero without keys.
    BaseTime GetStartTime() const;
    BaseTime GetEndTime() const;
    // Linear between keys, the first or last value outside them, 0 without keys.
    Float GetValue(const BaseTime& time) const;

private:
    std::vector<CKey> keys_;
};

// An animation track: the parameter it animates and its curve.
class CTrack : public BaseList2D {
public:
    explicit CTrack(const DescID& id) : BaseList2D(Ttrack), id_(id) {}
    const DescID& GetDescriptionID() const { return id_; }
    CCurve* GetCurve() { return &curve_; }
    const CCurve* GetCurve() const { return &curve_; }
    CTrack* GetNext() const { return static_cast<CTrack*>(NextNode()); }

private:
    DescID id_;
    CCurve curve_;
};

// Object-info bit of deformers.
constexpr Int32 OBJECT_MODIFIER = 0x1;

class BaseObject : public BaseList2D {
public:
    explicit BaseObject(Int32 type, const String& name = {});

    BaseObject* GetNext() const { return static_cast<BaseObject*>(NextNode()); }
    BaseObject* GetPred() const { return static_cast<BaseObject*>(PredNode()); }
    BaseObject* GetUp() const { return static_cast<BaseObject*>(UpNode()); }
    BaseObject* GetDown() const { return static_cast<BaseObject*>(DownNode()); }
    BaseObject* GetDownLast() const { return static_cast<BaseObject*>(DownLastNode()); }
    // Appends a child (after pred when given); returns it.
    template <typename T>
    T* InsertChild(std::unique_ptr<T> child, BaseObject* pred = nullptr) {
        T* raw = child.get();
        Children().InsertAfter(std::move(child), pred ? pred : GetDownLast());
        return raw;
    }

    // Local matrix (relative to the parent) and global matrix (parent's global x local).
    // Objects inside a cache are placed relative to the generator that owns the cache.
    const Matrix& GetMl() const { return ml_; }
    void SetMl(const Matrix& m);
    // Sets the matrix together with the angles it was made from (as a saved file keeps them).
    void SetMl(const Matrix& m, const Vector& hpb);
    Matrix GetMg() const;
    void SetMg(const Matrix& m);
    Vector GetRelPos() const { return ml_.off; }
    void SetRelPos(const Vector& p);
    // Heading, pitch and bank in radians, as last set (or as derived from the matrix).
    Vector GetRelRot() const { return rot_; }
    void SetRelRot(const Vector& hpb);
    Vector GetRelScale() const;
    void SetRelScale(const Vector& s);

    bool GetParameter(const DescID& id, GeData& out) const override;
    bool SetParameter(const DescID& id, const GeData& value) override;

    Int32 GetEditorMode() const;
    void SetEditorMode(Int32 mode);
    bool IsEnabled() const;
    void SetEnabled(bool on);
    Int32 GetInfo() const { return info_; }
    void SetInfo(Int32 info) { info_ = info; }
    bool IsDeformer() const { return (info_ & OBJECT_MODIFIER) != 0; }
    // Generator inputs (control objects) are hidden by the generator that uses them.
    bool IsControlObject() const { return controlObject_; }
    void SetControlObject(bool on) { controlObject_ = on; }
    bool IsSelected() const { return selectionOrder_ != 0; }

    // Caches. The object takes ownership of a cache; a new one replaces the old one.
    BaseObject* GetDeformCache() const { return deformCache_.get(); }
    BaseObject* GetCache() const { return cache_.get(); }
    BaseObject* SetDeformCache(std::unique_ptr<BaseObject> cache) {
        return AdoptCache(deformCache_, std::move(cache));
    }
    BaseObject* SetCache(std::unique_ptr<BaseObject> cache) {
        return AdoptCache(cache_, std::move(cache));
    }
    // The generator whose cache holds this object (directly or below the cache's root).
    BaseObject* GetCacheParent() const;
    // The outermost generator whose cache holds this object, through nested caches.
    BaseObject* GetCacheTopOwner() const;

    // Tags, in order.
    BaseTag* GetFirstTag() const { return static_cast<BaseTag*>(tags_.First()); }
    BaseTag* GetTag(Int32 type, Int32 nr = 0) const;
    template <typename T>
    T* InsertTag(std::unique_ptr<T> tag) {
        T* raw = tag.get();
        tags_.Append(std::move(tag));
        SetDirty(DIRTYFLAGS_DATA);
        return raw;
    }

    // Animation tracks.
    CTrack* GetFirstCTrack() const { return static_cast<CTrack*>(tracks_.First()); }
    CTrack* FindCTrack(const DescID& id) const;
    // The track of a parameter, made when missing.
    CTrack* AddCTrack(const DescID& id);

    BaseDocument* GetDocument() const override;

private:
    friend class BaseDocument;
    BaseObject* AdoptCache(std::unique_ptr<BaseObject>& slot, std::unique_ptr<BaseObject> cache);

    Matrix ml_;
    Vector rot_;
    Int32 info_ = 0;
    bool controlObject_ = false;
    UInt64 selectionOrder_ = 0;
    std::unique_ptr<BaseObject> cache_;
    std::unique_ptr<BaseObject> deformCache_;
    BaseObject* cacheOwner_ = nullptr;
    NodeList tags_{this};
    NodeList tracks_{this};
};

// A polygon: four point indices; a triangle repeats its third index (c == d).
struct CPolygon {
    Int32 a = 0, b = 0, c = 0, d = 0;
    constexpr CPolygon() = default;
    constexpr CPolygon(Int32 ia, Int32 ib, Int32 ic) : a(ia), b(ib), c(ic), d(ic) {}
    constexpr CPolygon(Int32 ia, Int32 ib, Int32 ic, Int32 id) : a(ia), b(ib), c(ic), d(id) {}
    constexpr bool IsTriangle() const { return c == d; }
    constexpr bool operator==(const CPolygon&) const = default;
};

class PolygonObject : public BaseObject {
public:
    explicit PolygonObject(const String& name = {}) : BaseObject(Opolygon, name) {}

    Int32 GetPointCount() const { return static_cast<Int32>(points_.size()); }
    Int32 GetPolygonCount() const { return static_cast<Int32>(polygons_.size()); }
    const Vector* GetPointR() const { return points_.data(); }
    const CPolygon* GetPolygonR() const { return polygons_.data(); }
    const std::vector<Vector>& Points() const { return points_; }
    const std::vector<CPolygon>& Polygons() const { return polygons_; }
    void SetPoints(std::vector<Vector> points);
    void SetPolygons(std::vector<CPolygon> polygons);

    // Smooth-shading normals, four per polygon (a, b, c, d); empty when the host has none.
    const std::vector<Vector>& GetPhongNormals() const { return phongNormals_; }
    void SetPhongNormals(std::vector<Vector> normals) { phongNormals_ = std::move(normals); }

private:
    std::vector<Vector> points_;
    std::vector<CPolygon> polygons_;
    std::vector<Vector> phongNormals_;
};

// The host's own camera object; aperture and focal length are its parameters 1006 and 500.
class CameraObject : public BaseObject {
public:
    explicit CameraObject(const String& name = {});
    Float GetAperture() const { return GetParameterData(CAMERAOBJECT_APERTURE).GetFloat(); }
    Float GetFocus() const { return GetParameterData(CAMERA_FOCUS).GetFloat(); }
};

}  // namespace host
