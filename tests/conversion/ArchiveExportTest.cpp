// Scene-archive exports under the host's progress dialog: what the archive holds (read with
// libzip and the independent scene reader), the percentages, the file-save dialog, selections,
// the preview picture, cancels and failures that keep the previous archive, and an export in
// the middle of a live sync.
#include <gtest/gtest.h>

#include <set>

#include "ConversionFixture.h"
#include "SceneChecks.h"
#include "host/SceneFile.h"
#include "host/TextConvert.h"
#include "host/standin/Dialogs.h"
#include "host/standin/Fixture.h"
#include "host/standin/NodeGraphs.h"
#include "orvel/conversion/ModelSync.h"
#include "orvel/conversion/OrvelAExporter.h"
#include "orvel/conversion/RedshiftMaterialAdapter.h"
#include "orvel/conversion/ResourceIds.h"
#include "orvel/conversion/TextureExport.h"
#include "orvel/testing/ArchiveReader.h"
#include "orvel/testing/LauncherFixture.h"
#include "orvel/testing/PngFiles.h"

using namespace orvel::conversion;
using orvel::peers::ReceivedScene;
using orvel::testing::ArchiveEntry;
using orvel::testing::readArchive;
using orvel::testing::readFile;
using orvel::testing::writeFile;
namespace fixture = host::fixture;
namespace fs = std::filesystem;
using Floats = std::vector<float>;
using orvel::testing::exportName;
using orvel::testing::Identity;
using orvel::testing::instancesOf;
using orvel::testing::Matrix16;
using orvel::testing::meshName;
using orvel::testing::objectMeshCount;

namespace {

// A set ignores order and duplicates, so comparisons check only which names are present.
std::set<std::string> namesOf(const std::vector<ArchiveEntry>& entries) {
    std::set<std::string> names;
    for (const auto& entry : entries)
        names.insert(entry.name);
    return names;
}

// Lists only the folder's direct children by file name, which is enough to spot leftovers beside
// the archive.
std::set<std::string> filesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The scene stream of an archive, decoded apart from the connector's writer.
ReceivedScene sceneOf(const std::vector<ArchiveEntry>& entries) {
    const ArchiveEntry* stream = orvel::testing::findEntry(entries, "1.orvelmesh");
    if (stream == nullptr) {
        // Records the failure and returns an empty scene, so the test carries on and its later
        // checks fail instead of crashing.
        ADD_FAILURE() << "no scene stream";
        return {};
    }
    // Decoding with the test's own reader keeps a fault in the connector's writer from hiding
    // behind a matching reader.
    auto scene = orvel::testing::SceneFileReader::parse(stream->bytes);
    if (!scene) {
        ADD_FAILURE() << "the scene stream does not decode";
        return {};
    }
    return *scene;
}

// A preview picture with a different colour in every pixel.
std::unique_ptr<host::BaseBitmap> previewPicture(int width, int height) {
    auto picture = std::make_unique<host::BaseBitmap>();
    // Init must succeed, or the pixels set below would not exist.
    EXPECT_EQ(picture->Init(width, height), host::IMAGERESULT::OK);
    for (int y = 0; y < height; ++y) {
        // Every value fits in a byte at the sizes used here: at 5 by 3 the largest are 160, 120
        // and 13.
        for (int x = 0; x < width; ++x)
            picture->SetPixel(x, y, 40 * x, 60 * y, 7 + x + y);
    }
    return picture;
}

// Exports of documents saved in a fresh folder as "shot.c4d"; no renderer.
class ArchiveExport : public ::testing::Test {
protected:
    ArchiveExport() {
        // The document's file name sets the export's default name, so "shot.c4d" proposes
        // "shot.orvela".
        doc_ = fixture::NewDocument(host::Filename(folder_ / "shot.c4d"));
        host::SetActiveDocument(doc_.get());
    }

    // A non-empty target means no file-save dialog is shown; selectedOnly limits the export to
    // selected objects.
    bool exportTo(const fs::path& file, bool selectedOnly = false) {
        host::Filename target(file);
        return ExportArchiveWithProgress(session_, selectedOnly, target);
    }

    // The progress values the host's dialog recorded, in the order shown.
    std::vector<double> percentages() const {
        std::vector<double> shown;
        for (const auto& step : host::RecordedProgress())
            shown.push_back(step.percent);
        return shown;
    }

