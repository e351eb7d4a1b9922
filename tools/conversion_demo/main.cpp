// orvel_conversion_demo: runs the scene conversion the way the plug-in does inside the host, on a
// saved host document: a live sync begun against the installed renderer, the models, lights and
// cameras synced, and the scene exported as an archive under the progress dialog.
#include <algorithm>
#include <chrono>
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
#include "host/standin/Plugins.h"
#include "host/standin/Threads.h"
#include "link/Launcher.h"
#include "orvel/connector/Wire.h"
#include "orvel/conversion/Cameras.h"
#include "orvel/conversion/ConverterSession.h"
#include "orvel/conversion/Lights.h"
#include "orvel/conversion/ModelSync.h"
#include "orvel/conversion/OrvelAExporter.h"
#include "orvel/peers/LauncherStandIn.h"
#include "orvel/platform/Utf.h"
#include "orvel/tools/ToolSupport.h"

namespace {

using namespace orvel;
namespace fs = std::filesystem;

constexpr const char* Program = "orvel_conversion_demo";

constexpr const char* Usage =
    "usage: orvel_conversion_demo --scene FILE.c4d --archive FILE.orvela [--in-place] "
    "[--verbose]\n"
    "\n"
    "Runs the plug-in's scene conversion inside the host stand-in on a saved document: begins a\n"
    "sync with the installed Orvel Render (started through its launcher), sends the models,\n"
    "lights and cameras, then exports the scene as an archive under the progress dialog, with\n"
    "the document's preview picture as \"icon.png\" when it has one.\n"
    "  --scene FILE     the document: the host stand-in's \".c4d\" text format (see README.md);\n"
    "                   relative paths are taken against the working folder\n"
    "  --archive FILE   the archive to write; its folder must exist\n"
    "  --in-place       work on FILE itself: the sync saves its scene label into the document\n"
    "                   and makes its cache folder beside it. Without it the demo works on a\n"
    "                   copy in a temporary folder of its own and leaves FILE as it is\n"
    "  --verbose        also print each message the renderer received\n"
    "  --help           this text; starts nothing\n"
    "The renderer is the installation registered for the current user (orvel_launcher.exe\n"
    "--install FOLDER makes a stand-in one). The connector logs to\n"
    "$XDG_DATA_HOME/orvel_quarn/Saved/Logs/dcc_orvelplugin.log (~/.local/share without it).\n";

// Visits every object host::ForEachObject reaches from first; a null kind counts all of them, any
// other only those it accepts.
std::size_t countObjects(host::BaseObject* first, bool (*kind)(const host::BaseObject&)) {
    std::size_t count = 0;
    host::ForEachObject(
        first, [&](host::BaseObject* op) { count += kind == nullptr || kind(*op) ? 1 : 0; });
    return count;
}

// Both forms of sync request count, with paths or without.
bool isSyncRequest(std::int32_t command) {
    return command == static_cast<std::int32_t>(connector::SocketCommand::REQUEST_SYNC) ||
           command == static_cast<std::int32_t>(connector::SocketCommand::REQUEST_SYNC_WITH_PATHS);
}

// The last message the plug-in showed the user, if any.
std::optional<std::string> lastShownMessage() {
    const auto shown = host::RecordedDialogs();
    // Walks the recorded dialogs newest first and skips file-save dialogs, so the answer is the
    // latest message shown; nullopt when there are none or only file-save ones.
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        if (it->kind != host::ShownDialog::Kind::FileSave)
            return it->text.ToUtf8();
    }
    return std::nullopt;
}

