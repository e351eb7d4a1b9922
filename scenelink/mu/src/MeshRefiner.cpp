// Vertex splitting, index buffers and material submeshes of the mesh refiner.
#include "mu/MeshRefiner.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "FaceWalk.h"

namespace mu {
namespace {

int triangleIndicesOf(int c) {
    return c >= 3 ? 3 * (c - 2) : 0;
}

// Copies n indices, each made relative to its split's first vertex.
void copyRebased(const int* src, int n, int base, int* dst) {
    for (int i = 0; i < n; ++i)
        dst[i] = src[i] - base;
}

}  // namespace

void MeshRefiner::ensureConnection() {
    if (connection.useCounts.size() != points.size())
        connection.build(indices, counts, points);
}

void MeshRefiner::splitVertices() {
    ensureConnection();
    const std::size_t pointCount = points.size();
    const std::size_t cornerCount = indices.size();
    // A vertex needs a corner, so the corner count bounds every output; they are cut to size at
    // the end instead of growing corner by corner.
    newPoints.resizeDiscard(cornerCount);
    newToOld.resizeDiscard(cornerCount);
    newIndices.resizeDiscard(cornerCount);
    newCounts.resizeDiscard(counts.size());
    newFaceSources.resizeDiscard(counts.size());
    splits.resize(0);
    for (IAttribute* attribute : attributes)
        attribute->prepare(static_cast<int>(pointCount), static_cast<int>(cornerCount));
    // An entry below the current split's first vertex belongs to an earlier split and counts as
    // none, so a new split costs nothing per point.
    pointVertex.resizeDiscard(pointCount);
    std::fill_n(pointVertex.data(), pointCount, -1);

    const int* idx = indices.data();
    const float3* src = points.data();
    int* latest = pointVertex.data();
    float3* outPoints = newPoints.data();
    int* outSources = newToOld.data();
    int* outIndices = newIndices.data();
    IAttribute* const* attrs = attributes.data();
    const std::size_t attributeCount = attributes.size();

    int vertexTotal = 0, indexTotal = 0, faceTotal = 0;
    Split current;
    auto closeSplit = [&] {
        current.vertexCount = vertexTotal - current.vertexOffset;
        current.indexCount = indexTotal - current.indexOffset;
        current.faceCount = faceTotal - current.faceOffset;
        splits.push_back(current);
        current = Split{};
        current.vertexOffset = vertexTotal;
        current.indexOffset = indexTotal;
        current.faceOffset = faceTotal;
    };
    auto sharesVertex = [&](int vertex, int corner) {
        for (std::size_t a = 0; a < attributeCount; ++a) {
            if (!attrs[a]->equals(vertex, corner))
                return false;
        }
        return true;
    };

    detail::walkFaces(counts, indices, pointCount, [&](int face, int first, int c) {
        const bool emitted = c >= 3 ? genTriangles : c == 2 ? genLines : c == 1 && genPoints;
        if (!emitted)
            return;
        if (splitLimit > 0 &&
            std::int64_t{vertexTotal} - current.vertexOffset + c > std::int64_t{splitLimit})
            closeSplit();
        for (int corner = first; corner < first + c; ++corner) {
            const int p = idx[corner];
            int v = latest[p];
            if (v < current.vertexOffset || !sharesVertex(v, corner)) {
                v = vertexTotal++;
                latest[p] = v;
                outPoints[v] = src[p];
                outSources[v] = p;
                for (std::size_t a = 0; a < attributeCount; ++a)
                    attrs[a]->emit(corner);
            }
            outIndices[indexTotal++] = v;
        }
        newCounts[static_cast<std::size_t>(faceTotal)] = c;
        newFaceSources[static_cast<std::size_t>(faceTotal)] = face;
        ++faceTotal;
        current.triangleIndexCount += triangleIndicesOf(c);
        current.lineIndexCount += c == 2 ? 2 : 0;
        current.pointIndexCount += c == 1 ? 1 : 0;
    });
    closeSplit();

    newPoints.resize(static_cast<std::size_t>(vertexTotal));
    newToOld.resize(static_cast<std::size_t>(vertexTotal));
    newIndices.resize(static_cast<std::size_t>(indexTotal));
    newCounts.resize(static_cast<std::size_t>(faceTotal));
    newFaceSources.resize(static_cast<std::size_t>(faceTotal));
}

void MeshRefiner::buildIndexBuffers(bool flip) {
    std::size_t triangleCount = 0, lineCount = 0, pointCount = 0;
    for (const Split& split : splits) {
        triangleCount += static_cast<std::size_t>(split.triangleIndexCount);
        lineCount += static_cast<std::size_t>(split.lineIndexCount);
        pointCount += static_cast<std::size_t>(split.pointIndexCount);
    }
    triangleIndices.resizeDiscard(triangleCount);
    lineIndices.resizeDiscard(lineCount);
    pointIndices.resizeDiscard(pointCount);

    int* tri = triangleIndices.data();
    int* line = lineIndices.data();
    int* point = pointIndices.data();
    // The second and third corner of every fan triangle trade places under flip.
    const int second = flip ? 2 : 1;
    const int third = flip ? 1 : 2;
    const int* q = newIndices.data();
    for (const int c : newCounts) {
        if (c >= 3) {
            for (int j = 0; j + 2 < c; ++j) {
                tri[0] = q[0];
                tri[1] = q[j + second];
                tri[2] = q[j + third];
                tri += 3;
            }
        } else if (c == 2) {
            line[0] = q[0];
            line[1] = q[1];
            line += 2;
        } else if (c == 1) {
            *point++ = q[0];
        }
        q += c;
    }
}

void MeshRefiner::buildSubmeshes(std::span<const int> materialIds, bool packed) {
    submeshIndices.resizeDiscard(triangleIndices.size() + lineIndices.size() + pointIndices.size());
    submeshRecords.resize(0);

    int* out = submeshIndices.data();
    int written = 0;
    const int* tri = triangleIndices.data();
    const int* line = lineIndices.data();
    const int* point = pointIndices.data();

    auto appendRecord = [&](Topology topology, int materialId, const int* src, int n, int base) {
        SubmeshRecord record;
        record.topology = topology;
        record.indexCount = n;
        record.indexOffset = written;
        record.materialId = materialId;
        record.writeCursor = written + n;
        copyRebased(src, n, base, out + written);
        written += n;
        submeshRecords.push_back(record);
    };

    // Per split: the group of each of its faces, the groups in order of first appearance, and
    // where each key's group sits (with the last key kept, as runs of one material are common).
    AlignedArray<int> faceGroup;
    std::vector<SubmeshRecord> groups;
    std::unordered_map<int, int> groupOfKey;

    for (std::size_t s = 0; s < splits.size(); ++s) {
        Split& split = splits[s];
        const int firstRecord = static_cast<int>(submeshRecords.size());
        const int base = split.vertexOffset;

        if (split.triangleIndexCount > 0 && materialIds.empty()) {
            appendRecord(Topology::Triangles, 0, tri, split.triangleIndexCount, base);
        } else if (split.triangleIndexCount > 0) {
            const int* faceCounts = newCounts.data() + split.faceOffset;
            const int* faceSources = newFaceSources.data() + split.faceOffset;
            faceGroup.resizeDiscard(static_cast<std::size_t>(split.faceCount));
            groups.clear();
            groupOfKey.clear();
            int lastKey = 0, lastGroup = -1;
            for (int f = 0; f < split.faceCount; ++f) {
                const int c = faceCounts[f];
                if (c < 3)
                    continue;
                const auto source = static_cast<std::size_t>(faceSources[f]);
                const int id = source < materialIds.size() ? materialIds[source] : 0;
                const int key = packed ? id >> 16 : std::max(id, 0);
                if (lastGroup < 0 || key != lastKey) {
                    const auto [it, added] =
                        groupOfKey.try_emplace(key, static_cast<int>(groups.size()));
                    if (added)
                        groups.emplace_back();
                    lastKey = key;
                    lastGroup = it->second;
                }
                SubmeshRecord& group = groups[static_cast<std::size_t>(lastGroup)];
                group.materialId = packed ? id & 0xFFFF : key;
                group.indexCount += triangleIndicesOf(c);
                faceGroup[static_cast<std::size_t>(f)] = lastGroup;
            }
            for (SubmeshRecord& group : groups) {
                group.indexOffset = group.writeCursor = written;
                written += group.indexCount;
            }
            const int* faceTriangles = tri;
            for (int f = 0; f < split.faceCount; ++f) {
                const int n = triangleIndicesOf(faceCounts[f]);
                if (n == 0)
                    continue;
                SubmeshRecord& group = groups[static_cast<std::size_t>(faceGroup[f])];
                copyRebased(faceTriangles, n, base, out + group.writeCursor);
                group.writeCursor += n;
                faceTriangles += n;
            }
            for (const SubmeshRecord& group : groups)
                submeshRecords.push_back(group);
        }
        tri += split.triangleIndexCount;

        if (split.lineIndexCount > 0)
            appendRecord(Topology::Lines, 0, line, split.lineIndexCount, base);
        line += split.lineIndexCount;
        if (split.pointIndexCount > 0)
            appendRecord(Topology::Points, 0, point, split.pointIndexCount, base);
        point += split.pointIndexCount;

        split.submeshOffset = firstRecord;
        split.submeshCount = static_cast<int>(submeshRecords.size()) - firstRecord;
        for (int r = firstRecord; r < static_cast<int>(submeshRecords.size()); ++r) {
            submeshRecords[static_cast<std::size_t>(r)].splitIndex = static_cast<int>(s);
            submeshRecords[static_cast<std::size_t>(r)].submeshIndex = r - firstRecord;
        }
    }
}

}  // namespace mu