    // Declared first, so it is constructed before the other members and destroyed after them.
    orvel::testing::ConversionHost host_;
    // Each test gets a fresh temporary folder, so no test can see another's leftovers.
    fs::path folder_ = orvel::testing::makeTempFolder("scenes");
    fs::path target_ = folder_ / "shot.orvela";
    std::unique_ptr<host::BaseDocument> doc_;
    ConverterSession session_;
};

}  // namespace

TEST_F(ArchiveExport, DocumentInMetresWithTextureInstanceAndPreview) {
    // In metres the exported lengths are 100 times the document values: the post at (1, 2, 3) m
    // comes out in hundreds.
    doc_->SetUnitScale(1.0, host::Unit::Metre);
    orvel::testing::writePng(folder_ / "wood.png",
                             orvel::testing::Picture::filled(2, 2, {200, 100, 50}));
    host::BaseMaterial* wood = fixture::AddMaterial(*doc_, "Wood");
    wood->SetChannelState(host::CHANNEL_COLOR, true);
    wood->SetParameter(2102, 1.0);
    fixture::AddChannelShader(*wood, host::CHANNEL_COLOR, host::Xbitmap)
        ->SetParameter(1000, host::Filename(folder_ / "wood.png"));
    auto* plank = fixture::AddPolygon(*doc_, "Plank", fixture::QuadMesh(1.0));
    plank->SetRelPos({1, 0, 0});
    fixture::AddTextureTag(*plank, wood);
    auto* post = fixture::AddPolygon(*doc_, "Post", fixture::TriangleMesh(1.0));
    post->SetRelPos({1, 2, 3});
    auto* copy = fixture::AddInstance(*doc_, "Plank copy", plank);
    copy->SetRelPos({3, 0, 0});
    doc_->SetDocPreviewBitmap(previewPicture(5, 3));
    // A file named after the archive's stem with .zip must come through the export untouched.
    writeFile(folder_ / "shot.zip", "a file of the user's");

    ASSERT_TRUE(exportTo(target_));

    const auto entries = readArchive(target_);
    // The texture entry joins the material name, the channel name and the picture's file name with
    // underscores.
    const std::string texture = "textures/Wood_Diffuse Map_wood.png";
    EXPECT_EQ(namesOf(entries), (std::set<std::string>{"1.orvelmesh", "icon.png", "info.json",
                                                       "orvelmaterial.xml", "textures/", texture}));
    for (const auto& entry : entries)
        EXPECT_EQ(entry.method, ZIP_CM_STORE) << entry.name;
    // The picture is copied byte for byte.
    EXPECT_EQ(orvel::testing::findEntry(entries, texture)->bytes, readFile(folder_ / "wood.png"));

    const ReceivedScene scene = sceneOf(entries);
    const auto* postMesh = scene.mesh(meshName(*post, u"Post"));
    ASSERT_NE(postMesh, nullptr);
    EXPECT_EQ(postMesh->positions, (Floats{300, 200, 200, 400, 100, 200, 300, 100, 200}));
    // The plank's mesh is named after its material's export name, while the post's is named after
    // the post itself.
    const std::u16string plankMesh = meshName(*plank, exportName(*wood));
    ASSERT_NE(scene.mesh(plankMesh), nullptr);
    // The copy two metres further along x: 200 in the renderer's second component.
    EXPECT_EQ(
        instancesOf(scene, plankMesh),
        (std::vector<Matrix16>{Identity, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 200, 0, 1}}));

    const fs::path icon = orvel::testing::makeTempFolder("icon") / "icon.png";
    // The icon bytes are written to a file because readPng reads from a path.
    writeFile(icon, orvel::testing::findEntry(entries, "icon.png")->bytes);
    orvel::testing::Picture shown = orvel::testing::readPng(icon);
    // Three components mean the icon has no alpha channel.
    ASSERT_EQ(shown.components, 3);
    ASSERT_EQ(shown.width, 5);
    ASSERT_EQ(shown.height, 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            const std::uint8_t* p = shown.at(x, y);
            // Each pixel must keep the colour previewPicture gave it, so the icon is neither
            // scaled nor reordered.
            EXPECT_EQ((std::vector<int>{p[0], p[1], p[2]}),
                      (std::vector<int>{40 * x, 60 * y, 7 + x + y}));
        }
    }

    // Nothing of the export is left: not beside the archive, not in the temporary folder.
    EXPECT_EQ(filesIn(folder_), (std::set<std::string>{"shot.orvela", "shot.zip", "wood.png"}));
    EXPECT_EQ(readFile(folder_ / "shot.zip"), "a file of the user's");
    // The host's temporary folder holds no entries after the export.
    EXPECT_EQ(host_.tempEntries(), 0u);
    // The status bar is reset once the export ends.
    EXPECT_EQ(host::StatusPercent(), -1);
    EXPECT_EQ(host::StatusText(), host::String());
}

