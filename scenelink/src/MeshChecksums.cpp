// Mesh summaries: the hash of what a mesh puts on the wire and the checksum of its geometry.
#include <cstring>

#include "MeshArrays.h"
#include "ms/Mesh.h"
#include "ms/Serialization.h"

namespace ms {

using namespace mesh_arrays;

namespace {

// The last 8 bytes of the array as a little-endian number; 0 when it holds fewer.
template <class T>
std::uint64_t tailHash(const mu::CopyOnWriteArray<T>& array) {
    // For example, three floats give 12 bytes and the hash takes bytes 4 to 11. Two floats give
    // exactly 8 bytes, while one float gives only 4 and hashes to 0.
    const std::size_t bytes = array.size() * sizeof(T);
    if (bytes < sizeof(std::uint64_t))
        return 0;
    std::uint64_t tail = 0;
    std::memcpy(&tail, reinterpret_cast<const char*>(array.cdata()) + bytes - sizeof tail,
                sizeof tail);
    return tail;
}

}  // namespace

std::uint64_t RefineSettings::checksum() const {
    std::uint64_t sum =
        checksumOf(flags) + checksumOf(max_bone_influence) + checksumOf(scale_value);
    // Each optional field counts only when its flag is set, the same rule serialize uses to decide
    // what to write.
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

std::uint64_t Mesh::hash() const {
    // Only what goes on the wire and stays after reading: the receiver hashes what it kept.
    const std::uint32_t f = meshDataFlags;
    // An unchanged mesh sends no arrays, so it hashes to 0.
    if ((f & MeshUnchanged) != 0)
        return 0;
    std::uint64_t sum = 0;
    forEachWireArray(*this, [&](std::uint32_t bit, const auto& array) {
        // Only arrays whose bit is set in the flags go on the wire, so only those count.
        if ((f & bit) != 0)
            sum += tailHash(array);
    });
    if ((f & HasBones) != 0) {
        for (const auto& bone : bones) {
            // Bones without a path are skipped, because deserializeMesh drops them on the
            // receiving side.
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
    // Counts every field whatever the flags say, so any change to the geometry moves it. The sum
    // wraps modulo 2^64.
    std::uint64_t sum = refine_settings.checksum();
    forEachAttributeArray(*this, [&](const auto& array) { sum += checksumOf(array); });
    forEachTopologyArray(*this, [&](const auto& array) { sum += checksumOf(array); });
    sum += checksumOf(root_bone);
    // Bone paths, bind poses and weights all count, so renaming a bone also marks the geometry
    // dirty.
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

}  // namespace ms
