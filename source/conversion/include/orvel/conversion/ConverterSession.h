// The plug-in's one conversion and sync state: the connector of the running sync, the
// renderer's version and the formats it decides, the document and its cache folder, the
// converted records and registries of this sync, and the usage statistics of the plug-in's life.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/BaseDocument.h"
#include "orvel/connector/PluginConnector.h"
#include "orvel/conversion/OrvelLight.h"
#include "orvel/conversion/OrvelMaterial.h"
#include "orvel/conversion/RendererVersion.h"
#include "orvel/utility/AnalyticsParams.h"

namespace orvel::conversion {

using connector::PluginConnector;
using connector::RendererStatus;
using utility::AnalyticsParams;
using utility::TextParams;

struct ConnectorDeleter {
    void operator()(PluginConnector* conn) const { PluginConnector::destroy(conn); }
};
using ConnectorPtr = std::unique_ptr<PluginConnector, ConnectorDeleter>;

// Where the document's label and the materials' export names are kept (the plug-in's id).
inline constexpr std::int32_t LabelRecordId = 1055557;

// The renderer's state word while it has a file open: a new sync joins its model.
inline constexpr std::int32_t RendererHasFileOpen = 4;

// What a model sync sent of a document object.
struct SentMesh {
    std::int32_t changeCount = 0;
    host::BaseObject* object = nullptr;
};

class ExportSessionScope;

// The model sync's triangle batch arrays (ModelSync.h), kept by the session from one sync to the
// next so that a sync fills pages that are already there; they grow to the largest object's
// needs and are given back when the sync run ends.
struct TriangleBatchStore;
struct TriangleBatchStoreDeleter {
    void operator()(TriangleBatchStore* store) const;
};
using TriangleBatchStorePtr = std::unique_ptr<TriangleBatchStore, TriangleBatchStoreDeleter>;

class ConverterSession {
public:
    // Reads the client identifier, hands the connector the plug-in information and creates the
    // statistics keys.
    ConverterSession();
    ~ConverterSession();
    ConverterSession(const ConverterSession&) = delete;
    ConverterSession& operator=(const ConverterSession&) = delete;

    // Starts a live sync of the document; writes "dcc_file_size" and, when the renderer already
    // has a file open, "synchronizing_model" into properties. True when the renderer is ready
    // and the connector set up; false leaves the session idle. Refused during an export.
    bool beginSync(host::BaseDocument* document, TextParams& properties);
    // Ends whatever runs: the connector, the cache folder this sync made, the records. Refused
    // during an export.
    void endSync();
    // Sets the session up for an archive export of the document (ExportSessionScope's part).
    bool beginExport(host::BaseDocument* document);
    // Sends what the connector holds; false when the renderer refused or the exchange broke off.
    // Refused during an export.
    bool PushSceneToRenderer();

    // True while an archive export has the session: it runs on the export's worker while the
    // main thread serves jobs, so a live action from outside the export must not touch it.
    bool exportRunning() const { return exportRunning_; }
    // For a live action: false while no export runs; else writes a host diagnostic line naming
    // the action and returns true (the action is refused).
    bool refusesLiveAction(const char* action) const;

    // Adds n to an integer statistic; appends text to a list statistic.
    void addToStatistic(const std::string& key, std::int32_t n);
    void appendToStatistic(const std::string& key, std::string text);

    std::string rendererVersionText;  // UTF-8
    // What the last start of the renderer by beginSync came to; OK before the first.
    RendererStatus startStatus = RendererStatus::OK;
    ConnectorPtr connector;
    double unitScale = 1.0;  // centimetres per document unit as last applied to geometry
    RendererVersionNumber rendererVersion = 0;
    bool updateAvailable = false;
    bool lightsAsJson = false;
    std::string clientId;
    host::BaseDocument* document = nullptr;  // not owned
    host::Filename documentFolder;
    host::Filename cacheFolder;
    host::String sceneLabel;
    std::u16string sceneFilePath;
    std::uint32_t materialVersion = 0;  // 0 XML text, 1 parameter records
    // The texture files produced in this sync (file names in the cache folder or the export),
    // each with the export name of the material it was made for.
    std::unordered_map<host::Url, host::String> exportedTextures;
    std::unordered_map<host::String, std::unique_ptr<Orvel::OrvelMaterial>> materials;
    std::unordered_map<std::uint64_t, std::vector<host::String>> instanceRegistry;
    std::unordered_map<std::uint64_t, SentMesh> meshRegistry;
    std::vector<std::shared_ptr<Orvel::OrvelLight>> lights;
    TriangleBatchStorePtr triangleBatches;  // made by the first model sync that needs it
    std::unordered_map<std::int32_t, std::shared_ptr<Orvel::OrvelLightGroup>> lightGroups;
    AnalyticsParams statistics;

private:
    friend class ExportSessionScope;
    friend class ExportRunMark;

    void endRun();
    void setUpCacheFolder();
    void readRendererVersion();

    // Whether cacheFolder was made by this sync, and so is this sync's to delete.
    bool ownsCacheFolder_ = false;
    // Written on the export's threads, read by main-thread actions.
    std::atomic<bool> exportRunning_{false};
};

// Turns a renderer status into a result: OK true; statuses 1 to 8 report their event and show
// their message, false; any other status false, silently.
bool CheckRendererStatus(RendererStatus status);

// The session of the plug-in: made at plug-in start, destroyed at its end.
ConverterSession* CreateConverterSession();
ConverterSession* GetConverterSession();
void DestroyConverterSession();

}  // namespace orvel::conversion
