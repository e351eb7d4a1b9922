// The scene the sync-server stand-in keeps, which the session tests compare with what was sent:
// how each message changes it, and that a run shows once it is closed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ms/Asset.h"
#include "ms/Mesh.h"
#include "ms/PropertyInfo.h"
#include "ms/SceneSender.h"
#include "orvel/peers/SyncServerStandIn.h"
#include "orvel/testing/SyncServerRecords.h"

namespace {

using orvel::peers::applyMessage;
using orvel::peers::SyncServerScene;
using orvel::peers::SyncServerScript;
using orvel::peers::SyncServerStandIn;

std::shared_ptr<ms::Mesh> triangle(const std::string& path, float x) {
    auto mesh = ms::Mesh::create();
    mesh->path = path;
    mesh->position = {x, 0, 0};
    for (const mu::float3 p : {mu::float3{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})
        mesh->points.push_back(p);
    for (int i = 0; i < 3; ++i)
        mesh->indices.push_back(i);
    return mesh;
}

std::shared_ptr<ms::Transform> transform(const std::string& path, float x) {
    auto t = ms::Transform::create();
    t->path = path;
    t->position = {x, 0, 0};
    return t;
}

std::shared_ptr<ms::Material> material(std::int32_t id, const std::string& name) {
    auto m = ms::Material::create();
    m->id = id;
    m->name = name;
    return m;
}

std::shared_ptr<ms::PropertyInfo> property(const std::string& name, const std::string& text) {
    auto p = ms::PropertyInfo::create();
    p->name = name;
    p->setString(text.data(), text.size());
    return p;
}

ms::SetMessage set(std::vector<std::shared_ptr<ms::Entity>> entities,
                   std::vector<std::shared_ptr<ms::Asset>> assets = {},
                   std::vector<std::shared_ptr<ms::PropertyInfo>> properties = {}) {
    ms::SetMessage message;
    message.scene->entities = std::move(entities);
    message.scene->assets = std::move(assets);
    message.scene->properties = std::move(properties);
    return message;
}

std::string text(const ms::PropertyInfo& p) {
    return std::string(p.data.data(), p.data.size());
}

TEST(SyncServerScene, MessagesApplyInOrder) {
    SyncServerScene scene;
    const auto floor = triangle("/floor", 0);
    applyMessage(scene, set({floor, transform("/lamp", 1)}, {material(3, "Oak")},
                            {property("DCC_CONFIG", "null")}));
    ASSERT_EQ(scene.entities.size(), 2u);
    EXPECT_EQ(scene.entities.at("/floor"), floor);

    // The floor moved: it stays a mesh with its points, at the new place.
    auto second = set({transform("/floor", 5)}, {material(3, "Pine")},
                      {property("DCC_CONFIG", "{}"), property("OTHER", "1")});
    second.scene->settings.scale = 2;
    applyMessage(scene, second);
    const auto* moved = dynamic_cast<const ms::Mesh*>(scene.entities.at("/floor").get());
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->position.x, 5.0f);
    EXPECT_EQ(moved->points.size(), 3u);
    EXPECT_EQ(floor->position.x, 0.0f) << "what was received before is not changed";
    ASSERT_EQ(scene.assets.size(), 1u);
    EXPECT_EQ(scene.assets.at(3)->name, "Pine");
    ASSERT_EQ(scene.properties.size(), 2u);
    EXPECT_EQ(text(*scene.properties.at("DCC_CONFIG")), "{}");
    EXPECT_EQ(scene.settings.scale, 2.0f);

    // A new mesh replaces a plain transform of its path.
    applyMessage(scene, set({triangle("/lamp", 1)}));
    EXPECT_TRUE(scene.entities.at("/lamp")->isGeometry());

    scene.entities.at("/floor")->id = 7;
    ms::DeleteMessage deletion;
    deletion.deletedEntities = {{"/lamp", -1}, {"", 7}, {"/never", -1}};
    applyMessage(scene, deletion);
    EXPECT_TRUE(scene.entities.empty());
    EXPECT_EQ(scene.assets.size(), 1u);
}

// A run that breaks off changes what the server keeps, but shows only once a later run closes.
TEST(SyncServerScene, ShownAtTheClosingFence) {
    SyncServerScript refusingDelete;
    refusingDelete.targets["delete"].status = 500;
    auto server = SyncServerStandIn::start(refusingDelete);
    ASSERT_TRUE(server);
    ms::AsyncSceneSender sender(5);
    orvel::testing::pointAt(sender, *server);

    sender.geometries = {triangle("/floor", 0)};
    sender.deletedEntities = {{"/gone", -1}};
    sender.kick();
    sender.wait();
    EXPECT_TRUE(server->scene().entities.empty());

    server->setScript({});
    server->clearRecords();  // the stand-in would take the next opening fence for a nested one
    sender.transforms = {transform("/lamp", 1)};
    sender.kick();
    sender.wait();
    const auto scene = server->scene();
    EXPECT_EQ(scene.entities.size(), 2u);
    EXPECT_EQ(scene.entities.count("/floor"), 1u);
    EXPECT_EQ(scene.entities.count("/lamp"), 1u);
}

}  // namespace
