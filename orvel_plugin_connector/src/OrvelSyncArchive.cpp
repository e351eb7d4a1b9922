// The scene archive writer of the native session: the scene stream, the material XML, the
// information JSON and the textures, stored into the target's zip entries.
#include <spdlog/spdlog.h>

#include <ctime>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "orvel/connector/ClientId.h"
#include "orvel/connector/FileUtils.h"
#include "orvel/connector/LinkNames.h"
#include "orvel/connector/OrvelMaterial.h"
#include "orvel/connector/OrvelSync.h"
#include "orvel/connector/SceneStream.h"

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
    // Every entry is written straight from memory or from its source file into the archive:
    // a work copy of the scene on disk would cost as much again as the archive itself.
    const std::string scene = sceneStreamBytes();
    const std::string xml = materialXmlBytes();
    const std::string info = infoJsonBytes();
    std::vector<ZipEntry> entries = {
        {wideToUtf8(ArchiveSceneFile), {}, &scene},
        {wideToUtf8(ArchiveMaterialFile), {}, &xml},
        {wideToUtf8(ArchiveInfoFile), {}, &info},
        {wideToUtf8(ArchiveTextureFolder) + "/", {}, nullptr},
    };
    // Each texture under its own file name; of two with one name the later one is kept.
    for (const std::u16string& file : textureFiles()) {
        const std::string name =
            wideToUtf8(ArchiveTextureFolder) + "/" + wideToUtf8(fileNameOf(file));
        std::erase_if(entries, [&](const ZipEntry& entry) { return entry.name == name; });
        entries.push_back({name, widePath(file), nullptr});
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

std::string OrvelSync::sceneStreamBytes() const {
    const std::u16string info = sceneInfoJson(*registry_);
    // Measured first, so that the stream is written once into storage of its final size.
    std::size_t size = 0;
    writeScene(*registry_, info, [&](const void*, std::size_t bytes) { size += bytes; });
    std::string stream;
    stream.reserve(size);
    writeScene(*registry_, info, [&](const void* data, std::size_t bytes) {
        stream.append(static_cast<const char*>(data), bytes);
    });
    return stream;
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
