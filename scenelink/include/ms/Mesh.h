// The polygon mesh entity: points, faces and their attributes, skinning, blend shapes, the
// settings that tell refinement what to build, and what refinement leaves behind.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ms/Entity.h"
#include "mu/CopyOnWriteArray.h"
#include "mu/Vector.h"

namespace ms {

// How refinement turns a mesh into index buffers. On the wire the record leads with flags,
// max_bone_influence and scale_value; the other fields follow only when a flag announces them.
struct RefineSettings {
    // What refinement does (Mesh::refine); some of them also announce an optional field of the
    // record (Split, BakeTransform1, BakeTransform2, SmoothNormals, MirrorSpace, AuxAngle1 and 2).
    enum Flag : std::uint32_t {
        NoReindex = 0x1,  // no splitting or index buffers; refinement leaves this alone set
        SplitByLimit = 0x2,
        ApplyTransform1 = 0x4,
        ApplyTransform2 = 0x8,
        FlipFaces = 0x40,
        FlipU = 0x80,
        FlipV = 0x100,
        GenNormals = 0x200,
        GenSmoothNormals = 0x400,
        FlipNormals = 0x800,
        GenTangents = 0x1000,
        MirrorX = 0x2000,
        MirrorY = 0x4000,
        MirrorZ = 0x8000,
        MirrorInSpace = 0x80000,
        DoubleSided = 0x100000,
        AuxAngle1 = 0x800000,
        AuxAngle2 = 0x1000000,
        // The same bits by the record field they announce.
        Split = SplitByLimit,
        BakeTransform1 = ApplyTransform1,
        BakeTransform2 = ApplyTransform2,
        SmoothNormals = GenSmoothNormals,
        MirrorSpace = MirrorInSpace,
    };

    void serialize(std::ostream& os) const;
    // Fields the read flags do not announce keep their values.
    void deserialize(std::istream& is);
    std::uint64_t checksum() const;
    // Every field, bit for bit.
    friend bool operator==(const RefineSettings& a, const RefineSettings& b);

    std::uint32_t flags = 0;
    std::int32_t split_limit = -1;
    std::int32_t max_bone_influence = 255;
    float scale_value = 1.0f;
    float smoothing_angle = 0.0f;
    float aux_angle = 15.0f;
    mu::Matrix4x4 transform1 = mu::Matrix4x4::identity();
    mu::Matrix4x4 transform2 = mu::Matrix4x4::identity();
    mu::Matrix4x4 mirror_space = mu::Matrix4x4::identity();
};

// One bone of a skinned mesh: its weight for every point (0 or less: no influence).
struct BoneData {
    static std::shared_ptr<BoneData> create();

    void serialize(std::ostream& os) const;
    void deserialize(std::istream& is);

    std::string path;
    mu::Matrix4x4 bindpose = mu::Matrix4x4::identity();
    mu::CopyOnWriteArray<float> weights;
};

// One target of a blend shape at its position `weight` on the shape's weight axis: per-point
// offsets (normals may be per corner).
struct BlendShapeFrameData {
    static std::shared_ptr<BlendShapeFrameData> create();

    void serialize(std::ostream& os) const;
    void deserialize(std::istream& is);

    float weight = 0.0f;
    mu::CopyOnWriteArray<mu::float3> points;
    mu::CopyOnWriteArray<mu::float3> normals;
    mu::CopyOnWriteArray<mu::float3> tangents;
};

struct BlendShapeData {
    static std::shared_ptr<BlendShapeData> create();

    void serialize(std::ostream& os) const;
    void deserialize(std::istream& is);

    std::string name;
    float weight = 0.0f;
    std::vector<std::shared_ptr<BlendShapeFrameData>> frames;
};

// Pool resets: a record comes back from its pool holding its defaults.
void resetForPool(BoneData& bone);
void resetForPool(BlendShapeData& shape);
void resetForPool(BlendShapeFrameData& frame);

enum class Topology : std::int32_t {
    Points = 0,
    Lines = 1,
    Triangles = 2,
};

// A run of indices drawn with one material (16 bytes on the wire).
struct Submesh {
    std::int32_t index_count = 0;
    std::int32_t index_offset = 0;
    Topology topology = Topology::Triangles;
    std::int32_t material_id = 0;
};

// Axis-aligned bounds (24 bytes on the wire).
struct Bounds {
    mu::float3 center{};
    mu::float3 extents{};  // half sizes
};

// Empty slots hold weight 0 and index 0.
struct BoneWeights4 {
    float weights[4] = {};
    std::int32_t indices[4] = {};
};

struct BoneWeight {
    float weight = 0.0f;
    std::int32_t index = 0;
};

static_assert(sizeof(Submesh) == 16 && sizeof(Bounds) == 24 && sizeof(BoneWeights4) == 32 &&
              sizeof(BoneWeight) == 8);

// Attribute arrays are per point or per corner, told apart by their count alone. Copies view the
// source's arrays and share its bone and blend-shape records; nothing is copied until written.
class Mesh : public Transform {
public:
    // meshDataFlags bits: which parts of the mesh follow on the wire.
    enum MeshDataFlag : std::uint32_t {
        MeshUnchanged = 0x1,
        TopologyUnchanged = 0x2,
        HasRefineSettings = 0x4,
        HasIndices = 0x8,
        HasCounts = 0x10,
        HasPoints = 0x20,
        HasNormals = 0x40,
        HasTangents = 0x80,
        HasColors = 0x400,
        HasVelocities = 0x800,
        HasMaterialIds = 0x1000,
        PackedMaterialIds = 0x2000,
        HasRootBone = 0x4000,
        HasBones = 0x8000,
        HasBlendShapes = 0x10000,
        HasRefineSettings2 = 0x20000,
        HasSubmeshes = 0x40000,
        HasBounds = 0x80000,
        HasUV0 = 0x1000000,  // UV set i: HasUV0 << i
    };
    static constexpr int kUVSetCount = 8;

