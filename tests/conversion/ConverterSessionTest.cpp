// The converter session against the host stand-in, a registered stand-in installation and the
// renderer stand-in: start and end of a sync, the scene push, an export inside a live sync, and
// the cache folder.
#include <gtest/gtest.h>

#include "ConversionFixture.h"
#include "host/SceneFile.h"
#include "host/standin/Fixture.h"
#include "host/standin/TempFolderFailure.h"
#include "orvel/conversion/ConverterSession.h"
#include "orvel/conversion/ExportSessionScope.h"
#include "orvel/testing/LauncherFixture.h"

using namespace orvel::conversion;
using orvel::testing::readFile;
using orvel::testing::resourceText;
using orvel::testing::shownDialogs;
using orvel::testing::wide;
using orvel::testing::writeFile;
namespace fs = std::filesystem;
namespace fixture = host::fixture;

namespace {

// Identity transform for the test triangle's mesh.
constexpr float Identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

class Session : public orvel::testing::LauncherTest {
protected:
    // endSync runs before the launcher teardown, so a test that stops mid-sync still drops its
    // connector and cache folder. Calling it with no sync running shows nothing, as the creation
    // test checks.
    void TearDown() override {
        session_.endSync();
        LauncherTest::TearDown();
    }

    // A document saved as folder/name, with a file of size bytes, made the active document.
    std::unique_ptr<host::BaseDocument> savedDocument(const std::string& name = "shot.c4d",
                                                      std::size_t size = 100) {
        // Each call makes a new folder. The file is filled with 'x', so its size can be measured
        // and a later save shows up as changed content.
        folder_ = orvel::testing::makeTempFolder("scenes");
        writeFile(folder_ / name, std::string(size, 'x'));
        auto doc = fixture::NewDocument(host::Filename(folder_ / name));
        host::SetActiveDocument(doc.get());
        return doc;
    }

    static void storeLabel(host::BaseDocument& doc, const std::string& label) {
        // The label bytes are stored without a terminator, with the length passed explicitly.
        // beginSync finds this record and keeps it rather than making a new label.
        doc.AddUniqueID(LabelRecordId, label.data(), static_cast<host::Int64>(label.size()));
    }

    // One triangle of one material in the connector, so a push has something to send.
    static void feedTriangle(ConverterSession& session) {
        PluginConnector* conn = session.connector.get();
        // Three vertices: one triangle in the xy plane, in mesh "Tri" with material "Red".
        const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        PluginConnector::beginMesh(conn, u"Tri", Identity, u"Tri", false);
        PluginConnector::addTriangles(conn, u"Red", 1, positions, nullptr, nullptr, 1);
        PluginConnector::commitMeshes(conn);
    }

    bool inTempFolder(const host::Filename& folder) const {
        // True only for a direct child of the host's temporary folder, which ConversionHost points
        // TMPDIR at.
        return folder.ToPath().parent_path() == host_.tempFolder();
    }

    // Declared before session_, so it is built first, with resources loaded and TMPDIR set. It is
    // also destroyed after the session.
    orvel::testing::ConversionHost host_;
    ConverterSession session_;
    // Filled by beginSync with the size and synchronizing_model texts.
    TextParams properties_;
    fs::path folder_;
};

}  // namespace

TEST(ConverterSessionCreation, ClientIdPluginInformationAndStatistics) {
    orvel::testing::ConversionHost host;
    ConverterSession* session = CreateConverterSession();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(GetConverterSession(), session);
    // The client id is 32 upper-case hex characters.
    EXPECT_TRUE(session->clientId.size() == 32 &&
                session->clientId.find_first_not_of("0123456789ABCDEF") == std::string::npos)
        << session->clientId;
    // 33 characters leave room for the terminator. The id must equal the connector's own client
    // id.
    char id[33] = {};
    orvel::connector::getClientId(id, sizeof id);
    EXPECT_EQ(session->clientId, id);

    using orvel::utility::AnalyticsValue;
    // A new session starts with six statistics: three zero counters and three empty lists.
    const AnalyticsParams expected{
        {"mesh_number", AnalyticsValue(0)},
        {"instance_number", AnalyticsValue(0)},
        {"light_number", AnalyticsValue(0)},
        {"map_format", AnalyticsValue(std::vector<std::string>{})},
        {"dcclight_type", AnalyticsValue(std::vector<std::string>{})},
        {"dccmaterial_type", AnalyticsValue(std::vector<std::string>{})},
    };
    EXPECT_EQ(session->statistics, expected);
    // Adds 2 to the zero mesh count and appends one material type to the empty list.
    session->addToStatistic("mesh_number", 2);
    session->appendToStatistic("dccmaterial_type", "standard");
    EXPECT_EQ(session->statistics.at("mesh_number"), AnalyticsValue(2));
    EXPECT_EQ(session->statistics.at("dccmaterial_type"),
              AnalyticsValue(std::vector<std::string>{"standard"}));

    session->endSync();  // nothing runs: nothing to see
    EXPECT_TRUE(host::RecordedDialogs().empty());
    DestroyConverterSession();
    EXPECT_EQ(GetConverterSession(), nullptr);
}

