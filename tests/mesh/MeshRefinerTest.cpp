// The mesh refiner against hand-worked meshes, against a plain transcription of its algorithm
// on random meshes, and on attribute values that do not equal themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>

#include "MeshTestSupport.h"
#include "mu/MeshRefiner.h"

namespace {

using mu::float2;
using mu::float3;
using mu::float4;
using mu::MeshRefiner;
using mu::test::RefineOutput;
using mu::test::RefinerSettings;
using mu::test::TestMesh;
using Topology = MeshRefiner::Topology;

// What a record must say; offsets and positions are checked against the layout.
struct ExpectedRecord {
    Topology topology;
    // This is the split the record belongs to, compared with the record's splitIndex.
    int split;
    int materialId;
    int indexCount;
};

// The records lie one after another in submeshIndices, numbered within their split, and each
// split points at its own.
void expectConsistentLayout(const RefineOutput& out) {
    // Records must tile submeshIndices with no gaps: each one starts where the previous ended, and
    // together they cover the whole array.
    int offset = 0;
    for (const auto& r : out.records) {
        EXPECT_EQ(r.indexOffset, offset);
        offset += r.indexCount;
    }
    EXPECT_EQ(static_cast<std::size_t>(offset), out.submeshIndices.size());
    // Each split's records follow straight after the previous split's, and they are numbered from
    // 0 within their split.
    int first = 0;
    for (std::size_t s = 0; s < out.splits.size(); ++s) {
        EXPECT_EQ(out.splits[s].submeshOffset, first);
        for (int k = 0; k < out.splits[s].submeshCount; ++k) {
            EXPECT_EQ(out.records[static_cast<std::size_t>(first + k)].splitIndex,
                      static_cast<int>(s));
            EXPECT_EQ(out.records[static_cast<std::size_t>(first + k)].submeshIndex, k);
        }
        first += out.splits[s].submeshCount;
    }
    EXPECT_EQ(static_cast<std::size_t>(first), out.records.size());
    // Every mesh here takes its points from distinctPoints, so new vertex v must carry element
    // newToOld[v] of that sequence.
    for (std::size_t v = 0; v < out.newPoints.size(); ++v)
        EXPECT_EQ(out.newPoints[v], mu::test::distinctPoints(out.newToOld[v] + 1).back());
}

TEST(MeshRefiner, HandWorkedMeshes) {
    struct Case {
        const char* name;
        TestMesh mesh;
        RefinerSettings settings;
        std::vector<int> splitVertexCounts;
        std::vector<int> submeshIndices;
        std::vector<ExpectedRecord> records;
        std::vector<int> newToOld = {};  // not checked when empty
        // useCounts and offsets are checked together, and only when useCounts is non-empty.
        std::vector<int> useCounts = {};
        std::vector<int> offsets = {};
    };
    // Expected records read as {topology, split, materialId, indexCount}.
    const auto T = Topology::Triangles;
    const auto L = Topology::Lines;
    const auto P = Topology::Points;
    // Some traces of the cases below. In the quad case, 0 + 4 corners > 3, so a split closes
    // before the quad even though it is empty. 65538 and 65543 both have 1 in their high 16 bits,
    // so they form one group, and the last face gives the low bits 7. For ids -4 and 2, the first
    // face's -4 becomes 0, and the third face lies past the list and also takes 0, so it joins the
    // first group. In the all-kinds case, the triangle record comes first even though the point
    // face is listed first.
    const Case cases[] = {
        {.name = "a point no face uses: no uses, offset of the next point",
         .mesh = {.counts = {3}, .indices = {0, 2, 3}, .points = mu::test::distinctPoints(4)},
         .settings = {},
         .splitVertexCounts = {3},
         .submeshIndices = {0, 1, 2},
         .records = {{T, 0, 0, 3}},
         .newToOld = {0, 2, 3},
         .useCounts = {1, 0, 1, 1},
         .offsets = {0, 1, 1, 2}},
        {.name = "limit 4 on two disjoint triangles: two splits, indices restart at 0",
         .mesh = {.counts = {3, 3},
                  .indices = {0, 1, 2, 3, 4, 5},
                  .points = mu::test::distinctPoints(6)},
         .settings = {.splitLimit = 4},
         .splitVertexCounts = {3, 3},
         .submeshIndices = {0, 1, 2, 0, 1, 2},
         .records = {{T, 0, 0, 3}, {T, 1, 0, 3}},
         .newToOld = {0, 1, 2, 3, 4, 5}},
        {.name = "limit 3 on a quad: an empty split, then the quad's 4 vertices",
         .mesh = {.counts = {4}, .indices = {0, 1, 2, 3}, .points = mu::test::distinctPoints(4)},
         .settings = {.splitLimit = 3},
         .splitVertexCounts = {0, 4},
         .submeshIndices = {0, 1, 2, 0, 2, 3},
         .records = {{T, 1, 0, 6}}},
        {.name = "lines off: the line emits nothing, the triangle reads its own corners",
         .mesh = {.counts = {2, 3},
                  .indices = {0, 1, 2, 3, 4},
                  .points = mu::test::distinctPoints(5)},
         .settings = {.genLines = false},
         .splitVertexCounts = {3},
         .submeshIndices = {0, 1, 2},
         .records = {{T, 0, 0, 3}},
         .newToOld = {2, 3, 4}},
        {.name = "pentagon fan",
         .mesh = {.counts = {5}, .indices = {0, 1, 2, 3, 4}, .points = mu::test::distinctPoints(5)},
         .settings = {},
         .splitVertexCounts = {5},
         .submeshIndices = {0, 1, 2, 0, 2, 3, 0, 3, 4},
         .records = {{T, 0, 0, 9}}},
        {.name = "pentagon fan flipped",
         .mesh = {.counts = {5}, .indices = {0, 1, 2, 3, 4}, .points = mu::test::distinctPoints(5)},
         .settings = {.flip = true},
         .splitVertexCounts = {5},
         .submeshIndices = {0, 2, 1, 0, 3, 2, 0, 4, 3},
         .records = {{T, 0, 0, 9}}},
        {.name = "ids 5, 3, 5: the id 5 group first, as it appears first",
         .mesh = {.counts = {3, 3, 3},
                  .indices = {0, 1, 2, 2, 1, 3, 3, 1, 4},
                  .points = mu::test::distinctPoints(5),
                  .materialIds = {5, 3, 5}},
         .settings = {},
         .splitVertexCounts = {5},
         .submeshIndices = {0, 1, 2, 3, 1, 4, 2, 1, 3},
         .records = {{T, 0, 5, 6}, {T, 0, 3, 3}}},
        {.name = "packed ids 65538 and 65543: one group, the last face's low bits",
         .mesh = {.counts = {3, 3},
                  .indices = {0, 1, 2, 0, 2, 3},
                  .points = mu::test::distinctPoints(4),
                  .materialIds = {65538, 65543}},
         .settings = {.packed = true},
         .splitVertexCounts = {4},
         .submeshIndices = {0, 1, 2, 0, 2, 3},
         .records = {{T, 0, 7, 6}}},
        {.name = "unpacked negative ids join id 0; a face past the ids takes 0",
         .mesh = {.counts = {3, 3, 3},
                  .indices = {0, 1, 2, 0, 2, 3, 0, 3, 1},
                  .points = mu::test::distinctPoints(4),
                  .materialIds = {-4, 2}},
         .settings = {},
         .splitVertexCounts = {4},
         .submeshIndices = {0, 1, 2, 0, 3, 1, 0, 2, 3},
         .records = {{T, 0, 0, 6}, {T, 0, 2, 3}}},
        {.name = "skipped faces: every triangle keeps the id of its own face",
         .mesh = {.counts = {0, 2, 3, 3, 3},
                  .indices = {0, 1, 0, 1, 2, 0, 2, 3, 0, 3, 4},
                  .points = mu::test::distinctPoints(5),
                  .materialIds = {9, 8, 1, 2, 3}},
         .settings = {.genLines = false},
         .splitVertexCounts = {5},
         .submeshIndices = {0, 1, 2, 0, 2, 3, 0, 3, 4},
         .records = {{T, 0, 1, 3}, {T, 0, 2, 3}, {T, 0, 3, 3}}},
        {.name = "all kinds in one split: triangles, then lines, then points, ids on lines ignored",
         .mesh = {.counts = {1, 2, 3},
                  .indices = {3, 2, 3, 0, 1, 2},
                  .points = mu::test::distinctPoints(4),
                  .materialIds = {6, 6, 6}},
         .settings = {},
         .splitVertexCounts = {4},
         .submeshIndices = {2, 3, 1, 1, 0, 0},
         .records = {{T, 0, 6, 3}, {L, 0, 0, 2}, {P, 0, 0, 1}},
         .newToOld = {3, 2, 0, 1}},
        {.name = "triangles off: only lines and points",
         .mesh = {.counts = {3, 2, 1},
                  .indices = {0, 1, 2, 2, 3, 1},
                  .points = mu::test::distinctPoints(4)},
         .settings = {.genTriangles = false},
         .splitVertexCounts = {3},
         .submeshIndices = {0, 1, 2},
         .records = {{L, 0, 0, 2}, {P, 0, 0, 1}},
         .newToOld = {2, 3, 1}},
        {.name = "no limit with 0 and with a negative limit alike",
         .mesh = {.counts = {3, 3},
                  .indices = {0, 1, 2, 3, 4, 5},
                  .points = mu::test::distinctPoints(6)},
         .settings = {.splitLimit = -1},
         .splitVertexCounts = {6},
         .submeshIndices = {0, 1, 2, 3, 4, 5},
         .records = {{T, 0, 0, 6}}},
    };
    // Each case runs the refiner through the test helper and compares split sizes, submesh indices
    // and records. When given, it also compares the vertex-to-point map and the connection counts.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RefineOutput out = mu::test::refine(c.mesh, c.settings);
        std::vector<int> vertexCounts;
        for (const auto& s : out.splits)
            vertexCounts.push_back(s.vertexCount);
        EXPECT_EQ(vertexCounts, c.splitVertexCounts);
        EXPECT_EQ(out.submeshIndices, c.submeshIndices);
        ASSERT_EQ(out.records.size(), c.records.size());
        for (std::size_t r = 0; r < c.records.size(); ++r) {
            EXPECT_EQ(out.records[r].topology, c.records[r].topology) << "record " << r;
            EXPECT_EQ(out.records[r].splitIndex, c.records[r].split) << "record " << r;
            EXPECT_EQ(out.records[r].materialId, c.records[r].materialId) << "record " << r;
            EXPECT_EQ(out.records[r].indexCount, c.records[r].indexCount) << "record " << r;
        }
        if (!c.newToOld.empty()) {
            EXPECT_EQ(out.newToOld, c.newToOld);
        }
        if (!c.useCounts.empty()) {
            EXPECT_EQ(out.useCounts, c.useCounts);
            EXPECT_EQ(out.offsets, c.offsets);
        }
        expectConsistentLayout(out);
    }
}

