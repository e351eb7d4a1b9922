// Mesh refinement: the split into vertices and index buffers, the reshaping steps, bone weights,
// normals and tangents, the per-point check of unsplit meshes, and input refinement cannot use,
// dropped with its warning.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "WireTestSupport.h"
#include "ms/Mesh.h"
#include "mu/ArrayOps.h"
#include "orvel/testing/OutputCapture.h"

namespace {

using ms::Mesh;
using ms::RefineSettings;
using mu::float2;
using mu::float3;
using mu::float4;
using scenelink_testing::arrayOf;
using RS = RefineSettings;

// Copies a CopyOnWriteArray into a std::vector, so gtest can compare whole arrays and print them
// on failure.
template <class T>
std::vector<T> vec(const mu::CopyOnWriteArray<T>& array) {
    return {array.begin(), array.end()};
}

// Flattens float3 values to x, y, z floats for exact element-wise comparison.
std::vector<float> flat(const mu::CopyOnWriteArray<float3>& array) {
    std::vector<float> out;
    for (const float3& v : array)
        out.insert(out.end(), {v.x, v.y, v.z});
    return out;
}

// Refines and returns what it wrote to the debug output.
std::string refineOutput(Mesh& mesh) {
    // The capture is set up on file descriptor 2 before refine runs and read after it, so every
    // warning refine prints lands in the returned text.
    orvel::testing::OutputCapture capture(STDERR_FILENO);
    mesh.refine();
    return capture.text();
}

// A unit quad in the xy plane, counter-clockwise, as one 4-corner face.
std::shared_ptr<Mesh> quad(std::uint32_t flags) {
    auto mesh = Mesh::create();
    mesh->points = arrayOf<float3>({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    mesh->counts = arrayOf<std::int32_t>({4});
    mesh->indices = arrayOf<std::int32_t>({0, 1, 2, 3});
    mesh->refine_settings.flags = flags;
    return mesh;
}

// Two triangles sharing the edge 1-2.
std::shared_ptr<Mesh> twoTriangles(std::uint32_t flags) {
    // Reuses quad's setup, then replaces counts, indices and points. The points are reordered so
    // that point 3 is the far corner (1,1,0) shared by neither of the first triangle's outer
    // corners.
    auto mesh = quad(flags);
    mesh->counts = arrayOf<std::int32_t>({3, 3});
    mesh->indices = arrayOf<std::int32_t>({0, 1, 2, 2, 1, 3});
    mesh->points = arrayOf<float3>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    return mesh;
}

// The quad is fanned from corner 0 into 0 1 2 and 0 2 3, and FlipFaces reverses each triangle's
// winding.
TEST(MeshRefine, QuadWithCornerNormalsBecomesTwoTrianglesInOneSubmesh) {
    const struct {
        std::uint32_t flags;
        std::vector<std::int32_t> indices;
    } cases[] = {{0, {0, 1, 2, 0, 2, 3}}, {RS::FlipFaces, {0, 2, 1, 0, 3, 2}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        auto mesh = quad(c.flags);
        // Four distinct normals, one per point, so no point has to be split and the 4 points
        // survive.
        mesh->normals = arrayOf<float3>({{0, 0, 1}, {0, 0.6f, 0.8f}, {0.6f, 0, 0.8f}, {1, 0, 0}});
        mesh->material_ids = arrayOf<std::int32_t>({0});
        EXPECT_EQ(refineOutput(*mesh), "");
        EXPECT_EQ(mesh->points.size(), 4u);
        EXPECT_EQ(vec(mesh->indices), c.indices);
        ASSERT_EQ(mesh->submeshes.size(), 1u);
        const ms::Submesh sm = mesh->submeshes[0];
        EXPECT_EQ(sm.index_count, 6);
        EXPECT_EQ(sm.index_offset, 0);
        EXPECT_EQ(sm.topology, ms::Topology::Triangles);
        EXPECT_EQ(sm.material_id, 0);
        // After the split, counts and material ids are emptied; the submesh carries the index
        // range, topology and material instead.
        EXPECT_TRUE(mesh->counts.empty());
        EXPECT_TRUE(mesh->material_ids.empty());
        EXPECT_EQ(mesh->normals.size(), 4u);
        // refine replaces the flags with NoReindex, which marks the mesh as already refined for
        // any later refine call.
        EXPECT_EQ(mesh->refine_settings.flags, RS::NoReindex);
        EXPECT_NE(mesh->meshDataFlags & Mesh::HasSubmeshes, 0u);
    }
}

// Corner values that agree with the point they sit on reuse it. Each disagreeing corner adds a
// vertex: corners 3 and 4 carry new UVs, giving 4 + 2 = 6.
TEST(MeshRefine, SharedPointsSplitOnlyWhereCornerValuesDiffer) {
    const float2 uv[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    const struct {
        const char* name;
        bool seam;
        std::size_t vertices;
    } cases[] = {{"per-point values", false, 4}, {"different UVs at the shared edge", true, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto mesh = twoTriangles(0);
        mesh->normals = arrayOf<float3>({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
        if (c.seam) {
            // Corner order 0 1 2 | 2 1 3; the second triangle's shared corners read elsewhere.
            mesh->m_uv[0] = arrayOf<float2>({uv[0], uv[1], uv[2], {5, 5}, {6, 6}, uv[3]});
        } else {
            mesh->m_uv[0] = arrayOf<float2>({uv[0], uv[1], uv[2], uv[3]});
        }
        mesh->refine();
        EXPECT_EQ(mesh->points.size(), c.vertices);
        EXPECT_EQ(mesh->m_uv[0].size(), c.vertices);
        EXPECT_EQ(mesh->normals.size(), c.vertices);
        EXPECT_EQ(mesh->indices.size(), 6u);
    }
}

// FlipU maps u to 1 - u in the first set only: 0.25 becomes 0.75, and 0 and 1 swap. The second set
// is compared unchanged.
TEST(MeshRefine, FlipUTouchesOnlyTheFirstUVSet) {
    auto mesh = quad(RS::NoReindex | RS::FlipU);
    mesh->m_uv[0] = arrayOf<float2>({{0, 0}, {0.25f, 0}, {1, 1}, {0, 1}});
    mesh->m_uv[1] = arrayOf<float2>({{0, 0}, {0.25f, 0}, {1, 1}, {0, 1}});
    mesh->refine();
    EXPECT_EQ(vec(mesh->m_uv[0]), (std::vector<float2>{{1, 0}, {0.75f, 0}, {0, 1}, {1, 1}}));
    EXPECT_EQ(vec(mesh->m_uv[1]), (std::vector<float2>{{0, 0}, {0.25f, 0}, {1, 1}, {0, 1}}));
}

// Only points off the mirror plane get a twin. Here points 0 and 2 have x = 0, so only point 1 is
// copied.
TEST(MeshRefine, MirrorAddsTwinsOffThePlaneAndReversedFaces) {
    const struct {
        const char* name;
        bool inSpace;
        float3 twin;
    } cases[] = {
        {"across x = 0", false, {-1, 0, 0}},
        // mirror_space moves x by 1: the plane is x = -1 in mesh space, but the test for points
        // on the plane is still made on the points as given.
        {"in mirror space", true, {-3, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto mesh = Mesh::create();
        mesh->points = arrayOf<float3>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
        mesh->counts = arrayOf<std::int32_t>({3});
        mesh->indices = arrayOf<std::int32_t>({0, 1, 2});
        mesh->normals = arrayOf<float3>({{1, 0, 0}, {1, 0, 0}, {1, 0, 0}});
        mesh->material_ids = arrayOf<std::int32_t>({7});
        mesh->refine_settings.flags = RS::NoReindex | RS::MirrorX;
        if (c.inSpace) {
            mesh->refine_settings.flags |= RS::MirrorInSpace;
            // m[12] is the x translation of the 4x4 matrix. Reflecting x = 1 across x = -1 gives
            // -1 - 2 = -3.
            mesh->refine_settings.mirror_space.m[12] = 1.0f;
        }
        mesh->m_uv[0] = arrayOf<float2>({{0, 0}, {1, 0}, {0, 1}});
        mesh->refine();
        ASSERT_EQ(mesh->points.size(), 4u);
        EXPECT_EQ(flat(mesh->points),
                  (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0, c.twin.x, c.twin.y, c.twin.z}));
        EXPECT_EQ(vec(mesh->counts), (std::vector<std::int32_t>{3, 3}));
        // The copy walks the face backwards over the twins: 2 1 0 becomes 2 3 0.
        EXPECT_EQ(vec(mesh->indices), (std::vector<std::int32_t>{0, 1, 2, 2, 3, 0}));
        // The mirrored face keeps its source face's material id.
        EXPECT_EQ(vec(mesh->material_ids), (std::vector<std::int32_t>{7, 7}));
        // Each twin takes its source point's normal with x negated, (1,0,0) to (-1,0,0), while its
        // UV is copied unchanged.
        EXPECT_EQ(flat(mesh->normals), (std::vector<float>{1, 0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0}));
        EXPECT_EQ(vec(mesh->m_uv[0]), (std::vector<float2>{{0, 0}, {1, 0}, {0, 1}, {1, 0}}));
    }
}

// The two-corner face is a line, so it has no back side to copy. Only the triangle gets a reversed
// twin, 2 1 0, appended with its material id 4.
TEST(MeshRefine, DoubleSidedCopiesPolygonsButNotTwoCornerFaces) {
    auto mesh = Mesh::create();
    mesh->points = arrayOf<float3>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    mesh->counts = arrayOf<std::int32_t>({3, 2});
    mesh->indices = arrayOf<std::int32_t>({0, 1, 2, 0, 1});
    mesh->material_ids = arrayOf<std::int32_t>({4, 5});
    mesh->normals = arrayOf<float3>({{0, 0, 1}, {0, 1, 0}, {1, 0, 0}});
    // The step alone shows the faces; a split copy shows the triangles and the line.
    auto split = std::static_pointer_cast<Mesh>(mesh->clone(true));
    mesh->makeDoubleSided();
    EXPECT_EQ(vec(mesh->counts), (std::vector<std::int32_t>{3, 2, 3}));
    EXPECT_EQ(vec(mesh->indices), (std::vector<std::int32_t>{0, 1, 2, 0, 1, 2, 1, 0}));
    EXPECT_EQ(vec(mesh->material_ids), (std::vector<std::int32_t>{4, 5, 4}));
    // Per-point normals become per corner: the back face carries its front face's normals.
    EXPECT_EQ(flat(mesh->normals), (std::vector<float>{0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 1,
                                                       0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}));

    split->refine_settings.flags = RS::DoubleSided;
    split->refine();
    // Triangles, front and back, go to one submesh of 6 indices, and the line goes to its own
    // Lines submesh.
    ASSERT_EQ(split->submeshes.size(), 2u);
    EXPECT_EQ(split->submeshes[0].topology, ms::Topology::Triangles);
    EXPECT_EQ(split->submeshes[0].index_count, 6);
    EXPECT_EQ(split->submeshes[0].material_id, 4);
    EXPECT_EQ(split->submeshes[1].topology, ms::Topology::Lines);
    EXPECT_EQ(split->submeshes[1].index_count, 2);
    // Front and back carry the same normals, so they share no vertex only where they differ.
    EXPECT_EQ(split->points.size(), 3u);
}

// One point with the given bone weights.
std::shared_ptr<Mesh> skinnedPoint(const std::vector<float>& weights, int influence) {
    auto mesh = Mesh::create();
    mesh->points = arrayOf<float3>({{0, 0, 0}});
    mesh->refine_settings.flags = RS::NoReindex;
    mesh->refine_settings.max_bone_influence = influence;
    mesh->root_bone = "/root";
    for (const float w : weights) {
        auto bone = ms::BoneData::create();
        bone->path = "/bone";
        bone->weights = arrayOf<float>({w});
        mesh->bones.push_back(bone);
    }
    return mesh;
}

// The four heaviest weights are kept, heaviest first, with their bone indices, and scaled to sum
// to 1. Case one: 0.5, 0.4, 0.3 and 0.2 of a 1.4 total, from bones 1, 4, 5 and 3.
TEST(MeshRefine, FourInfluencesKeepTheHeaviestNormalised) {
    const struct {
        std::vector<float> weights;
        std::vector<float> kept;
        std::vector<std::int32_t> bones;
    } cases[] = {
        {{0.1f, 0.5f, 0.0f, 0.2f, 0.4f, 0.3f, 0.05f}, {0.5f, 0.4f, 0.3f, 0.2f}, {1, 4, 5, 3}},
        {{0.0f, 0.3f, 0.0f, 0.1f}, {0.75f, 0.25f, 0.0f, 0.0f}, {1, 3, 0, 0}},
    };
    for (const auto& c : cases) {
        auto mesh = skinnedPoint(c.weights, 4);
        EXPECT_EQ(refineOutput(*mesh), "");
        ASSERT_EQ(mesh->bone_weights4.size(), 1u);
        const ms::BoneWeights4 w = mesh->bone_weights4[0];
        float sum = 0;
        for (float k : c.kept)
            sum += k;
        for (int s = 0; s < 4; ++s) {
            EXPECT_NEAR(w.weights[s], c.kept[static_cast<std::size_t>(s)] / sum, 1e-6) << s;
            EXPECT_EQ(w.indices[s], c.bones[static_cast<std::size_t>(s)]) << s;
        }
    }
}

// An influence of 255 keeps every non-zero weight. Bone 1's zero is dropped, so the count is 2,
// and 0.3 and 0.1 are scaled by their 0.4 sum.
TEST(MeshRefine, VariableInfluencesAreNormalisedHeaviestFirst) {
    auto mesh = skinnedPoint({0.1f, 0.0f, 0.3f}, 255);
    mesh->refine();
    EXPECT_EQ(vec(mesh->bone_counts), (std::vector<std::uint8_t>{2}));
    EXPECT_EQ(vec(mesh->bone_offsets), (std::vector<std::int32_t>{0}));
    ASSERT_EQ(mesh->bone_weights.size(), 2u);
    EXPECT_FLOAT_EQ(mesh->bone_weights[0].weight, 0.75f);
    EXPECT_EQ(mesh->bone_weights[0].index, 2);
    EXPECT_FLOAT_EQ(mesh->bone_weights[1].weight, 0.25f);
    EXPECT_EQ(mesh->bone_weights[1].index, 0);
}

// Of the values tried in this file, 4 and 255 are accepted. With 7, refine warns and removes the
// bones and root bone along with their data flags.
TEST(MeshRefine, UnsupportedInfluenceDropsTheBones) {
    auto mesh = skinnedPoint({0.5f, 0.5f}, 7);
    EXPECT_EQ(refineOutput(*mesh), "SceneLink warning: Mesh::refine(): max_bone_influence is 7\n");
    EXPECT_TRUE(mesh->bones.empty());
    EXPECT_TRUE(mesh->root_bone.empty());
    EXPECT_EQ(mesh->meshDataFlags & (Mesh::HasBones | Mesh::HasRootBone), 0u);
}

// Without a split, attributes must hold one value per point. The six normals are per corner and
// the single UV matches neither count, so both go, while the four colors stay.
TEST(MeshRefine, UnsplitPathDropsWhatIsNotPerPoint) {
    auto mesh = twoTriangles(RS::NoReindex);
    // Per corner: the unsplit mesh keeps its faces, so one value per point is all it can use.
    mesh->normals =
        arrayOf<float3>({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
    mesh->m_uv[2] = arrayOf<float2>({{0, 0}});
    mesh->colors = arrayOf<float4>({{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}});
    EXPECT_EQ(refineOutput(*mesh),
              "SceneLink warning: Mesh::refine(): invalid attribute (normals)\n"
              "SceneLink warning: Mesh::refine(): invalid attribute (m_uv[2])\n");
    EXPECT_TRUE(mesh->normals.empty());
    EXPECT_TRUE(mesh->m_uv[2].empty());
    EXPECT_EQ(mesh->colors.size(), 4u);
    // The faces are kept as they were: counts are not turned into submeshes on this path.
    EXPECT_EQ(vec(mesh->counts), (std::vector<std::int32_t>{3, 3}));
}

TEST(MeshRefine, SmoothingAngle180GivesPlainNormals) {
    auto plain = twoTriangles(RS::NoReindex | RS::GenNormals);
    // Lifting point 3 makes the two faces non-coplanar, so their face normals differ and the
    // shared points must average them.
    plain->points[3] = {1, 1, 0.5f};
    auto smooth = std::static_pointer_cast<Mesh>(plain->clone(true));
    smooth->refine_settings.flags = RS::NoReindex | RS::GenSmoothNormals;
    // At 180 degrees no edge is kept hard, so smoothing has to reproduce the plain generated
    // normals exactly.
    smooth->refine_settings.smoothing_angle = 180.0f;
    plain->refine();
    smooth->refine();
    ASSERT_EQ(plain->normals.size(), 4u);
    EXPECT_EQ(flat(smooth->normals), flat(plain->normals));
}

// Frames are given out of order (1, 0.25, 0.5) and must come back sorted by ascending weight, with
// their points remapped to the refined vertices.
TEST(MeshRefine, BlendShapeFramesComeOutSortedAndPerVertex) {
    auto mesh = twoTriangles(0);
    auto shape = ms::BlendShapeData::create();
    for (const float weight : {1.0f, 0.25f, 0.5f}) {
        auto frame = ms::BlendShapeFrameData::create();
        frame->weight = weight;
        frame->points =
            arrayOf<float3>({{weight, 0, 0}, {weight, 1, 0}, {weight, 2, 0}, {weight, 3, 0}});
        shape->frames.push_back(frame);
    }
    mesh->blendshapes.push_back(shape);
    mesh->refine();
    ASSERT_EQ(shape->frames.size(), 3u);
    EXPECT_EQ(shape->frames[0]->weight, 0.25f);
    EXPECT_EQ(shape->frames[1]->weight, 0.5f);
    EXPECT_EQ(shape->frames[2]->weight, 1.0f);
    EXPECT_EQ(shape->frames[0]->points.size(), mesh->points.size());
}

TEST(MeshRefine, EntityFlagBitZeroLeavesTheMeshUntouched) {
    auto mesh = quad(RS::FlipU | RS::GenNormals | RS::MirrorX);
    // Setting entity flag bit 0 makes refine return before any step. updateDataFlags runs first so
    // the serialized snapshot already reflects the flags.
    mesh->entityFlags = 1;
    mesh->updateDataFlags();
    const std::string before =
        scenelink_testing::written([&](std::ostream& os) { mesh->serialize(os); });
    EXPECT_EQ(refineOutput(*mesh), "");
    EXPECT_EQ(scenelink_testing::written([&](std::ostream& os) { mesh->serialize(os); }), before);
    // Even the settings flags survive, where a real refine would reset them to NoReindex.
    EXPECT_EQ(mesh->refine_settings.flags, RS::FlipU | RS::GenNormals | RS::MirrorX);
}

// After the first refine the flags are NoReindex and the indices number 8, not a multiple of 3. A
// second refine that treated them as a fresh triangle list would report invalid topology, so the
// empty output and identical bytes show it only checks.
TEST(MeshRefine, ASecondRefineOnlyChecks) {
    auto mesh = quad(RS::GenNormals | RS::GenTangents);
    // A line too: the refined indices (6 + 2) are no triangle list.
    mesh->counts = arrayOf<std::int32_t>({4, 2});
    mesh->indices = arrayOf<std::int32_t>({0, 1, 2, 3, 0, 2});
    mesh->m_uv[0] = arrayOf<float2>({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    mesh->refine();
    const std::string once =
        scenelink_testing::written([&](std::ostream& os) { mesh->serialize(os); });
    EXPECT_EQ(refineOutput(*mesh), "");
    EXPECT_EQ(scenelink_testing::written([&](std::ostream& os) { mesh->serialize(os); }), once);
}

// Two separate quads; the second's UVs turn a quarter, so its tangents point along y.
std::shared_ptr<Mesh> twoQuads(std::uint32_t flags) {
    auto mesh = Mesh::create();
    mesh->points = arrayOf<float3>(
        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {6, 1, 0}, {5, 1, 0}});
    mesh->counts = arrayOf<std::int32_t>({4, 4});
    mesh->indices = arrayOf<std::int32_t>({0, 1, 2, 3, 4, 5, 6, 7});
    mesh->normals = arrayOf<float3>(
        {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
    mesh->m_uv[0] =
        arrayOf<float2>({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 1}, {0, 0}, {1, 0}, {1, 1}});
    mesh->refine_settings.flags = flags;
    return mesh;
}

// A split limit of 4 vertices puts each quad's 4 vertices in its own split. The submeshes then
// start at indices 0 and 6.
TEST(MeshRefine, SplitLimitGivesSplitsWithTheirOwnIndicesAndTangents) {
    auto mesh = twoQuads(RS::SplitByLimit | RS::GenTangents);
    mesh->refine_settings.split_limit = 4;
    mesh->refine();
    ASSERT_EQ(mesh->points.size(), 8u);
    ASSERT_EQ(mesh->submeshes.size(), 2u);
    for (std::size_t s = 0; s < 2; ++s) {
        EXPECT_EQ(mesh->submeshes[s].index_offset, static_cast<std::int32_t>(6 * s));
        EXPECT_EQ(mesh->submeshes[s].index_count, 6);
    }
    // Each split numbers its own vertices from 0.
    EXPECT_EQ(vec(mesh->indices), (std::vector<std::int32_t>{0, 1, 2, 0, 2, 3, 0, 1, 2, 0, 2, 3}));

    // The tangents of each quad refined alone.
    auto first = twoQuads(0);
    ASSERT_EQ(mesh->tangents.size(), 8u);
    const std::int32_t tri[6] = {0, 1, 2, 0, 2, 3};
    for (std::size_t q = 0; q < 2; ++q) {
        float4 expected[4];
        // Each quad's points and UVs are offset by 4 * q, so the reference tangents are computed
        // on that quad alone, 2 triangles over 4 vertices.
        ASSERT_TRUE(mu::generateTriangleTangents(expected, first->points.cdata() + 4 * q,
                                                 first->m_uv[0].cdata() + 4 * q,
                                                 first->normals.cdata(), tri, 2, 4));
        for (std::size_t v = 0; v < 4; ++v) {
            const float4 t = mesh->tangents[4 * q + v];
            EXPECT_NEAR(t.x, expected[v].x, 1e-5) << q << v;
            EXPECT_NEAR(t.y, expected[v].y, 1e-5) << q << v;
            EXPECT_NEAR(t.z, expected[v].z, 1e-5) << q << v;
            // The w sign is compared exactly, since it only flips the bitangent.
            EXPECT_EQ(t.w, expected[v].w) << q << v;
        }
    }
    // The first quad's tangent runs along x. The second quad's runs along y because its UVs are
    // turned, with either sign allowed.
    EXPECT_NEAR(mesh->tangents[0].x, 1.0f, 1e-5);
    EXPECT_NEAR(std::fabs(mesh->tangents[4].y), 1.0f, 1e-5);
}

// Input the steps cannot use: dropped with its warning, the rest refined, nothing read past an
// array (the sanitizer build sees to that).
TEST(MeshRefine, UnusableInputIsDroppedWithItsWarning) {
    const std::string prefix = "SceneLink warning: Mesh::refine(): ";
    // Each case spoils one part of an otherwise valid mesh: 2 triangles over 4 points, 2 material
    // ids, 2 bones with 4 weights and 1 frame with 4 points. Index 8 lies past points 0 to 3.
    const struct {
        const char* name;
        void (*spoil)(Mesh&);
        std::string warning;
    } cases[] = {
        {"index past the points", [](Mesh& m) { m.indices[5] = 8; }, "invalid topology\n"},
        {"negative count",
         [](Mesh& m) {
             // The two counts sum to the 6 indices, so only the negative count makes this invalid.
             m.counts = arrayOf<std::int32_t>({-1, 7});
         },
         "invalid topology\n"},
        {"counts short of the indices", [](Mesh& m) { m.counts = arrayOf<std::int32_t>({3}); },
         "invalid topology\n"},
        {"triangle list of 5 indices",
         [](Mesh& m) {
             m.counts = {};
             // With no counts, the indices are read as a triangle list, and 5 is not a multiple of
             // 3.
             m.indices = arrayOf<std::int32_t>({0, 1, 2, 2, 1});
         },
         "invalid topology\n"},
        {"material ids not per face",
         [](Mesh& m) {
             // Three ids for two faces.
             m.material_ids = arrayOf<std::int32_t>({1, 2, 3});
         },
         "invalid attribute (material_ids)\n"},
        {"short bone weights", [](Mesh& m) { m.bones[1]->weights = arrayOf<float>({1.0f}); },
         "invalid attribute (bone.weights)\n"},
        {"short frame points",
         [](Mesh& m) {
             m.blendshapes[0]->frames[0]->points = arrayOf<float3>({{1, 0, 0}});
         },
         "invalid attribute (bs_frame.points)\n"},
        {"frame normals neither per point nor per corner",
         [](Mesh& m) {
             // Two normals match neither the 4 points nor the 6 corners.
             m.blendshapes[0]->frames[0]->normals = arrayOf<float3>({{1, 0, 0}, {0, 1, 0}});
         },
         "invalid attribute (bs_frame.normals)\n"},
        {"short frame tangents",
         [](Mesh& m) {
             m.blendshapes[0]->frames[0]->tangents = arrayOf<float3>({{1, 0, 0}});
         },
         "invalid attribute (bs_frame.tangents)\n"},
    };
    // 0 takes the split path and NoReindex the unsplit one.
    for (const std::uint32_t path : {0u, std::uint32_t{RS::NoReindex}}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (path != 0 ? " (unsplit)" : " (split)"));
            // Back faces make the normals per corner, which the unsplit path would drop.
            const std::uint32_t backFaces = path == 0 ? std::uint32_t{RS::DoubleSided} : 0u;
            auto mesh = twoTriangles(path | backFaces | RS::MirrorX | RS::GenNormals);
            mesh->material_ids = arrayOf<std::int32_t>({1, 2});
            // An influence of 4 is accepted, so the bone data is checked rather than dropped with
            // the influence warning.
            mesh->refine_settings.max_bone_influence = 4;
            for (int b = 0; b < 2; ++b) {
                auto bone = ms::BoneData::create();
                bone->path = "/bone";
                bone->weights = arrayOf<float>({1, 1, 1, 1});
                mesh->bones.push_back(bone);
            }
            auto shape = ms::BlendShapeData::create();
            auto frame = ms::BlendShapeFrameData::create();
            frame->points = arrayOf<float3>({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
            shape->frames.push_back(frame);
            mesh->blendshapes.push_back(shape);
            c.spoil(*mesh);
            EXPECT_EQ(refineOutput(*mesh), prefix + c.warning);
            // A topology fault discards the indices and any submeshes, while an attribute fault
            // drops only that attribute and leaves the indices.
            if (c.warning == "invalid topology\n") {
                EXPECT_TRUE(mesh->indices.empty());
                EXPECT_TRUE(mesh->submeshes.empty());
            } else {
                EXPECT_FALSE(mesh->indices.empty());
            }
            // The flags end as NoReindex after a warning too, so the dropped input is not
            // reconsidered on a later refine.
            EXPECT_EQ(mesh->refine_settings.flags, RS::NoReindex);
        }
    }
}

}  // namespace
