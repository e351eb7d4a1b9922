// The sync session's memory of the assets it produced: one record per asset id with the latest
// asset, its checksum and whether it must go out with the next send.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "ms/Asset.h"

namespace ms {

struct AssetManagerRecord {
    std::shared_ptr<Asset> asset;
    std::uint64_t checksum = 0;  // at the last add
    bool dirty = false;
};

// Records are keyed by the asset's id, not its name: a later asset of the same id replaces the
// earlier one. Only record creation is locked; the rest runs while no add is going.
class AssetManager {
public:
    AssetManager() = default;
    AssetManager(const AssetManager&) = delete;
    AssetManager& operator=(const AssetManager&) = delete;

    // Registers the asset under its id; dirty when it is new or its checksum changed. False
    // (and nothing changes) for an empty pointer.
    bool add(std::shared_ptr<Asset> asset);
    // Marks a known, clean record dirty and says so; false for an unknown id (nothing is
    // created) or a record that is already dirty.
    bool touch(std::int32_t id);
    void clearDirtyFlags();
    // In ascending id order; the records stay dirty.
    std::vector<std::shared_ptr<Asset>> getDirtyAssets() const;
    // The record of the id, created when missing; the reference stays valid while the manager
    // lives.
    AssetManagerRecord& getRecord(std::int32_t id);

private:
    std::map<std::int32_t, AssetManagerRecord> records;
    mutable std::mutex mutex;
};

}  // namespace ms
