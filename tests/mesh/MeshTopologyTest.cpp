// Faces that name points outside the mesh, and face lists that run past their indices: the
// topology check reports them, and every helper that walks faces treats the mesh as if the bad
// face were not there, without touching memory outside its arrays (the arrays here are exact
// heap blocks, so the sanitizer build sees any stray access).
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "MeshTestSupport.h"
#include "mu/MeshTopology.h"
#include "mu/PolygonNormals.h"

namespace {

using mu::float2;
using mu::float3;
using mu::test::ExactCopy;
using mu::test::RefineOutput;
using mu::test::TestMesh;

// Six points, every face kind, per-corner UVs with a seam at point 2, and material ids.
TestMesh validMesh() {
    TestMesh mesh;
    mesh.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 1}, {2, 1, 1}};
    mesh.counts = {3, 4, 2, 1, 3};
    mesh.indices = {0, 1, 2, 1, 4, 5, 2, 4, 5, 3, 2, 5, 3};
    mesh.materialIds = {4, 7, 0, 0, 4};
    for (std::size_t corner = 0; corner < mesh.indices.size(); ++corner)
        mesh.uvs.push_back({float(mesh.indices[corner]), corner >= 10 ? 1.0f : 0.0f});
    return mesh;
}

// The valid mesh with a bad face inserted before face `at`. A skipped face keeps its place and
// its indices; a face that ends the walk is followed by the valid mesh's later faces, which are
// then never reached.
struct BadFace {
    const char* name;
    int at;
    int count;
    std::vector<int> indices;
    bool endsWalk;
};

TestMesh withBadFace(const TestMesh& valid, const BadFace& bad) {
    TestMesh mesh;
    mesh.points = valid.points;
    std::size_t cursor = 0;
    for (int f = 0; f <= static_cast<int>(valid.counts.size()); ++f) {
        if (f == bad.at) {
            mesh.counts.push_back(bad.count);
            mesh.materialIds.push_back(99);
            for (const int p : bad.indices) {
                mesh.indices.push_back(p);
                mesh.uvs.push_back({-1, -1});
            }
        }
        if (f == static_cast<int>(valid.counts.size()))
            break;
        const auto c = static_cast<std::size_t>(valid.counts[static_cast<std::size_t>(f)]);
        mesh.counts.push_back(static_cast<int>(c));
        mesh.materialIds.push_back(valid.materialIds[static_cast<std::size_t>(f)]);
        for (std::size_t i = cursor; i < cursor + c; ++i) {
            mesh.indices.push_back(valid.indices[i]);
            mesh.uvs.push_back(valid.uvs[i]);
        }
        cursor += c;
    }
    return mesh;
}

// The valid mesh as far as a walk ending before face `at` reaches.
TestMesh truncated(const TestMesh& valid, int at) {
    TestMesh mesh = valid;
    std::size_t corners = 0;
    for (int f = 0; f < at; ++f)
        corners += static_cast<std::size_t>(valid.counts[static_cast<std::size_t>(f)]);
    mesh.counts.resize(static_cast<std::size_t>(at));
    mesh.materialIds.resize(static_cast<std::size_t>(at));
    mesh.indices.resize(corners);
    mesh.uvs.resize(corners);
    return mesh;
}

std::vector<float3> plainNormals(const TestMesh& mesh) {
    const ExactCopy<int> counts(mesh.counts), indices(mesh.indices);
    const ExactCopy<float3> points(mesh.points);
    mu::CopyOnWriteArray<float3> normals;
    mu::generatePolygonNormals(normals, points.span(), counts.span(), indices.span(), false);
    return {normals.begin(), normals.end()};
}

std::vector<float3> smoothNormals(const TestMesh& mesh) {
    const ExactCopy<int> counts(mesh.counts), indices(mesh.indices);
    const ExactCopy<float3> points(mesh.points);
    mu::CopyOnWriteArray<float3> normals;
    mu::generatePolygonNormalsWithSmoothAngle(normals, points.span(), counts.span(), indices.span(),
                                              30.0f, false);
    return {normals.begin(), normals.end()};
}

