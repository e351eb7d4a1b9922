// Vertex splitting, index buffers and material submeshes of the mesh refiner.
#include "mu/MeshRefiner.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "FaceWalk.h"

namespace mu {
namespace {

// A fan over c corners has c - 2 triangles, so a quad gives 6 indices. Faces of 0 to 2 corners
// give none.
int triangleIndicesOf(int c) {
    return c >= 3 ? 3 * (c - 2) : 0;
}

// Copies n indices, each made relative to its split's first vertex.
void copyRebased(const int* src, int n, int base, int* dst) {
    for (int i = 0; i < n; ++i)
        dst[i] = src[i] - base;
}

// The triangle faces of one split grouped by material, the groups in order of first appearance.
class MaterialGroups {
public:
    using Record = MeshRefiner::SubmeshRecord;

    // Assigns every face of 3 or more corners to the group of its key: the id of its source face
    // (0 past the ids; a negative id counts as 0), or with packed ids their upper 16 bits, the
    // record then taking the low 16 bits of the group's last face.
    void collect(std::span<const int> faceCounts, std::span<const int> faceSources,
                 std::span<const int> ids, bool packed) {
        // Entries for faces under 3 corners are left unwritten; scatter never reads them because
        // it skips those faces.
        faceGroup_.resizeDiscard(faceCounts.size());
        groups_.clear();
        groupOfKey_.clear();
        int lastKey = 0, lastGroup = -1;  // runs of one material are common
        for (std::size_t f = 0; f < faceCounts.size(); ++f) {
            if (faceCounts[f] < 3)
                continue;
            // A negative source wraps to a huge size_t and so also falls past the ids.
            const auto source = static_cast<std::size_t>(faceSources[f]);
            const int id = source < ids.size() ? ids[source] : 0;
            const int key = packed ? id >> 16 : std::max(id, 0);
            // The map is consulted only when the key differs from the previous face's key.
            if (lastGroup < 0 || key != lastKey) {
                // try_emplace keeps the group already held by a key seen earlier, so groups stay
                // in order of first appearance.
                const auto [it, added] =
                    groupOfKey_.try_emplace(key, static_cast<int>(groups_.size()));
                if (added)
                    groups_.emplace_back();
                lastKey = key;
                lastGroup = it->second;
            }
            Record& group = groups_[static_cast<std::size_t>(lastGroup)];
            group.materialId = packed ? id & 0xFFFF : key;
            group.indexCount += triangleIndicesOf(faceCounts[f]);
            faceGroup_[f] = lastGroup;
        }
    }

    // Gives the groups consecutive ranges from offset on; returns the end of the last.
    int layOut(int offset) {
        // Example: groups of 6 and 3 indices laid out from 10 get the ranges [10,16) and [16,19),
        // and 19 is returned. writeCursor starts at each range's start for scatter to advance.
        for (Record& group : groups_) {
            group.indexOffset = group.writeCursor = offset;
            offset += group.indexCount;
        }
        return offset;
    }

    // Copies each face's triangle indices, rebased, into its group's range, in face order.
    void scatter(std::span<const int> faceCounts, const int* triangles, int base, int* out) {
        // collect and layOut must have run on the same faceCounts. triangles must hold this
        // split's fan indices in face order, as buildIndexBuffers writes them.
        for (std::size_t f = 0; f < faceCounts.size(); ++f) {
            const int n = triangleIndicesOf(faceCounts[f]);
            if (n == 0)
                continue;
            Record& group = groups_[static_cast<std::size_t>(faceGroup_[f])];
            copyRebased(triangles, n, base, out + group.writeCursor);
            group.writeCursor += n;
            triangles += n;
        }
    }

    const std::vector<Record>& records() const { return groups_; }

private:
    AlignedArray<int> faceGroup_;  // per face of the split: its group
    std::vector<Record> groups_;
    std::unordered_map<int, int> groupOfKey_;
};

}  // namespace

// The table is rebuilt only when its size no longer matches the point count.
void MeshRefiner::ensureConnection() {
    if (connection.useCounts.size() != points.size())
        connection.build(indices, counts, points);
}

// Faces are copied in walk order. Each corner either reuses a vertex already made for its point in
// the current split or appends a new one, and the split is closed once the vertex limit would be
// passed.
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
    // Each attribute is told the point and corner counts before any equals or emit call.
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
    // Counts are running totals minus the split's start offsets. The next split starts where this
    // one ended.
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
    // With no attributes, any vertex of the same point in the current split is reused.
    auto sharesVertex = [&](int vertex, int corner) {
        for (std::size_t a = 0; a < attributeCount; ++a) {
            if (!attrs[a]->equals(vertex, corner))
                return false;
        }
        return true;
    };

