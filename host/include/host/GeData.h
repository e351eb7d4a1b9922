// Typed parameter values (GeData), parameter ids (DescID), links between host nodes (BaseLink),
// the document unit scale and the id-keyed data container (BaseContainer).
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <variant>

#include "host/BaseTime.h"
#include "host/Filename.h"
#include "host/String.h"

namespace host {

class BaseList2D;

// One level of a parameter id: the id and, where the host states one, its data type.
struct DescLevel {
    Int32 id = 0;
    Int32 dtype = 0;
    constexpr DescLevel(Int32 aid, Int32 type = 0) : id(aid), dtype(type) {}  // NOLINT
};

// A parameter id of one or two levels (a vector parameter and one of its components, or a
// parameter inside a group). Levels compare by id only.
class DescID {
public:
    DescID() = default;
    DescID(Int32 id) : DescID(DescLevel(id)) {}                   // NOLINT
    DescID(DescLevel a) : levels_{a, DescLevel(0)}, depth_(1) {}  // NOLINT
    DescID(DescLevel a, DescLevel b) : levels_{a, b}, depth_(2) {}

    Int32 GetDepth() const { return depth_; }
    const DescLevel& operator[](Int32 i) const { return levels_[static_cast<size_t>(i)]; }
    // The id of the first level only.
    DescID First() const { return DescID(levels_[0]); }

    bool operator==(const DescID& o) const {
        return depth_ == o.depth_ && levels_[0].id == o.levels_[0].id &&
               (depth_ < 2 || levels_[1].id == o.levels_[1].id);
    }
    bool operator<(const DescID& o) const {
        if (depth_ != o.depth_)
            return depth_ < o.depth_;
        if (levels_[0].id != o.levels_[0].id)
            return levels_[0].id < o.levels_[0].id;
        return depth_ == 2 && levels_[1].id < o.levels_[1].id;
    }

private:
    std::array<DescLevel, 2> levels_{DescLevel(0), DescLevel(0)};
    Int32 depth_ = 0;
};

// Component ids of a vector parameter's second level.
constexpr Int32 VECTOR_X = 1000;
constexpr Int32 VECTOR_Y = 1001;
constexpr Int32 VECTOR_Z = 1002;

constexpr bool IsVectorComponent(Int32 id) {
    return id >= VECTOR_X && id <= VECTOR_Z;
}
constexpr Float& VectorComponent(Vector& v, Int32 id) {
    return id == VECTOR_X ? v.x : (id == VECTOR_Y ? v.y : v.z);
}
constexpr Float VectorComponent(const Vector& v, Int32 id) {
    return id == VECTOR_X ? v.x : (id == VECTOR_Y ? v.y : v.z);
}

// Lets links notice that their target was destroyed.
struct LinkAnchor {
    BaseList2D* node = nullptr;
};

// A link to another host node: empty, resolved, or set but broken (its target is gone or was
// never found when a document was loaded).
class BaseLink {
public:
    BaseLink() = default;
    explicit BaseLink(const BaseList2D* target);
    // A link that is set but points at nothing (for example a target missing from a file).
    static BaseLink Broken(UInt64 targetGuid = 0);

    bool IsSet() const { return set_; }
    bool IsBroken() const { return set_ && GetLink() == nullptr; }
    BaseList2D* GetLink() const { return anchor_ ? anchor_->node : nullptr; }
    // The target's GUID as it was when the link was made.
    UInt64 GetTargetGuid() const { return guid_; }

