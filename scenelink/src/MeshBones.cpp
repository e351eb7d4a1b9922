// The bones and blend shapes a mesh carries: pooled records, their wire form and their reset.
#include "MeshArrays.h"
#include "ms/Mesh.h"
#include "ms/ObjectPool.h"
#include "ms/Serialization.h"

namespace ms {

using namespace mesh_arrays;

std::shared_ptr<BoneData> BoneData::create() {
    // Records come from the object pool; resetForPool below empties them before they are reused.
    return makePooled<BoneData>();
}

void BoneData::serialize(std::ostream& os) const {
    // Written as path, bindpose and weights in that order, and deserialize reads them back in the
    // same order.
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
    // A reused bone starts with the identity bind pose, not a zero matrix.
    bone.bindpose = mu::Matrix4x4::identity();
    makeEmpty(bone.weights);
}

std::shared_ptr<BlendShapeFrameData> BlendShapeFrameData::create() {
    return makePooled<BlendShapeFrameData>();
}

void BlendShapeFrameData::serialize(std::ostream& os) const {
    // The frame weight goes first, then the three arrays in a fixed order that deserialize
    // mirrors.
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
    // Each frame comes from the pool as it is read.
    readList(is, frames, readPooled<BlendShapeFrameData, std::istream>);
}

void resetForPool(BlendShapeData& shape) {
    shape.name.clear();
    shape.weight = 0.0f;
    // Drops the shared_ptrs of the frames; a frame still held elsewhere lives on.
    shape.frames.clear();
}

}  // namespace ms
