// Turns a polygon mesh with corner attributes into vertices that carry one value of each
// attribute, cut into splits of bounded vertex count, with triangle, line and point index
// buffers grouped into submeshes by material. One refiner serves one refinement; the steps are
// ensureConnection, splitVertices, buildIndexBuffers and buildSubmeshes, in this order, after
// the caller has set the input and registered its attributes.
//
// Faces are walked as checkTopology describes: a face naming a point outside the points is
// skipped, and a negative count or a face past the index array ends the walk.
#pragma once

#include <cstdint>
#include <span>
#include <type_traits>

#include "mu/AlignedArray.h"
#include "mu/MeshTopology.h"
#include "mu/Vector.h"

namespace mu {

class MeshRefiner {
public:
    // One piece of the output whose vertices are numbered consecutively from vertexOffset.
    struct Split {
        int submeshCount = 0;
        int submeshOffset = 0;  // first entry in submeshRecords
        int vertexCount = 0;
        int vertexOffset = 0;  // first new vertex
        int indexCount = 0;
        int indexOffset = 0;  // first entry in newIndices
        int faceCount = 0;
        int faceOffset = 0;          // first entry in newCounts
        int triangleIndexCount = 0;  // 3 x (c - 2) for each face of c >= 3 corners
        int lineIndexCount = 0;      // 2 per 2-corner face
        int pointIndexCount = 0;     // 1 per 1-corner face
        friend bool operator==(const Split&, const Split&) = default;
    };

    enum class Topology : std::int32_t { Points = 0, Lines = 1, Triangles = 2 };

    // A run of submeshIndices of one kind and material within one split.
    struct SubmeshRecord {
        Topology topology = Topology::Triangles;
        int splitIndex = 0;
        int submeshIndex = 0;  // position within its split
        int indexCount = 0;
        int indexOffset = 0;  // first entry in submeshIndices
        int materialId = 0;
        int writeCursor = 0;  // next entry to fill while the records are built
        friend bool operator==(const SubmeshRecord&, const SubmeshRecord&) = default;
    };

    // A corner-level attribute that splitVertices expands into one value per new vertex.
    class IAttribute {
    public:
        virtual ~IAttribute() = default;
        // Called once before splitting; empties the output.
        virtual void prepare(int pointCount, int cornerCount) = 0;
        // Whether the value at corner equals the one already stored for vertex.
        virtual bool equals(int vertex, int corner) const = 0;
        // Appends the value at corner as the next vertex's, and the corner it came from.
        virtual void emit(int corner) = 0;
        virtual void clear() = 0;
    };

    template <class T>
    class ExpandedAttribute;

    int splitLimit = 0;  // most vertices of one split; 0 or less: no limit
    bool genPoints = true;
    bool genLines = true;
    bool genTriangles = true;

    std::span<const int> counts;
    std::span<const int> indices;
    std::span<const float3> points;

    AlignedArray<int> pointVertex;  // per point: its latest vertex (below the split's first: none)
    AlignedArray<int> newToOld;     // per new vertex: its source point
    AlignedArray<int> newCounts;    // per emitted face: its corner count
    AlignedArray<int> newFaceSources;  // per emitted face: its face in counts
    AlignedArray<int> newIndices;      // per emitted corner: its vertex, numbered over all splits
    AlignedArray<int> triangleIndices;
    AlignedArray<int> lineIndices;
    AlignedArray<int> pointIndices;
    AlignedArray<int>
        submeshIndices;  // submesh after submesh, relative to the split's first vertex
    AlignedArray<float3> newPoints;
    AlignedArray<Split> splits;
    AlignedArray<SubmeshRecord> submeshRecords;
    MeshConnectionInfo connection;
    AlignedArray<IAttribute*> attributes;  // the caller's objects

    // Builds connection unless it already has one entry per point.
    void ensureConnection();

    // Creates a vertex per corner unless the corner's point already has one in the current split
    // (its latest) with equal values in every attribute. A split closes before a face whose
    // corners would take it past splitLimit; a face is never divided, so a face of more corners
    // than the limit follows an empty split. The last split is closed even when empty.
    void splitVertices();

    // Fans every face of c >= 3 corners into triangles (q0, q(j+1), q(j+2)), or (q0, q(j+2),
    // q(j+1)) with flip; 2-corner faces become lines, 1-corner faces points.
    void buildIndexBuffers(bool flip);

    // Lays the index buffers out split by split: the triangles grouped by material in order of
    // first appearance, then one line and one point submesh. A face takes the id of its face in
    // counts (0 beyond the ids; a negative id counts as 0). Packed ids group by their upper 16
    // bits and give the record the low 16 bits of its last face. No ids: one triangle submesh
    // of material 0.
    void buildSubmeshes(std::span<const int> materialIds, bool packed);
};

static_assert(sizeof(MeshRefiner::Split) == 11 * sizeof(std::int32_t), "11 int32 in order");

// A float2, float3 or float4 value per corner. Values are equal when every component is the
// same float or both are NaN. A corner past the source reads as zeros.
template <class T>
class MeshRefiner::ExpandedAttribute final : public MeshRefiner::IAttribute {
    static_assert(std::is_same_v<T, float2> || std::is_same_v<T, float3> ||
                      std::is_same_v<T, float4>,
                  "attributes are float2, float3 or float4");

public:
    ExpandedAttribute(const T* source, std::size_t sourceCount, AlignedArray<T>* values,
                      AlignedArray<int>* corners)
        : source_(source), sourceCount_(sourceCount), values_(values), corners_(corners) {}

    void prepare(int pointCount, int /*cornerCount*/) override {
        clear();
        values_->reserve(static_cast<std::size_t>(pointCount));
        corners_->reserve(static_cast<std::size_t>(pointCount));
    }

    bool equals(int vertex, int corner) const override {
        return same((*values_)[static_cast<std::size_t>(vertex)], at(corner));
    }

    void emit(int corner) override {
        values_->push_back(at(corner));
        corners_->push_back(corner);
    }

    void clear() override {
        values_->resize(0);
        corners_->resize(0);
    }

private:
    T at(int corner) const {
        return static_cast<std::size_t>(corner) < sourceCount_ ? source_[corner] : T{};
    }

    // NaN is unequal to itself; two NaNs still name the same value.
    static bool same(float a, float b) { return a == b || (a != a && b != b); }
    static bool same(const float2& a, const float2& b) { return same(a.x, b.x) && same(a.y, b.y); }
    static bool same(const float3& a, const float3& b) {
        return same(a.x, b.x) && same(a.y, b.y) && same(a.z, b.z);
    }
    static bool same(const float4& a, const float4& b) {
        return same(a.x, b.x) && same(a.y, b.y) && same(a.z, b.z) && same(a.w, b.w);
    }

    const T* source_;
    std::size_t sourceCount_;
    AlignedArray<T>* values_;
    AlignedArray<int>* corners_;
};

}  // namespace mu
