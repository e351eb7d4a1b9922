// The scene archive writer of the native session: the scene stream, the material XML, the
// information JSON and the textures, stored into the target's zip entries.
#include <spdlog/spdlog.h>

#include <ctime>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "exchange/SceneStream.h"
#include "files/FileUtils.h"
#include "material/OrvelMaterial.h"
#include "orvel/connector/ClientId.h"
#include "orvel/connector/LinkNames.h"
#include "session/OrvelSync.h"

namespace orvel::connector {
namespace {

bool writeTextFile(const std::u16string& path, const std::string& bytes) {
    return writeFileThrough(path, [&](const ByteSink& sink) { sink(bytes.data(), bytes.size()); });
}

// The messages go to the error stream as they always have, and to the log where they are read.
bool exportFailed(const char* message) {
    std::cerr << message << std::endl;
    spdlog::error("archive export: {}", message);
    return false;
}

}  // namespace

bool OrvelSync::exportArchive(const std::u16string& target) {
    // Objects removed since the last send are not part of the scene: without this, an object
    // sent again (an instance source) would be written twice.
    applyRemovals();
    // Every entry goes straight into the archive: the scene stream as it is written, the small
    // texts from memory, the textures from their own files. A work copy of the scene, on disk
    // or in memory, would cost as much again as the archive itself.
    const std::u16string sceneInfo = sceneInfoJson(*registry_);
    const std::string xml = materialXmlBytes();
    const std::string info = infoJsonBytes();
    std::vector<ZipEntry> entries = {
        ZipEntry::ofWriter(wideToUtf8(ArchiveSceneFile),
                           [&](const ByteSink& sink) { writeScene(*registry_, sceneInfo, sink); }),
        ZipEntry::ofBytes(wideToUtf8(ArchiveMaterialFile), xml),
        ZipEntry::ofBytes(wideToUtf8(ArchiveInfoFile), info),
        ZipEntry::folder(wideToUtf8(ArchiveTextureFolder) + "/"),
    };
    // Each texture under its own file name; of two with one name the later one is kept.
    for (const std::u16string& file : textureFiles()) {
        const std::string name =
            wideToUtf8(ArchiveTextureFolder) + "/" + wideToUtf8(fileNameOf(file));
        std::erase_if(entries, [&](const ZipEntry& entry) { return entry.name == name; });
        entries.push_back(ZipEntry::ofFile(name, widePath(file)));
    }
    // The export run adds the preview picture to the finished archive itself.
    std::cerr << "thumbnail path is empty!" << std::endl;
    if (!zipEntries(std::move(entries), target, std::time(nullptr)))
        return exportFailed("compress file fail!");
    SPDLOG_INFO("scene archive written: {}", wideToUtf8(target));
    return true;
}

std::vector<std::u16string> OrvelSync::textureFiles() const {
    std::vector<std::u16string> files;
    // First-generation material text carries no texture files of its own.
    if (materialVersion != 1)
        return files;
    for (const auto& entry : registry_->materials()) {
        const auto* material = dynamic_cast<const OrvelMaterial*>(entry.second.get());
        if (material == nullptr)
            continue;
        for (std::u16string& file : material->existingTextureFiles())
            files.push_back(std::move(file));
    }
    return files;
}

std::string OrvelSync::materialXmlBytes() const {
    const std::string xml = wideToUtf8(materialsXml());
    std::string bytes;
    bytes.reserve(xml.size() + xml.size() / 16);
    for (const char c : xml) {
        if (c == '\n')
            bytes += '\r';
        bytes += c;
    }
    return bytes;
}

std::string OrvelSync::infoJsonBytes() const {
    nlohmann::json info = nlohmann::json::object();
    info["productID"] = makeGuidText();
    const std::vector<std::string> paths = instancePathTexts(*registry_);
    if (!paths.empty())
        info["instanceIdArray"] = paths;
    return info.dump();
}

bool OrvelSync::writeMaterialXmlFile(const std::u16string& path) const {
    return writeTextFile(path, materialXmlBytes());
}

bool OrvelSync::writeInfoJsonFile(const std::u16string& path) const {
    return writeTextFile(path, infoJsonBytes());
}

}  // namespace orvel::connector
