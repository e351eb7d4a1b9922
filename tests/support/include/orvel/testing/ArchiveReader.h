// Readers the tests check written archives with, independent of the connector's writers: zip
// entries through libzip, and the scene stream "1.orvelmesh" decoded with the peers' reader.
#pragma once

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "orvel/connector/ValueReader.h"
#include "orvel/peers/ReceivedScene.h"

namespace orvel::testing {

// One zip entry as libzip reports it: the stored name, its compression method and its uncompressed
// bytes. The defaulted equality lets a test compare whole entry lists.
struct ArchiveEntry {
    std::string name;
    zip_uint16_t method = 0;
    std::string bytes;
    bool operator==(const ArchiveEntry&) const = default;
};

// Reads every entry in index order. When libzip cannot open the file, it adds a non-fatal test
// failure and returns an empty list, so the caller sees zero entries instead of stopping.
inline std::vector<ArchiveEntry> readArchive(const std::filesystem::path& file) {
    std::vector<ArchiveEntry> entries;
    int error = 0;
    // ZIP_CHECKCONS has libzip check the archive's consistency while opening, so a malformed
    // archive already fails here.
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
        // info.size is the uncompressed size, so the buffer fits the decoded content.
        entry.bytes.resize(info.size);
        zip_file_t* content = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        // An entry that cannot be opened keeps its zero-filled bytes at the stated size.
        if (content != nullptr) {
            zip_fread(content, entry.bytes.data(), info.size);
            zip_fclose(content);
        }
        entries.push_back(entry);
    }
    zip_close(archive);
    return entries;
}

// Returns the first entry with that name, or nullptr if there is none. The pointer is only valid
// while the vector lives and stays unchanged.
inline const ArchiveEntry* findEntry(const std::vector<ArchiveEntry>& entries,
                                     const std::string& name) {
    for (const auto& entry : entries) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

// Decodes a scene stream with the link's reader: int32 version, scene-info text, counted
// materials (name, XML), instances (mesh, material, 16 floats) and meshes (name, positions,
// normals, uvs, extra bytes, indices). nullopt when the bytes do not hold exactly one stream.
class SceneFileReader {
public:
    static std::optional<peers::ReceivedScene> parse(const std::string& bytes) {
        connector::MemoryReader in(std::string_view{bytes});
        peers::ReceivedScene scene;
        scene.version = in.readInt32("version").value_or(0);
        scene.sceneInfoJson = in.readText("scene info").value_or(u"");
        // A count of zero or less skips the section. Once the reader reports a failure the loop
        // stops, so a corrupt count does not run on.
        for (std::int32_t n = in.readInt32("material count").value_or(0); n > 0 && in.ok(); --n) {
            auto name = in.readText("material name");
            auto xml = in.readText("material XML");
            // A material is kept only when its XML text was read.
            if (xml)
                scene.materials.push_back({std::move(*name), std::move(*xml)});
        }
        for (std::int32_t n = in.readInt32("instance count").value_or(0); n > 0 && in.ok(); --n) {
            peers::ReceivedInstance instance;
            instance.mesh = in.readText("instance mesh").value_or(u"");
            instance.material = in.readText("instance material").value_or(u"");
            // The matrix is filled by copying raw bytes straight into its 16 floats.
            in.read(instance.matrix.data(), sizeof instance.matrix, "instance matrix");
            scene.instances.push_back(instance);
        }
        for (std::int32_t n = in.readInt32("mesh count").value_or(0); n > 0 && in.ok(); --n) {
            peers::ReceivedMesh mesh;
            mesh.name = in.readText("mesh name").value_or(u"");
            mesh.positions = in.readArray<float>("positions").value_or(std::vector<float>{});
            mesh.normals = in.readArray<float>("normals").value_or(std::vector<float>{});
            mesh.uvs = in.readArray<float>("uvs").value_or(std::vector<float>{});
            // The extra bytes are only counted; their content is dropped.
            mesh.extraByteCount =
                static_cast<std::int32_t>(in.readArray<std::uint8_t>("extra bytes")
                                              .value_or(std::vector<std::uint8_t>{})
                                              .size());
            mesh.indices =
                in.readArray<std::int32_t>("indices").value_or(std::vector<std::int32_t>{});
            scene.meshes.push_back(std::move(mesh));
        }
        // Any failed read, or bytes left after the last mesh, rejects the whole stream. Two
        // streams joined together therefore give nullopt.
        if (!in.ok() || !in.atEnd())
            return std::nullopt;
        scene.complete = true;
        return scene;
    }
};

}  // namespace orvel::testing
