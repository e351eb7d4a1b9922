// Texture and audio assets: header values, then the padded payload.
#include "ms/MediaAssets.h"

#include "ms/ObjectPool.h"
#include "ms/Serialization.h"

namespace ms {

namespace {

// Header values zero-extended, then the payload's whole words.
template <class... Ints>
std::uint64_t payloadChecksum(const mu::CopyOnWriteArray<char>& data, Ints... values) {
    return (checksumOf(values) + ... + checksumOf(data));
}

}  // namespace

// Texture

std::shared_ptr<Texture> Texture::create() {
    return makePooled<Texture>();
}

Asset::Type Texture::getAssetType() const {
    return TextureType;
}

void Texture::serialize(std::ostream& os) const {
    Asset::serialize(os);
    write(os, intValue1);
    write(os, intValue2);
    write(os, intValue3);
    write(os, intValue4);
    write(os, data);
}

void Texture::deserialize(std::istream& is) {
    Asset::deserialize(is);
    read(is, intValue1);
    read(is, intValue2);
    read(is, intValue3);
    read(is, intValue4);
    read(is, data);
}

void Texture::clear() {
    Asset::clear();
    intValue1 = intValue2 = intValue3 = intValue4 = 0;
    data = mu::CopyOnWriteArray<char>();
}

std::uint64_t Texture::hash() const {
    return tailHashOf(data);
}

std::uint64_t Texture::checksum() const {
    return payloadChecksum(data, intValue1, intValue2, intValue3, intValue4);
}

// Audio

std::shared_ptr<Audio> Audio::create() {
    return makePooled<Audio>();
}

Asset::Type Audio::getAssetType() const {
    return AudioType;
}

void Audio::serialize(std::ostream& os) const {
    Asset::serialize(os);
    write(os, intValue1);
    write(os, intValue2);
    write(os, intValue3);
    write(os, data);
}

void Audio::deserialize(std::istream& is) {
    Asset::deserialize(is);
    read(is, intValue1);
    read(is, intValue2);
    read(is, intValue3);
    read(is, data);
}

void Audio::clear() {
    Asset::clear();
    intValue1 = intValue2 = intValue3 = 0;
    data = mu::CopyOnWriteArray<char>();
}

std::uint64_t Audio::hash() const {
    return tailHashOf(data);
}

std::uint64_t Audio::checksum() const {
    return payloadChecksum(data, intValue1, intValue2, intValue3);
}

}  // namespace ms