namespace {

// The texture entries of an archive.
std::set<std::string> texturesOf(const std::vector<ArchiveEntry>& entries) {
    std::set<std::string> names;
    for (const auto& entry : entries) {
        // substr(9) drops the nine characters of "textures/", so "textures/a.png" gives "a.png";
        // the folder entry itself is skipped.
        if (entry.name.starts_with("textures/") && entry.name != "textures/")
            names.insert(entry.name.substr(9));
    }
    return names;
}

// The file names of the pictures the material XML names by absolute path: what the conversion
// wrote for the renderer to read (in the export's cache folder, gone by now), each of which the
// archive must carry.
std::set<std::string> picturesNamedIn(const std::vector<ArchiveEntry>& entries) {
    const ArchiveEntry* xml = orvel::testing::findEntry(entries, "orvelmaterial.xml");
    std::set<std::string> names;
    if (xml == nullptr)
        return names;
    // Each text that starts with '/' right after a '>' is taken as an absolute path running to the
    // next '<', so ">/x/a.png<" gives "/x/a.png".
    for (std::size_t at = xml->bytes.find(">/"); at != std::string::npos;
         at = xml->bytes.find(">/", at + 1)) {
        const fs::path path = xml->bytes.substr(at + 1, xml->bytes.find('<', at) - at - 1);
        // Only supported picture files count, so the notes named by the node material stay out of
        // this set.
        if (IsSupportedImageFile(host::Filename(path)))
            names.insert(path.filename().string());
    }
    return names;
}

}  // namespace

// A material's name and its texts come from a shared document: the archive takes the pictures
// the conversion made of its textures and nothing else, whatever the names say.
TEST_F(ArchiveExport, TheArchiveTakesThePicturesAndNoOtherFile) {
    orvel::testing::writePng(folder_ / "wood.png",
                             orvel::testing::Picture::filled(2, 2, {200, 100, 50}));
    writeFile(folder_ / "leaf.tga", std::string("\0\0\x02\0\0\0\0\0", 8));
    writeFile(folder_ / "notes.txt", "private notes");
    // Each call adds a material whose colour channel holds a bitmap shader for the given file,
    // plus a triangle object that carries it.
    const auto textured = [&](const char* name, const char* picture) {
        host::BaseMaterial* material = fixture::AddMaterial(*doc_, name);
        material->SetChannelState(host::CHANNEL_COLOR, true);
        material->SetParameter(2102, 1.0);  // the picture alone, copied as it is
        fixture::AddChannelShader(*material, host::CHANNEL_COLOR, host::Xbitmap)
            ->SetParameter(1000, host::Filename(folder_ / picture));
        fixture::AddTextureTag(*fixture::AddPolygon(*doc_, name, fixture::TriangleMesh()),
                               material);
    };
    // The material names contain path parts, and the entry names below show the slashes dropped
    // and the dots kept.
    textured("/etc/hostname", "wood.png");
    textured("../../../etc/passwd", "leaf.tga");
    // A node material's sampler is taken where it lies, whatever the file: its text parameter
    // names the notes.
    const host::String space(RedshiftNodeSpace);
    host::standin::SetActiveNodeSpaceId(space);
    host::BaseMaterial* notes = fixture::AddMaterial(*doc_, "Notes");
    host::GraphNode& root = fixture::AddNodeGraph(*notes, space);
    host::GraphNode* sampler = fixture::AddGraphNode(root, "texturesampler@1");
    const host::GraphNode* out =
        fixture::AddOutPort(*sampler, host::String(RedshiftPortIds.textureSamplerOutColor));
    fixture::AddInPort(*sampler, host::String(RedshiftPortIds.path), host::Filename("notes.txt"));
    fixture::Connect(*out, *fixture::AddInPort(*fixture::AddGraphNode(root, "standardmaterial@1"),
                                               host::String(RedshiftPortIds.standardBaseColor)));
    fixture::AddTextureTag(*fixture::AddPolygon(*doc_, "Page", fixture::TriangleMesh()), notes);

    ASSERT_TRUE(exportTo(target_));

    const auto entries = readArchive(target_);
    // "/etc/hostname" becomes "etchostname" and "../../../etc/passwd" becomes "......etcpasswd",
    // so every picture stays inside the textures folder.
    EXPECT_EQ(texturesOf(entries), (std::set<std::string>{"etchostname_Diffuse Map_wood.png",
                                                          "......etcpasswd_Diffuse Map_leaf.tga"}));
    // The archive holds every picture the XML names, and nothing else under textures.
    EXPECT_EQ(texturesOf(entries), picturesNamedIn(entries));
    // The TGA is copied as it is, with no conversion.
    EXPECT_EQ(
        orvel::testing::findEntry(entries, "textures/......etcpasswd_Diffuse Map_leaf.tga")->bytes,
        readFile(folder_ / "leaf.tga"));
    // The notes were named to the archive writer, which left them out.
    const std::string& xml = orvel::testing::findEntry(entries, "orvelmaterial.xml")->bytes;
    // The XML still names the notes by their absolute path in the document's folder.
    EXPECT_NE(xml.find((folder_ / "notes.txt").string()), std::string::npos);
    // Resets the active node space set above, since that setting is shared host state.
    host::standin::SetActiveNodeSpaceId(host::String());
}

