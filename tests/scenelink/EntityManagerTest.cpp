// The entity manager: registration numbers, which adds make an entity dirty and as what, the
// transform copies of moved meshes, deletions, and adds from several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ms/EntityManager.h"
#include "ms/Mesh.h"

namespace {

// Builds a bare transform at (x, 0, 0). Passing another x under the same path gives the manager a
// transform-only change.
std::shared_ptr<ms::Transform> transform(const std::string& path, float x = 0) {
    auto t = ms::Transform::create();
    t->path = path;
    t->position = {x, 0, 0};
    return t;
}

// Builds a one-triangle mesh. x moves it, which changes only its transform. tip moves the third
// point in y, which changes its geometry, so a test can choose which checksum differs.
std::shared_ptr<ms::Mesh> triangle(const std::string& path, float x = 0, float tip = 1) {
    auto mesh = ms::Mesh::create();
    mesh->path = path;
    mesh->position = {x, 0, 0};
    mesh->points.push_back({0, 0, 0});
    mesh->points.push_back({1, 0, 0});
    mesh->points.push_back({0, tip, 0});
    for (int i = 0; i < 3; ++i)
        mesh->indices.push_back(i);
    return mesh;
}

// Keeps the getter's order, so EXPECT_EQ on the result checks both membership and sequence.
std::vector<std::string> pathsOf(const std::vector<std::shared_ptr<ms::Entity>>& entities) {
    std::vector<std::string> paths;
    for (const auto& e : entities)
        paths.push_back(e->path);
    return paths;
}

// Reduces deletion identifiers to their paths and drops their ids.
std::vector<std::string> pathsOf(const std::vector<ms::Identifier>& identifiers) {
    std::vector<std::string> paths;
    for (const auto& i : identifiers)
        paths.push_back(i.path);
    return paths;
}

// The reference cast throws std::bad_cast for a non-Transform. It is used on meshes here too, so
// meshes are reached through Transform.
std::int32_t orderOf(const ms::Entity& entity) {
    return dynamic_cast<const ms::Transform&>(entity).order;
}

using Paths = std::vector<std::string>;

// The first path ever registered gets order 1. That number is written both into the added object
// and into the manager's record. The dirty list holds that same pointer, not a copy.
TEST(EntityManager, FirstTransformGetsOrderOneAndIsListedItself) {
    ms::EntityManager manager;
    auto a = transform("/a");
    manager.add(a);

    EXPECT_EQ(a->order, 1);
    EXPECT_EQ(manager.getRecord("/a").order, 1);
    const auto dirty = manager.getDirtyTransforms();
    ASSERT_EQ(dirty.size(), 1u);
    EXPECT_EQ(dirty[0], a) << "the very object that was added";
    EXPECT_TRUE(manager.getDirtyGeometries().empty());
}

// Adding the same content again after a send: clean, unless every add is to count.
TEST(EntityManager, UnchangedReAddIsCleanUnlessAlwaysMarkDirty) {
    // The same scenario runs once without alwaysMarkDirty and once with it, and SCOPED_TRACE
    // labels each failure with its mode.
    for (const bool always : {false, true}) {
        SCOPED_TRACE(always ? "alwaysMarkDirty" : "default");
        ms::EntityManager manager;
        manager.add(transform("/t", 2));
        manager.add(triangle("/m", 3));
        // Reading the dirty list and then clearing the flags mirrors a send, so only the re-adds
        // below can make anything dirty.
        manager.getDirtyGeometries();
        manager.clearDirtyFlags();

        // The mode is set only after the first adds, so it governs only the identical re-adds.
        manager.setAlwaysMarkDirty(always);
        auto t = transform("/t", 2);
        manager.add(t);
        manager.add(triangle("/m", 3));
        EXPECT_EQ(pathsOf(manager.getDirtyTransforms()), always ? Paths{"/t"} : Paths{});
        EXPECT_EQ(pathsOf(manager.getDirtyGeometries()), always ? Paths{"/m"} : Paths{});
        // t is a new object, so its order of 1 can only have come from the manager's existing
        // record for "/t".
        EXPECT_EQ(t->order, 1) << "a known path keeps its number";
    }
}

TEST(EntityManager, NewMeshIsOnlyAGeometry) {
    ms::EntityManager manager;
    auto mesh = triangle("/m");
    manager.add(mesh);

    // A new mesh lands only in the geometry list. Its record stores both checksums, which lets a
    // later add tell a move from a reshape.
    EXPECT_EQ(mesh->order, 1);
    EXPECT_TRUE(manager.getDirtyTransforms().empty());
    const auto geometries = manager.getDirtyGeometries();
    ASSERT_EQ(geometries.size(), 1u);
    EXPECT_EQ(geometries[0], mesh);
    const auto& record = manager.getRecord("/m");
    EXPECT_EQ(record.geometryChecksum, mesh->checksumGeometry());
    EXPECT_EQ(record.transformChecksum, mesh->checksumTransform());
}

TEST(EntityManager, MovedMeshGoesOutAsATransformCopy) {
    ms::EntityManager manager;
    // "/first" takes order 1, so the mesh gets 2. The copy's order of 2 below shows the copy
    // carries the mesh's number.
    manager.add(transform("/first"));
    manager.add(triangle("/m", 0));
    manager.getDirtyGeometries();
    manager.clearDirtyFlags();

    // The tip is unchanged, so the geometry checksum matches and only position, rotation and scale
    // differ. The rotation (0, 0.6, 0, 0.8) has unit length, since 0.36 + 0.64 = 1.
    auto moved = triangle("/m", 5);
    moved->rotation = {0, 0.6f, 0, 0.8f};
    moved->scale = {2, 2, 2};
    // Set only to check that the copy carries it over.
    moved->externalId = 41;
    manager.add(moved);

    EXPECT_TRUE(manager.getDirtyGeometries().empty());
    const auto dirty = manager.getDirtyTransforms();
    ASSERT_EQ(dirty.size(), 1u);
    const auto& copy = *dirty[0];
    EXPECT_NE(dirty[0], moved) << "a copy, not the mesh";
    EXPECT_EQ(copy.getType(), ms::Entity::TransformType);
    EXPECT_FALSE(copy.isGeometry());
    EXPECT_EQ(copy.path, "/m");
    EXPECT_EQ(copy.externalId, 41);
    EXPECT_EQ(orderOf(copy), 2);
    EXPECT_TRUE(sameTransform(dynamic_cast<const ms::Transform&>(copy), *moved));

    // On the wire: type code 1, then the same entity and transform parts as the mesh.
    std::ostringstream copyBytes, meshBytes, plainBytes;
    copy.serialize(copyBytes);
    moved->serialize(meshBytes);
    // Assigning the mesh into a plain Transform slices off the geometry. The result is the
    // reference for what a transform-only copy must serialize to.
    auto plain = ms::Transform::create();
    static_cast<ms::Transform&>(*plain) = *moved;
    plain->serialize(plainBytes);
    const std::string bytes = copyBytes.str();
    std::int32_t code = -1;
    ASSERT_GE(bytes.size(), 4u);
    // Reads the leading type code in host byte order.
    std::memcpy(&code, bytes.data(), 4);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(bytes, plainBytes.str());
    // The mesh writes its geometry as well, so its bytes must be longer.
    EXPECT_LT(bytes.size(), meshBytes.str().size());
}

TEST(EntityManager, ChangedMeshGoesOutWhole) {
    ms::EntityManager manager;
    manager.add(triangle("/m", 0, 1));
    manager.getDirtyGeometries();
    manager.clearDirtyFlags();

    auto reshaped = triangle("/m", 7, 2);  // moved and reshaped
    // Geometry changed as well as position, so the mesh object itself goes out as a geometry and
    // nothing goes to the transform list.
    manager.add(reshaped);
    EXPECT_TRUE(manager.getDirtyTransforms().empty());
    const auto geometries = manager.getDirtyGeometries();
    ASSERT_EQ(geometries.size(), 1u);
    EXPECT_EQ(geometries[0], reshaped);

    // Its new checksums were stored: moving it back to x = 7 is no change.
    manager.clearDirtyFlags();
    manager.add(triangle("/m", 7, 2));
    EXPECT_TRUE(manager.getDirtyTransforms().empty());
    EXPECT_TRUE(manager.getDirtyGeometries().empty());
}

TEST(EntityManager, EraseThenAddLeavesNoDeletionAndANewOrder) {
    ms::EntityManager manager;
    manager.add(transform("/a"));
    manager.add(transform("/b"));
    // Neither entity had an externalId, so both deletions carry -1.
    ASSERT_TRUE(manager.erase("/a"));
    ASSERT_TRUE(manager.erase("/b"));
    EXPECT_EQ(manager.getDeleted(), (std::vector<ms::Identifier>{{"/a", -1}, {"/b", -1}}));

    auto again = transform("/a");
    // Re-adding a deleted path withdraws its pending deletion. It gets a fresh number, 3, because
    // the counter already handed out 1 and 2.
    manager.add(again);
    EXPECT_EQ(manager.getDeleted(), (std::vector<ms::Identifier>{{"/b", -1}}));
    EXPECT_EQ(again->order, 3);
    EXPECT_EQ(pathsOf(manager.getDirtyTransforms()), Paths{"/a"});
}

TEST(EntityManager, EraseOfAnUnknownPathChangesNothing) {
    ms::EntityManager manager;
    manager.add(transform("/a"));
    ASSERT_TRUE(manager.erase("/a"));
    // A second erase of the same path returns false and adds no duplicate deletion.
    EXPECT_FALSE(manager.erase("/a"));
    EXPECT_FALSE(manager.erase("/never"));
    EXPECT_EQ(manager.getDeleted(), (std::vector<ms::Identifier>{{"/a", -1}}));
}

TEST(EntityManager, StaleSweepAfterASendRemovesEverything) {
    ms::EntityManager manager;
    auto b = transform("/b");
    b->externalId = 12;
    manager.add(b);
    manager.add(triangle("/a"));
    manager.add(transform("/c"));
    // This stands in for a send. Nothing is added or touched afterwards, so every entity counts as
    // stale.
    manager.clearDirtyFlags();

    manager.eraseStaleEntities();
    // Deletions come out in path order, not add order, and carry each externalId: 12 for "/b" and
    // -1 for the rest.
    EXPECT_EQ(manager.getDeleted(),
              (std::vector<ms::Identifier>{{"/a", -1}, {"/b", 12}, {"/c", -1}}));
    EXPECT_TRUE(manager.getAllEntities().empty());
}

TEST(EntityManager, StaleSweepKeepsWhatWasAddedOrTouched) {
    ms::EntityManager manager;
    for (const char* path : {"/a", "/b", "/c"})
        manager.add(transform(path));
    manager.clearDirtyFlags();
    // By default an unchanged re-add is not dirty, but it still marks "/a" as seen.
    manager.add(transform("/a"));
    manager.touch("/c");
    // Touching an unknown path is tolerated and registers nothing; the entity list below holds
    // only "/a" and "/c".
    manager.touch("/unknown");

    manager.eraseStaleEntities();
    EXPECT_EQ(pathsOf(manager.getDeleted()), Paths{"/b"});
    EXPECT_EQ(pathsOf(manager.getAllEntities()), (Paths{"/a", "/c"}));
}

TEST(EntityManager, ClearContinuesTheNumbering) {
    ms::EntityManager manager;
    manager.add(transform("/a"));
    manager.add(triangle("/b"));
    manager.erase("/a");
    // clear drops entities and pending deletions but keeps the counter. "/a" and "/b" took 1 and
    // 2, so "/c" gets 3.
    manager.clear();
    EXPECT_TRUE(manager.getAllEntities().empty());
    EXPECT_TRUE(manager.getDeleted().empty());

    auto c = triangle("/c");
    manager.add(c);
    EXPECT_EQ(c->order, 3);
}

// Getters list in path order; an entity added under a path twice before a send is listed
// once, as the latest object.
TEST(EntityManager, GettersListByPathTheLatestObjects) {
    ms::EntityManager manager;
    manager.add(triangle("/z"));
    manager.add(transform("/b"));
    manager.add(triangle("/a"));
    // The second add under "/a" replaces the first object in every list. It keeps the order the
    // path already had: "/z" is 1, "/b" is 2, "/a" is 3.
    auto latest = triangle("/a", 0, 3);
    manager.add(latest);

    EXPECT_EQ(pathsOf(manager.getAllEntities()), (Paths{"/a", "/b", "/z"}));
    const auto geometries = manager.getDirtyGeometries();
    EXPECT_EQ(pathsOf(geometries), (Paths{"/a", "/z"}));
    EXPECT_EQ(geometries[0], latest);
    EXPECT_EQ(latest->order, 3);
}

TEST(EntityManager, ConcurrentAddsNumberEveryPathOnce) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 200;
    ms::EntityManager manager;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&manager, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Paths are unique per thread and index, giving 8 × 200 = 1600 distinct paths.
                // Even indices add meshes and odd ones add transforms.
                const std::string path = "/t" + std::to_string(t) + "_" + std::to_string(i);
                if (i % 2 == 0)
                    manager.add(triangle(path, float(i)));
                else
                    manager.add(transform(path, float(i)));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    const auto all = manager.getAllEntities();
    ASSERT_EQ(all.size(), std::size_t{kThreads * kPerThread});
    std::vector<std::int32_t> orders;
    for (const auto& e : all) {
        orders.push_back(orderOf(*e));
        EXPECT_EQ(manager.getRecord(e->path).order, orderOf(*e));
    }
    // The sorted orders must be exactly 1 to 1600, so racing adds left no gaps and no duplicates.
    std::sort(orders.begin(), orders.end());
    for (std::size_t i = 0; i < orders.size(); ++i)
        ASSERT_EQ(orders[i], static_cast<std::int32_t>(i + 1));
    // A new mesh is only a geometry and a new transform is only a transform, so the two dirty
    // lists together must account for every entity.
    EXPECT_EQ(manager.getDirtyGeometries().size() + manager.getDirtyTransforms().size(),
              all.size());
}

}  // namespace