TEST(MeshTopology, BadFacesAreSkippedOrEndTheWalkEverywhere) {
    const TestMesh valid = validMesh();
    const int pointCount = static_cast<int>(valid.points.size());
    const BadFace cases[] = {
        {"index -1", 2, 3, {0, -1, 2}, false},
        {"index = point count", 0, 3, {0, pointCount, 2}, false},
        {"INT_MIN and INT_MAX", 5, 2, {INT_MIN, INT_MAX}, false},
        {"count -1", 3, -1, {0, 1, 2}, true},
        {"counts run past the indices by one", 5, 4, {0, 1, 2}, true},
        {"a count of INT_MAX", 1, INT_MAX, {0, 1}, true},
    };
    for (const BadFace& bad : cases) {
        SCOPED_TRACE(bad.name);
        const TestMesh mesh = withBadFace(valid, bad);
        // What the helpers must produce: the valid mesh as far as the walk goes.
        const TestMesh expected = bad.endsWalk ? truncated(valid, bad.at) : valid;
        // Corner and face numbers of the expected mesh in the bad one.
        const int skippedCorners = bad.endsWalk ? 0 : bad.count;
        int firstBadCorner = 0;
        for (int f = 0; f < bad.at; ++f)
            firstBadCorner += valid.counts[static_cast<std::size_t>(f)];
        auto cornerInBad = [&](int c) { return c < firstBadCorner ? c : c + skippedCorners; };
        auto faceInBad = [&](int f) { return f < bad.at || bad.endsWalk ? f : f + 1; };

        {
            const ExactCopy<int> counts(mesh.counts), indices(mesh.indices);
            const mu::TopologyReport report =
                mu::checkTopology(counts.span(), indices.span(), mesh.points.size());
            EXPECT_EQ(report.endsEarly, bad.endsWalk);
            EXPECT_EQ(report.walkedFaces,
                      bad.endsWalk ? bad.at : static_cast<int>(mesh.counts.size()));
            EXPECT_EQ(report.skippedFaces,
                      bad.endsWalk ? std::vector<int>{} : std::vector<int>{bad.at});
            EXPECT_FALSE(report.valid());
        }

        for (const int limit : {0, 4}) {
            SCOPED_TRACE("split limit " + std::to_string(limit));
            const RefineOutput got = mu::test::refine(mesh, {.splitLimit = limit});
            const RefineOutput want = mu::test::refine(expected, {.splitLimit = limit});
            EXPECT_EQ(got.newPoints, want.newPoints);
            EXPECT_EQ(got.newToOld, want.newToOld);
            EXPECT_EQ(got.newCounts, want.newCounts);
            EXPECT_EQ(got.newIndices, want.newIndices);
            EXPECT_EQ(got.splits, want.splits);
            EXPECT_EQ(got.triangleIndices, want.triangleIndices);
            EXPECT_EQ(got.lineIndices, want.lineIndices);
            EXPECT_EQ(got.pointIndices, want.pointIndices);
            EXPECT_EQ(got.submeshIndices, want.submeshIndices);
            EXPECT_EQ(got.records, want.records);
            EXPECT_EQ(got.uvValues, want.uvValues);
            ASSERT_EQ(got.uvCorners.size(), want.uvCorners.size());
            for (std::size_t i = 0; i < want.uvCorners.size(); ++i)
                EXPECT_EQ(got.uvCorners[i], cornerInBad(want.uvCorners[i]));

            EXPECT_EQ(got.useCounts, want.useCounts);
            EXPECT_EQ(got.offsets, want.offsets);
            ASSERT_EQ(got.connectionFaces.size(), want.connectionFaces.size());
            for (std::size_t i = 0; i < want.connectionFaces.size(); ++i) {
                EXPECT_EQ(got.connectionFaces[i], faceInBad(want.connectionFaces[i]));
                EXPECT_EQ(got.connectionCorners[i], cornerInBad(want.connectionCorners[i]));
            }
        }

        EXPECT_TRUE(mu::test::sameBits(plainNormals(mesh), plainNormals(expected)));
        const std::vector<float3> gotSmooth = smoothNormals(mesh);
        const std::vector<float3> wantSmooth = smoothNormals(expected);
        ASSERT_EQ(gotSmooth.size(), mesh.indices.size());
        for (std::size_t c = 0; c < wantSmooth.size(); ++c) {
            const float3 g = gotSmooth[static_cast<std::size_t>(cornerInBad(static_cast<int>(c)))];
            EXPECT_TRUE(mu::test::sameBits({g}, {wantSmooth[c]})) << "corner " << c;
        }
    }
}

}  // namespace