    bool operator==(const BaseLink& o) const { return set_ == o.set_ && GetLink() == o.GetLink(); }

private:
    std::shared_ptr<LinkAnchor> anchor_;
    UInt64 guid_ = 0;
    bool set_ = false;
};

// Document units.
enum class Unit : Int32 {
    Kilometre = 1,
    Metre = 2,
    Centimetre = 3,
    Millimetre = 4,
    Micrometre = 5,
    Nanometre = 6,
    Mile = 7,
    Yard = 8,
    Foot = 9,
    Inch = 10,
};

// A document's unit scale: so many of the unit make one document unit.
struct UnitScaleData {
    Float scale = 1.0;
    Unit unit = Unit::Centimetre;
    bool operator==(const UnitScaleData&) const = default;
};

// The kinds of value a GeData holds, in the order of its variant.
enum class DataType : Int32 {
    Nil,
    Integer,
    Boolean,
    Real,
    Vec,
    Text,
    File,
    Link,
    Time,
    UnitScale,
    Mat,
};

// One typed value. Reading a value as another numeric kind converts between int, bool and
// float; any other mismatch reads as the kind's zero value.
class GeData {
public:
    GeData() = default;
    GeData(Int32 v) : value_(v) {}                              // NOLINT
    GeData(bool v) : value_(v) {}                               // NOLINT
    GeData(Float v) : value_(v) {}                              // NOLINT
    GeData(const Vector& v) : value_(v) {}                      // NOLINT
    GeData(const String& v) : value_(v) {}                      // NOLINT
    GeData(const char* v) : value_(String(v)) {}                // NOLINT
    GeData(const Filename& v) : value_(v) {}                    // NOLINT
    GeData(const BaseLink& v) : value_(v) {}                    // NOLINT
    GeData(const BaseList2D* link) : value_(BaseLink(link)) {}  // NOLINT
    GeData(std::nullptr_t) : value_(BaseLink()) {}              // NOLINT: an empty link
    GeData(const BaseTime& v) : value_(v) {}                    // NOLINT
    GeData(const UnitScaleData& v) : value_(v) {}               // NOLINT
    GeData(const Matrix& v) : value_(v) {}                      // NOLINT

    DataType GetType() const { return static_cast<DataType>(value_.index()); }
    bool IsEmpty() const { return GetType() == DataType::Nil; }

    Int32 GetInt32() const;
    bool GetBool() const { return GetInt32() != 0; }
    Float GetFloat() const;
    Vector GetVector() const;
    String GetString() const;
    Filename GetFilename() const;
    // The linked node; nullptr when the link is empty, broken, or this is no link.
    BaseList2D* GetLink() const;
    // The link itself (to tell empty from broken); nullptr when this is no link.
    const BaseLink* GetBaseLink() const;
    BaseTime GetTime() const;
    UnitScaleData GetUnitScale() const;
    Matrix GetMatrix() const;

    bool operator==(const GeData& o) const { return value_ == o.value_; }

private:
    std::variant<std::monostate, Int32, bool, Float, Vector, String, Filename, BaseLink, BaseTime,
                 UnitScaleData, Matrix>
        value_;
};

// An id-keyed container of typed values; missing ids read as the given default.
class BaseContainer {
public:
    const GeData* GetData(Int32 id) const;
    void SetData(Int32 id, const GeData& value) { values_[id] = value; }
    bool RemoveData(Int32 id) { return values_.erase(id) > 0; }
    bool Contains(Int32 id) const { return values_.count(id) > 0; }

    Int32 GetInt32(Int32 id, Int32 def = 0) const;
    bool GetBool(Int32 id, bool def = false) const;
    Float GetFloat(Int32 id, Float def = 0.0) const;
    Vector GetVector(Int32 id, const Vector& def = {}) const;
    String GetString(Int32 id, const String& def = {}) const;
    Filename GetFilename(Int32 id) const;
    BaseList2D* GetLink(Int32 id) const;

    void SetInt32(Int32 id, Int32 v) { SetData(id, GeData(v)); }
    void SetBool(Int32 id, bool v) { SetData(id, GeData(v)); }
    void SetFloat(Int32 id, Float v) { SetData(id, GeData(v)); }
    void SetVector(Int32 id, const Vector& v) { SetData(id, GeData(v)); }
    void SetString(Int32 id, const String& v) { SetData(id, GeData(v)); }
    void SetFilename(Int32 id, const Filename& v) { SetData(id, GeData(v)); }
    void SetLink(Int32 id, const BaseList2D* v) { SetData(id, GeData(v)); }

    const std::map<Int32, GeData>& Values() const { return values_; }

private:
    std::map<Int32, GeData> values_;
};

}  // namespace host
