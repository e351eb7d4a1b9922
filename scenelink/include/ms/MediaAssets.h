// Texture and audio assets: a binary payload behind a few 32-bit header values, which a reader
// borrows from a mu::MemoryStream instead of copying.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>

#include "ms/Asset.h"
#include "mu/CopyOnWriteArray.h"

namespace ms {

// hash: the payload's last 8 bytes; checksum: the header values and the payload. Neither sees
// the name or the id.
class Texture : public Asset {
public:
    static std::shared_ptr<Texture> create();

    Type getAssetType() const override;
    void serialize(std::ostream& os) const override;
    void deserialize(std::istream& is) override;
    // Releases the payload's own storage; a borrowed buffer is let go, never written.
    void clear() override;
    std::uint64_t hash() const override;
    std::uint64_t checksum() const override;

    std::int32_t intValue1 = 0;
    std::int32_t intValue2 = 0;
    std::int32_t intValue3 = 0;
    std::int32_t intValue4 = 0;
    mu::CopyOnWriteArray<char> data;
};

// The same pattern with three header values.
class Audio : public Asset {
public:
    static std::shared_ptr<Audio> create();

    Type getAssetType() const override;
    void serialize(std::ostream& os) const override;
    void deserialize(std::istream& is) override;
    void clear() override;
    std::uint64_t hash() const override;
    std::uint64_t checksum() const override;

    std::int32_t intValue1 = 0;
    std::int32_t intValue2 = 0;
    std::int32_t intValue3 = 0;
    mu::CopyOnWriteArray<char> data;
};

}  // namespace ms
