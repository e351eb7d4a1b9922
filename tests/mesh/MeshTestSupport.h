// Shared pieces of the mesh refiner tests: a small mesh description, one call that runs every
// refinement step and copies out what it produced, and readable failure output.
#pragma once

#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <span>
#include <vector>

#include "mu/MeshRefiner.h"

namespace mu {

inline void PrintTo(const MeshRefiner::Split& s, std::ostream* os) {
    *os << "{submeshes " << s.submeshCount << "@" << s.submeshOffset << ", vertices "
        << s.vertexCount << "@" << s.vertexOffset << ", indices " << s.indexCount << "@"
        << s.indexOffset << ", faces " << s.faceCount << "@" << s.faceOffset << ", tri/line/point "
        << s.triangleIndexCount << "/" << s.lineIndexCount << "/" << s.pointIndexCount << "}";
}

inline void PrintTo(const MeshRefiner::SubmeshRecord& r, std::ostream* os) {
    *os << "{topology " << static_cast<int>(r.topology) << ", split " << r.splitIndex << "#"
        << r.submeshIndex << ", indices " << r.indexCount << "@" << r.indexOffset << ", material "
        << r.materialId << "}";
}

inline void PrintTo(const float3& v, std::ostream* os) {
    *os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}

inline void PrintTo(const float2& v, std::ostream* os) {
    *os << "(" << v.x << ", " << v.y << ")";
}

}  // namespace mu

namespace mu::test {

struct TestMesh {
    std::vector<int> counts = {};
    std::vector<int> indices = {};
    std::vector<float3> points = {};
    std::vector<float2> uvs = {};  // per corner, or none
    std::vector<int> materialIds = {};
};

// n distinct positions; point i is (i, i * i mod 7, i mod 3).
inline std::vector<float3> distinctPoints(int n) {
    std::vector<float3> points;
    for (int i = 0; i < n; ++i)
        points.push_back({float(i), float(i * i % 7), float(i % 3)});
    return points;
}

struct RefinerSettings {
    int splitLimit = 0;
    bool genPoints = true;
    bool genLines = true;
    bool genTriangles = true;
    bool flip = false;
    bool packed = false;
};

template <class T>
std::vector<T> toVector(const AlignedArray<T>& a) {
    return {a.begin(), a.end()};
}

// A copy in a heap block of exactly its size, so that AddressSanitizer sees any access past it.
template <class T>
class ExactCopy {
public:
    explicit ExactCopy(const std::vector<T>& v)
        : data_(v.empty() ? nullptr : new T[v.size()]), size_(v.size()) {
        if (!v.empty())
            std::memcpy(data_.get(), v.data(), v.size() * sizeof(T));
    }
    std::span<const T> span() const { return {data_.get(), size_}; }

private:
    std::unique_ptr<T[]> data_;
    std::size_t size_;
};

// Everything the refinement steps produce, copied out.
struct RefineOutput {
    std::vector<float3> newPoints;
    std::vector<int> newToOld, newCounts, newIndices;
    std::vector<int> triangleIndices, lineIndices, pointIndices, submeshIndices;
    std::vector<MeshRefiner::Split> splits;
    std::vector<MeshRefiner::SubmeshRecord> records;
    std::vector<float2> uvValues;
    std::vector<int> uvCorners;
    std::vector<int> useCounts, offsets, connectionFaces, connectionCorners;
};

// Runs ensureConnection, splitVertices, buildIndexBuffers and buildSubmeshes on copies of the
// mesh's arrays of exactly their size, with the UVs as the one attribute when there are any.
inline RefineOutput refine(const TestMesh& mesh, const RefinerSettings& settings = {}) {
    const ExactCopy<int> counts(mesh.counts), indices(mesh.indices), ids(mesh.materialIds);
    const ExactCopy<float3> points(mesh.points);
    const ExactCopy<float2> uvs(mesh.uvs);

    MeshRefiner refiner;
    refiner.splitLimit = settings.splitLimit;
    refiner.genPoints = settings.genPoints;
    refiner.genLines = settings.genLines;
    refiner.genTriangles = settings.genTriangles;
    refiner.counts = counts.span();
    refiner.indices = indices.span();
    refiner.points = points.span();
    AlignedArray<float2> uvValues;
    AlignedArray<int> uvCorners;
    MeshRefiner::ExpandedAttribute<float2> uv(uvs.span().data(), uvs.span().size(), &uvValues,
                                              &uvCorners);
    if (!mesh.uvs.empty())
        refiner.attributes.push_back(&uv);

    refiner.ensureConnection();
    refiner.splitVertices();
    refiner.buildIndexBuffers(settings.flip);
    refiner.buildSubmeshes(ids.span(), settings.packed);

    RefineOutput out;
    out.newPoints = toVector(refiner.newPoints);
    out.newToOld = toVector(refiner.newToOld);
    out.newCounts = toVector(refiner.newCounts);
    out.newIndices = toVector(refiner.newIndices);
    out.triangleIndices = toVector(refiner.triangleIndices);
    out.lineIndices = toVector(refiner.lineIndices);
    out.pointIndices = toVector(refiner.pointIndices);
    out.submeshIndices = toVector(refiner.submeshIndices);
    out.splits = toVector(refiner.splits);
    out.records = toVector(refiner.submeshRecords);
    out.uvValues = toVector(uvValues);
    out.uvCorners = toVector(uvCorners);
    out.useCounts = toVector(refiner.connection.useCounts);
    out.offsets = toVector(refiner.connection.offsets);
    out.connectionFaces = toVector(refiner.connection.faces);
    out.connectionCorners = toVector(refiner.connection.corners);
    return out;
}

// Same float bits, so that NaN results compare as well.
inline bool sameBits(const std::vector<float3>& a, const std::vector<float3>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float3)) == 0);
}

}  // namespace mu::test
