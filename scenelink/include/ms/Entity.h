// Scene objects sent by the sync session: the identity every kind shares, the transform every
// concrete kind derives from, and the path-and-id pair that names a deleted object.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ms/Variant.h"
#include "mu/Vector.h"

namespace ms {

// A path names a top-level object when its last slash is its first character.
bool isRootPath(std::string_view path);

// Objects come from the pool of their kind (create) and go back to it, cleared, when the last
// reference is dropped. The virtual operations below keep their declaration order: it is the
// order in which every kind provides them.
class Entity {
public:
    // Type codes on the wire, first field of every entity.
    enum Type : std::int32_t {
        EntityType = 0,
        TransformType = 1,
        CameraType = 2,
        LightType = 3,
        MeshType = 4,
        PointsType = 5,
        CurveType = 6,
    };

    // entityFlags bit 0: the entity refuses diff, lerp and merge.
    static constexpr std::int32_t kFrozen = 0x1;

    // A plain entity from its pool.
    static std::shared_ptr<Entity> create();
    // Reads the type code, then an entity of that kind; an unknown code throws
    // std::runtime_error "Entity::create() failed" after reading only the code.
    static std::shared_ptr<Entity> create(std::istream& is);

    Entity() = default;
    Entity(const Entity&) = default;
    Entity& operator=(const Entity&) = default;
    virtual ~Entity() = default;

    virtual Type getType() const;
    virtual bool isGeometry() const;
    // The type code and the fields; deserialize reads the fields (create consumed the code).
    virtual void serialize(std::ostream& os) const;
    virtual void deserialize(std::istream& is);
    // Afterwards the entity views no memory it does not own.
    virtual void detach();
    virtual void updateDataFlags();
    virtual bool isUnchanged() const;
    virtual bool isTopologyUnchanged() const;
    virtual bool strip(const Entity& base);
    virtual bool merge(const Entity& base);
    virtual bool diff(const Entity& a, const Entity& b);
    virtual bool lerp(const Entity& a, const Entity& b, float t);
    virtual void updateBounds();
    virtual bool canDiffWith(const Entity& other) const;
    virtual void clear();
    virtual std::uint64_t hash() const;
    virtual std::uint64_t checksumTransform() const;
    virtual std::uint64_t checksumGeometry() const;
    virtual std::uint64_t vertexCount() const;
    // A pooled copy of every field. Copied arrays view the source's bytes; kinds with bulk
    // arrays detach the copy when asked.
    virtual std::shared_ptr<Entity> clone(bool detachCopy = false) const;

    // A top-level path: its last slash is its first character.
    bool isRoot() const;

    std::int32_t id = -1;
    std::int32_t externalId = -1;
    std::string path;
    std::int32_t entityFlags = 0;  // not serialised
};

class Transform : public Entity {
public:
    // dataFlags bits: which parts of the transform follow on the wire.
    enum DataFlag : std::uint32_t {
        Unchanged = 0x1,
        HasPosition = 0x2,
        HasRotation = 0x4,
        HasScale = 0x8,
        HasObjectFlags = 0x10,
        HasAuxInt1 = 0x20,
        HasAuxInt2 = 0x40,
        HasReferencePath = 0x80,
        HasVariants = 0x100,
    };
    static constexpr std::uint32_t kDefaultDataFlags = HasPosition | HasRotation | HasScale;

    static std::shared_ptr<Transform> create();

    Transform();

    // Position, rotation and scale of a column-major transform matrix; dataFlags stay.
    void assignMatrix(const mu::Matrix4x4& m);

    // Position, rotation and scale within 0.0001 per component (a NaN difference counts as
    // equal); object flags, aux values, reference path and variants alike.
    friend bool sameTransform(const Transform& a, const Transform& b);

    Type getType() const override;
    void serialize(std::ostream& os) const override;
    void deserialize(std::istream& is) override;
    void detach() override;
    void updateDataFlags() override;
    bool isUnchanged() const override;
    bool strip(const Entity& base) override;
    bool merge(const Entity& base) override;
    bool diff(const Entity& a, const Entity& b) override;
    bool lerp(const Entity& a, const Entity& b, float t) override;
    void clear() override;
    std::uint64_t checksumTransform() const override;
    std::shared_ptr<Entity> clone(bool detachCopy = false) const override;

    std::uint32_t dataFlags = kDefaultDataFlags;
    mu::float3 position;
    mu::Quaternion rotation;
    mu::float3 scale;
    std::int32_t objectFlags = -1;
    std::int32_t auxInt1 = 0;
    std::int32_t auxInt2 = 0;
    std::string referencePath;
    std::vector<Variant> variants;
    std::int32_t order = 0;  // not serialised

protected:
    // The transform's own part, after the entity part; subclasses write theirs after it.
    void serializeTransform(std::ostream& os) const;
    void deserializeTransform(std::istream& is);
};

void resetForPool(Entity& entity);

// Names a deleted entity; id -1 when only the path is known.
struct Identifier {
    Identifier() = default;
    Identifier(std::string identifierPath, std::int32_t identifierId)
        : path(std::move(identifierPath)), id(identifierId) {}

    void serialize(std::ostream& os) const;
    void deserialize(std::istream& is);

    friend bool operator==(const Identifier&, const Identifier&) = default;

    std::string path;
    std::int32_t id = -1;
};

}  // namespace ms
