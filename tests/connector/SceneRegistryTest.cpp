// The scene registry's add, lookup, removal and copy rules.
#include <gtest/gtest.h>

#include "scene/SceneRegistry.h"

using namespace orvel::connector;

namespace {

Mesh triangle(std::u16string name) {
    // The fields are name, positions, normals, uvs, extra bytes and indices. Here that is one
    // triangle with nine positions, no normals, six uv floats, no extra bytes and the indices 0 1
    // 2.
    return Mesh{std::move(name), {0, 0, 0, 1, 0, 0, 0, 1, 0}, {}, {0, 0, 1, 0, 0, 1}, {},
                {0, 1, 2}};
}

struct SceneRegistryTest : ::testing::Test {
    SceneRegistryTest() {
        // Every test starts with material M and meshes A and B, and with no instances.
        registry.addMaterialRecord(u"M", std::make_shared<Material>(u"M", u"<m/>"));
        registry.addMesh(triangle(u"A"));
        registry.addMesh(triangle(u"B"));
    }
    SceneRegistry registry;
};

}  // namespace

TEST(MeshChecks, WholeTriplesMatchingNormalsAndOneUvPairPerVertex) {
    // Sizes are counted in floats. Positions must form whole triples, normals must be empty or one
    // triple per vertex, and uvs must be one pair per vertex. All arrays empty also passes.
    const std::vector<float> nine(9), six(6), four(4), eight(8);
    EXPECT_TRUE(meshArraysValid(nine, {}, six));
    EXPECT_TRUE(meshArraysValid(nine, nine, six));
    EXPECT_TRUE(meshArraysValid({}, {}, {}));
    EXPECT_FALSE(meshArraysValid(nine, six, six));   // normals for only two vertices
    EXPECT_FALSE(meshArraysValid(eight, {}, four));  // not whole triples
    EXPECT_FALSE(meshArraysValid(nine, {}, four));   // uvs for two of three vertices
}

TEST_F(SceneRegistryTest, NewRegistryIsVersionElevenAndUnnamed) {
    const SceneRegistry fresh;
    // A new registry starts at version 11, the value a scene stream begins with.
    EXPECT_EQ(fresh.version(), 11);
    EXPECT_TRUE(fresh.name().empty());
    EXPECT_TRUE(fresh.materials().empty());
    EXPECT_TRUE(fresh.meshes().empty());
    EXPECT_TRUE(fresh.instances().empty());
}

TEST_F(SceneRegistryTest, AddsAreRefusedForTakenNamesAndFailedChecks) {
    // A name that is already taken returns null and keeps the first record, so adding never
    // overwrites.
    EXPECT_EQ(registry.addMaterialRecord(u"M", std::make_shared<Material>(u"M", u"other")),
              nullptr);
    EXPECT_EQ(registry.getMaterial(u"M")->xml(), u"<m/>");

    Mesh replacement = triangle(u"A");
    replacement.indices = {2, 1, 0};
    EXPECT_EQ(registry.addMesh(replacement), nullptr);
    EXPECT_EQ(registry.getMesh(u"A")->indices, (std::vector<std::int32_t>{0, 1, 2}));

    Mesh bad = triangle(u"C");
    bad.normals = {0, 0, 1, 0, 0, 1};
    EXPECT_EQ(registry.addMesh(bad), nullptr);
    EXPECT_FALSE(registry.hasMesh(u"C"));

    // One vertex with one normal and one uv pair passes the same checks that addMesh applies.
    EXPECT_NE(registry.addMeshFromParts(u"D", {0, 0, 0}, {0, 0, 1}, {0.5f, 0.5f}, {}, {}), nullptr);
    EXPECT_TRUE(registry.hasMesh(u"D"));
}

TEST_F(SceneRegistryTest, InstanceNeedsBothMeshAndMaterial) {
    // If either the mesh name or the material name is missing, the instance is refused.
    EXPECT_EQ(registry.addInstance(u"A", u"missing", IdentityMatrix, u"i"), nullptr);
    EXPECT_EQ(registry.addInstance(u"missing", u"M", IdentityMatrix, u"i"), nullptr);
    EXPECT_TRUE(registry.instances().empty());

    Matrix4 moved = IdentityMatrix;
    moved[12] = 5;
    Instance* made = registry.addInstance(u"A", u"M", moved, u"obj");
    ASSERT_NE(made, nullptr);
    // The instance points at the registry's own records.
    EXPECT_EQ(made->mesh, registry.getMesh(u"A"));
    EXPECT_EQ(made->material, registry.getMaterial(u"M"));
    EXPECT_EQ(made->matrix, moved);
    EXPECT_EQ(made->name, u"obj");
}