// What the renderer stand-in of the installation recorded since it was sent this document,
// once the model sync is in. The installation may have served other runs before. False (with
// the reason on stderr) when no sync of the document came or a message was malformed.
bool checkReceived(const std::string& documentPath, bool verbose) {
    tools::heading("Checking what the renderer received");
    const fs::path record =
        fs::path(platform::utf16ToUtf8(connector::findInstallFolder())) / peers::LauncherRecordFile;
    // Matches the open-file message carrying exactly this document's path, which sets this run's
    // messages apart from those the installation recorded for earlier runs.
    const auto openedHere = [&](const peers::RecordedMessage& m) {
        return m.command == static_cast<std::int32_t>(connector::SocketCommand::OPEN_PLUGIN_FILE) &&
               m.text == documentPath;
    };
    for (int i = 0; i < 250; ++i) {
        const auto seen = peers::readLauncherRecord(record);
        const auto& all = seen ? seen->received : std::vector<peers::RecordedMessage>{};
        // The search runs from the newest message back, so the latest opening of this document is
        // the one used.
        const auto opened = std::find_if(all.rbegin(), all.rend(), openedHere);
        // The document counts as synced only once a sync request follows that opening; until then
        // the loop keeps polling, up to 250 times 20 ms apart.
        if (opened != all.rend() && std::any_of(all.rbegin(), opened, [](const auto& m) {
                return isSyncRequest(m.command);
            })) {
            std::size_t count = 0, malformed = 0;
            // opened.base() - 1 is the forward iterator to the opening message itself, so counting
            // runs from it to the end: with [open A, sync, open B, sync] and B the document, 2
            // messages are counted.
            for (auto m = opened.base() - 1; m != all.end(); ++m, ++count) {
                malformed += m->problem.empty() ? 0 : 1;
                if (verbose || !m->problem.empty())
                    std::cout << "  " << m->description << "\n";
            }
            std::cout << "  " << count << " messages, " << malformed << " malformed\n";
            // No exact message count is required here, only that none is malformed.
            if (malformed == 0)
                return true;
            tools::printFailure(
                Program, std::to_string(malformed) + " messages reached the renderer malformed");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Reached when the polling runs out with no sync request after this document's opening.
    tools::printFailure(Program, "the renderer stand-in recorded no model sync of this document");
    return false;
}

// The document to work on: the given one with --in-place, else a copy of it in the demo's own
// folder (the sync writes its label into the document and its cache folder beside it).
std::optional<fs::path> documentToWorkOn(const fs::path& scene, bool inPlace,
                                         const tools::OwnFolder& ownFolder) {
    // In place, the document is used as given and no copy is made.
    if (inPlace)
        return scene;
    const fs::path copy = ownFolder.path() / scene.filename();
    std::error_code ec;
    // The copy keeps the file name inside the demo's own folder; when that folder is empty
    // copy_file is never called, ec stays clear and the message says there was no temporary
    // folder.
    if (ownFolder.path().empty() || !fs::copy_file(scene, copy, ec)) {
        tools::printFailure(Program, "cannot copy the scene " + scene.string() + " to work on: " +
                                         (ec ? ec.message() : "no temporary folder"));
        return std::nullopt;
    }
    std::cout << "  working on a copy: " << copy.string() << " (--in-place works on the file)\n";
    return copy;
}

// The module's resources: "res" beside the installed module when this program is installed,
// else the source tree's.
host::Filename moduleResources() {
    std::error_code ec;
    // The installed resources are looked for beside the running executable, found through
    // /proc/self/exe.
    const fs::path installed =
        fs::read_symlink("/proc/self/exe", ec).parent_path() / ORVEL_INSTALLED_RESOURCES;
    // Falls back to the source tree's folder when the executable's path cannot be read or the
    // installed folder is not there.
    if (!ec && fs::is_directory(installed, ec))
        return host::Filename(installed.lexically_normal());
    return host::Filename(ORVEL_MODULE_RESOURCES);
}

// Why beginSync came to nothing, in one line.
std::string beginFailure(const conversion::ConverterSession& session) {
    // A non-OK start status means the renderer did not come up; with an OK one it did, and the
    // plug-in's last shown message tells why the sync still did not begin.
    if (session.startStatus != connector::RendererStatus::OK)
        return "the sync did not begin: " + tools::statusText(session.startStatus) + ": " +
               tools::startFailureReason(session.startStatus);
    return "the sync did not begin" + (lastShownMessage()
                                           ? ": the plug-in said \"" + *lastShownMessage() + "\""
                                           : std::string());
}

struct Synced {
    std::size_t objects = 0, instances = 0, materials = 0;
    std::int32_t lights = 0, cameras = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const auto line =
        tools::parseCommandLine(argc, argv, {"--scene", "--archive"}, {"--in-place", "--verbose"});
    if (const auto answered = tools::answerCommandLine(line, Usage, {"--scene", "--archive"}))
        return *answered;
    const fs::path given = tools::wholePath(line.value("--scene"));
    const fs::path archive = tools::wholePath(line.value("--archive"));
    if (const auto problem = tools::archiveTargetProblem(archive)) {
        tools::printFailure(Program, *problem);
        return 1;
    }

    std::cout << std::unitbuf;
    host::SetMainThread();
    host::LoadResource(moduleResources());

    tools::heading("Loading the scene");
    std::string error;
    // The given document is loaded once before any copy is made, so a scene that does not load is
    // reported before anything is copied.
    if (!host::LoadDocument(host::Filename(given), &error)) {
        tools::printFailure(Program, "cannot load the scene: " + error);
        return 1;
    }
    const tools::OwnFolder ownFolder(Program);
    const auto scene = documentToWorkOn(given, line.has("--in-place"), ownFolder);
    if (!scene)
        return 1;
    // The document worked on is the copy, or the given file with --in-place.
    auto doc = host::LoadDocument(host::Filename(*scene), &error);
    if (!doc) {
        tools::printFailure(Program, "cannot load the scene: " + error);
        return 1;
    }
    // The document becomes the active one; finish clears that again.
    host::SetActiveDocument(doc.get());
    const host::BaseBitmap* preview = doc->GetDocPreviewBitmap();
    std::cout << "  " << given.filename().string() << ": "
              << countObjects(doc->GetFirstObject(), nullptr) << " objects, preview picture "
              << (preview
                      ? std::to_string(preview->GetBw()) + "x" + std::to_string(preview->GetBh())
                      : std::string("none"))
              << "\n";

    // From here on every return goes through finish, which destroys this session and clears the
    // active document.
    conversion::ConverterSession& session = *conversion::CreateConverterSession();
    const auto finish = [&](int code) {
        conversion::DestroyConverterSession();
        host::SetActiveDocument(nullptr);
        return code;
    };

    tools::startingTheRenderer();
    conversion::TextParams properties;
    // beginSync gets the document and an empty parameter set.
    if (!session.beginSync(doc.get(), properties)) {
        tools::printFailure(Program, beginFailure(session));
        return finish(1);
    }
    std::cout << "  Orvel Render " << session.rendererVersionText
              << " has the scene open; material generation " << session.materialVersion + 1 << "\n";

    tools::heading("Syncing the scene");
    Synced synced;
    if (!conversion::SyncModels(session)) {
        tools::printFailure(Program, "the models were not synced");
        return finish(1);
    }
    // The counts come from the session's registries as the model sync left them.
    synced.objects = session.meshRegistry.size();
    synced.instances = session.instanceRegistry.size();
    synced.materials = session.materials.size();
    std::cout << "  models sent: " << synced.objects << " objects, " << synced.instances
              << " instance sources placed, " << synced.materials << " materials\n";
    // Lights, scene cameras and the view camera are each synced whatever the one before sent; only
    // a failed model sync stops the run.
    synced.lights = conversion::SyncLights(session);
    synced.cameras = conversion::SyncSceneCameras(session);
    const bool viewSent = conversion::SyncViewCamera(session);
    std::cout << "  lights sent: " << synced.lights << "; scene cameras sent: " << synced.cameras
              << "; view camera " << (viewSent ? "sent" : "NOT sent") << "\n";
    // checkReceived gets the path of the document actually opened, the copy unless --in-place,
    // since that is the path the open-file message carries.
    if (!checkReceived(scene->string(), line.has("--verbose")))
        return finish(1);

    tools::heading("Exporting the archive");
    host::Filename target(archive);
    const bool exported = conversion::ExportArchiveWithProgress(session, false, target);
    std::cout << "  progress:";
    // Lists the titles the progress dialog showed during the export, in recorded order.
    for (const auto& step : host::RecordedProgress())
        std::cout << " " << step.title.ToUtf8();
    std::cout << "\n";
    if (!exported) {
        tools::printFailure(Program, "the archive " + archive.string() + " was not written");
        return finish(1);
    }
    const auto entries = tools::listArchive(target.ToPath(), &error);
    if (!entries) {
        tools::printFailure(Program,
                            "the archive " + archive.string() + " does not open: " + error);
        return finish(1);
    }
    std::cout << "  " << archive.string() << ":\n";
    tools::printArchive(*entries);
    const bool hasIcon =
        std::any_of(entries->begin(), entries->end(),
                    [](const tools::ArchiveEntry& e) { return e.name == "icon.png"; });
    // A document with a preview must yield an icon.png; without a preview its absence is only
    // reported.
    if (preview && !hasIcon) {
        tools::printFailure(Program, "the archive has no \"icon.png\" for the document's preview");
        return finish(1);
    }
    if (!preview)
        std::cout << "  the document has no preview picture, so the archive has no icon.png\n";

    tools::heading("Summary");
    // The scene line says "unchanged" without --in-place because the sync wrote only into the
    // copy.
    std::cout << "  synced " << given.filename().string() << ": " << synced.objects << " objects ("
              << synced.instances << " instance sources), " << synced.materials << " materials, "
              << synced.lights << " lights, " << synced.cameras << " cameras\n"
              << "  archive: " << archive.string() << " (" << entries->size() << " entries)\n"
              << "  scene: "
              << (line.has("--in-place") ? given.string() + " (labelled in place)"
                                         : given.string() + " (unchanged)")
              << "\n"
              << "  log: " << tools::logFileText() << "\n";
    return finish(0);
}
