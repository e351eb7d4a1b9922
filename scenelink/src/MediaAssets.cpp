// Texture and audio assets: header values, then the padded payload. Both kinds run one set of
// templates over their header values, named per kind below.
#include "ms/MediaAssets.h"

#include <concepts>
#include <tuple>
#include <type_traits>

#include "ms/ObjectPool.h"
#include "ms/Serialization.h"

namespace ms {

namespace {

// The header values of each kind, in wire order.
template <class T>
requires std::same_as<std::remove_const_t<T>, Texture>
auto headerOf(T& texture) {
    return std::tie(texture.intValue1, texture.intValue2, texture.intValue3, texture.intValue4);
}

template <class T>
requires std::same_as<std::remove_const_t<T>, Audio>
auto headerOf(T& audio) {
    return std::tie(audio.intValue1, audio.intValue2, audio.intValue3);
}

template <class Media>
void writeMedia(std::ostream& os, const Media& media) {
    std::apply([&os](const auto&... value) { (write(os, value), ...); }, headerOf(media));
    write(os, media.data);
}

template <class Media>
void readMedia(std::istream& is, Media& media) {
    std::apply([&is](auto&... value) { (read(is, value), ...); }, headerOf(media));
    read(is, media.data);
}

// The payload's own storage is released; a borrowed buffer is let go, never written.
template <class Media>
void clearMedia(Media& media) {
    std::apply([](auto&... value) { ((value = 0), ...); }, headerOf(media));
    media.data = mu::CopyOnWriteArray<char>();
}

// Header values zero-extended, then the payload's whole words.
template <class Media>
std::uint64_t checksumOfMedia(const Media& media) {
    return std::apply([](const auto&... value) { return (checksumOf(value) + ... + 0); },
                      headerOf(media)) +
           checksumOf(media.data);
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
    writeMedia(os, *this);
}

void Texture::deserialize(std::istream& is) {
    Asset::deserialize(is);
    readMedia(is, *this);
}

void Texture::clear() {
    Asset::clear();
    clearMedia(*this);
}

std::uint64_t Texture::hash() const {
    return tailHashOf(data);
}

std::uint64_t Texture::checksum() const {
    return checksumOfMedia(*this);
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
    writeMedia(os, *this);
}

void Audio::deserialize(std::istream& is) {
    Asset::deserialize(is);
    readMedia(is, *this);
}

void Audio::clear() {
    Asset::clear();
    clearMedia(*this);
}

std::uint64_t Audio::hash() const {
    return tailHashOf(data);
}

std::uint64_t Audio::checksum() const {
    return checksumOfMedia(*this);
}

}  // namespace ms
