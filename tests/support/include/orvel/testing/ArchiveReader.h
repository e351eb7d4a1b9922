// Readers the tests check written archives with, independent of the connector's writers: zip
// entries through libzip, and the scene stream "1.orvelmesh" decoded from its byte layout.
#pragma once

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "orvel/peers/ReceivedScene.h"

namespace orvel::testing {

struct ArchiveEntry {
    std::string name;
    zip_uint16_t method = 0;
    std::string bytes;
    bool operator==(const ArchiveEntry&) const = default;
};

inline std::vector<ArchiveEntry> readArchive(const std::filesystem::path& file) {
    std::vector<ArchiveEntry> entries;
    int error = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (archive == nullptr) {
        ADD_FAILURE() << "libzip cannot open " << file << ", error " << error;
        return entries;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t info;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &info);
        ArchiveEntry entry{info.name, info.comp_method, {}};
        entry.bytes.resize(info.size);
        zip_file_t* content = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        if (content != nullptr) {
            zip_fread(content, entry.bytes.data(), info.size);
            zip_fclose(content);
        }
        entries.push_back(entry);
    }
    zip_close(archive);
    return entries;
}

inline const ArchiveEntry* findEntry(const std::vector<ArchiveEntry>& entries,
                                     const std::string& name) {
    for (const auto& entry : entries) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

// Decodes a scene stream: int32 version, scene-info text, counted materials (name, XML),
// instances (mesh, material, 16 floats) and meshes (name, positions, normals, uvs, extra
// bytes, indices); texts are an int32 unit count and UTF-16LE units, arrays an int32 element
// count and the elements. nullopt when the bytes do not hold exactly one such stream.
class SceneFileReader {
public:
    static std::optional<peers::ReceivedScene> parse(const std::string& bytes) {
        SceneFileReader in(bytes);
        peers::ReceivedScene scene;
        scene.version = in.int32();
        scene.sceneInfoJson = in.text();
        for (std::int32_t n = in.count(); n > 0 && in.ok_; --n)
            scene.materials.push_back({in.text(), in.text()});
        for (std::int32_t n = in.count(); n > 0 && in.ok_; --n) {
            peers::ReceivedInstance instance;
            instance.mesh = in.text();
            instance.material = in.text();
            in.raw(instance.matrix.data(), sizeof instance.matrix);
            scene.instances.push_back(instance);
        }
        for (std::int32_t n = in.count(); n > 0 && in.ok_; --n) {
            peers::ReceivedMesh mesh;
            mesh.name = in.text();
            mesh.positions = in.array<float>();
            mesh.normals = in.array<float>();
            mesh.uvs = in.array<float>();
            mesh.extraByteCount = static_cast<std::int32_t>(in.array<std::uint8_t>().size());
            mesh.indices = in.array<std::int32_t>();
            scene.meshes.push_back(std::move(mesh));
        }
        if (!in.ok_ || in.at_ != bytes.size())
            return std::nullopt;
        scene.complete = true;
        return scene;
    }

private:
    explicit SceneFileReader(const std::string& bytes) : bytes_(bytes) {}

    void raw(void* out, std::size_t size) {
        if (!ok_ || size > bytes_.size() - at_) {
            ok_ = false;
            return;
        }
        if (size == 0)
            return;
        std::memcpy(out, bytes_.data() + at_, size);
        at_ += size;
    }
    std::int32_t int32() {
        std::int32_t value = 0;
        raw(&value, sizeof value);
        return value;
    }
    // A count can never exceed the bytes left, so a corrupt one fails instead of allocating.
    std::int32_t count() {
        const std::int32_t n = int32();
        if (n < 0 || static_cast<std::size_t>(n) > bytes_.size() - at_)
            ok_ = false;
        return ok_ ? n : 0;
    }
    std::u16string text() {
        std::u16string value(static_cast<std::size_t>(count()), u'\0');
        raw(value.data(), value.size() * 2);
        return value;
    }
    template <typename T>
    std::vector<T> array() {
        std::vector<T> values(static_cast<std::size_t>(count()));
        raw(values.data(), values.size() * sizeof(T));
        return values;
    }

    const std::string& bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

}  // namespace orvel::testing
