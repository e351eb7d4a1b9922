// Scene objects: matrices, rotation, flags, caches, tags and animation tracks.
#include "host/BaseObject.h"

#include <algorithm>

namespace host {

// Returns null for an out-of-range index.
const CKey* CCurve::GetKey(Int32 index) const {
    if (index < 0 || index >= GetKeyCount())
        return nullptr;
    return &keys_[static_cast<size_t>(index)];
}

// Keys stay sorted by time. Adding at an existing time overwrites that key's value, so a curve
// never holds two keys at the same time.
void CCurve::AddKey(const BaseTime& time, Float value) {
    auto it = std::lower_bound(keys_.begin(), keys_.end(), time,
                               [](const CKey& k, const BaseTime& t) { return k.time < t; });
    if (it != keys_.end() && it->time == time) {
        it->value = value;
    } else {
        keys_.insert(it, CKey{time, value});
    }
}

BaseTime CCurve::GetStartTime() const {
    return keys_.empty() ? BaseTime() : keys_.front().time;
}
BaseTime CCurve::GetEndTime() const {
    return keys_.empty() ? BaseTime() : keys_.back().time;
}

// An empty curve gives 0. At or before the first key it gives that key's value, and at or after
// the last key it gives the last value. In between it interpolates linearly. For example, with
// keys (0s, 0) and (1s, 10), time 0.25s gives f = 0.25 and a value of 2.5.
Float CCurve::GetValue(const BaseTime& time) const {
    if (keys_.empty())
        return 0.0;
    if (!(keys_.front().time < time))
        return keys_.front().value;
    if (!(time < keys_.back().time))
        return keys_.back().value;
    auto next = std::upper_bound(keys_.begin(), keys_.end(), time,
                                 [](const BaseTime& t, const CKey& k) { return t < k.time; });
    auto prev = next - 1;
    // Differences of rational times first: a frame halfway between two keys weighs exactly 0.5.
    const Float span = (next->time - prev->time).Get();
    // Guards the division against two keys whose time difference comes out as zero.
    if (span == 0.0)
        return next->value;
    const Float f = (time - prev->time).Get() / span;
    return prev->value + (next->value - prev->value) * f;
}

// Objects start in the Obase family, with editor visibility MODE_UNDEF and the generator flag on.
BaseObject::BaseObject(Int32 type, const String& name) : BaseList2D(type, name) {
    SetFamily(Obase);
    StoreParameter(ID_BASEOBJECT_VISIBILITY_EDITOR, GeData(MODE_UNDEF));
    StoreParameter(ID_BASEOBJECT_GENERATOR_FLAG, GeData(true));
}

// Derives the stored rotation from the matrix. The two-argument overload keeps the given angles
// instead.
void BaseObject::SetMl(const Matrix& m) {
    ml_ = m;
    rot_ = MatrixToHPB(m);
    SetDirty(DIRTYFLAGS_MATRIX);
}

void BaseObject::SetMl(const Matrix& m, const Vector& hpb) {
    ml_ = m;
    rot_ = hpb;
    SetDirty(DIRTYFLAGS_MATRIX);
}

// Recursive: the parent's global matrix times the local one. A top-level object in a cache uses
// its cache owner as the parent frame.
Matrix BaseObject::GetMg() const {
    if (BaseObject* up = GetUp())
        return up->GetMg() * ml_;
    if (cacheOwner_ != nullptr)
        return cacheOwner_->GetMg() * ml_;
    return ml_;
}

// Multiplies by the inverse of the frame's global matrix, so GetMg afterwards gives m back, within
// rounding. The rotation is re-derived from the resulting matrix.
void BaseObject::SetMg(const Matrix& m) {
    const BaseObject* frame = GetUp() ? GetUp() : cacheOwner_;
    SetMl(frame ? Invert(frame->GetMg()) * m : m);
}

// Only the offset changes. rot_ and the axes are left as they were.
void BaseObject::SetRelPos(const Vector& p) {
    ml_.off = p;
    SetDirty(DIRTYFLAGS_MATRIX);
}

// Scale is read as the length of each axis vector, so it is never negative.
Vector BaseObject::GetRelScale() const {
    return {Length(ml_.v1), Length(ml_.v2), Length(ml_.v3)};
}

// Keeps the current scale. The axes are rebuilt from hpb and multiplied by the old lengths, and
// the given angles are stored as they are.
void BaseObject::SetRelRot(const Vector& hpb) {
    const Vector scale = GetRelScale();
    const Matrix r = HPBToMatrix(hpb);
    ml_.v1 = r.v1 * scale.x;
    ml_.v2 = r.v2 * scale.y;
    ml_.v3 = r.v3 * scale.z;
    rot_ = hpb;
    SetDirty(DIRTYFLAGS_MATRIX);
}

// Rebuilds the axes from the stored rot_, not from the matrix, so rot_ must match the current
// orientation.
void BaseObject::SetRelScale(const Vector& s) {
    const Matrix r = HPBToMatrix(rot_);
    ml_.v1 = r.v1 * s.x;
    ml_.v2 = r.v2 * s.y;
    ml_.v3 = r.v3 * s.z;
    SetDirty(DIRTYFLAGS_MATRIX);
}

namespace {

bool isTransformId(Int32 id) {
    return id == ID_BASEOBJECT_REL_POSITION || id == ID_BASEOBJECT_REL_ROTATION ||
           id == ID_BASEOBJECT_REL_SCALE;
}

}  // namespace

// Position, rotation and scale are computed from the matrix rather than read from stored
// parameters. Depth 1 gives the whole vector and a component id gives one axis. Any other second
// level gives an empty value and false.
bool BaseObject::GetParameter(const DescID& id, GeData& out) const {
    if (id.GetDepth() == 0 || !isTransformId(id[0].id))
        return BaseList2D::GetParameter(id, out);
    const Int32 which = id[0].id;
    const Vector v = which == ID_BASEOBJECT_REL_POSITION
                         ? GetRelPos()
                         : (which == ID_BASEOBJECT_REL_ROTATION ? GetRelRot() : GetRelScale());
    if (id.GetDepth() == 1) {
        out = GeData(v);
    } else if (IsVectorComponent(id[1].id)) {
        out = GeData(VectorComponent(v, id[1].id));
    } else {
        out = GeData();
        return false;
    }
    return true;
}

// A component write reads the current vector, replaces one axis and writes the whole vector
// through the matching setter. For example, setting only the rotation's x keeps y and z and calls
// SetRelRot.
bool BaseObject::SetParameter(const DescID& id, const GeData& value) {
    if (id.GetDepth() == 0 || !isTransformId(id[0].id))
        return BaseList2D::SetParameter(id, value);
    const Int32 which = id[0].id;
    GeData current;
    GetParameter(id.First(), current);
    Vector v;
    if (id.GetDepth() == 1) {
        v = value.GetVector();
    } else if (IsVectorComponent(id[1].id)) {
        v = current.GetVector();
        VectorComponent(v, id[1].id) = value.GetFloat();
    } else {
        return false;
    }
    if (which == ID_BASEOBJECT_REL_POSITION) {
        SetRelPos(v);
    } else if (which == ID_BASEOBJECT_REL_ROTATION) {
        SetRelRot(v);
    } else {
        SetRelScale(v);
    }
    return true;
}

Int32 BaseObject::GetEditorMode() const {
    return GetParameterData(ID_BASEOBJECT_VISIBILITY_EDITOR).GetInt32();
}

void BaseObject::SetEditorMode(Int32 mode) {
    SetParameter(ID_BASEOBJECT_VISIBILITY_EDITOR, GeData(mode));
}

bool BaseObject::IsEnabled() const {
    return GetParameterData(ID_BASEOBJECT_GENERATOR_FLAG).GetBool();
}

void BaseObject::SetEnabled(bool on) {
    SetParameter(ID_BASEOBJECT_GENERATOR_FLAG, GeData(on));
}

// Replaces whatever the slot held, destroying the old cache. A new cache's owner is set to this
// object, so its GetMg and GetDocument resolve through it. CACHE is marked dirty even when the new
// cache is null.
BaseObject* BaseObject::AdoptCache(std::unique_ptr<BaseObject>& slot,
                                   std::unique_ptr<BaseObject> cache) {
    slot = std::move(cache);
    if (slot)
        slot->cacheOwner_ = this;
    SetDirty(DIRTYFLAGS_CACHE);
    return slot.get();
}

// The cache owner sits on the topmost object of a cached hierarchy, so lookup climbs there first.
BaseObject* BaseObject::GetCacheParent() const {
    const BaseObject* node = this;
    while (node->GetUp() != nullptr)
        node = node->GetUp();
    return node->cacheOwner_;
}

// Follows cache parents until reaching an owner that is itself not inside a cache. The result is
// null when this object is in no cache.
BaseObject* BaseObject::GetCacheTopOwner() const {
    BaseObject* owner = GetCacheParent();
    while (owner != nullptr && owner->GetCacheParent() != nullptr) {
        owner = owner->GetCacheParent();
    }
    return owner;
}

// nr counts from zero among tags of that type only, so nr = 1 returns the second such tag.
BaseTag* BaseObject::GetTag(Int32 type, Int32 nr) const {
    for (BaseTag* tag : Siblings<BaseTag>(GetFirstTag())) {
        if (tag->GetType() == type && nr-- == 0)
            return tag;
    }
    return nullptr;
}

CTrack* BaseObject::FindCTrack(const DescID& id) const {
    for (CTrack* track : Siblings<CTrack>(GetFirstCTrack())) {
        if (track->GetDescriptionID() == id)
            return track;
    }
    return nullptr;
}

// Keeps at most one track per id: an existing track is returned instead of adding another.
CTrack* BaseObject::AddCTrack(const DescID& id) {
    if (CTrack* existing = FindCTrack(id))
        return existing;
    return static_cast<CTrack*>(tracks_.Append(std::make_unique<CTrack>(id)));
}

// Objects in a cache belong to their owner's document, because their own list has none.
BaseDocument* BaseObject::GetDocument() const {
    const BaseObject* top = this;
    while (top->GetUp() != nullptr)
        top = top->GetUp();
    if (top->cacheOwner_ != nullptr)
        return top->cacheOwner_->GetDocument();
    return BaseList2D::GetDocument();
}

void PolygonObject::SetPoints(std::vector<Vector> points) {
    points_ = std::move(points);
    SetDirty(DIRTYFLAGS_DATA);
}

void PolygonObject::SetPolygons(std::vector<CPolygon> polygons) {
    polygons_ = std::move(polygons);
    SetDirty(DIRTYFLAGS_DATA);
}

// Cameras start with aperture and focus both at 36.
CameraObject::CameraObject(const String& name) : BaseObject(Ocamera, name) {
    StoreParameter(CAMERAOBJECT_APERTURE, GeData(36.0));
    StoreParameter(CAMERA_FOCUS, GeData(36.0));
}

}  // namespace host
