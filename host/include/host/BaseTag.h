// Tags on objects: any tag by type with parameters, and the kinds with data of their own:
// texture tags (a material link with offsets), UVW and normal tags (four values per polygon)
// and polygon-selection tags.
#pragma once

#include <memory>
#include <set>
#include <vector>

#include "host/BaseList2D.h"
#include "host/Ids.h"

namespace host {

class BaseObject;
class BaseMaterial;

class BaseTag : public BaseList2D {
public:
    explicit BaseTag(Int32 type, const String& name = {}) : BaseList2D(type, name) {}
    BaseTag* GetNext() const { return static_cast<BaseTag*>(NextNode()); }
    BaseTag* GetPred() const { return static_cast<BaseTag*>(PredNode()); }
    // The object that carries the tag.
    BaseObject* GetObject() const;
    BaseDocument* GetDocument() const override;
};

// Applies a material; offsets and lengths are parameters 1000 to 1003 and the selection
// restriction is the text parameter 1006.
class TextureTag : public BaseTag {
public:
    explicit TextureTag(const String& name = {});
    BaseMaterial* GetMaterial() const;
    void SetMaterial(const BaseMaterial* material);
};

// Four values per polygon (corners a, b, c, d): texture coordinates of a UVW tag, normals of
// a normal tag.
struct CornerData {
    Vector a, b, c, d;
};

class CornerTag : public BaseTag {
public:
    explicit CornerTag(Int32 type, const String& name = {}) : BaseTag(type, name) {}
    Int32 GetDataCount() const { return static_cast<Int32>(corners_.size()); }
    // The corners of a polygon; zero for an index out of range.
    CornerData Get(Int32 polygon) const;
    void Set(std::vector<CornerData> corners) { corners_ = std::move(corners); }

private:
    std::vector<CornerData> corners_;
};
using UVWTag = CornerTag;
using NormalTag = CornerTag;

// A set of element indices, read as ranges of consecutive indices.
class BaseSelect {
public:
    struct Range {
        Int32 first = 0;
        Int32 last = 0;  // inclusive
        bool operator==(const Range&) const = default;
    };
    void Select(Int32 index) { indices_.insert(index); }
    void SelectRange(Int32 first, Int32 last);
    bool IsSelected(Int32 index) const { return indices_.count(index) > 0; }
    Int32 GetCount() const { return static_cast<Int32>(indices_.size()); }
    std::vector<Range> GetRanges() const;

private:
    std::set<Int32> indices_;
};

class SelectionTag : public BaseTag {
public:
    explicit SelectionTag(const String& name = {}) : BaseTag(Tpolygonselection, name) {}
    BaseSelect* GetBaseSelect() { return &select_; }
    const BaseSelect* GetBaseSelect() const { return &select_; }

private:
    BaseSelect select_;
};

}  // namespace host