    detail::walkFaces(counts, indices, pointCount, [&](int face, int first, int c) {
        // Only faces of a topology that is switched on are copied; a face of 0 corners is never
        // emitted.
        const bool emitted = c >= 3 ? genTriangles : c == 2 ? genLines : c == 1 && genPoints;
        if (!emitted)
            return;
        // Each of the face's c corners may need a new vertex, so c is the bound. The 64-bit sum
        // keeps the test from overflowing. Example: a limit of 6, a split holding 4 vertices and a
        // face of 3 corners give 7 > 6, so the split closes first. A face is never divided between
        // splits.
        if (splitLimit > 0 &&
            std::int64_t{vertexTotal} - current.vertexOffset + c > std::int64_t{splitLimit})
            closeSplit();
        for (int corner = first; corner < first + c; ++corner) {
            const int p = idx[corner];
            int v = latest[p];
            // A vertex below the split's first vertex, or -1, belongs to an earlier split or to
            // none.
            if (v < current.vertexOffset || !sharesVertex(v, corner)) {
                v = vertexTotal++;
                // Only the point's most recent vertex is compared later, so corners that alternate
                // attribute values get a new vertex each time.
                latest[p] = v;
                outPoints[v] = src[p];
                outSources[v] = p;
                // Attribute values are emitted in vertex order, one per new vertex.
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
    // This always closes a last split, so there is at least one split even when no face was
    // emitted.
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
        // Every emitted face advances the corner cursor, whatever its topology.
        q += c;
    }
}

// Requires buildIndexBuffers to have run. Each split gets, in order, its triangle records (one, or
// one per material group), then one line record and one point record when present. Their indices
// are rebased to the split's first vertex.
void MeshRefiner::buildSubmeshes(std::span<const int> materialIds, bool packed) {
    submeshIndices.resizeDiscard(triangleIndices.size() + lineIndices.size() + pointIndices.size());
    submeshRecords.resize(0);

    int* out = submeshIndices.data();
    int written = 0;
    const int* tri = triangleIndices.data();
    const int* line = lineIndices.data();
    const int* point = pointIndices.data();
    auto append = [&](Topology topology, int materialId, const int* src, int n, int base) {
        SubmeshRecord record;
        record.topology = topology;
        record.indexCount = n;
        record.indexOffset = written;
        record.materialId = materialId;
        // The cursor is left at the range end, as scatter leaves a filled group.
        record.writeCursor = written + n;
        copyRebased(src, n, base, out + written);
        written += n;
        submeshRecords.push_back(record);
    };
    // One grouping object is reused for every split; collect clears it each time.
    MaterialGroups groups;

    for (std::size_t s = 0; s < splits.size(); ++s) {
        Split& split = splits[s];
        const int firstRecord = static_cast<int>(submeshRecords.size());
        const int base = split.vertexOffset;

        // Without material ids, all of a split's triangles form one record with material 0.
        if (split.triangleIndexCount > 0 && materialIds.empty()) {
            append(Topology::Triangles, 0, tri, split.triangleIndexCount, base);
        } else if (split.triangleIndexCount > 0) {
            const std::span<const int> faceCounts(newCounts.data() + split.faceOffset,
                                                  static_cast<std::size_t>(split.faceCount));
            const std::span<const int> faceSources(newFaceSources.data() + split.faceOffset,
                                                   faceCounts.size());
            groups.collect(faceCounts, faceSources, materialIds, packed);
            // written moves past all of this split's groups before they are filled.
            written = groups.layOut(written);
            groups.scatter(faceCounts, tri, base, out);
            for (const SubmeshRecord& group : groups.records())
                submeshRecords.push_back(group);
        }
        // The source cursors advance by the split's counts even when nothing was appended.
        tri += split.triangleIndexCount;

        if (split.lineIndexCount > 0)
            append(Topology::Lines, 0, line, split.lineIndexCount, base);
        line += split.lineIndexCount;
        if (split.pointIndexCount > 0)
            append(Topology::Points, 0, point, split.pointIndexCount, base);
        point += split.pointIndexCount;

        // Records are numbered within their split, starting at 0.
        split.submeshOffset = firstRecord;
        split.submeshCount = static_cast<int>(submeshRecords.size()) - firstRecord;
        for (int r = firstRecord; r < static_cast<int>(submeshRecords.size()); ++r) {
            submeshRecords[static_cast<std::size_t>(r)].splitIndex = static_cast<int>(s);
            submeshRecords[static_cast<std::size_t>(r)].submeshIndex = r - firstRecord;
        }
    }
}

}  // namespace mu