// The sample document: every picture its materials name goes into the archive.
TEST_F(ArchiveExport, TheSampleSceneKeepsEveryPicture) {
    std::string error;
    // The sample's path joins the ORVEL_HOST_SAMPLES macro to the file name by literal
    // concatenation at compile time.
    auto sample =
        host::LoadDocument(host::Filename(ORVEL_HOST_SAMPLES "/sample_scene.c4d"), &error);
    ASSERT_NE(sample, nullptr) << error;
    host::SetActiveDocument(sample.get());
    ASSERT_TRUE(exportTo(target_));
    const auto entries = readArchive(target_);
    // Whatever the sample's materials contain, the archive holds exactly the pictures the XML
    // names.
    EXPECT_EQ(texturesOf(entries), picturesNamedIn(entries));
}

TEST_F(ArchiveExport, PercentagesTitleAndCentredDialogWithAGivenTarget) {
    fixture::AddPolygon(*doc_, "A", fixture::TriangleMesh());
    fixture::AddPolygon(*doc_, "B", fixture::QuadMesh());

    ASSERT_TRUE(exportTo(target_));

    // Six steps for two meshes; the doubles are compared within 1e-12 rather than exactly.
    const std::vector<double> expected = {0.0, 0.2, 0.3, 0.45, 0.6, 1.0};
    const std::vector<double> shown = percentages();
    ASSERT_EQ(shown.size(), expected.size()) << testing::PrintToString(shown);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(shown[i], expected[i], 1e-12) << i;
    // The last step's title shows the final percentage.
    EXPECT_EQ(host::RecordedProgress().back().title, host::String("Progress 100%"));
    const auto opens = host::RecordedDialogOpens();
    // The export opens a single progress dialog, and it opens on the main thread.
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].x, -2);
    EXPECT_EQ(opens[0].y, -2);
    EXPECT_TRUE(opens[0].onMainThread);
    // The target was given: no file-save dialog.
    EXPECT_TRUE(host::RecordedDialogs().empty());
}

