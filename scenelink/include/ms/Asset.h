// The scene's shared resources: opaque files and materials, rebuilt from a stream by their
// type code.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "ms/Variant.h"
#include "mu/CopyOnWriteArray.h"

namespace ms {

// Objects come from the pool of their kind and go back to it, cleared, when the last reference
// is dropped. The virtual operations keep their declaration order in every kind.
class Asset {
public:
    // Type codes on the wire, first field of every asset.
    enum Type : std::int32_t {
        FileType = 1,
        AnimationClipType = 2,
        TextureType = 3,
        MaterialType = 4,
        AudioType = 5,
    };

    // Reads the type code, then an asset of that kind; an unknown code throws
    // std::runtime_error "Asset::create() failed" after reading only the code.
    static std::shared_ptr<Asset> create(std::istream& is);

    virtual ~Asset() = default;

    virtual Type getAssetType() const = 0;
    // The type code and the fields; deserialize reads the fields (create consumed the code).
    virtual void serialize(std::ostream& os) const;
    virtual void deserialize(std::istream& is);
    virtual void clear();
    virtual std::uint64_t hash() const;
    // Changes whenever the content does; the asset manager re-sends on a change.
    virtual std::uint64_t checksum() const;

    std::string name;
    std::int32_t id = -1;
};

void resetForPool(Asset& asset);

class FileAsset : public Asset {
public:
    static std::shared_ptr<FileAsset> create();

    Type getAssetType() const override;
    void serialize(std::ostream& os) const override;
    void deserialize(std::istream& is) override;
    void clear() override;
    // The last 8 bytes of data as a little-endian number; 0 when there are fewer.
    std::uint64_t hash() const override;
    std::uint64_t checksum() const override;

    mu::CopyOnWriteArray<char> data;
};

// A switch carried with a material; on the wire its byte is followed by 3 zero bytes.
struct MaterialFlag {
    void serialize(std::ostream& os) const;
    void deserialize(std::istream& is);

    std::string name;
    bool enabled = false;
};

class Material : public Asset {
public:
    static std::shared_ptr<Material> create();

    // Replaces the parameter of the same name in place, or appends.
    void setParam(Variant param);
    // The parameter of that name, or null.
    const Variant* findParam(std::string_view paramName) const;

    Type getAssetType() const override;
    void serialize(std::ostream& os) const override;
    void deserialize(std::istream& is) override;
    void clear() override;
    std::uint64_t hash() const override;
    // Values only: names, ids and type codes take no part.
    std::uint64_t checksum() const override;

    std::int32_t intValue = 0;
    std::string textValue;
    std::vector<Variant> params;
    std::vector<MaterialFlag> namedFlags;
};

}  // namespace ms
