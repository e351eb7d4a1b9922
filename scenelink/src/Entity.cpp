// Entities and transforms: the factory, the shared checks of the delta operations and the
// transform's wire form.
#include "ms/Entity.h"

#include <cmath>
#include <limits>

#include "FloatBlocks.h"
#include "ms/Camera.h"
#include "ms/Curve.h"
#include "ms/Light.h"
#include "ms/Mesh.h"
#include "ms/ObjectPool.h"
#include "ms/Points.h"
#include "ms/Serialization.h"
#include "mu/MatrixMath.h"

namespace ms {

namespace {

// clear() fills position, rotation and scale with infinity. updateDataFlags then derives their Has
// bits through isSet.
constexpr float kInf = std::numeric_limits<float>::infinity();

using detail::isSet;
using detail::kNearEnough;
using detail::mix;

// The length takes all four rows of the column, including row 3. For example, column (2, 0, 0, 0)
// gives 2.
float columnLength(const mu::Matrix4x4& m, int column) {
    float sum = 0;
    for (int row = 0; row < 4; ++row)
        sum += m.at(column, row) * m.at(column, row);
    return std::sqrt(sum);
}

}  // namespace

// Entity

std::shared_ptr<Entity> Entity::create() {
    return makePooled<Entity>();
}

// As with constraints, the lambda maps wire codes to pooled instances. EntityType has no case, so
// a record tagged as a bare Entity yields the empty pointer.
std::shared_ptr<Entity> Entity::create(std::istream& is) {
    return readTyped(is, "Entity::create() failed", [](std::int32_t type) {
        switch (type) {
            case TransformType:
                return std::shared_ptr<Entity>(Transform::create());
            case CameraType:
                return std::shared_ptr<Entity>(Camera::create());
            case LightType:
                return std::shared_ptr<Entity>(Light::create());
            case PointsType:
                return std::shared_ptr<Entity>(Points::create());
            case CurveType:
                return std::shared_ptr<Entity>(Curve::create());
            case MeshType:
                return std::shared_ptr<Entity>(Mesh::create());
            default:
                return std::shared_ptr<Entity>();
        }
    });
}

Entity::Type Entity::getType() const {
    return EntityType;
}

bool Entity::isGeometry() const {
    return false;
}

// The layout is type code, id, externalId, path. Subclasses append their fields after this, and
// deserialize starts at id because create has already read the code.
void Entity::serialize(std::ostream& os) const {
    write(os, static_cast<std::int32_t>(getType()));
    write(os, id);
    write(os, externalId);
    write(os, path);
}

void Entity::deserialize(std::istream& is) {
    read(is, id);
    read(is, externalId);
    read(is, path);
}

void Entity::detach() {}

void Entity::updateDataFlags() {}

bool Entity::isUnchanged() const {
    return false;
}

bool Entity::isTopologyUnchanged() const {
    return false;
}

// This turns this entity into a delta against base: a path equal to base's is cleared, and merge
// later restores it. On a type mismatch nothing is changed and false is returned.
bool Entity::strip(const Entity& base) {
    if (getType() != base.getType())
        return false;
    if (path == base.path)
        path.clear();
    return true;
}

// A frozen entity refuses the merge. The address check keeps a self-merge from copying its own
// empty path.
bool Entity::merge(const Entity& base) {
    if ((entityFlags & kFrozen) != 0 || getType() != base.getType())
        return false;
    if (path.empty() && &base != this)
        path = base.path;
    return true;
}

// The base versions of diff and lerp only check the freeze flag and matching types. Subclasses
// call them first and then do their own work.
bool Entity::diff(const Entity& a, const Entity& b) {
    return (entityFlags & kFrozen) == 0 && a.getType() == b.getType();
}

bool Entity::lerp(const Entity& a, const Entity& b, float) {
    return (entityFlags & kFrozen) == 0 && a.getType() == b.getType();
}

void Entity::updateBounds() {}

bool Entity::canDiffWith(const Entity& other) const {
    return (entityFlags & kFrozen) == 0 && other.getType() == getType();
}

// Only the two lowest bits of entityFlags are cleared; the other bits survive a reset.
void Entity::clear() {
    id = -1;
    externalId = -1;
    path.clear();
    entityFlags &= ~0x3;
}

std::uint64_t Entity::hash() const {
    return 0;
}

std::uint64_t Entity::checksumTransform() const {
    return 0;
}

std::uint64_t Entity::checksumGeometry() const {
    return 0;
}

std::uint64_t Entity::vertexCount() const {
    return 0;
}

std::shared_ptr<Entity> Entity::clone(bool) const {
    std::shared_ptr<Entity> copy = Entity::create();
    *copy = *this;
    return copy;
}

// This is true only when the sole '/' is the first character. For example, "/a" gives rfind 0 and
// returns true; "/a/b" gives 2 and returns false; "a" gives npos and returns false; an empty path
// returns false.
bool isRootPath(std::string_view path) {
    return !path.empty() && path.rfind('/') == 0;
}

bool Entity::isRoot() const {
    return isRootPath(path);
}

void resetForPool(Entity& entity) {
    entity.clear();
}

// Transform

std::shared_ptr<Transform> Transform::create() {
    return makePooled<Transform>();
}

// Inside the constructor, the virtual call resolves to Transform::clear, not a subclass's clear.
Transform::Transform() {
    clear();
}

// The translation comes from elements 12 to 14. Scale is the length of each basis column times the
// determinant's sign. For diag(-1, 1, 1, 1), every column has length 1 and the sign is -1, so
// scale becomes (-1, -1, -1); the snap below leaves it, since |-1 - 1| = 2.
void Transform::assignMatrix(const mu::Matrix4x4& m) {
    position = {m.m[12], m.m[13], m.m[14]};
    rotation = mu::extractRotation(m);
    const float sign = mu::determinantSign(m);
    scale = {sign * columnLength(m, 0), sign * columnLength(m, 1), sign * columnLength(m, 2)};
    // Rounding in the host's matrices should not read as a scale of its own.
    if (std::fabs(scale.x - 1) < kNearEnough && std::fabs(scale.y - 1) < kNearEnough &&
        std::fabs(scale.z - 1) < kNearEnough)
        scale = {1, 1, 1};
}

// Position, rotation and scale are compared through nearOrNaN; the other fields must be exactly
// equal. strip and diff use this to set or clear Unchanged.
bool sameTransform(const Transform& a, const Transform& b) {
    return detail::nearOrNaN(a.position, b.position) && detail::nearOrNaN(a.rotation, b.rotation) &&
           detail::nearOrNaN(a.scale, b.scale) && a.objectFlags == b.objectFlags &&
           a.auxInt1 == b.auxInt1 && a.auxInt2 == b.auxInt2 && a.referencePath == b.referencePath &&
           a.variants == b.variants;
}

Entity::Type Transform::getType() const {
    return TransformType;
}

void Transform::serialize(std::ostream& os) const {
    Entity::serialize(os);
    serializeTransform(os);
}

void Transform::deserialize(std::istream& is) {
    Entity::deserialize(is);
    deserializeTransform(is);
}

// dataFlags is always written first. With Unchanged set, nothing else follows. Otherwise each Has
// bit gates one field, in a fixed order that deserializeTransform mirrors.
void Transform::serializeTransform(std::ostream& os) const {
    write(os, dataFlags);
    if ((dataFlags & Unchanged) != 0)
        return;
    if ((dataFlags & HasPosition) != 0)
        write(os, position);
    if ((dataFlags & HasRotation) != 0)
        write(os, rotation);
    if ((dataFlags & HasScale) != 0)
        write(os, scale);
    if ((dataFlags & HasObjectFlags) != 0)
        write(os, objectFlags);
    if ((dataFlags & HasAuxInt1) != 0)
        write(os, auxInt1);
    if ((dataFlags & HasAuxInt2) != 0)
        write(os, auxInt2);
    if ((dataFlags & HasReferencePath) != 0)
        write(os, referencePath);
    if ((dataFlags & HasVariants) != 0)
        writeList(os, variants);
}

// A field whose bit is clear is not read and keeps its current value, such as the infinity marker
// after clear().
void Transform::deserializeTransform(std::istream& is) {
    read(is, dataFlags);
    if ((dataFlags & Unchanged) != 0)
        return;
    if ((dataFlags & HasPosition) != 0)
        read(is, position);
    if ((dataFlags & HasRotation) != 0)
        read(is, rotation);
    if ((dataFlags & HasScale) != 0)
        read(is, scale);
    if ((dataFlags & HasObjectFlags) != 0)
        read(is, objectFlags);
    if ((dataFlags & HasAuxInt1) != 0)
        read(is, auxInt1);
    if ((dataFlags & HasAuxInt2) != 0)
        read(is, auxInt2);
    if ((dataFlags & HasReferencePath) != 0)
        read(is, referencePath);
    if ((dataFlags & HasVariants) != 0)
        readList(is, variants);
}

void Transform::detach() {
    for (Variant& variant : variants)
        variant.data.detach();
}

// Only the position, rotation, scale, objectFlags, referencePath and variants bits are recomputed.
// HasAuxInt1, HasAuxInt2 and Unchanged keep whatever they were.
void Transform::updateDataFlags() {
    const auto setIf = [this](std::uint32_t bit, bool on) {
        dataFlags = on ? dataFlags | bit : dataFlags & ~bit;
    };
    setIf(HasPosition, isSet(position));
    setIf(HasRotation, isSet(rotation));
    setIf(HasScale, isSet(scale));
    setIf(HasObjectFlags, objectFlags != -1);
    setIf(HasReferencePath, !referencePath.empty());
    setIf(HasVariants, !variants.empty());
}

bool Transform::isUnchanged() const {
    return (dataFlags & Unchanged) != 0;
}

// When this nearly equals base, Unchanged is set. The fields stay in memory, but
// serializeTransform then writes only the flags.
bool Transform::strip(const Entity& base) {
    const auto* other = dynamic_cast<const Transform*>(&base);
    if (other == nullptr || !Entity::strip(base))
        return false;
    dataFlags = sameTransform(*this, *other) ? dataFlags | Unchanged : dataFlags & ~Unchanged;
    return true;
}

bool Transform::merge(const Entity& base) {
    const auto* other = dynamic_cast<const Transform*>(&base);
    if (other == nullptr || !Entity::merge(base))
        return false;
    // This refills everything a stripped, unchanged transform left off the wire. The Unchanged bit
    // itself stays set.
    if ((dataFlags & Unchanged) != 0 && other != this) {
        position = other->position;
        rotation = other->rotation;
        scale = other->scale;
        objectFlags = other->objectFlags;
        auxInt1 = other->auxInt1;
        auxInt2 = other->auxInt2;
        referencePath = other->referencePath;
        variants = other->variants;
    }
    return true;
}

bool Transform::diff(const Entity& a, const Entity& b) {
    const auto* ta = dynamic_cast<const Transform*>(&a);
    const auto* tb = dynamic_cast<const Transform*>(&b);
    if (ta == nullptr || tb == nullptr || !Entity::diff(a, b))
        return false;
    // Unlike strip, Unchanged here comes from comparing a with b, not from this object's own
    // fields.
    dataFlags = sameTransform(*ta, *tb) ? dataFlags | Unchanged : dataFlags & ~Unchanged;
    return true;
}

// Position and scale are interpolated with mix and rotation with slerp. All other fields keep this
// object's values.
bool Transform::lerp(const Entity& a, const Entity& b, float t) {
    const auto* ta = dynamic_cast<const Transform*>(&a);
    const auto* tb = dynamic_cast<const Transform*>(&b);
    if (ta == nullptr || tb == nullptr || !Entity::lerp(a, b, t))
        return false;
    position = mix(ta->position, tb->position, t);
    rotation = mu::slerp(ta->rotation, tb->rotation, t);
    scale = mix(ta->scale, tb->scale, t);
    return true;
}

void Transform::clear() {
    Entity::clear();
    dataFlags = kDefaultDataFlags;
    position = {kInf, kInf, kInf};
    rotation = {kInf, kInf, kInf, kInf};
    scale = {kInf, kInf, kInf};
    objectFlags = -1;
    auxInt1 = 0;
    auxInt2 = 0;
    referencePath.clear();
    variants.clear();
    order = 0;
}

// variants and order do not enter the checksum.
std::uint64_t Transform::checksumTransform() const {
    return checksumOf(position) + checksumOf(rotation) + checksumOf(scale) +
           checksumOf(objectFlags) + checksumOf(auxInt1) + checksumOf(auxInt2) +
           checksumOf(referencePath);
}

std::shared_ptr<Entity> Transform::clone(bool) const {
    std::shared_ptr<Transform> copy = Transform::create();
    *copy = *this;
    return copy;
}

// Identifier

void Identifier::serialize(std::ostream& os) const {
    write(os, path);
    write(os, id);
}

void Identifier::deserialize(std::istream& is) {
    read(is, path);
    read(is, id);
}

}  // namespace ms