TEST_F(ArchiveExport, WithoutATargetTheFileSaveDialogAsksOnTheMainThread) {
    fixture::AddPolygon(*doc_, "A", fixture::TriangleMesh());
    const fs::path chosen = folder_ / "chosen.orvela";
    host::ScriptFileSelection(host::Filename(folder_ / "chosen.zip"));

    host::Filename target;
    // An empty target makes the export ask through the file-save dialog and fill in the chosen
    // name.
    ASSERT_TRUE(ExportArchiveWithProgress(session_, false, target));
    // The selection "chosen.zip" comes back with its suffix replaced, giving "chosen.orvela".
    EXPECT_EQ(target, host::Filename(chosen));
    EXPECT_FALSE(readArchive(chosen).empty());
    const auto dialogs = host::RecordedDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].kind, host::ShownDialog::Kind::FileSave);
    EXPECT_EQ(dialogs[0].text.ToUtf8(), orvel::testing::resourceText(IDS_EXPORT_FILE_TITLE));
    // The proposal is built from the document's file name, so "shot.c4d" gives "shot.orvela".
    EXPECT_EQ(dialogs[0].proposal, host::Filename("shot.orvela"));
    EXPECT_EQ(dialogs[0].suffix, host::String("orvela"));
    EXPECT_TRUE(dialogs[0].onMainThread);

    // A cancel in the dialog: false, nothing written, the status bar cleared.
    fs::remove(chosen);
    // The status is made busy first, so the checks below show that the cancel path resets it.
    host::StatusSetText("busy");
    host::StatusSetBar(40);
    // With no selection scripted, the dialog is cancelled.
    host::ScriptFileSelection(std::nullopt);
    host::Filename none;
    EXPECT_FALSE(ExportArchiveWithProgress(session_, false, none));
    // The cancelled dialog leaves the target empty.
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_TRUE(filesIn(folder_).empty());
    EXPECT_EQ(host_.tempEntries(), 0u);
    EXPECT_EQ(host::StatusPercent(), -1);
    EXPECT_EQ(host::StatusText(), host::String());
}

TEST_F(ArchiveExport, SelectedObjectsWithTheirSelectedChildren) {
    auto* parent = fixture::AddPolygon(*doc_, "Parent", fixture::QuadMesh());
    auto* child = fixture::AddPolygon(*doc_, "Child", fixture::TriangleMesh(), parent);
    auto* other = fixture::AddPolygon(*doc_, "Other", fixture::TriangleMesh());

    // Nothing selected: an archive without meshes.
    ASSERT_TRUE(exportTo(target_, true));
    // With nothing selected the export still succeeds, and its scene simply has no object meshes.
    EXPECT_EQ(objectMeshCount(sceneOf(readArchive(target_))), 0u);

    // Parent and child are both selected; Other is not, so its mesh must be missing.
    fixture::Select(*doc_, {parent, child});
    ASSERT_TRUE(exportTo(target_, true));
    const ReceivedScene scene = sceneOf(readArchive(target_));
    EXPECT_EQ(objectMeshCount(scene), 2u);
    EXPECT_NE(scene.mesh(meshName(*parent, u"Parent")), nullptr);
    EXPECT_NE(scene.mesh(meshName(*child, u"Child")), nullptr);
    EXPECT_EQ(scene.mesh(meshName(*other, u"Other")), nullptr);
}

TEST_F(ArchiveExport, PreviewMissingOrWithoutPixels) {
    fixture::AddPolygon(*doc_, "A", fixture::TriangleMesh());
    ASSERT_TRUE(exportTo(target_));
    EXPECT_EQ(orvel::testing::findEntry(readArchive(target_), "icon.png"), nullptr);

    // A picture known only by its size cannot be saved: still no icon, still written.
    doc_->SetDocPreviewBitmap(std::make_unique<host::BaseBitmap>(8, 8));
    ASSERT_TRUE(exportTo(target_));
    // The export still succeeds and just leaves out the icon.
    EXPECT_EQ(orvel::testing::findEntry(readArchive(target_), "icon.png"), nullptr);
    EXPECT_EQ(host_.tempEntries(), 0u);
}