    static std::shared_ptr<Mesh> create();

    Mesh();

    Type getType() const override;
    bool isGeometry() const override;
    void serialize(std::ostream& os) const override;
    void deserialize(std::istream& is) override;
    void detach() override;
    void updateDataFlags() override;
    bool isUnchanged() const override;
    bool isTopologyUnchanged() const override;
    bool strip(const Entity& base) override;
    bool merge(const Entity& base) override;
    bool diff(const Entity& a, const Entity& b) override;
    // False, with the mesh part unchanged, when a and b differ in the count of any array it
    // mixes or of their indices. a and b must be meshes (std::bad_cast otherwise).
    bool lerp(const Entity& a, const Entity& b, float t) override;
    void updateBounds() override;
    void clear() override;
    // The last 8 bytes of every array that goes on the wire, as a receiver keeps it.
    std::uint64_t hash() const override;
    std::uint64_t checksumGeometry() const override;
    std::uint64_t vertexCount() const override;
    std::shared_ptr<Entity> clone(bool detachCopy = false) const override;

    // Turns the mesh, in place, into the form the renderer draws, as refine_settings.flags ask:
    // UV flips, baked transforms, mirrors, bone weights, normals, back faces, then either
    // vertices split to one value per attribute with index buffers in submeshes, or (NoReindex)
    // tangents and a check of the per-point arrays. Input it cannot use is dropped with a
    // warning on the debug output; the settings end as their defaults with NoReindex, so a
    // second refine only checks. Does nothing when entityFlags bit 0 is set.
    void refine();
    // The steps refine takes; each works in place.
    // Points, normals (renormalised) and velocities; nothing when m is the identity within 1e-4.
    void applyTransform(const mu::Matrix4x4& m);
    // Adds a reflected twin of every point off the plane dot(p, normal) = distance and a
    // reversed copy of every face on the twins; MirrorInSpace reflects within mirror_space.
    void mirror(const mu::float3& planeNormal, float planeDistance);
    // Adds a reversed copy of every face of 3 or more corners.
    void makeDoubleSided();
    // bone_weights4: the 4 heaviest influences of each point, normalised.
    void setupBoneWeights4();
    // bone_counts, bone_offsets and bone_weights: every influence of each point (255 at most),
    // normalised, heaviest first.
    void setupBoneWeightsVariable();

    std::uint32_t meshDataFlags = 0;
    RefineSettings refine_settings;

    mu::CopyOnWriteArray<mu::float3> points;
    mu::CopyOnWriteArray<mu::float3> normals;
    mu::CopyOnWriteArray<mu::float4> tangents;  // w: handedness
    mu::CopyOnWriteArray<mu::float4> colors;
    mu::CopyOnWriteArray<mu::float3> velocities;  // per point
    // Corner count of each face; empty when indices is a plain triangle list.
    mu::CopyOnWriteArray<std::int32_t> counts;
    mu::CopyOnWriteArray<std::int32_t> indices;
    mu::CopyOnWriteArray<std::int32_t> material_ids;  // per face
    mu::CopyOnWriteArray<mu::float2> m_uv[kUVSetCount];

    std::string root_bone;
    std::vector<std::shared_ptr<BoneData>> bones;  // in bone-index order
    std::vector<std::shared_ptr<BlendShapeData>> blendshapes;

    // Left by refinement.
    mu::CopyOnWriteArray<Submesh> submeshes;
    Bounds bounds;
    // Never on the wire: refinement derives them from the bones.
    mu::CopyOnWriteArray<BoneWeights4> bone_weights4;  // per point, max_bone_influence 4
    mu::CopyOnWriteArray<std::uint8_t> bone_counts;    // per point, max_bone_influence 255
    mu::CopyOnWriteArray<std::int32_t> bone_offsets;   // per point, into bone_weights
    mu::CopyOnWriteArray<BoneWeight> bone_weights;
    std::int32_t bone_weight_total = 0;

private:
    void serializeMesh(std::ostream& os) const;
    void deserializeMesh(std::istream& is);
};

}  // namespace ms