TEST_F(Session, SavedDocumentWithoutLabelGetsOneAndIsSaved) {
    install("2.5.10.0");
    startRendererHere({});  // the renderer has a file open
    const auto doc = savedDocument("shot.c4d", 100);

    // With no stored label, beginSync makes "shot.c4d[" plus four hex digits plus "]" and saves
    // the document with it.
    ASSERT_TRUE(session_.beginSync(doc.get(), properties_));
    const std::string label = session_.sceneLabel.ToUtf8();
    EXPECT_TRUE(orvel::testing::isTagged(label, "shot.c4d")) << label;
    // Saved by the host's save command, with the new label in it.
    const auto saved = host::LoadDocument(host::Filename(folder_ / "shot.c4d"));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->FindUniqueID(LabelRecordId), label);

    // The size is read after the save because the save rewrote the file. It is whole kibibytes,
    // file bytes / 1024 rounded down.
    EXPECT_EQ(
        properties_,
        (TextParams{{"dcc_file_size", std::to_string(fs::file_size(folder_ / "shot.c4d") / 1024)},
                    {"synchronizing_model", ""}}));
    EXPECT_NE(session_.connector, nullptr);
    EXPECT_EQ(session_.document, doc.get());
    EXPECT_EQ(session_.documentFolder, host::Filename(folder_));
    EXPECT_EQ(session_.sceneFilePath, wide(folder_ / "shot.c4d"));
    EXPECT_EQ(session_.rendererVersionText, "2.5.10.0");
    // Each version part after the first gets four decimal digits: 2, 0005, 0010, 0000.
    EXPECT_EQ(session_.rendererVersion, 2000500100000);
    // The cache folder is made inside the host's temporary folder and exists while the sync runs.
    EXPECT_TRUE(inTempFolder(session_.cacheFolder)) << session_.cacheFolder.GetString().ToUtf8();
    const fs::path cache = session_.cacheFolder.ToPath();
    EXPECT_TRUE(fs::is_directory(cache));
    EXPECT_TRUE(shownDialogs().empty());

    session_.endSync();
    EXPECT_EQ(session_.connector, nullptr);
    // Ending the sync drops the connector, deletes the cache folder and clears its path, but keeps
    // the label.
    EXPECT_FALSE(fs::exists(cache));
    EXPECT_TRUE(session_.cacheFolder.IsEmpty());
    EXPECT_EQ(session_.sceneLabel.ToUtf8(), label);  // kept for the next sync
}

TEST_F(Session, ReloadedDocumentKeepsItsLabelAndIsNotSaved) {
    install("2.5.10.0");
    startRendererHere({});
    const auto doc = savedDocument("shot.c4d", 5000);
    storeLabel(*doc, "shot.c4d[1F2E]");

    ASSERT_TRUE(session_.beginSync(doc.get(), properties_));
    EXPECT_EQ(session_.sceneLabel, host::String("shot.c4d[1F2E]"));
    // The file is untouched, so it was not saved. 5000 / 1024 rounds down to 4.
    EXPECT_EQ(readFile(folder_ / "shot.c4d"), std::string(5000, 'x'));
    EXPECT_EQ(properties_.at("dcc_file_size"), "4");
}