// Point 1 appears at corner 1 of the quad and corner 5 of the triangle. Point 2 appears at corners
// 2 and 4. The offsets are prefix sums of the use counts.
TEST(MeshRefiner, ConnectionListsEachPointsFacesAndCornersInFaceOrder) {
    const TestMesh quadAndTriangle = {
        .counts = {4, 3}, .indices = {0, 1, 2, 3, 2, 1, 4}, .points = mu::test::distinctPoints(5)};
    const RefineOutput out = mu::test::refine(quadAndTriangle);
    EXPECT_EQ(out.useCounts, (std::vector<int>{1, 2, 2, 1, 1}));
    EXPECT_EQ(out.offsets, (std::vector<int>{0, 1, 3, 5, 6}));
    EXPECT_EQ(out.connectionFaces, (std::vector<int>{0, 0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(out.connectionCorners, (std::vector<int>{0, 1, 5, 2, 4, 3, 6}));
}

TEST(MeshRefiner, SharesAVertexOnlyWithThePointsLatestOne) {
    // Point 0 carries UV a, then b, then a again: the third corner matches the first vertex but
    // is compared with the latest (b) only, so it gets a third vertex.
    const float2 a = {0, 0}, b = {1, 0};
    const TestMesh mesh = {.counts = {3, 3, 3},
                           .indices = {0, 1, 2, 0, 2, 3, 0, 3, 1},
                           .points = mu::test::distinctPoints(4),
                           .uvs = {a, a, a, b, a, a, a, a, a}};
    const RefineOutput out = mu::test::refine(mesh);
    // Trace: corner 3 carries b, so point 0 gets vertex 3. Corner 6 carries a but is compared only
    // with vertex 3, so it gets vertex 5. Corners 4, 7 and 8 share vertices 2, 4 and 1.
    EXPECT_EQ(out.newToOld, (std::vector<int>{0, 1, 2, 0, 3, 0}));
    EXPECT_EQ(out.newIndices, (std::vector<int>{0, 1, 2, 3, 2, 4, 5, 4, 1}));
    // These are the corners that created each vertex: 0, 1, 2, 3, 5 and 6.
    EXPECT_EQ(out.uvCorners, (std::vector<int>{0, 1, 2, 3, 5, 6}));
}

// Plain == would never let NaN share, and a bitwise comparison would split -0 from +0, so these
// four outcomes need an equality that is neither.
TEST(MeshRefiner, NaNValuesShareOnlyWithNaN) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float2 first, second;  // UVs of the two corners at point 0
        int vertices;
    };
    const Case cases[] = {
        {"NaN first, a real value second", {nan, 0.5f}, {0.25f, 0.5f}, 2},
        {"a real value first, NaN second", {0.25f, 0.5f}, {nan, 0.5f}, 2},
        {"NaN at both corners", {nan, 0.5f}, {nan, 0.5f}, 1},
        {"-0 and +0 are one value", {-0.0f, 0.5f}, {0.0f, 0.5f}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two lines meet at point 0 through corners 0 and 2, so only their UVs decide whether
        // point 0 gets one vertex or two.
        const TestMesh mesh = {.counts = {2, 2},
                               .indices = {0, 1, 0, 2},
                               .points = mu::test::distinctPoints(3),
                               .uvs = {c.first, {0, 0}, c.second, {0, 0}}};
        const RefineOutput out = mu::test::refine(mesh);
        // This counts the new vertices whose source point is 0.
        const auto atPoint0 = std::count(out.newToOld.begin(), out.newToOld.end(), 0);
        ASSERT_EQ(atPoint0, c.vertices);
        // Every corner's vertex carries that corner's own value.
        for (std::size_t corner = 0; corner < mesh.indices.size(); ++corner) {
            const float2 got = out.uvValues[static_cast<std::size_t>(out.newIndices[corner])];
            const float2 want = mesh.uvs[corner];
            // NaN never equals itself under ==, so the check accepts two NaNs explicitly.
            EXPECT_TRUE((std::isnan(got.x) && std::isnan(want.x)) || got.x == want.x)
                << "corner " << corner;
            EXPECT_EQ(got.y, want.y) << "corner " << corner;
        }
    }
}

// The values show how the calls work: emit(corner) appends that corner's value, and equals(vertex,
// corner) compares an emitted value with a corner.
TEST(MeshRefiner, AttributeShorterThanTheCornersReadsZerosPastItsEnd) {
    const float2 source[] = {{0, 0}, {1, 1}};
    mu::AlignedArray<float2> values;
    mu::AlignedArray<int> corners;
    MeshRefiner::ExpandedAttribute<float2> uv(source, 2, &values, &corners);
    uv.prepare(3, 4);
    uv.emit(1);
    // Corner 3 lies past the two source values, so it appends {0, 0}.
    uv.emit(3);
    EXPECT_EQ(mu::test::toVector(values), (std::vector<float2>{{1, 1}, {0, 0}}));
    EXPECT_TRUE(uv.equals(0, 1));
    // Vertex 1 holds {0, 0}, and corner 2 also reads as {0, 0} because it lies past the end.
    EXPECT_TRUE(uv.equals(1, 2));
    EXPECT_FALSE(uv.equals(0, 3));
    // clear must empty both output arrays it was given.
    uv.clear();
    EXPECT_TRUE(values.empty());
    EXPECT_TRUE(corners.empty());
}

// ---- Random meshes against the algorithm written out plainly ----

// A corner attribute of the transcription: width floats per value.
struct PlainAttribute {
    int width;
    // The source is laid out corner-major: corner c's floats are at c * width through c * width +
    // width - 1.
    std::vector<float> source;
    std::vector<float> values;
    // Each new vertex appends its values and the corner that created it.
    std::vector<int> corners;
};

// The refinement as first described: every pointVertex entry reset when a split starts, ids
// taken by the face's position among the emitted faces, groups found by a linear search in
// order of first appearance. Valid only for meshes whose faces are all emitted.
RefineOutput plainRefine(const TestMesh& mesh, const RefinerSettings& settings,
                         std::vector<PlainAttribute>& attributes) {
    RefineOutput out;
    // This maps each original point to its latest vertex in the current split, or -1 if it has
    // none.
    std::vector<int> pointVertex(mesh.points.size(), -1);
    MeshRefiner::Split current{};
    int vertices = 0, indexTotal = 0, faceTotal = 0;
    // Each count is the current total minus the split's start. The next split starts at the
    // current totals.
    auto close = [&] {
        current.vertexCount = vertices - current.vertexOffset;
        current.indexCount = indexTotal - current.indexOffset;
        current.faceCount = faceTotal - current.faceOffset;
        out.splits.push_back(current);
        current = {};
        current.vertexOffset = vertices;
        current.indexOffset = indexTotal;
        current.faceOffset = faceTotal;
    };
    std::size_t cursor = 0;
    for (const int c : mesh.counts) {
        // A face may need up to c new vertices, so the split closes before any face that could
        // push it past the limit. A limit of 0 or less means no limit. A face with more corners
        // than the limit still goes into a split of its own.
        if (settings.splitLimit > 0 && vertices - current.vertexOffset + c > settings.splitLimit) {
            close();
            // After the reset, no vertex from an earlier split is reused, so each split's indices
            // can be rebased to start at 0.
            std::fill(pointVertex.begin(), pointVertex.end(), -1);
        }
        for (int k = 0; k < c; ++k) {
            const int corner = static_cast<int>(cursor) + k;
            const int p = mesh.indices[static_cast<std::size_t>(corner)];
            int v = pointVertex[static_cast<std::size_t>(p)];
            // A vertex is shared only if it exists and every float of every attribute compares
            // equal with ==. With no attributes, any existing vertex is shared.
            bool same = v != -1;
            for (const PlainAttribute& a : attributes) {
                for (int i = 0; same && i < a.width; ++i)
                    same = a.values[static_cast<std::size_t>(v * a.width + i)] ==
                           a.source[static_cast<std::size_t>(corner * a.width + i)];
            }
            if (!same) {
                // Vertices are numbered globally; the split's vertexOffset is subtracted later.
                v = vertices++;
                pointVertex[static_cast<std::size_t>(p)] = v;
                out.newPoints.push_back(mesh.points[static_cast<std::size_t>(p)]);
                out.newToOld.push_back(p);
                for (PlainAttribute& a : attributes) {
                    for (int i = 0; i < a.width; ++i)
                        a.values.push_back(
                            a.source[static_cast<std::size_t>(corner * a.width + i)]);
                    a.corners.push_back(corner);
                }
            }
            out.newIndices.push_back(v);
            ++indexTotal;
        }
        out.newCounts.push_back(c);
        ++faceTotal;
        // A fan of c corners gives c - 2 triangles, so 5 corners give 9 indices. Faces with 0
        // corners still count as faces.
        current.triangleIndexCount += c >= 3 ? 3 * (c - 2) : 0;
        current.lineIndexCount += c == 2 ? 2 : 0;
        current.pointIndexCount += c == 1 ? 1 : 0;
        cursor += static_cast<std::size_t>(c);
    }
    // This call closes the last split, so an empty mesh still yields one split of zeros.
    close();

    cursor = 0;
    for (const int c : out.newCounts) {
        const int* q = out.newIndices.data() + cursor;
        // The fan is anchored at the first corner. For c = 5 it gives (0,1,2), (0,2,3) and
        // (0,3,4). flip swaps the last two corners of each triangle. Faces with fewer than 3
        // corners add no triangles.
        for (int j = 0; j < c - 2; ++j) {
            out.triangleIndices.push_back(q[0]);
            out.triangleIndices.push_back(settings.flip ? q[j + 2] : q[j + 1]);
            out.triangleIndices.push_back(settings.flip ? q[j + 1] : q[j + 2]);
        }
        if (c == 2) {
            out.lineIndices.push_back(q[0]);
            out.lineIndices.push_back(q[1]);
        }
        if (c == 1)
            out.pointIndices.push_back(q[0]);
        cursor += static_cast<std::size_t>(c);
    }

    const std::vector<int>& ids = mesh.materialIds;
    // These read cursors carry over from split to split, because each split's indices lie one
    // after another in the global arrays.
    std::size_t tri = 0, line = 0, point = 0;
    // Copies n indices and subtracts the split's first vertex from each, so every split's indices
    // start at 0.
    auto append = [&](Topology topology, int materialId, const std::vector<int>& src,
                      std::size_t& from, int n, int base) {
        MeshRefiner::SubmeshRecord r{};
        r.topology = topology;
        r.materialId = materialId;
        r.indexCount = n;
        r.indexOffset = static_cast<int>(out.submeshIndices.size());
        // The record arrives already filled, so its cursor points at its end.
        r.writeCursor = r.indexOffset + n;
        for (int i = 0; i < n; ++i)
            out.submeshIndices.push_back(src[from++] - base);
        out.records.push_back(r);
    };
    for (std::size_t s = 0; s < out.splits.size(); ++s) {
        MeshRefiner::Split& split = out.splits[s];
        const std::size_t firstRecord = out.records.size();
        const int base = split.vertexOffset;
        if (split.triangleIndexCount > 0 && ids.empty()) {
            append(Topology::Triangles, 0, out.triangleIndices, tri, split.triangleIndexCount,
                   base);
        } else if (split.triangleIndexCount > 0) {
            std::vector<std::pair<int, MeshRefiner::SubmeshRecord>> groups;
            // The key is the id's high 16 bits when packed, and otherwise the id with negatives
            // turned into 0. Faces past the id list take 0. Groups are kept in the order they
            // first appear.
            auto groupOf = [&](int face) -> MeshRefiner::SubmeshRecord& {
                const int id = static_cast<std::size_t>(face) < ids.size()
                                   ? ids[static_cast<std::size_t>(face)]
                                   : 0;
                const int key = settings.packed ? id >> 16 : (id < 0 ? 0 : id);
                for (auto& g : groups) {
                    if (g.first == key)
                        return g.second;
                }
                groups.push_back({key, MeshRefiner::SubmeshRecord{}});
                return groups.back().second;
            };
            for (int f = split.faceOffset; f < split.faceOffset + split.faceCount; ++f) {
                const int c = out.newCounts[static_cast<std::size_t>(f)];
                if (c < 3)
                    continue;
                const int id =
                    static_cast<std::size_t>(f) < ids.size() ? ids[static_cast<std::size_t>(f)] : 0;
                MeshRefiner::SubmeshRecord& g = groupOf(f);
                // Each face overwrites the material id, so a packed group keeps the low bits of
                // its last face.
                g.materialId = settings.packed ? id & 0xFFFF : (id < 0 ? 0 : id);
                g.indexCount += 3 * (c - 2);
            }
            // Groups are laid out one after another from the current end. Each group's cursor then
            // receives its faces' triangles in face order.
            int offset = static_cast<int>(out.submeshIndices.size());
            for (auto& g : groups) {
                g.second.indexOffset = g.second.writeCursor = offset;
                offset += g.second.indexCount;
            }
            out.submeshIndices.resize(static_cast<std::size_t>(offset));
            for (int f = split.faceOffset; f < split.faceOffset + split.faceCount; ++f) {
                const int c = out.newCounts[static_cast<std::size_t>(f)];
                if (c < 3)
                    continue;
                MeshRefiner::SubmeshRecord& g = groupOf(f);
                for (int i = 0; i < 3 * (c - 2); ++i)
                    out.submeshIndices[static_cast<std::size_t>(g.writeCursor++)] =
                        out.triangleIndices[tri++] - base;
            }
            for (auto& g : groups)
                out.records.push_back(g.second);
        }
        // Line and point records follow the triangle groups, always with material 0.
        if (split.lineIndexCount > 0)
            append(Topology::Lines, 0, out.lineIndices, line, split.lineIndexCount, base);
        if (split.pointIndexCount > 0)
            append(Topology::Points, 0, out.pointIndices, point, split.pointIndexCount, base);
        split.submeshOffset = static_cast<int>(firstRecord);
        split.submeshCount = static_cast<int>(out.records.size() - firstRecord);
        for (std::size_t r = firstRecord; r < out.records.size(); ++r) {
            out.records[r].splitIndex = static_cast<int>(s);
            out.records[r].submeshIndex = static_cast<int>(r - firstRecord);
        }
    }
    return out;
}

template <class T>
std::vector<float> floatsOf(const std::vector<T>& v) {
    // Flattens each element into sizeof(T) / sizeof(float) floats, in member order.
    const auto* p = reinterpret_cast<const float*>(v.data());
    return {p, p + v.size() * sizeof(T) / sizeof(float)};
}

TEST(MeshRefiner, RandomMeshesMatchThePlainAlgorithm) {
    // A fixed seed makes a failing round reproducible.
    std::minstd_rand random(20261216);
    auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // 0 and -1 mean no limit. With a limit of 1, any face with more than one corner closes the
    // current split first, which can leave empty splits.
    const int limits[] = {0, -1, 1, 3, 4, 7, 65535};
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TestMesh mesh;
        // There is at least one point, because every index is drawn below pointCount.
        const int pointCount = 1 + below(30);
        mesh.points = mu::test::distinctPoints(pointCount);
        const int faceCount = below(50);
        const int sizes[] = {1, 2, 3, 3, 3, 4, 4, 5, 6};
        for (int f = 0; f < faceCount; ++f) {
            // None of these sizes is 0, so every face emits something, as the transcription
            // requires.
            const int c = sizes[below(static_cast<int>(std::size(sizes)))];
            mesh.counts.push_back(c);
            for (int k = 0; k < c; ++k)
                mesh.indices.push_back(below(pointCount));
        }
        // Values that mostly agree per point, so that vertices are both shared and split; -0
        // and +0 are one value.
        std::vector<float2> uvs;
        std::vector<float3> normals;
        std::vector<float4> colors;
        for (const int p : mesh.indices) {
            uvs.push_back({p * 0.5f, below(3) == 0 ? 1.0f : 0.0f});
            normals.push_back({below(5) == 0 ? -0.0f : 0.0f, 0, below(4) == 0 ? -1.0f : 1.0f});
            colors.push_back({1, 1, 1, below(6) == 0 ? 0.5f : 1.0f});
        }
        const int idMode = below(3);
        // The bound is redrawn on every iteration, so the id list ends between two short of the
        // face count and the full count. Mode 1 gives ids from -2 to 5; mode 2 packs a high part
        // of -1, 0 or 1 over a low part from 0 to 9.
        for (int f = 0; idMode != 0 && f < faceCount - below(3); ++f) {
            mesh.materialIds.push_back(idMode == 1 ? below(8) - 2
                                                   : ((below(3) - 1) << 16) | below(10));
        }
        const RefinerSettings settings = {
            .splitLimit = below(4) == 0 ? 1 + below(20) : limits[below(std::size(limits))],
            .flip = below(2) == 1,
            .packed = idMode == 2};

        // The widths and order match the refiner's attributes below, so values and corners can be
        // compared array by array.
        std::vector<PlainAttribute> plain = {{2, floatsOf(uvs), {}, {}},
                                             {3, floatsOf(normals), {}, {}},
                                             {4, floatsOf(colors), {}, {}}};
        const RefineOutput want = plainRefine(mesh, settings, plain);

        MeshRefiner refiner;
        refiner.splitLimit = settings.splitLimit;
        refiner.counts = mesh.counts;
        refiner.indices = mesh.indices;
        refiner.points = mesh.points;
        mu::AlignedArray<float2> uvValues;
        mu::AlignedArray<float3> normalValues;
        mu::AlignedArray<float4> colorValues;
        mu::AlignedArray<int> uvCorners, normalCorners, colorCorners;
        MeshRefiner::ExpandedAttribute<float2> uv(uvs.data(), uvs.size(), &uvValues, &uvCorners);
        MeshRefiner::ExpandedAttribute<float3> normal(normals.data(), normals.size(), &normalValues,
                                                      &normalCorners);
        MeshRefiner::ExpandedAttribute<float4> color(colors.data(), colors.size(), &colorValues,
                                                     &colorCorners);
        refiner.attributes.push_back(&uv);
        refiner.attributes.push_back(&normal);
        refiner.attributes.push_back(&color);
        // These are the same stages that the plain transcription performs in one function, called
        // in the order they appear there.
        refiner.ensureConnection();
        refiner.splitVertices();
        refiner.buildIndexBuffers(settings.flip);
        refiner.buildSubmeshes(mesh.materialIds, settings.packed);

        using mu::test::toVector;
        // Every later array is numbered by these vertices, so a mismatch here ends the round.
        ASSERT_EQ(toVector(refiner.newToOld), want.newToOld);
        EXPECT_EQ(toVector(refiner.newPoints), want.newPoints);
        EXPECT_EQ(toVector(refiner.newCounts), want.newCounts);
        EXPECT_EQ(toVector(refiner.newIndices), want.newIndices);
        // Splits are compared as whole records, including the submesh offset and count set while
        // the submeshes are built.
        EXPECT_EQ(toVector(refiner.splits), want.splits);
        EXPECT_EQ(toVector(refiner.triangleIndices), want.triangleIndices);
        EXPECT_EQ(toVector(refiner.lineIndices), want.lineIndices);
        EXPECT_EQ(toVector(refiner.pointIndices), want.pointIndices);
        EXPECT_EQ(toVector(refiner.submeshIndices), want.submeshIndices);
        EXPECT_EQ(toVector(refiner.submeshRecords), want.records);
        EXPECT_EQ(floatsOf(toVector(uvValues)), plain[0].values);
        EXPECT_EQ(floatsOf(toVector(normalValues)), plain[1].values);
        EXPECT_EQ(floatsOf(toVector(colorValues)), plain[2].values);
        EXPECT_EQ(toVector(uvCorners), plain[0].corners);
        EXPECT_EQ(toVector(normalCorners), plain[1].corners);
        EXPECT_EQ(toVector(colorCorners), plain[2].corners);

        // A second run on the same refiner starts afresh.
        refiner.splitVertices();
        refiner.buildIndexBuffers(settings.flip);
        refiner.buildSubmeshes(mesh.materialIds, settings.packed);
        EXPECT_EQ(toVector(refiner.submeshIndices), want.submeshIndices);
        EXPECT_EQ(toVector(refiner.submeshRecords), want.records);
        EXPECT_EQ(floatsOf(toVector(colorValues)), plain[2].values);
    }
}

}  // namespace
