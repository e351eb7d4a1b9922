// The asset manager: which adds and touches make an asset dirty, and the order of the dirty list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ms/AssetManager.h"

namespace {

// Builds a material whose content changes with its value: the same id and value give equal
// content, and a different value gives a change. The name follows the id.
std::shared_ptr<ms::Material> material(std::int32_t id, std::int32_t value = 1) {
    auto m = ms::Material::create();
    m->id = id;
    m->name = "material " + std::to_string(id);
    m->intValue = value;
    return m;
}

// Reduces a dirty list to its ids, so that expectations can be written as plain integer lists.
std::vector<std::int32_t> idsOf(const std::vector<std::shared_ptr<ms::Asset>>& assets) {
    std::vector<std::int32_t> ids;
    for (const auto& a : assets)
        ids.push_back(a->id);
    return ids;
}

using Ids = std::vector<std::int32_t>;

TEST(AssetManager, ChangedAssetIsDirtyUntilTheFlagsAreCleared) {
    ms::AssetManager manager;
    auto m = material(3);
    // material(3) has intValue 1, so its checksum is non-zero and the first add is a change by
    // content, unlike the zero-checksum case below.
    ASSERT_NE(m->checksum(), 0u);
    EXPECT_TRUE(manager.add(m));
    const auto dirty = manager.getDirtyAssets();
    ASSERT_EQ(dirty.size(), 1u);
    EXPECT_EQ(dirty[0], m);
    EXPECT_EQ(idsOf(manager.getDirtyAssets()), Ids{3}) << "listing leaves it dirty";

    manager.clearDirtyFlags();
    EXPECT_TRUE(manager.getDirtyAssets().empty());

    // Same id 3 but intValue 2 gives a different checksum, so the re-add is dirty again and the
    // new object is what getDirtyAssets returns.
    auto changed = material(3, 2);
    manager.add(changed);
    EXPECT_EQ(manager.getDirtyAssets(), (std::vector<std::shared_ptr<ms::Asset>>{changed}));
}

// A fresh material's checksum is 0, the checksum of a new record; it must still go out once.
TEST(AssetManager, AssetWithChecksumZeroIsDirtyAfterItsFirstAdd) {
    ms::AssetManager manager;
    auto blank = ms::Material::create();
    blank->id = 0;
    blank->name = "No Material";
    ASSERT_EQ(blank->checksum(), 0u);
    manager.add(blank);
    EXPECT_EQ(idsOf(manager.getDirtyAssets()), Ids{0});

    manager.clearDirtyFlags();
    // The record now holds checksum 0 from the first add, so the second add of the same object
    // matches it and stays clean.
    manager.add(blank);
    EXPECT_TRUE(manager.getDirtyAssets().empty()) << "a second unchanged add is no change";
}

TEST(AssetManager, UnchangedReAddIsCleanAndTouchMarksItOnce) {
    ms::AssetManager manager;
    manager.add(material(3));
    manager.clearDirtyFlags();
    auto same = material(3);
    manager.add(same);
    EXPECT_TRUE(manager.getDirtyAssets().empty());
    EXPECT_EQ(manager.getRecord(3).asset, same) << "the latest object is kept";

    // touch marks an existing clean record dirty and returns true. The second call returns false
    // because the record is already dirty, and the list still holds id 3 only once.
    EXPECT_TRUE(manager.touch(3));
    EXPECT_FALSE(manager.touch(3)) << "already dirty";
    EXPECT_EQ(idsOf(manager.getDirtyAssets()), Ids{3});
}

TEST(AssetManager, RefusalsCreateNoRecord) {
    ms::AssetManager manager;
    EXPECT_FALSE(manager.touch(5));
    EXPECT_FALSE(manager.add(nullptr));
    manager.add(material(1));
    manager.clearDirtyFlags();
    EXPECT_FALSE(manager.touch(5));
    EXPECT_TRUE(manager.getDirtyAssets().empty());
    EXPECT_TRUE(manager.touch(1));
    EXPECT_EQ(idsOf(manager.getDirtyAssets()), Ids{1});
}

TEST(AssetManager, DirtyAssetsComeInIdOrderOneRecordPerId) {
    ms::AssetManager manager;
    // Ids are added as 7 then 2, but the list comes back sorted as 2, 7. The third add replaces
    // record 7 rather than adding a second one.
    manager.add(material(7));
    manager.add(material(2));
    auto sameId = material(7, 5);
    sameId->name = "another name";
    manager.add(sameId);
    const auto dirty = manager.getDirtyAssets();
    EXPECT_EQ(idsOf(dirty), (Ids{2, 7}));
    EXPECT_EQ(dirty[1], sameId) << "keyed by id, not by name";
}

}  // namespace
