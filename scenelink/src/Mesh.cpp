// Meshes: the wire form of the mesh part, its flags, the delta operations and the summaries.
#include "ms/Mesh.h"

#include <cmath>
#include <cstring>
#include <typeinfo>
#include <utility>

#include "ms/ObjectPool.h"
#include "ms/Serialization.h"
#include "mu/ArrayOps.h"

namespace ms {

namespace {

constexpr float kNearEnough = 0.0001f;

// The arrays whose counts and bytes make the topology, in the order strip and merge visit them.
template <class M, class F>
void forEachTopologyArray(M& mesh, F&& f) {
    f(mesh.counts);
    f(mesh.indices);
    f(mesh.material_ids);
}

// The arrays compared within kNearEnough and mixed by lerp.
template <class M, class F>
void forEachAttributeArray(M& mesh, F&& f) {
    f(mesh.points);
    f(mesh.normals);
    f(mesh.tangents);
    f(mesh.colors);
    f(mesh.velocities);
    for (auto& uv : mesh.m_uv)
        f(uv);
}

// The same arrays of two meshes side by side.
template <class M, class N, class F>
void forEachAttributePair(M& a, N& b, F&& f) {
    f(a.points, b.points);
    f(a.normals, b.normals);
    f(a.tangents, b.tangents);
    f(a.colors, b.colors);
    f(a.velocities, b.velocities);
    for (int i = 0; i < Mesh::kUVSetCount; ++i)
        f(a.m_uv[i], b.m_uv[i]);
}

template <class M, class N, class F>
void forEachTopologyPair(M& a, N& b, F&& f) {
    f(a.counts, b.counts);
    f(a.indices, b.indices);
    f(a.material_ids, b.material_ids);
}

// Every array the mesh part may carry, with the bit that puts it on the wire.
template <class F>
void forEachWireArray(const Mesh& mesh, F&& f) {
    f(Mesh::HasIndices, mesh.indices);
    f(Mesh::HasCounts, mesh.counts);
    f(Mesh::HasPoints, mesh.points);
    f(Mesh::HasNormals, mesh.normals);
    f(Mesh::HasTangents, mesh.tangents);
    f(Mesh::HasColors, mesh.colors);
    f(Mesh::HasVelocities, mesh.velocities);
    f(Mesh::HasMaterialIds, mesh.material_ids);
    for (int i = 0; i < Mesh::kUVSetCount; ++i)
        f(Mesh::HasUV0 << i, mesh.m_uv[i]);
}

template <class T>
bool nearEqual(const mu::CopyOnWriteArray<T>& a, const mu::CopyOnWriteArray<T>& b) {
    return a.size() == b.size() &&
           (a.empty() || a.cdata() == b.cdata() ||
            mu::nearEqualArray(a.cdata(), b.cdata(), a.size(), kNearEnough));
}

// The last 8 bytes of the array as a little-endian number; 0 when it holds fewer.
template <class T>
std::uint64_t tailHash(const mu::CopyOnWriteArray<T>& array) {
    const std::size_t bytes = array.size() * sizeof(T);
    if (bytes < sizeof(std::uint64_t))
        return 0;
    std::uint64_t tail = 0;
    std::memcpy(&tail, reinterpret_cast<const char*>(array.cdata()) + bytes - sizeof tail,
                sizeof tail);
    return tail;
}

// out = a * (1 - t) + b * t, sized as a. out may be a or b.
template <class T, class Kernel>
void mixInto(mu::CopyOnWriteArray<T>& out, const mu::CopyOnWriteArray<T>& a,
             const mu::CopyOnWriteArray<T>& b, float t, Kernel kernel) {
    if (&out == &a || &out == &b) {
        // Resizing out would let go of the bytes it views, which are a's or b's.
        mu::CopyOnWriteArray<T> mixed;
        mixInto(mixed, a, b, t, kernel);
        out = std::move(mixed);
        return;
    }
    out.resizeDiscard(a.size());
    if (!a.empty())
        kernel(out.data(), a.cdata(), b.cdata(), a.size(), t);
}

template <class T>
void mixInto(mu::CopyOnWriteArray<T>& out, const mu::CopyOnWriteArray<T>& a,
             const mu::CopyOnWriteArray<T>& b, float t) {
    mixInto(out, a, b, t, [](T* o, const T* x, const T* y, std::size_t n, float s) {
        mu::lerpArray(o, x, y, n, s);
    });
}

// Size 0; own storage stays for reuse, a view of borrowed memory is let go.
template <class T>
void makeEmpty(mu::CopyOnWriteArray<T>& array) {
    if (array.view() != nullptr)
        array = mu::CopyOnWriteArray<T>();
    else
        array.clear();
}

template <class T>
void release(mu::CopyOnWriteArray<T>& array) {
    array.clear();
    array.shrink_to_fit();
}

bool isZeroOrNaN(float v) {
    return v == 0.0f || std::isnan(v);
}

}  // namespace

// RefineSettings

void RefineSettings::serialize(std::ostream& os) const {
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

std::uint64_t RefineSettings::checksum() const {
    std::uint64_t sum =
        checksumOf(flags) + checksumOf(max_bone_influence) + checksumOf(scale_value);
    if ((flags & Split) != 0)
        sum += checksumOf(split_limit);
    if ((flags & SmoothNormals) != 0)
        sum += checksumOf(smoothing_angle);
    if ((flags & (AuxAngle1 | AuxAngle2)) != 0)
        sum += checksumOf(aux_angle);
    if ((flags & BakeTransform1) != 0)
        sum += checksumOf(transform1);
    if ((flags & BakeTransform2) != 0)
        sum += checksumOf(transform2);
    if ((flags & MirrorSpace) != 0)
        sum += checksumOf(mirror_space);
    return sum;
}

bool operator==(const RefineSettings& a, const RefineSettings& b) {
    static_assert(sizeof(RefineSettings) == 6 * 4 + 3 * sizeof(mu::Matrix4x4), "no padding");
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Bones and blend shapes

std::shared_ptr<BoneData> BoneData::create() {
    return makePooled<BoneData>();
}

void BoneData::serialize(std::ostream& os) const {
    write(os, path);
    write(os, bindpose);
    write(os, weights);
}

void BoneData::deserialize(std::istream& is) {
    read(is, path);
    read(is, bindpose);
    read(is, weights);
}

void resetForPool(BoneData& bone) {
    bone.path.clear();
    bone.bindpose = mu::Matrix4x4::identity();
    makeEmpty(bone.weights);
}

std::shared_ptr<BlendShapeFrameData> BlendShapeFrameData::create() {
    return makePooled<BlendShapeFrameData>();
}

void BlendShapeFrameData::serialize(std::ostream& os) const {
    write(os, weight);
    write(os, points);
    write(os, normals);
    write(os, tangents);
}

void BlendShapeFrameData::deserialize(std::istream& is) {
    read(is, weight);
    read(is, points);
    read(is, normals);
    read(is, tangents);
}

void resetForPool(BlendShapeFrameData& frame) {
    frame.weight = 0.0f;
    makeEmpty(frame.points);
    makeEmpty(frame.normals);
    makeEmpty(frame.tangents);
}

std::shared_ptr<BlendShapeData> BlendShapeData::create() {
    return makePooled<BlendShapeData>();
}

void BlendShapeData::serialize(std::ostream& os) const {
    write(os, name);
    write(os, weight);
    writeList(os, frames);
}

void BlendShapeData::deserialize(std::istream& is) {
    read(is, name);
    read(is, weight);
    readList(is, frames, readPooled<BlendShapeFrameData, std::istream>);
}

void resetForPool(BlendShapeData& shape) {
    shape.name.clear();
    shape.weight = 0.0f;
    shape.frames.clear();
}

// Mesh

std::shared_ptr<Mesh> Mesh::create() {
    return makePooled<Mesh>();
}

Mesh::Mesh() {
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
    if ((f & HasRefineSettings2) != 0)
        refine_settings.serialize(os);
    if ((f & HasSubmeshes) != 0)
        write(os, submeshes);
    if ((f & HasBounds) != 0)
        write(os, bounds);
    for (int i = 0; i < kUVSetCount; ++i) {
        if ((f & (HasUV0 << i)) != 0)
            write(os, m_uv[i]);
    }
}

void Mesh::deserializeMesh(std::istream& is) {
    read(is, meshDataFlags);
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
    setIf(HasRefineSettings, refine_settings.flags != 0 || refine_settings.scale_value != 1.0f);
    forEachWireArray(*this,
                     [&](std::uint32_t bit, const auto& array) { setIf(bit, !array.empty()); });
    if (material_ids.empty())
        meshDataFlags &= ~PackedMaterialIds;
    setIf(HasRootBone, !root_bone.empty());
    setIf(HasBones, !bones.empty());
    setIf(HasBlendShapes, !blendshapes.empty() && !blendshapes.front()->frames.empty());
    setIf(HasRefineSettings2, !blendshapes.empty());
    setIf(HasSubmeshes, !submeshes.empty());
    const float* b = &bounds.center.x;
    bool boundsSet = false;
    for (int i = 0; i < 6; ++i)
        boundsSet = boundsSet || !isZeroOrNaN(b[i]);
    setIf(HasBounds, boundsSet);
}

bool Mesh::isUnchanged() const {
    return Transform::isUnchanged() && (meshDataFlags & MeshUnchanged) != 0;
}

bool Mesh::isTopologyUnchanged() const {
    return (meshDataFlags & TopologyUnchanged) != 0;
}

bool Mesh::strip(const Entity& base) {
    if (!Transform::strip(base))
        return false;
    const auto& other = static_cast<const Mesh&>(base);  // Entity::strip checked the type
    bool topologyEqual = true;
    forEachTopologyPair(*this, other, [&](auto& mine, const auto& theirs) {
        if (mine == theirs)
            mine.clear();
        else
            topologyEqual = false;
    });
    bool attributesEqual = true;
    forEachAttributePair(*this, other, [&](auto& mine, const auto& theirs) {
        if (nearEqual(mine, theirs))
            mine.clear();
        else
            attributesEqual = false;
    });
    const auto setIf = [this](std::uint32_t bit, bool on) {
        meshDataFlags = on ? meshDataFlags | bit : meshDataFlags & ~bit;
    };
    setIf(TopologyUnchanged, topologyEqual);
    setIf(MeshUnchanged,
          topologyEqual && attributesEqual && refine_settings == other.refine_settings);
    return true;
}

bool Mesh::merge(const Entity& base) {
    if (!Transform::merge(base))
        return false;
    const auto& other = static_cast<const Mesh&>(base);  // Entity::merge checked the type
    if (&other == this)
        return true;
    if ((meshDataFlags & MeshUnchanged) != 0) {
        refine_settings = other.refine_settings;
        forEachAttributePair(*this, other, [](auto& mine, const auto& theirs) { mine = theirs; });
        forEachTopologyPair(*this, other, [](auto& mine, const auto& theirs) { mine = theirs; });
        submeshes = other.submeshes;
        root_bone = other.root_bone;
        bones = other.bones;
        blendshapes = other.blendshapes;
        bounds = other.bounds;
    } else {
        const auto fillEmpty = [](auto& mine, const auto& theirs) {
            if (mine.empty())
                mine = theirs;
        };
        forEachAttributePair(*this, other, fillEmpty);
        forEachTopologyPair(*this, other, fillEmpty);
    }
    return true;
}

bool Mesh::diff(const Entity& a, const Entity& b) {
    if (!Transform::diff(a, b))
        return false;
    const auto* ma = dynamic_cast<const Mesh*>(&a);
    const auto* mb = dynamic_cast<const Mesh*>(&b);
    if (ma == nullptr || mb == nullptr)
        return false;
    bool topologyEqual = true;
    forEachTopologyPair(
        *ma, *mb, [&](const auto& x, const auto& y) { topologyEqual = topologyEqual && x == y; });
    bool attributesEqual = true;
    forEachAttributePair(*ma, *mb, [&](const auto& x, const auto& y) {
        attributesEqual = attributesEqual && nearEqual(x, y);
    });
    const auto setIf = [this](std::uint32_t bit, bool on) {
        meshDataFlags = on ? meshDataFlags | bit : meshDataFlags & ~bit;
    };
    setIf(TopologyUnchanged, topologyEqual);
    setIf(MeshUnchanged,
          topologyEqual && attributesEqual && ma->refine_settings == mb->refine_settings);
    return true;
}

bool Mesh::lerp(const Entity& a, const Entity& b, float t) {
    if (!Transform::lerp(a, b, t))
        return false;
    const auto& ma = dynamic_cast<const Mesh&>(a);
    const auto& mb = dynamic_cast<const Mesh&>(b);
    // Reading b up to a's length of an array b holds less of would run past its end.
    bool sameCounts = ma.indices.size() == mb.indices.size();
    forEachAttributePair(ma, mb, [&](const auto& x, const auto& y) {
        sameCounts = sameCounts && x.size() == y.size();
    });
    if (!sameCounts)
        return false;
    mixInto(points, ma.points, mb.points, t);
    for (int i = 0; i < kUVSetCount; ++i)
        mixInto(m_uv[i], ma.m_uv[i], mb.m_uv[i], t);
    mixInto(colors, ma.colors, mb.colors, t);
    mixInto(velocities, ma.velocities, mb.velocities, t);
    mixInto(normals, ma.normals, mb.normals, t, mu::lerpNormals);
    mixInto(tangents, ma.tangents, mb.tangents, t, mu::lerpTangents);
    updateBounds();
    return true;
}

void Mesh::updateBounds() {
    mu::float3 min{}, max{};
    mu::computeBounds(points.cdata(), points.size(), min, max);
    bounds.center = {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f};
    bounds.extents = {std::fabs(max.x - min.x) * 0.5f, std::fabs(max.y - min.y) * 0.5f,
                      std::fabs(max.z - min.z) * 0.5f};
}

void Mesh::clear() {
    Transform::clear();
    meshDataFlags = 0;
    refine_settings = RefineSettings();
    forEachAttributeArray(*this, [](auto& array) { release(array); });
    forEachTopologyArray(*this, [](auto& array) { release(array); });
    release(bone_weights4);
    release(bone_counts);
    release(bone_offsets);
    release(bone_weights);
    makeEmpty(submeshes);
    root_bone.clear();
    bones.clear();
    blendshapes.clear();
    bone_weight_total = 0;
    bounds = Bounds();
}

std::uint64_t Mesh::hash() const {
    // Only what goes on the wire and stays after reading: the receiver hashes what it kept.
    const std::uint32_t f = meshDataFlags;
    if ((f & MeshUnchanged) != 0)
        return 0;
    std::uint64_t sum = 0;
    forEachWireArray(*this, [&](std::uint32_t bit, const auto& array) {
        if ((f & bit) != 0)
            sum += tailHash(array);
    });
    if ((f & HasBones) != 0) {
        for (const auto& bone : bones) {
            if (!bone->path.empty())
                sum += tailHash(bone->weights);
        }
    }
    if ((f & HasBlendShapes) != 0) {
        for (const auto& shape : blendshapes) {
            for (const auto& frame : shape->frames)
                sum +=
                    tailHash(frame->points) + tailHash(frame->normals) + tailHash(frame->tangents);
        }
    }
    return sum;
}

std::uint64_t Mesh::checksumGeometry() const {
    std::uint64_t sum = refine_settings.checksum();
    forEachAttributeArray(*this, [&](const auto& array) { sum += checksumOf(array); });
    forEachTopologyArray(*this, [&](const auto& array) { sum += checksumOf(array); });
    sum += checksumOf(root_bone);
    for (const auto& bone : bones)
        sum += checksumOf(bone->path) + checksumOf(bone->bindpose) + checksumOf(bone->weights);
    for (const auto& shape : blendshapes) {
        sum += checksumOf(shape->name) + checksumOf(shape->weight);
        for (const auto& frame : shape->frames) {
            sum += checksumOf(frame->weight) + checksumOf(frame->points) +
                   checksumOf(frame->normals) + checksumOf(frame->tangents);
        }
    }
    return sum;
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