TEST_F(Session, DocumentFileThatCannotBeMeasuredLeavesTheSizeOut) {
    install("2.5.10.0");
    startRendererHere({});
    const auto doc = savedDocument();
    storeLabel(*doc, "shot.c4d[1F2E]");
    fs::remove(folder_ / "shot.c4d");  // moved away since it was saved

    ASSERT_TRUE(session_.beginSync(doc.get(), properties_));
    // The size key is left out while the rest is still filled. One diagnostic names the file and
    // the source file of the session.
    EXPECT_EQ(properties_, (TextParams{{"synchronizing_model", ""}}));
    const auto diagnostics = host::RecordedDiagnostics();
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0].source, host::String("ConverterSession.cpp"));
    EXPECT_NE(diagnostics[0].text.ToUtf8().find("shot.c4d"), std::string::npos);
}

TEST_F(Session, DocumentThatIsNotASavedSceneAsksToSaveAndStops) {
    const struct {
        const char* file;  // empty: never saved
        bool answer;
    } cases[] = {{"", true}, {"", false}, {"shot.obj", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.answer ? " yes" : " no"));
        // Reset and reload as ConversionHost does, so each case starts with no recorded dialogs
        // from the previous one.
        host::ResetHostState();
        ASSERT_TRUE(host::LoadResource(host::Filename(ORVEL_MODULE_RESOURCES)));
        auto doc = *c.file ? savedDocument(c.file) : fixture::NewDocument();
        host::SetActiveDocument(doc.get());
        // Scripts the answer to the save question that beginSync asks.
        host::ScriptQuestionAnswer(c.answer);

        EXPECT_FALSE(session_.beginSync(doc.get(), properties_));
        std::vector<std::string> expected{"question:" + resourceText(10002)};
        if (c.answer && !*c.file)
            expected.push_back("save:Save Document");  // the save command asks for a file
        EXPECT_EQ(shownDialogs(), expected);
        // The label is stored only when the user agreed to save.
        EXPECT_EQ(doc->FindUniqueID(LabelRecordId).has_value(), c.answer);
        if (c.answer && *c.file) {
            EXPECT_TRUE(orvel::testing::isTagged(session_.sceneLabel.ToUtf8(), "shot.obj"));
            // The content is no longer the 100 'x' bytes, so the file was saved over.
            EXPECT_NE(readFile(folder_ / c.file), std::string(100, 'x'));  // saved
        }
        // Whatever the answer, the start is abandoned: no connector, no cache folder, an empty
        // temporary folder and no properties.
        EXPECT_EQ(session_.connector, nullptr);
        EXPECT_TRUE(session_.cacheFolder.IsEmpty());
        EXPECT_EQ(host_.tempEntries(), 0u);
        EXPECT_TRUE(properties_.empty());
    }
}

TEST_F(Session, NoInstallationAndNoRendererEndsTheStart) {
    const auto doc = savedDocument();
    storeLabel(*doc, "shot.c4d[0000]");
    // Neither install() nor startRendererHere() was called, so the start fails. One event is
    // reported and one exclamation message is shown.
    EXPECT_FALSE(session_.beginSync(doc.get(), properties_));
    EXPECT_EQ(host_.reports(), std::vector<std::string>{"P_C4D_error_not_installed"});
    EXPECT_EQ(shownDialogs(), std::vector<std::string>{"message!:" + resourceText(10007)});
    EXPECT_EQ(session_.connector, nullptr);
    EXPECT_TRUE(session_.cacheFolder.IsEmpty());
    EXPECT_EQ(host_.tempEntries(), 0u);  // made and removed again
    EXPECT_FALSE(properties_.contains("synchronizing_model"));
}

TEST_F(Session, InstalledVersionDecidesTheFormats) {
    startRendererHere({});
    const struct {
        const char* version;
        std::int64_t number;
        std::uint32_t materialVersion;
        bool lightsAsJson;
    } cases[] = {
        {"2.7.0.1", 2000700000001, 1, true},
        {"2.6.9.9", 2000600090009, 1, false},
        {"2.2.9", 2000200090000, 0, false},
        {"2.10.100.10000.1", 2001001010000, 1, true},  // sixteen characters: read in full
        {"2.7.0.1.9.9.9.9.9.9.9.9.9.9.9.9.9", 2000700000001, 1, true},
        {"abc", 0, 0, false},
    };
    const auto doc = savedDocument();
    storeLabel(*doc, "shot.c4d[0000]");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        install(c.version);
        ASSERT_TRUE(session_.beginSync(doc.get(), properties_));
        EXPECT_EQ(session_.rendererVersionText, c.version);
        EXPECT_EQ(session_.rendererVersion, c.number);
        EXPECT_EQ(session_.materialVersion, c.materialVersion);
        EXPECT_EQ(session_.lightsAsJson, c.lightsAsJson);
    }
}