TEST_F(ArchiveExport, CancelAndFailureKeepThePreviousArchive) {
    fixture::AddPolygon(*doc_, "A", fixture::TriangleMesh());
    fixture::AddPolygon(*doc_, "B", fixture::TriangleMesh());
    // The preview lets the final export's icon show that the replacement came from that export.
    doc_->SetDocPreviewBitmap(previewPicture(2, 2));
    writeFile(target_, "the previous archive");
    writeFile(folder_ / "shot.zip", "a file of the user's");

    // Cancels the export once its progress reaches 0.45.
    host::CancelProgressAt(0.45);
    EXPECT_FALSE(exportTo(target_));
    // After a cancel the previous archive is unchanged.
    EXPECT_EQ(readFile(target_), "the previous archive");
    // No partial archive or other file is left beside it.
    EXPECT_EQ(filesIn(folder_), (std::set<std::string>{"shot.orvela", "shot.zip"}));
    EXPECT_EQ(host_.tempEntries(), 0u);  // the export's cache folder is gone
    // The cancel came at 0.45: no mesh after it.
    EXPECT_NEAR(host::RecordedProgress().back().percent, 0.45, 1e-12);
    EXPECT_EQ(host::StatusPercent(), -1);

    // Cancels at the other checks too: after the walk, after the materials, at an instance.
    fixture::AddInstance(*doc_, "A copy", doc_->SearchObject("A"));
    for (const double at : {0.2, 0.3, 0.9}) {
        SCOPED_TRACE(at);
        host::ResetDialogs();
        host::CancelProgressAt(at);
        EXPECT_FALSE(exportTo(target_));
        EXPECT_EQ(readFile(target_), "the previous archive");
        // The last progress shown is the cancel point itself, so nothing was reported after it.
        EXPECT_NEAR(host::RecordedProgress().back().percent, at, 1e-12);
    }

    // A folder that does not exist: the archive writer fails.
    EXPECT_FALSE(exportTo(folder_ / "missing" / "shot.orvela"));
    // The archive writer does not create missing folders.
    EXPECT_FALSE(fs::exists(folder_ / "missing"));

    // A folder at the target stays a folder.
    const fs::path folderTarget = folder_ / "folder.orvela";
    fs::create_directory(folderTarget);
    // The export fails instead of replacing the folder.
    EXPECT_FALSE(exportTo(folderTarget));
    EXPECT_TRUE(fs::is_directory(folderTarget));
    EXPECT_TRUE(fs::is_empty(folderTarget));

    // A complete export replaces the previous archive and leaves "<stem>.zip" alone.
    ASSERT_TRUE(exportTo(target_));
    // The icon entry comes from the preview set at the start of this test.
    EXPECT_NE(orvel::testing::findEntry(readArchive(target_), "icon.png"), nullptr);
    EXPECT_EQ(readFile(folder_ / "shot.zip"), "a file of the user's");
    // Only the folder, the new archive and the user's zip remain.
    EXPECT_EQ(filesIn(folder_),
              (std::set<std::string>{"folder.orvela", "shot.orvela", "shot.zip"}));
}

namespace {

// An export while a live sync of another document runs against the renderer stand-in.
class ExportDuringSync : public orvel::testing::LauncherTest {
protected:
    void SetUp() override {
        LauncherTest::SetUp();
        install("2.7.0.1");
        // Starts a renderer so that beginSync in the test has something to connect to.
        startRendererHere({});
        const fs::path folder = orvel::testing::makeTempFolder("live");
        writeFile(folder / "live.c4d", "x");
        live_ = fixture::NewDocument(host::Filename(folder / "live.c4d"));
        live_->AddUniqueID(LabelRecordId, "live", 4);
        const fs::path other = orvel::testing::makeTempFolder("other");
        exported_ = fixture::NewDocument(host::Filename(other / "other.c4d"));
        exported_->SetUnitScale(1.0, host::Unit::Metre);
        target_ = other / "other.orvela";
    }
    void TearDown() override {
        // Ends the live sync before the base fixture's TearDown runs.
        session_.endSync();
        LauncherTest::TearDown();
    }

    bool exportTo() {
        host::Filename target(target_);
        return ExportArchiveWithProgress(session_, false, target);
    }

    std::int32_t begun() const {
        // at throws if the statistic is missing, and std::get throws if it holds a type other than
        // a 32-bit int.
        return std::get<std::int32_t>(session_.statistics.at("mesh_number"));
    }

    orvel::testing::ConversionHost host_;
    std::unique_ptr<host::BaseDocument> live_;
    std::unique_ptr<host::BaseDocument> exported_;
    fs::path target_;
    ConverterSession session_;
};

}  // namespace

