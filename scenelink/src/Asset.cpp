// Assets: the factory, files and materials.
#include "ms/Asset.h"

#include <algorithm>

#include "ms/Animation.h"
#include "ms/MediaAssets.h"
#include "ms/ObjectPool.h"
#include "ms/Serialization.h"

namespace ms {

namespace {

// Names compare up to their first zero byte, as the peer's names end there.
std::string_view nameKey(std::string_view name) {
    // find returns npos when there is no zero byte, and min then keeps the whole name. Example:
    // "color\0x" gives "color".
    return name.substr(0, std::min(name.size(), name.find('\0')));
}

}  // namespace

// Asset

std::shared_ptr<Asset> Asset::create(std::istream& is) {
    // Maps the type tag to a new pooled object of that class. An unknown tag gives an empty
    // pointer.
    return readTyped(is, "Asset::create() failed", [](std::int32_t type) {
        switch (type) {
            case FileType:
                return std::shared_ptr<Asset>(FileAsset::create());
            case AnimationClipType:
                return std::shared_ptr<Asset>(AnimationClip::create());
            case TextureType:
                return std::shared_ptr<Asset>(Texture::create());
            case MaterialType:
                return std::shared_ptr<Asset>(Material::create());
            case AudioType:
                return std::shared_ptr<Asset>(Audio::create());
            default:
                return std::shared_ptr<Asset>();
        }
    });
}

// The type tag is written here but read by Asset::create, not by deserialize. That is why the two
// methods are not symmetric.
void Asset::serialize(std::ostream& os) const {
    write(os, static_cast<std::int32_t>(getAssetType()));
    write(os, name);
    write(os, id);
}

void Asset::deserialize(std::istream& is) {
    read(is, name);
    read(is, id);
}

void Asset::clear() {
    name.clear();
    id = -1;
}

// Asset types that do not override these report 0.
std::uint64_t Asset::hash() const {
    return 0;
}

std::uint64_t Asset::checksum() const {
    return 0;
}

void resetForPool(Asset& asset) {
    asset.clear();
}

// FileAsset

std::shared_ptr<FileAsset> FileAsset::create() {
    return makePooled<FileAsset>();
}

Asset::Type FileAsset::getAssetType() const {
    return FileType;
}

void FileAsset::serialize(std::ostream& os) const {
    Asset::serialize(os);
    write(os, data);
}

void FileAsset::deserialize(std::istream& is) {
    Asset::deserialize(is);
    read(is, data);
}

void FileAsset::clear() {
    Asset::clear();
    // Assigning an empty array lets go of whatever storage or view data held, rather than keeping
    // its capacity.
    data = mu::CopyOnWriteArray<char>();
}

std::uint64_t FileAsset::hash() const {
    return tailHashOf(data);
}

std::uint64_t FileAsset::checksum() const {
    return checksumOf(data);
}

// Material

void MaterialFlag::serialize(std::ostream& os) const {
    write(os, name);
    write(os, enabled);
    // One padding byte follows the bool. deserialize skips exactly one byte to stay aligned with
    // this.
    detail::writePadding(os, 1);
}

void MaterialFlag::deserialize(std::istream& is) {
    read(is, name);
    read(is, enabled);
    detail::skipPadding(is, 1);
}

std::shared_ptr<Material> Material::create() {
    return makePooled<Material>();
}

// Names match up to their first zero byte. A matching parameter is replaced where it stands, so it
// keeps its position and setParam never creates a duplicate name. Otherwise the parameter is
// appended.
void Material::setParam(Variant param) {
    const std::string_view key = nameKey(param.name);
    for (Variant& existing : params) {
        if (nameKey(existing.name) == key) {
            existing = std::move(param);
            return;
        }
    }
    params.push_back(std::move(param));
}

// Returns the first parameter whose name matches up to the zero byte, or nullptr when none does.
const Variant* Material::findParam(std::string_view paramName) const {
    const std::string_view key = nameKey(paramName);
    for (const Variant& param : params) {
        if (nameKey(param.name) == key)
            return &param;
    }
    return nullptr;
}

Asset::Type Material::getAssetType() const {
    return MaterialType;
}

void Material::serialize(std::ostream& os) const {
    Asset::serialize(os);
    write(os, intValue);
    write(os, textValue);
    writeList(os, params);
    writeList(os, namedFlags);
}

void Material::deserialize(std::istream& is) {
    Asset::deserialize(is);
    read(is, intValue);
    read(is, textValue);
    readList(is, params);
    readList(is, namedFlags);
}

void Material::clear() {
    Asset::clear();
    intValue = 0;
    textValue.clear();
    params.clear();
    namedFlags.clear();
}

// A material has no separate hash; it reuses checksum.
std::uint64_t Material::hash() const {
    return checksum();
}

// Parameter and flag names do not count, only their data and enabled state. As a sum, the result
// does not depend on order.
std::uint64_t Material::checksum() const {
    std::uint64_t sum = checksumOf(intValue) + checksumOf(textValue);
    for (const Variant& param : params)
        sum += checksumOf(param.data);
    for (const MaterialFlag& flag : namedFlags)
        sum += checksumOf(flag.enabled);
    return sum;
}

}  // namespace ms