TEST_F(Session, PushSendsTheSceneOrReportsWhatBrokeIt) {
    using orvel::peers::AcknowledgementFault;
    const struct {
        const char* name;
        std::int32_t reply;
        AcknowledgementFault fault;
        bool result;
        const char* event;
        std::int32_t message;
    } cases[] = {
        {"complete", 0, {}, true, nullptr, 0},
        {"dropped",
         0,
         {AcknowledgementFault::Kind::DropConnection, 1},
         false,
         "P_C4D_error_network_connection",
         10014},
        {"refused", 2, {}, false, "P_C4D_error_rendering", 10010},
    };
    install("2.5.10.0");
    startRendererHere({});
    ConverterSession* created = CreateConverterSession();  // hands over the plug-in information
    const auto doc = savedDocument();
    storeLabel(*doc, "shot.c4d[0000]");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case begins a sync, then clears reports and messages, so only this push's outcome
        // is counted.
        ASSERT_TRUE(created->beginSync(doc.get(), properties_));
        host_.clearReports();
        renderer_->clearMessages();
        renderer_->setSyncReply(c.reply);
        renderer_->setAcknowledgementFault(c.fault);
        feedTriangle(*created);
        PluginConnector* conn = created->connector.get();

        // The connection is closed after the push whether it succeeded or failed.
        EXPECT_EQ(created->PushSceneToRenderer(), c.result);
        EXPECT_FALSE(PluginConnector::isConnected(conn));
        // The renderer receives exactly one message even when the push fails.
        ASSERT_TRUE(renderer_->waitForMessages(1, std::chrono::seconds(20)));
        const auto messages = renderer_->messages();
        ASSERT_EQ(messages.size(), 1u);
        if (c.result) {
            ASSERT_TRUE(messages[0].scene);
            EXPECT_TRUE(messages[0].scene->complete);
            EXPECT_NE(messages[0].scene->sceneInfoJson.find(u"C4D_3.0.0.0020"),
                      std::u16string::npos);
            EXPECT_TRUE(host_.reports().empty());
            EXPECT_TRUE(host::RecordedDialogs().empty());
        } else {
            // A failure reports one event and shows one exclamation message for that case.
            EXPECT_EQ(host_.reports(), std::vector<std::string>{c.event});
            EXPECT_EQ(shownDialogs(),
                      std::vector<std::string>{"message!:" + resourceText(c.message)});
        }
        // Reset and reload so the next case starts with no recorded dialogs.
        host::ResetHostState();
        ASSERT_TRUE(host::LoadResource(host::Filename(ORVEL_MODULE_RESOURCES)));
    }
    DestroyConverterSession();
}