TEST_F(ExportDuringSync, LeavesTheLiveSyncAsItWasAndRefusesLiveActions) {
    host::BaseMaterial* red = fixture::AddMaterial(*live_, "Red");
    auto* cube = fixture::AddPolygon(*live_, "Cube", fixture::CubeMesh(10.0));
    fixture::AddTextureTag(*cube, red);
    fixture::AddPolygon(*live_, "Tri", fixture::TriangleMesh());
    fixture::AddPolygon(*exported_, "Elsewhere", fixture::QuadMesh());

    TextParams properties;
    host::SetActiveDocument(live_.get());
    ASSERT_TRUE(session_.beginSync(live_.get(), properties));
    ASSERT_TRUE(SyncModels(session_));
    // Adds an instance record the sync did not make, so the registry is known to be non-empty and
    // any loss of it would show after the export.
    session_.instanceRegistry[7] = {"placed before"};
    // A snapshot of the live session (connector, folders, material version, unit scale and the
    // keys of its registries) to compare once the export is done.
    PluginConnector* connector = session_.connector.get();
    const host::Filename cache = session_.cacheFolder;
    const host::Filename documentFolder = session_.documentFolder;
    const auto materialVersion = session_.materialVersion;
    const double unitScale = session_.unitScale;
    std::set<host::String> materials;
    for (const auto& [name, record] : session_.materials)
        materials.insert(name);
    std::set<host::UInt64> meshes;
    for (const auto& [guid, sent] : session_.meshRegistry)
        meshes.insert(guid);
    const auto instances = session_.instanceRegistry;
    ASSERT_FALSE(materials.empty());
    ASSERT_FALSE(instances.empty());

    // A main-thread job (a remote command, say) during the export finds the session taken.
    host::SetActiveDocument(exported_.get());
    bool refused = false;
    // Runs the callback when the export's progress reaches 0.45, while the export still holds the
    // session.
    host::AtProgress(0.45, [&](host::ProgressDialog&) {
        EXPECT_TRUE(session_.exportRunning());
        EXPECT_FALSE(SyncModels(session_));
        EXPECT_FALSE(session_.beginSync(live_.get(), properties));
        // endSync is refused as well, so the live connector survives the call, as the check below
        // confirms.
        session_.endSync();
        EXPECT_FALSE(session_.PushSceneToRenderer());
        host::Filename again(target_);
        EXPECT_FALSE(ExportArchiveWithProgress(session_, false, again));
        EXPECT_NE(session_.connector, nullptr);
        refused = true;
    });
    ASSERT_TRUE(exportTo());
    // Confirms the callback actually ran; otherwise none of the refusals inside it were tested.
    EXPECT_TRUE(refused);
    // The nested export opened no dialog of its own.
    EXPECT_EQ(host::RecordedDialogOpens().size(), 1u);
    EXPECT_FALSE(session_.exportRunning());
    std::vector<std::string> lines;
    for (const auto& line : host::RecordedDiagnostics())
        lines.push_back(line.text.ToUtf8());
    for (const char* action : {"SyncModels", "beginSync", "endSync", "PushSceneToRenderer",
                               "ExportArchiveWithProgress"}) {
        // Each refused action logs its refusal exactly once.
        EXPECT_EQ(std::count(lines.begin(), lines.end(),
                             std::string(action) + " refused: an archive export is running"),
                  1)
            << action;
    }

    EXPECT_EQ(session_.connector.get(), connector);
    EXPECT_EQ(session_.cacheFolder, cache);
    // The live sync's cache folder still exists on disk.
    EXPECT_TRUE(fs::is_directory(cache.ToPath()));
    EXPECT_EQ(session_.document, live_.get());
    EXPECT_EQ(session_.documentFolder, documentFolder);
    EXPECT_EQ(session_.materialVersion, materialVersion);
    EXPECT_EQ(session_.unitScale, unitScale);
    std::set<host::String> materialsAfter;
    for (const auto& [name, record] : session_.materials)
        materialsAfter.insert(name);
    EXPECT_EQ(materialsAfter, materials);
    std::set<host::UInt64> meshesAfter;
    for (const auto& [guid, sent] : session_.meshRegistry)
        meshesAfter.insert(guid);
    EXPECT_EQ(meshesAfter, meshes);
    EXPECT_EQ(session_.instanceRegistry, instances);

    // The live sync carries on where it was: nothing new to begin.
    const std::int32_t before = begun();
    ASSERT_TRUE(SyncModels(session_));
    // The mesh count is unchanged, so the export made the live sync resend nothing.
    EXPECT_EQ(begun(), before);
}
