// The scene archive writer of the native session: a work folder beside the target holding the
// scene stream, the material XML, the information JSON and the textures, zipped into the target.
#include <spdlog/spdlog.h>
#include <stdlib.h>

#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "orvel/connector/ClientId.h"
#include "orvel/connector/FileUtils.h"
#include "orvel/connector/LinkNames.h"
#include "orvel/connector/OrvelMaterial.h"
#include "orvel/connector/OrvelSync.h"
#include "orvel/connector/SceneStream.h"

namespace orvel::connector {
namespace {

// A new, empty folder for one export, beside the target: a folder left behind by an earlier
// export can then never slip its files into this archive. Empty when it cannot be made.
std::u16string makeExportFolder(const std::u16string& target) {
    const std::u16string folder =
        target.find(u'/') == std::u16string::npos ? u"." : parentFolderOf(target);
    std::string pattern = wideToUtf8(folder) + "/__orvel_export_tempXXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        return {};
    return utf8ToWide(pattern);
}

// Removes the work folder on every way out of an export.
class ExportFolder {
public:
    explicit ExportFolder(std::u16string path) : path_(std::move(path)) {}
    ~ExportFolder() {
        if (!path_.empty())
            deleteFolder(path_);
    }
    ExportFolder(const ExportFolder&) = delete;
    ExportFolder& operator=(const ExportFolder&) = delete;

    const std::u16string& path() const { return path_; }

private:
    std::u16string path_;
};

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
    const ExportFolder folder(makeExportFolder(target));
    if (folder.path().empty())
        return exportFailed("create texture dir fail!");
    const std::u16string& temp = folder.path();
    const std::u16string textures = temp + u"/" + std::u16string(ArchiveTextureFolder);
    if (!createDirectoryPath(textures))
        return exportFailed("create texture dir fail!");
    if (!copyTextures(textures))
        return exportFailed("copy texture fail!");
    if (!saveToFile(temp + u"/" + std::u16string(ArchiveSceneFile)))
        return exportFailed("write scene file fail!");
    if (!writeMaterialXmlFile(temp + u"/" + std::u16string(ArchiveMaterialFile)))
        return exportFailed("write material file fail!");
    if (!writeInfoJsonFile(temp + u"/" + std::u16string(ArchiveInfoFile)))
        return exportFailed("write info file fail!");
    // The export run adds the preview picture to the finished archive itself.
    std::cerr << "thumbnail path is empty!" << std::endl;
    if (!zipFolder(temp, target))
        return exportFailed("compress file fail!");
    SPDLOG_INFO("scene archive written: {}", wideToUtf8(target));
    return true;
}

bool OrvelSync::copyTextures(const std::u16string& folder) const {
    // First-generation material text carries no texture files of its own.
    if (materialVersion != 1)
        return true;
    for (const auto& entry : registry_->materials()) {
        const auto* material = dynamic_cast<const OrvelMaterial*>(entry.second.get());
        if (material == nullptr)
            continue;
        for (const std::u16string& file : material->existingTextureFiles()) {
            if (!copyFileIntoFolder(file, folder)) {
                spdlog::error("texture not copied: {}", wideToUtf8(file));
                return false;
            }
        }
    }
    return true;
}

bool OrvelSync::writeMaterialXmlFile(const std::u16string& path) const {
    const std::string xml = wideToUtf8(materialsXml());
    std::string bytes;
    bytes.reserve(xml.size() + xml.size() / 16);
    for (const char c : xml) {
        if (c == '\n')
            bytes += '\r';
        bytes += c;
    }
    return writeTextFile(path, bytes);
}

bool OrvelSync::writeInfoJsonFile(const std::u16string& path) const {
    nlohmann::json info = nlohmann::json::object();
    info["productID"] = makeGuidText();
    const std::vector<std::string> paths = instancePathTexts(*registry_);
    if (!paths.empty())
        info["instanceIdArray"] = paths;
    return writeTextFile(path, info.dump());
}

}  // namespace orvel::connector
