// orvel_conversion_demo: runs the scene conversion the way the plug-in does inside the host, on a
// saved host document: a live sync begun against the installed renderer, the models synced, and
// the scene exported as an archive under the progress dialog.
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "host/Plugins.h"
#include "host/SceneFile.h"
#include "host/standin/Dialogs.h"
#include "host/standin/Documents.h"
#include "host/standin/Threads.h"
#include "link/Launcher.h"
#include "orvel/connector/Wire.h"
#include "orvel/conversion/ConverterSession.h"
#include "orvel/conversion/ModelSync.h"
#include "orvel/conversion/OrvelAExporter.h"
#include "orvel/peers/LauncherStandIn.h"
#include "orvel/platform/Utf.h"

namespace {

using namespace orvel;
namespace fs = std::filesystem;

std::size_t objectCount(host::BaseObject* first) {
    std::size_t count = 0;
    host::ForEachObject(first, [&](host::BaseObject*) { ++count; });
    return count;
}

bool isSyncRequest(std::int32_t command) {
    return command == static_cast<std::int32_t>(connector::SocketCommand::REQUEST_SYNC) ||
           command == static_cast<std::int32_t>(connector::SocketCommand::REQUEST_SYNC_WITH_PATHS);
}

// What the renderer stand-in of the installation recorded since it was sent this document,
// once the model sync is in. The installation may have served other runs before.
bool printReceived(const std::string& documentPath) {
    const fs::path record =
        fs::path(platform::utf16ToUtf8(connector::findInstallFolder())) / peers::LauncherRecordFile;
    const auto openedHere = [&](const peers::RecordedMessage& m) {
        return m.command == static_cast<std::int32_t>(connector::SocketCommand::OPEN_PLUGIN_FILE) &&
               m.text == documentPath;
    };
    for (int i = 0; i < 250; ++i) {
        const auto seen = peers::readLauncherRecord(record);
        const auto& all = seen ? seen->received : std::vector<peers::RecordedMessage>{};
        const auto opened = std::find_if(all.rbegin(), all.rend(), openedHere);
        if (opened != all.rend() && std::any_of(all.rbegin(), opened, [](const auto& m) {
                return isSyncRequest(m.command);
            })) {
            bool wellFormed = true;
            for (auto m = opened.base() - 1; m != all.end(); ++m) {
                std::cout << "  renderer got command " << m->command;
                if (!m->text.empty())
                    std::cout << " \"" << m->text << "\"";
                if (!m->problem.empty()) {
                    std::cout << " MALFORMED: " << m->problem;
                    wellFormed = false;
                }
                std::cout << "\n";
            }
            return wellFormed;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::cout << "the renderer stand-in recorded no model sync of this document\n";
    return false;
}

bool printArchive(const fs::path& archive) {
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (zip == nullptr) {
        std::cout << "the archive does not open (libzip error " << error << ")\n";
        return false;
    }
    bool hasIcon = false;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t entry;
        zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &entry);
        std::cout << "  " << entry.name << "  " << entry.size << " bytes, "
                  << (entry.comp_method == ZIP_CM_STORE ? "stored" : "compressed") << "\n";
        hasIcon = hasIcon || std::string_view(entry.name) == "icon.png";
    }
    zip_close(zip);
    return hasIcon;
}

int usage() {
    std::cerr << "usage: orvel_conversion_demo --scene FILE.c4d --archive FILE.orvela\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path scene, archive;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view arg = argv[i];
        if (arg == "--scene") {
            scene = argv[i + 1];
        } else if (arg == "--archive") {
            archive = argv[i + 1];
        } else {
            return usage();
        }
    }
    if (scene.empty() || archive.empty() || argc % 2 == 0)
        return usage();

    std::cout << std::unitbuf;
    host::SetMainThread();
    host::LoadResource(host::Filename(ORVEL_MODULE_RESOURCES));
    std::string error;
    auto doc = host::LoadDocument(host::Filename(scene), &error);
    if (!doc) {
        std::cerr << "cannot load " << scene << ": " << error << "\n";
        return 1;
    }
    host::SetActiveDocument(doc.get());
    const host::BaseBitmap* preview = doc->GetDocPreviewBitmap();
    std::cout << "document " << scene.filename().string() << ": "
              << objectCount(doc->GetFirstObject()) << " objects, preview "
              << (preview
                      ? std::to_string(preview->GetBw()) + "x" + std::to_string(preview->GetBh())
                      : std::string("none"))
              << "\n";

    conversion::ConverterSession& session = *conversion::CreateConverterSession();
    conversion::TextParams properties;
    const bool begun = session.beginSync(doc.get(), properties);
    std::cout << "sync " << (begun ? "begun" : "NOT begun") << ": renderer version "
              << session.rendererVersionText << ", material generation "
              << session.materialVersion + 1 << "\n";
    const bool synced = begun && conversion::SyncModels(session);
    std::cout << "models " << (synced ? "synced" : "NOT synced") << ": "
              << session.meshRegistry.size() << " objects sent, " << session.instanceRegistry.size()
              << " instance sources placed\n";
    const bool received = synced && printReceived(scene.string());

    host::Filename target(archive);
    const bool exported = conversion::ExportArchiveWithProgress(session, false, target);
    std::cout << "export progress:";
    for (const auto& step : host::RecordedProgress())
        std::cout << " " << step.title.ToUtf8();
    std::cout << "\narchive " << target.GetString().ToUtf8()
              << (exported ? " written" : " NOT written") << "\n";
    const bool listed = exported && printArchive(target.ToPath());

    conversion::DestroyConverterSession();
    host::SetActiveDocument(nullptr);
    return begun && synced && received && exported && listed ? 0 : 1;
}
