/*
 * Keeps one record per asset id, holding the latest asset, its checksum and a dirty flag. add
 * stores an asset and marks the record dirty when it is new or its checksum changed. touch marks a
 * known, clean record dirty. getDirtyAssets collects the dirty records that hold an asset, and
 * clearDirtyFlags resets every flag once those have been handled.
 */
#include "ms/AssetManager.h"

#include <utility>

namespace ms {

bool AssetManager::add(std::shared_ptr<Asset> asset) {
    if (!asset)
        return false;
    AssetManagerRecord& r = getRecord(asset->id);
    // A new record starts at checksum 0: an asset whose checksum is 0 would otherwise never
    // be sent.
    const bool first = r.asset == nullptr;
    const std::uint64_t checksum = asset->checksum();
    r.asset = std::move(asset);
    if (first || checksum != r.checksum) {
        r.checksum = checksum;
        r.dirty = true;
    }
    return true;
}

bool AssetManager::touch(std::int32_t id) {
    AssetManagerRecord* r = nullptr;
    {
        std::lock_guard lock(mutex);
        const auto it = records.find(id);
        if (it == records.end())
            return false;
        r = &it->second;
    }
    // false covers both an unknown id and a record that is already dirty.
    if (r->dirty)
        return false;
    r->dirty = true;
    return true;
}

void AssetManager::clearDirtyFlags() {
    for (auto& [id, r] : records)
        r.dirty = false;
}

std::vector<std::shared_ptr<Asset>> AssetManager::getDirtyAssets() const {
    std::vector<std::shared_ptr<Asset>> dirty;
    for (const auto& [id, r] : records)
        if (r.dirty && r.asset)
            dirty.push_back(r.asset);
    return dirty;
}

AssetManagerRecord& AssetManager::getRecord(std::int32_t id) {
    std::lock_guard lock(mutex);
    // operator[] creates a default record for an id seen for the first time.
    return records[id];
}

}  // namespace ms
