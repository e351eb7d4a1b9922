// Typed values, links and the data container.
#include "host/GeData.h"

#include "host/BaseList2D.h"

namespace host {

// A null target leaves the link unset; otherwise the link records the target's anchor and GUID and
// counts as set, so a null link and a link to a real node can be told apart.
BaseLink::BaseLink(const BaseList2D* target) {
    if (target == nullptr)
        return;
    anchor_ = target->Anchor();
    guid_ = target->GetGUID();
    set_ = true;
}

// Builds a link that counts as set but holds only the target's GUID and no anchor, so a reader can
// keep a reference whose target is not present.
BaseLink BaseLink::Broken(UInt64 targetGuid) {
    BaseLink link;
    link.guid_ = targetGuid;
    link.set_ = true;
    return link;
}

// Each stored type converts as follows. An Int32 is returned as is, and a bool becomes 1 or 0. A
// Float is clamped to the Int32 range and otherwise truncated toward zero: 2.9 gives 2, -2.9 gives
// -2 and 3e9 gives 2147483647. Any other type gives 0.
Int32 GeData::GetInt32() const {
    if (auto* v = std::get_if<Int32>(&value_))
        return *v;
    if (auto* v = std::get_if<bool>(&value_))
        return *v ? 1 : 0;
    if (auto* v = std::get_if<Float>(&value_)) {
        // This comparison is false only for NaN, so NaN gives 0 instead of reaching the undefined
        // cast below.
        if (!(*v == *v))
            return 0;
        if (*v >= 2147483647.0)
            return 2147483647;
        // The minimum is written as -2147483647 - 1 because the literal 2147483648 does not fit in
        // an Int32.
        if (*v <= -2147483648.0)
            return -2147483647 - 1;
        return static_cast<Int32>(*v);
    }
    return 0;
}

// An Int32 or bool widens to a Float. Every other type, including a link or a vector, gives 0.0.
Float GeData::GetFloat() const {
    if (auto* v = std::get_if<Float>(&value_))
        return *v;
    if (auto* v = std::get_if<Int32>(&value_))
        return *v;
    if (auto* v = std::get_if<bool>(&value_))
        return *v ? 1.0 : 0.0;
    return 0.0;
}

// This getter and the ones below do not convert: a value of another type gives a
// default-constructed result.
Vector GeData::GetVector() const {
    if (auto* v = std::get_if<Vector>(&value_))
        return *v;
    return {};
}

String GeData::GetString() const {
    if (auto* v = std::get_if<String>(&value_))
        return *v;
    return {};
}

Filename GeData::GetFilename() const {
    if (auto* v = std::get_if<Filename>(&value_))
        return *v;
    return {};
}

// The link is followed through BaseLink::GetLink. A value that is not a link gives nullptr.
BaseList2D* GeData::GetLink() const {
    if (auto* v = std::get_if<BaseLink>(&value_))
        return v->GetLink();
    return nullptr;
}

// Returns a pointer into the variant itself, so it is valid only while this GeData keeps holding
// that link. It is nullptr for any other type.
const BaseLink* GeData::GetBaseLink() const {
    return std::get_if<BaseLink>(&value_);
}

BaseTime GeData::GetTime() const {
    if (auto* v = std::get_if<BaseTime>(&value_))
        return *v;
    return {};
}

UnitScaleData GeData::GetUnitScale() const {
    if (auto* v = std::get_if<UnitScaleData>(&value_))
        return *v;
    return {};
}

Matrix GeData::GetMatrix() const {
    if (auto* v = std::get_if<Matrix>(&value_))
        return *v;
    return {};
}

// Gives nullptr when id is absent. This lets the typed getters below tell an absent id apart from
// a stored value.
const GeData* BaseContainer::GetData(Int32 id) const {
    auto it = values_.find(id);
    return it == values_.end() ? nullptr : &it->second;
}

// The default is used only when the id is absent. A value of another type is converted by GeData's
// getter, so a stored String read here gives 0, not def.
Int32 BaseContainer::GetInt32(Int32 id, Int32 def) const {
    const GeData* d = GetData(id);
    return d ? d->GetInt32() : def;
}

bool BaseContainer::GetBool(Int32 id, bool def) const {
    const GeData* d = GetData(id);
    return d ? d->GetBool() : def;
}

Float BaseContainer::GetFloat(Int32 id, Float def) const {
    const GeData* d = GetData(id);
    return d ? d->GetFloat() : def;
}

Vector BaseContainer::GetVector(Int32 id, const Vector& def) const {
    const GeData* d = GetData(id);
    return d ? d->GetVector() : def;
}

String BaseContainer::GetString(Int32 id, const String& def) const {
    const GeData* d = GetData(id);
    return d ? d->GetString() : def;
}

Filename BaseContainer::GetFilename(Int32 id) const {
    const GeData* d = GetData(id);
    return d ? d->GetFilename() : Filename();
}

BaseList2D* BaseContainer::GetLink(Int32 id) const {
    const GeData* d = GetData(id);
    return d ? d->GetLink() : nullptr;
}

}  // namespace host