TEST_F(SceneRegistryTest, TablesKeepInsertionOrder) {
    // "0" would sort before "A", but it comes third, so iteration follows the order in which
    // meshes were added.
    registry.addMesh(triangle(u"0"));
    registry.addMesh(triangle(u"Z"));
    std::vector<std::u16string> names;
    for (const auto& [name, mesh] : registry.meshes())
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"A", u"B", u"0", u"Z"}));
}

TEST_F(SceneRegistryTest, RemovalKeepsOrderAndUnusedMeshesGoOnceNoInstanceIsLeft) {
    Instance* a1 = registry.addInstance(u"A", u"M", IdentityMatrix, u"a1");
    Instance* b = registry.addInstance(u"B", u"M", IdentityMatrix, u"b");
    Instance* a2 = registry.addInstance(u"A", u"M", IdentityMatrix, u"a2");
    Instance* a3 = registry.addInstance(u"A", u"M", IdentityMatrix, u"a3");
    registry.addMesh(triangle(u"unused"));
    // Each used mesh is listed once, in table order, even though A has three instances.
    EXPECT_EQ(registry.meshesInUse(),
              (std::vector<Mesh*>{registry.getMesh(u"A"), registry.getMesh(u"B")}));

    // Removing entries from the middle keeps the remaining instances in their original order.
    registry.removeInstances({b, a2});
    ASSERT_EQ(registry.instances().size(), 2u);
    EXPECT_EQ(registry.instances()[0].get(), a1);
    EXPECT_EQ(registry.instances()[1].get(), a3);

    // Every mesh without a remaining instance is dropped, including one that never had any, while
    // material M stays.
    registry.removeUnusedMeshes();
    EXPECT_TRUE(registry.hasMesh(u"A"));
    EXPECT_FALSE(registry.hasMesh(u"B"));
    EXPECT_FALSE(registry.hasMesh(u"unused"));

    registry.removeInstances({a1});
    registry.removeUnusedMeshes();
    EXPECT_TRUE(registry.hasMesh(u"A"));
    registry.removeInstances({a3});
    registry.removeUnusedMeshes();
    EXPECT_FALSE(registry.hasMesh(u"A"));
    EXPECT_TRUE(registry.hasMaterial(u"M"));
}

TEST_F(SceneRegistryTest, ReplaceMeshPartsOnlyForRegisteredMeshWithValidArrays) {
    registry.replaceMeshParts(u"missing", {0, 0, 0}, {}, {0, 0}, {}, {0});
    EXPECT_FALSE(registry.hasMesh(u"missing"));

    // Four uv floats for one vertex fail the check, so A keeps its nine positions.
    registry.replaceMeshParts(u"A", {0, 0, 0}, {}, {0, 0, 0, 0}, {}, {0});
    EXPECT_EQ(registry.getMesh(u"A")->positions.size(), 9u);

    // Valid arrays replace every part of the mesh, including the extra bytes and the indices.
    registry.replaceMeshParts(u"A", {7, 8, 9}, {0, 0, 1}, {0.25f, 0.75f}, {1}, {0, 0, 0});
    const Mesh& mesh = *registry.getMesh(u"A");
    EXPECT_EQ(mesh.positions, (std::vector<float>{7, 8, 9}));
    EXPECT_EQ(mesh.normals, (std::vector<float>{0, 0, 1}));
    EXPECT_EQ(mesh.uvs, (std::vector<float>{0.25f, 0.75f}));
    EXPECT_EQ(mesh.extraBytes, (std::vector<std::uint8_t>{1}));
    EXPECT_EQ(mesh.indices, (std::vector<std::int32_t>{0, 0, 0}));
}

TEST_F(SceneRegistryTest, CopySharesRecordsButNotTables) {
    registry.addInstance(u"A", u"M", IdentityMatrix, u"a");
    // The copy shares the mesh and instance records by pointer but keeps its own tables.
    SceneRegistry copy(registry);
    EXPECT_EQ(copy.version(), 11);
    EXPECT_EQ(copy.getMesh(u"A"), registry.getMesh(u"A"));
    EXPECT_EQ(copy.instances()[0], registry.instances()[0]);

    copy.replaceMeshParts(u"A", {1, 2, 3}, {}, {0, 0}, {}, {0, 0, 0});
    // Changing a mesh through the copy changes the original, because both point at the same
    // record.
    EXPECT_EQ(registry.getMesh(u"A")->positions, (std::vector<float>{1, 2, 3}));

    copy.addMesh(triangle(u"only-in-copy"));
    copy.removeInstances({copy.instances()[0].get()});
    // Adding and removing entries changes only the copy's own tables.
    EXPECT_FALSE(registry.hasMesh(u"only-in-copy"));
    EXPECT_EQ(registry.instances().size(), 1u);
}
