// The converter session: start and end of a live sync, the export set-up, the scene push and
// the plug-in's one session.
#include "orvel/conversion/ConverterSession.h"

#include "LabelRecord.h"
#include "host/Plugins.h"
#include "host/TextConvert.h"
#include "orvel/conversion/ResourceIds.h"

namespace orvel::conversion {
namespace {

using utility::AnalyticsValue;

// The label as part of a folder name: it comes from the document's file name, and the folder
// is deleted recursively later, so nothing in it may lead out of the document's folder.
host::String folderSafe(const host::String& label) {
    // Drops path separators and control units. For example, "a/../b" becomes "a..b", which is a
    // single folder name.
    std::u16string units;
    for (const char16_t unit : label.Units()) {
        if (unit == u'/' || unit == u'\\' || unit < 0x20 || unit == 0x7F)
            continue;
        units += unit;
    }
    return host::String(std::move(units));
}

// The installed version in full: asked with 32 characters, then with exactly its length.
std::u16string installedVersionText() {
    // A returned length of 0 means no version, which reads as empty text. A length of up to 32
    // fits the probe. A larger one, such as 40, is asked for again with a 40-unit buffer. Building
    // from c_str cuts the text at its first null.
    char16_t probe[32] = {};
    const std::uint32_t needed = connector::getInstallerVersion(probe, 32);
    if (needed == 0)
        return {};
    if (needed <= 32)
        return std::u16string(probe);
    std::u16string buffer(needed, u'\0');
    const std::uint32_t copied = connector::getInstallerVersion(buffer.data(), needed);
    if (copied == 0 || copied > needed)
        return {};
    return std::u16string(buffer.c_str());
}

// Each byte becomes one UTF-16 unit, which maps correctly only for ASCII.
std::u16string widen(std::string_view ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// The plug-in's single session lives here, created and destroyed only through the functions at the
// end of this file.
std::unique_ptr<ConverterSession>& theSession() {
    static std::unique_ptr<ConverterSession> session;
    return session;
}

}  // namespace

// Seeds the statistics so that the counters hold integers and the lists hold string vectors. Only
// keys of the matching kind are changed by the two statistic helpers.
ConverterSession::ConverterSession() {
    char id[33] = {};
    connector::getClientId(id, sizeof id);
    clientId = id;
    connector::setDccPluginInfo((u"C4D_" + widen(PluginVersion)).c_str());
    for (const char* counter : {"mesh_number", "instance_number", "light_number"})
        statistics[counter] = std::int32_t{0};
    for (const char* list : {"map_format", "dcclight_type", "dccmaterial_type"})
        statistics[list] = std::vector<std::string>{};
}

ConverterSession::~ConverterSession() {
    // Ending the run disconnects the connector and deletes a cache folder this session created.
    endRun();
}

// While an archive export runs, the live actions are refused and logged instead of run.
bool ConverterSession::refusesLiveAction(const char* action) const {
    if (!exportRunning_)
        return false;
    host::DiagnosticOutput(host::String(action) + " refused: an archive export is running",
                           __FILE_NAME__, __LINE__);
    return true;
}

void ConverterSession::addToStatistic(const std::string& key, std::int32_t n) {
    AnalyticsValue& value = statistics[key];
    if (auto* count = std::get_if<std::int32_t>(&value))
        *count += n;
}

void ConverterSession::appendToStatistic(const std::string& key, std::string text) {
    AnalyticsValue& value = statistics[key];
    if (auto* list = std::get_if<std::vector<std::string>>(&value))
        list->push_back(std::move(text));
}

// A fresh temporary folder is preferred and is owned. Failing that, "<label>_orvelc" beside the
// document is used. A folder that already existed is reused but not owned, so endRun leaves it on
// disk. With neither, cacheFolder stays empty.
void ConverterSession::setUpCacheFolder() {
    cacheFolder = {};
    ownsCacheFolder_ = false;
    const host::Filename temp = host::GetTempFolder();
    const host::Filename fresh = temp.IsPopulated() ? host::GetTempUrl(temp) : host::Filename();
    if (fresh.IsPopulated() && host::MakeFolder(fresh)) {
        cacheFolder = fresh;
        ownsCacheFolder_ = true;
        return;
    }
    if (documentFolder.IsEmpty())
        return;
    const host::Filename beside =
        documentFolder + host::Filename(folderSafe(sceneLabel) + "_orvelc");
    const bool existed = host::FolderExists(beside);
    if (existed || host::MakeFolder(beside)) {
        cacheFolder = beside;
        ownsCacheFolder_ = !existed;
    }
}

void ConverterSession::readRendererVersion() {
    const std::u16string version = installedVersionText();
    rendererVersion = rendererVersionNumber(version);
    rendererVersionText = host::ToUtf8String(host::FromWString(version));
}

// endRun comes first, so a second sync drops everything from the previous one. An unsaved or
// non-c4d document gets a label and an offer to save, then returns false, so the sync must be
// started again once the document is saved.
bool ConverterSession::beginSync(host::BaseDocument* doc, TextParams& properties) {
    if (refusesLiveAction("beginSync"))
        return false;
    endRun();
    if (doc == nullptr)
        return false;
    document = doc;
    documentFolder = doc->GetDocumentPath();
    const host::Filename fileName = doc->GetDocumentName();

    if (documentFolder.IsEmpty() || !fileName.CheckSuffix("c4d")) {
        if (host::QuestionDialog(host::GeLoadString(IDS_SAVE_DOCUMENT_FIRST))) {
            sceneLabel = detail::withUuidTag(fileName.GetString());
            detail::writeLabel(*doc, sceneLabel);
            if (host::IsCommandEnabled(host::COMMAND_SAVE_DOCUMENT))
                host::CallCommand(host::COMMAND_SAVE_DOCUMENT);
        }
        return false;
    }

    // A label already stored in the document is kept, so the same scene keeps the same label
    // across syncs.
    if (auto stored = detail::readLabel(*doc); stored && stored->IsPopulated()) {
        sceneLabel = *stored;
    } else {
        sceneLabel = detail::withUuidTag(fileName.GetString());
        detail::writeLabel(*doc, sceneLabel);
        if (host::IsCommandEnabled(host::COMMAND_SAVE_DOCUMENT))
            host::CallCommand(host::COMMAND_SAVE_DOCUMENT);
    }

    setUpCacheFolder();
    const host::Filename file = documentFolder + fileName;
    sceneFilePath = host::UrlToWString(file);

    if (const auto size = host::FileSize(file)) {
        // Whole KiB, rounded down. For example, 5000 bytes gives "4".
        properties["dcc_file_size"] = std::to_string(*size / 1024);
    } else {
        host::DiagnosticOutput("Cannot measure the document file " + file.GetString(),
                               __FILE_NAME__, __LINE__);
    }
    if (connector::getRendererState(nullptr) == RendererHasFileOpen)
        properties["synchronizing_model"] = "";

    // A connector that cannot be created is reported as an unknown error, like a failed start.
    connector.reset(connector::createConnector());
    startStatus =
        connector ? connector::startRenderer(sceneFilePath.c_str()) : RendererStatus::UNKNOWN_ERROR;
    if (!CheckRendererStatus(startStatus)) {
        // A failed start ends the run, so no half-prepared connector or cache folder is left
        // behind.
        endRun();
        return false;
    }
    PluginConnector::setSceneName(connector.get(), sceneFilePath.c_str());

    readRendererVersion();
    // Material version 1 needs a renderer at least MaterialParametersVersion. Older renderers get
    // version 0.
    materialVersion = rendererVersion >= MaterialParametersVersion ? 1 : 0;
    PluginConnector::setMaterialVersion(connector.get(),
                                        static_cast<std::int32_t>(materialVersion));
    lightsAsJson = rendererVersion >= JsonLightsVersion;
    PluginConnector::setSendAllMaterials(connector.get(), true);
    return true;
}

void ConverterSession::endSync() {
    if (!refusesLiveAction("endSync"))
        endRun();
}

void ConverterSession::endRun() {
    if (connector) {
        if (PluginConnector::isConnected(connector.get()))
            PluginConnector::disconnect(connector.get());
        connector.reset();
    }
    if (cacheFolder.IsPopulated()) {
        if (!ownsCacheFolder_) {
            // A folder that was there before this sync is not this sync's to delete.
            cacheFolder = {};
        } else if (host::FolderExists(cacheFolder) && host::DeleteRecursive(cacheFolder)) {
            cacheFolder = {};
            ownsCacheFolder_ = false;
        }
    }
    materials.clear();
    meshRegistry.clear();
    instanceRegistry.clear();
    exportedTextures.clear();
    lights.clear();
    lightGroups.clear();
    triangleBatches.reset();
}

// Export skips the renderer start and status checks and always uses material version 1. The scene
// name is whatever sceneFilePath already holds.
bool ConverterSession::beginExport(host::BaseDocument* doc) {
    document = doc;
    documentFolder = doc != nullptr ? doc->GetDocumentPath() : host::Filename();
    setUpCacheFolder();
    connector.reset(connector::createConnector());
    PluginConnector::setSceneName(connector.get(), sceneFilePath.c_str());
    PluginConnector::setMaterialVersion(connector.get(), 1);
    materialVersion = 1;
    return true;
}

bool ConverterSession::PushSceneToRenderer() {
    if (refusesLiveAction("PushSceneToRenderer"))
        return false;
    PluginConnector* conn = connector.get();
    // The connector is disconnected after every sync that starts, complete or not. An incomplete
    // sync is shown to the user as a network error.
    if (!CheckRendererStatus(PluginConnector::requestSync(conn)))
        return false;
    PluginConnector::syncScene(conn);
    const bool complete = PluginConnector::lastSyncSucceeded(conn);
    PluginConnector::disconnect(conn);
    if (!complete) {
        CheckRendererStatus(RendererStatus::NETWORK_ERROR);
        return false;
    }
    return true;
}

ConverterSession* CreateConverterSession() {
    // Replacing the pointer destroys any previous session, whose destructor ends its run.
    theSession() = std::make_unique<ConverterSession>();
    return theSession().get();
}

ConverterSession* GetConverterSession() {
    return theSession().get();
}

void DestroyConverterSession() {
    theSession().reset();
}

}  // namespace orvel::conversion
