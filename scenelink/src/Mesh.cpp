// Meshes: the wire form of the mesh part and its refine settings, its flags, and the life of a
// mesh (made, detached, cleared, cloned). The delta operations, the hashes and checksums and the
// bones and blend shapes stand in files of their own beside this one.
#include "ms/Mesh.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "MeshArrays.h"
#include "ms/ObjectPool.h"
#include "ms/Serialization.h"
#include "mu/ArrayOps.h"

namespace ms {

using namespace mesh_arrays;

namespace {

template <class T>
void release(mu::CopyOnWriteArray<T>& array) {
    // Clears the array and then shrinks it, so its storage is freed. makeEmpty instead keeps the
    // storage for reuse.
    array.clear();
    array.shrink_to_fit();
}

bool isZeroOrNaN(float v) {
    // Used for bounds, where 0 and NaN both mean the component was never set.
    return v == 0.0f || std::isnan(v);
}

}  // namespace

// RefineSettings

void RefineSettings::serialize(std::ostream& os) const {
    // The three fixed fields always go first. Each optional field follows only when its flag bit
    // is set, and deserialize must read them in this same order.
    write(os, flags);
    write(os, max_bone_influence);
    write(os, scale_value);
    if ((flags & Split) != 0)
        write(os, split_limit);
    if ((flags & SmoothNormals) != 0)
        write(os, smoothing_angle);
    if ((flags & BakeTransform1) != 0)
        write(os, transform1);
    if ((flags & BakeTransform2) != 0)
        write(os, transform2);
    if ((flags & MirrorSpace) != 0)
        write(os, mirror_space);
    // aux_angle goes out once if either of the two aux bits is set.
    if ((flags & (AuxAngle1 | AuxAngle2)) != 0)
        write(os, aux_angle);
}

void RefineSettings::deserialize(std::istream& is) {
    read(is, flags);
    read(is, max_bone_influence);
    read(is, scale_value);
    if ((flags & Split) != 0)
        read(is, split_limit);
    if ((flags & SmoothNormals) != 0)
        read(is, smoothing_angle);
    if ((flags & BakeTransform1) != 0)
        read(is, transform1);
    if ((flags & BakeTransform2) != 0)
        read(is, transform2);
    if ((flags & MirrorSpace) != 0)
        read(is, mirror_space);
    if ((flags & (AuxAngle1 | AuxAngle2)) != 0)
        read(is, aux_angle);
}

bool operator==(const RefineSettings& a, const RefineSettings& b) {
    // The assert proves there is no padding, so memcmp compares only fields: six 4-byte values and
    // three matrices. The compare is bitwise, so 0.0f and -0.0f differ, while two identical NaNs
    // match.
    static_assert(sizeof(RefineSettings) == 6 * 4 + 3 * sizeof(mu::Matrix4x4), "no padding");
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Mesh

std::shared_ptr<Mesh> Mesh::create() {
    return makePooled<Mesh>();
}

Mesh::Mesh() {
    // clear sets every default, so a new mesh and a reused one start out the same.
    clear();
}

Entity::Type Mesh::getType() const {
    return MeshType;
}

bool Mesh::isGeometry() const {
    return true;
}

void Mesh::serialize(std::ostream& os) const {
    Transform::serialize(os);
    serializeMesh(os);
}

void Mesh::deserialize(std::istream& is) {
    Transform::deserialize(is);
    deserializeMesh(is);
}

void Mesh::serializeMesh(std::ostream& os) const {
    // The flags are written first. With MeshUnchanged set, nothing else follows them.
    const std::uint32_t f = meshDataFlags;
    write(os, f);
    if ((f & MeshUnchanged) != 0)
        return;
    if ((f & HasRefineSettings) != 0)
        refine_settings.serialize(os);
    if ((f & HasIndices) != 0)
        write(os, indices);
    if ((f & HasCounts) != 0)
        write(os, counts);
    if ((f & HasPoints) != 0)
        write(os, points);
    if ((f & HasNormals) != 0)
        write(os, normals);
    if ((f & HasTangents) != 0)
        write(os, tangents);
    if ((f & HasColors) != 0)
        write(os, colors);
    if ((f & HasVelocities) != 0)
        write(os, velocities);
    if ((f & HasMaterialIds) != 0)
        write(os, material_ids);
    if ((f & HasRootBone) != 0)
        write(os, root_bone);
    if ((f & HasBones) != 0)
        writeList(os, bones);
    if ((f & HasBlendShapes) != 0)
        writeList(os, blendshapes);
    // With HasRefineSettings2 set, the settings go out a second time after the blend shapes. The
    // reader reads them again at that point, so the later copy wins.
    if ((f & HasRefineSettings2) != 0)
        refine_settings.serialize(os);
    if ((f & HasSubmeshes) != 0)
        write(os, submeshes);
    if ((f & HasBounds) != 0)
        write(os, bounds);
    // Each UV set has its own bit; for example, set 2 uses HasUV0 << 2.
    for (int i = 0; i < kUVSetCount; ++i) {
        if ((f & (HasUV0 << i)) != 0)
            write(os, m_uv[i]);
    }
}

void Mesh::deserializeMesh(std::istream& is) {
    read(is, meshDataFlags);
    // The flags just read decide which fields follow. Any field not on the wire keeps its previous
    // value.
    const std::uint32_t f = meshDataFlags;
    if ((f & MeshUnchanged) != 0)
        return;
    if ((f & HasRefineSettings) != 0)
        refine_settings.deserialize(is);
    if ((f & HasIndices) != 0)
        read(is, indices);
    if ((f & HasCounts) != 0)
        read(is, counts);
    if ((f & HasPoints) != 0)
        read(is, points);
    if ((f & HasNormals) != 0)
        read(is, normals);
    if ((f & HasTangents) != 0)
        read(is, tangents);
    if ((f & HasColors) != 0)
        read(is, colors);
    if ((f & HasVelocities) != 0)
        read(is, velocities);
    if ((f & HasMaterialIds) != 0)
        read(is, material_ids);
    if ((f & HasRootBone) != 0)
        read(is, root_bone);
    if ((f & HasBones) != 0)
        readList(is, bones, readPooled<BoneData, std::istream>);
    if ((f & HasBlendShapes) != 0)
        readList(is, blendshapes, readPooled<BlendShapeData, std::istream>);
    if ((f & HasRefineSettings2) != 0)
        refine_settings.deserialize(is);
    if ((f & HasSubmeshes) != 0)
        read(is, submeshes);
    if ((f & HasBounds) != 0)
        read(is, bounds);
    for (int i = 0; i < kUVSetCount; ++i) {
        if ((f & (HasUV0 << i)) != 0)
            read(is, m_uv[i]);
    }
    // A bone without a path cannot be bound to anything on the receiving side.
    std::erase_if(bones, [](const auto& bone) { return bone->path.empty(); });
}

void Mesh::detach() {
    Transform::detach();
    // Every array the mesh holds is detached, including the bone weights and the blend-shape frame
    // arrays below.
    forEachAttributeArray(*this, [](auto& array) { array.detach(); });
    forEachTopologyArray(*this, [](auto& array) { array.detach(); });
    for (const auto& bone : bones)
        bone->weights.detach();
    for (const auto& shape : blendshapes) {
        for (const auto& frame : shape->frames) {
            frame->points.detach();
            frame->normals.detach();
            frame->tangents.detach();
        }
    }
    submeshes.detach();
}

void Mesh::updateDataFlags() {
    Transform::updateDataFlags();
    const auto setIf = [this](std::uint32_t bit, bool on) {
        meshDataFlags = on ? meshDataFlags | bit : meshDataFlags & ~bit;
    };
    // Settings go out when any flag is set or the scale differs from 1.
    setIf(HasRefineSettings, refine_settings.flags != 0 || refine_settings.scale_value != 1.0f);
    forEachWireArray(*this,
                     [&](std::uint32_t bit, const auto& array) { setIf(bit, !array.empty()); });
    // PackedMaterialIds is only ever cleared here, and only when there are no material ids; it is
    // never set.
    if (material_ids.empty())
        meshDataFlags &= ~PackedMaterialIds;
    setIf(HasRootBone, !root_bone.empty());
    setIf(HasBones, !bones.empty());
    // Blend shapes are sent only when the first shape has at least one frame.
    setIf(HasBlendShapes, !blendshapes.empty() && !blendshapes.front()->frames.empty());
    setIf(HasRefineSettings2, !blendshapes.empty());
    setIf(HasSubmeshes, !submeshes.empty());
    // Reads six floats starting at center.x, taking center and extents to lie next to each other.
    // A single component that is neither 0 nor NaN sets HasBounds.
    const float* b = &bounds.center.x;
    bool boundsSet = false;
    for (int i = 0; i < 6; ++i)
        boundsSet = boundsSet || !isZeroOrNaN(b[i]);
    setIf(HasBounds, boundsSet);
}

void Mesh::updateBounds() {
    mu::float3 min{}, max{};
    mu::computeBounds(points.cdata(), points.size(), min, max);
    // For example, x running from -1 to 3 gives a center of 1 and an extent of 2.
    bounds.center = {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f};
    bounds.extents = {std::fabs(max.x - min.x) * 0.5f, std::fabs(max.y - min.y) * 0.5f,
                      std::fabs(max.z - min.z) * 0.5f};
}

void Mesh::clear() {
    Transform::clear();
    meshDataFlags = 0;
    refine_settings = RefineSettings();
    // release frees the storage of each array, unlike makeEmpty, which keeps it for reuse.
    forEachAttributeArray(*this, [](auto& array) { release(array); });
    forEachTopologyArray(*this, [](auto& array) { release(array); });
    release(bone_weights4);
    release(bone_counts);
    release(bone_offsets);
    release(bone_weights);
    // Submeshes keep their own storage for reuse; only a view of borrowed memory is let go.
    makeEmpty(submeshes);
    root_bone.clear();
    bones.clear();
    blendshapes.clear();
    bone_weight_total = 0;
    bounds = Bounds();
}

std::uint64_t Mesh::vertexCount() const {
    return points.size();
}

std::shared_ptr<Entity> Mesh::clone(bool detachCopy) const {
    std::shared_ptr<Mesh> copy = Mesh::create();
    *copy = *this;
    if (detachCopy)
        copy->detach();
    return copy;
}

}  // namespace ms