TEST_F(Session, ExportInsideALiveSyncPutsTheSyncBack) {
    // Version 2.2.9 gives material version 0, so the export's switch to 1 can be seen.
    install("2.2.9");
    startRendererHere({});
    const auto doc = savedDocument();
    storeLabel(*doc, "shot.c4d[0000]");
    ASSERT_TRUE(session_.beginSync(doc.get(), properties_));
    ASSERT_EQ(session_.materialVersion, 0u);

    // Live-sync state set to values that the export scope must put back.
    session_.unitScale = 2.54;
    session_.materials.emplace("Red[0000]", std::make_unique<Orvel::OrvelMaterialV1>());
    session_.meshRegistry[7] = {3, nullptr};
    session_.instanceRegistry[7] = {"Cube copy"};
    session_.exportedTextures.emplace(host::Filename("/cache/wood.png"), "Red[0000]");
    const host::BaseObject light(host::Olight, "Light");
    session_.lights.push_back(std::make_shared<Orvel::OrvelLightXML>(0, light, light, 1.0, 0));
    session_.lightGroups[0] = std::make_shared<Orvel::OrvelLightGroupXML>(0, -1, u"shot.c4d");
    // Kept to compare against after the scope ends.
    PluginConnector* live = session_.connector.get();
    const host::Filename liveCache = session_.cacheFolder;
    const host::Filename liveFolder = session_.documentFolder;

    const auto other =
        fixture::NewDocument(host::Filename(orvel::testing::makeTempFolder("other") / "b.c4d"));
    host::Filename exportCache;
    {
        // The scope swaps in export state: a new connector, material version 1, the other
        // document, empty registries and its own cache folder in the temporary folder.
        ExportSessionScope scope(session_, other.get());
        EXPECT_NE(session_.connector, nullptr);
        EXPECT_NE(session_.connector.get(), live);
        EXPECT_EQ(session_.materialVersion, 1u);
        EXPECT_EQ(session_.document, other.get());
        EXPECT_TRUE(session_.materials.empty());
        EXPECT_TRUE(session_.meshRegistry.empty());
        EXPECT_TRUE(session_.instanceRegistry.empty());
        EXPECT_TRUE(session_.exportedTextures.empty());
        exportCache = session_.cacheFolder;
        EXPECT_TRUE(inTempFolder(exportCache));
        EXPECT_NE(exportCache, liveCache);
        session_.unitScale = 1.0;  // the export applies the document's own
    }
    // After the scope the live connector, cache folder, document, scale and registries are back.
    // The export's cache folder is gone, while the live one still exists.
    EXPECT_EQ(session_.connector.get(), live);
    EXPECT_EQ(session_.cacheFolder, liveCache);
    EXPECT_TRUE(fs::is_directory(liveCache.ToPath()));
    EXPECT_FALSE(fs::exists(exportCache.ToPath()));
    EXPECT_EQ(session_.materialVersion, 0u);
    EXPECT_EQ(session_.unitScale, 2.54);
    EXPECT_EQ(session_.document, doc.get());
    EXPECT_EQ(session_.documentFolder, liveFolder);
    EXPECT_EQ(session_.materials.count("Red[0000]"), 1u);
    EXPECT_EQ(session_.meshRegistry.at(7).changeCount, 3);
    EXPECT_EQ(session_.instanceRegistry.at(7), std::vector<host::String>{"Cube copy"});
    EXPECT_EQ(session_.exportedTextures.size(), 1u);
    // Lights and light groups are not brought back: both are empty after the scope.
    EXPECT_TRUE(session_.lights.empty());
    EXPECT_TRUE(session_.lightGroups.empty());

    session_.endSync();  // the live sync's own folder goes with it
    EXPECT_FALSE(fs::exists(liveCache.ToPath()));
}

TEST_F(Session, CacheFolderBesideTheDocumentStaysInsideItsFolder) {
    install("2.5.10.0");
    startRendererHere({});
    // Makes the temporary folder unavailable, so the cache folder has to go beside the document.
    host::standin::TempFolderFailure noTempFolder;
    for (const bool preExisting : {false, true}) {
        SCOPED_TRACE(preExisting);
        const auto doc = savedDocument();
        storeLabel(*doc, "../../x");
        // The slashes of the label are dropped, so "....x" plus "_orvelc" stays inside folder_.
        const fs::path expected = folder_ / "....x_orvelc";
        if (preExisting)
            writeFile(expected / "keep.txt", "mine");

        ASSERT_TRUE(session_.beginSync(doc.get(), properties_));
        EXPECT_EQ(session_.cacheFolder.ToPath(), expected);
        EXPECT_TRUE(fs::is_directory(expected));
        session_.endSync();
        // endSync deletes the folder only when the sync made it. A folder that already existed
        // stays, with its file unchanged.
        EXPECT_EQ(fs::exists(expected), preExisting);
        if (preExisting) {
            EXPECT_EQ(readFile(expected / "keep.txt"), "mine");
        }
        // Nothing is ever made where the label's ".." parts would point.
        EXPECT_FALSE(fs::exists(folder_.parent_path().parent_path() / "x_orvelc"));
    }

    // Without a document folder there is no place for it: no cache folder at all.
    const auto unsaved = fixture::NewDocument();
    // An unsaved document, with the temporary folder still unavailable, leaves the export scope
    // with no place for a cache.
    ExportSessionScope scope(session_, unsaved.get());
    EXPECT_TRUE(session_.cacheFolder.IsEmpty());
    // No folder is made relative to the working directory or at the root.
    EXPECT_FALSE(fs::exists("....x_orvelc"));
    EXPECT_FALSE(fs::exists("/....x_orvelc"));
}
