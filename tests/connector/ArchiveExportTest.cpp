// The scene archive read back with libzip, the unzip tool and an independent stream reader: what
// was handed in must come out, and an export that could not write everything must say so and
// leave no work folder behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "files/FileUtils.h"
#include "material/OrvelMaterial.h"
#include "orvel/testing/ArchiveReader.h"
#include "orvel/testing/RunProgram.h"
#include "orvel/testing/TestEnvironment.h"
#include "session/MaxAdapter.h"
#include "session/OrvelSync.h"

using namespace orvel::connector;
using orvel::testing::ArchiveEntry;
using orvel::testing::makeTempFolder;
using orvel::testing::readArchive;
using orvel::testing::readFile;
using orvel::testing::runProgram;
using orvel::testing::SceneFileReader;
using orvel::testing::wide;
using orvel::testing::writeFile;

namespace fs = std::filesystem;

namespace {

// The first bytes of a PNG file: the archive takes a .png only when it starts with them.
const std::string PngStart = "\x89PNG\r\n\x1A\n";

// A uniform scale of 2, with (1, 2, 3) in the last row. It differs from the identity, so a lost or
// swapped matrix shows up.
constexpr float Scaled[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};

// Names in the folder that start like an export's work folder.
std::vector<std::string> workFolders(const fs::path& folder) {
    // A missing folder sets ec and yields an empty list instead of throwing.
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const auto name = entry.path().filename().string();
        // rfind at position 0 is a prefix test, so numbered or suffixed work folders are found as
        // well.
        if (name.rfind("__orvel_export_temp", 0) == 0)
            found.push_back(name);
    }
    return found;
}

// 32 upper-case hexadecimal digits.
bool isGuidText(const std::string& text) {
    return text.size() == 32 && text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

std::set<std::string> entryNames(const std::vector<ArchiveEntry>& entries) {
    std::set<std::string> names;
    for (const auto& entry : entries)
        names.insert(entry.name);
    return names;
}

// An archive without info.json gives a null json. Callers' checks then fail instead of crashing.
nlohmann::json infoOf(const std::vector<ArchiveEntry>& entries) {
    const auto* info = orvel::testing::findEntry(entries, "info.json");
    return info != nullptr ? nlohmann::json::parse(info->bytes) : nlohmann::json();
}

void setText(OrvelEntity& entity, const std::u16string& name, const std::u16string& text) {
    // The size given counts the terminating zero that c_str supplies.
    entity.setStringParameter(name, text.c_str(), text.size() + 1);
}

class ArchiveExport : public ::testing::Test {
protected:
    // The three positions are seed placed on the diagonal, so each object's vertices differ. The
    // value 4 is the component order that the stored positions in the first test are checked
    // against.
    void addTriangle(const std::u16string& object, const std::u16string& material,
                     const float matrix[16], float seed) {
        const std::vector<float> positions = {seed, 0, 0, 1, seed, 0, 0, 1, seed};
        const std::vector<float> normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
        const std::vector<float> uvs = {0, 0, 1, 0, 0, 1};
        adapter_.beginMesh(object, matrix, object, false);
        adapter_.addTriangles(material, 1, positions.data(), normals.data(), uvs.data(), 4);
        adapter_.commitMeshes();
    }

    // Each test gets its own temporary folder, so leftover work folders from one test cannot
    // affect another.
    fs::path folder_ = makeTempFolder("export");
    OrvelSync sync_;
    MaxAdapter adapter_{sync_};
};

TEST_F(ArchiveExport, EntriesFilesAndSceneStreamMatchWhatWasHandedIn) {
    sync_.setSceneName(u"Archive scene", 0);
    sync_.materialVersion = 1;
    const auto textureFolder = makeTempFolder("maps");
    writeFile(textureFolder / "wood.png", PngStart + "wood bytes");
    // A named pipe with a .png name. Reading it would block, so the export must skip it as a
    // non-regular file.
    ASSERT_EQ(::mkfifo((textureFolder / "pipe.png").c_str(), 0600), 0);
    OrvelMaterial* wood = sync_.registry().addMaterial(u"Wood@Oak");
    ASSERT_NE(wood, nullptr);
    wood->setTemplateIndex(2);
    setText(*wood, u"BaseColorMap", wide(textureFolder / "wood.png"));
    setText(*wood, u"NormalMap", wide(textureFolder / "missing.png"));  // absent: no texture
    setText(*wood, u"RoughnessMap", wide(textureFolder / "pipe.png"));  // no regular file
    setText(*wood, u"MaskMap", wide(textureFolder));                    // a folder
    sync_.addMaterial(u"Plain", u"<Material><Name>Plain</Name>\n</Material>\n");

    addTriangle(u"Table", u"Wood@Oak", IdentityMatrix.data(), 1.0f);
    addTriangle(u"Lamp", u"Plain", Scaled, 5.0f);
    // The instance names its source object "Table", so it must reuse the Table_Wood@Oak mesh with
    // its own matrix.
    adapter_.addInstance(u"Table", u"Table copy", Scaled, u"Table copy", false);

    const fs::path target = folder_ / "scene.orvela";
    ASSERT_TRUE(sync_.exportArchive(wide(target)));
    EXPECT_TRUE(workFolders(folder_).empty());

    const auto entries = readArchive(target);
    // Of the four maps, only the real PNG file becomes an entry. The missing file, the pipe and
    // the folder are all left out, while the textures/ folder entry is still written.
    EXPECT_EQ(entryNames(entries),
              (std::set<std::string>{"1.orvelmesh", "info.json", "orvelmaterial.xml", "textures/",
                                     "textures/wood.png"}));
    // Every entry must be stored uncompressed, not just the large ones.
    for (const auto& entry : entries)
        EXPECT_EQ(entry.method, ZIP_CM_STORE) << entry.name;
    EXPECT_EQ(orvel::testing::findEntry(entries, "textures/wood.png")->bytes,
              PngStart + "wood bytes");

    // Every line feed of the material text is preceded by a carriage return, none added twice.
    const std::string xml = orvel::testing::findEntry(entries, "orvelmaterial.xml")->bytes;
    std::string expectedXml;
    for (const char c : wideToUtf8(sync_.materialsXml())) {
        if (c == '\n')
            expectedXml += '\r';
        expectedXml += c;
    }
    EXPECT_EQ(xml, expectedXml);
    EXPECT_EQ(xml.rfind("<OrvelMaterials_2>\r\n", 0), 0u);
    EXPECT_NE(xml.find("<Name>Plain</Name>\r\n</Material>\r\n"), std::string::npos);

    const std::string infoText = orvel::testing::findEntry(entries, "info.json")->bytes;
    // info.json is written without a trailing newline.
    EXPECT_NE(infoText.back(), '\n');
    const auto info = nlohmann::json::parse(infoText);
    EXPECT_TRUE(isGuidText(info["productID"].get<std::string>())) << info["productID"];
    // One id per instance, as object/material, in the order the objects were handed in. The copy
    // takes its source's material.
    EXPECT_EQ(info["instanceIdArray"],
              nlohmann::json({"Table/Wood@Oak", "Lamp/Plain", "Table copy/Wood@Oak"}));
    // Only productID and instanceIdArray; no other key may appear.
    EXPECT_EQ(info.size(), 2u);

    const auto scene =
        SceneFileReader::parse(orvel::testing::findEntry(entries, "1.orvelmesh")->bytes);
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->version, 11);
    EXPECT_EQ(scene->sceneInfoJson, sync_.sceneInfoJson(sync_.registry()));
    ASSERT_EQ(scene->materials.size(), 2u);
    EXPECT_EQ(scene->materials[0].name, u"Wood@Oak");
    EXPECT_EQ(scene->materials[0].xml, wood->xml());
    // Inside the scene stream the material text keeps bare line feeds. Only the archive's
    // orvelmaterial.xml gets carriage returns.
    EXPECT_EQ(scene->materials[1].xml, u"<Material><Name>Plain</Name>\n</Material>\n");
    ASSERT_EQ(scene->instances.size(), 3u);
    EXPECT_EQ(scene->instances[0].mesh, u"Table_Wood@Oak");
    EXPECT_EQ(scene->instances[1].material, u"Plain");
    EXPECT_EQ(scene->instances[2].mesh, u"Table_Wood@Oak");
    EXPECT_EQ(
        std::vector<float>(scene->instances[2].matrix.begin(), scene->instances[2].matrix.end()),
        std::vector<float>(Scaled, Scaled + 16));
    // Three instances but two meshes, because the copy shares Table's mesh.
    ASSERT_EQ(scene->meshes.size(), 2u);
    const auto* table = scene->mesh(u"Table_Wood@Oak");
    ASSERT_NE(table, nullptr);
    // Handed in as (x, y, z) with component order 4, stored as (z, x, y).
    EXPECT_EQ(table->positions, (std::vector<float>{0, 1, 0, 0, 1, 1, 1, 0, 1}));
    EXPECT_EQ(table->uvs, (std::vector<float>{0, 0, 1, 0, 0, 1}));
    EXPECT_EQ(table->indices, (std::vector<std::int32_t>{0, 1, 2}));

    // The standard tool agrees on the entries and that nothing is compressed.
    const auto names = runProgram({"unzip", "-Z1", target.string()});
    ASSERT_EQ(names.exitCode, 0) << names.output;
    EXPECT_EQ(names.output,
              "1.orvelmesh\ninfo.json\norvelmaterial.xml\ntextures/\ntextures/wood.png\n");
    const auto listing = runProgram({"unzip", "-v", target.string()});
    ASSERT_EQ(listing.exitCode, 0) << listing.output;
    // unzip -v names each entry's method. A "Defl" would mean some entry was deflated.
    EXPECT_EQ(listing.output.find("Defl"), std::string::npos) << listing.output;
    EXPECT_NE(listing.output.find("Stored"), std::string::npos) << listing.output;
}

// The entries are written straight into the archive, never through files: their bytes must
// still be those the file writers write, whatever their size (a scene stream of many chunks,
// ending inside one), and of two textures with one file name the later one is kept.
TEST_F(ArchiveExport, EntriesHoldExactlyWhatTheFileWritersWrite) {
    sync_.materialVersion = 1;
    const auto first = makeTempFolder("mapsA"), second = makeTempFolder("mapsB");
    writeFile(first / "albedo.png", PngStart + "first albedo");
    writeFile(second / "albedo.png", PngStart + "second albedo");
    OrvelMaterial* a = sync_.registry().addMaterial(u"A");
    OrvelMaterial* b = sync_.registry().addMaterial(u"B");
    ASSERT_TRUE(a && b);
    setText(*a, u"BaseColorMap", wide(first / "albedo.png"));
    setText(*b, u"BaseColorMap", wide(second / "albedo.png"));
    // About 2.6 MiB of scene stream: more than two of the writer's chunks, not a whole number.
    const std::uint32_t triangles = 37000;
    std::vector<float> positions(9 * triangles), normals(9 * triangles, 1.0f),
        uvs(6 * triangles, 0.5f);
    for (std::size_t i = 0; i < positions.size(); ++i)
        positions[i] = static_cast<float>(i);
    adapter_.beginMesh(u"Big", IdentityMatrix.data(), u"Big", false);
    adapter_.addTriangles(u"A", triangles, positions.data(), normals.data(), uvs.data(), 4);
    adapter_.commitMeshes();
    addTriangle(u"Small", u"B", Scaled, 2.0f);

    const fs::path target = folder_ / "scene.orvela";
    ASSERT_TRUE(sync_.exportArchive(wide(target)));
    ASSERT_TRUE(sync_.saveToFile(wide(folder_ / "stream")));
    ASSERT_TRUE(sync_.writeMaterialXmlFile(wide(folder_ / "xml")));
    const auto entries = readArchive(target);
    const auto* stream = orvel::testing::findEntry(entries, "1.orvelmesh");
    ASSERT_NE(stream, nullptr);
    // 2 << 20 is 2,097,152 bytes, which guarantees that the stream spans more than two chunks.
    EXPECT_GT(stream->bytes.size(), std::size_t{2} << 20);
    // Compared with == rather than EXPECT_EQ, so a mismatch prints a short note instead of
    // megabytes of bytes.
    EXPECT_TRUE(stream->bytes == readFile(folder_ / "stream")) << "scene stream differs";
    EXPECT_EQ(orvel::testing::findEntry(entries, "orvelmaterial.xml")->bytes,
              readFile(folder_ / "xml"));
    // Both maps are named albedo.png and map to one entry. Material B's file, written later, wins.
    EXPECT_EQ(orvel::testing::findEntry(entries, "textures/albedo.png")->bytes,
              PngStart + "second albedo");
    EXPECT_EQ(runProgram({"unzip", "-Z1", target.string()}).output,
              "1.orvelmesh\ninfo.json\norvelmaterial.xml\ntextures/\ntextures/albedo.png\n");
    // -t reads every entry back and checks its CRC, and -q keeps the output short. Exit code 0
    // means all entries passed.
    const auto test = runProgram({"unzip", "-tq", target.string()});
    EXPECT_EQ(test.exitCode, 0) << test.output;
}

// Even an empty scene gets all four entries, including the empty textures/ folder and an empty
// material file. The productID must differ between two exports.
TEST_F(ArchiveExport, EmptySceneHoldsTheProductIdAloneAndEachExportANewOne) {
    const fs::path first = folder_ / "first.orvela";
    const fs::path second = folder_ / "second.orvela";
    ASSERT_TRUE(sync_.exportArchive(wide(first)));
    ASSERT_TRUE(sync_.exportArchive(wide(second)));

    const auto entries = readArchive(first);
    EXPECT_EQ(entryNames(entries), (std::set<std::string>{"1.orvelmesh", "info.json",
                                                          "orvelmaterial.xml", "textures/"}));
    const auto info = infoOf(entries);
    ASSERT_TRUE(info.is_object());
    EXPECT_EQ(info.size(), 1u) << info.dump();
    EXPECT_TRUE(info.contains("productID"));
    EXPECT_NE(info["productID"], infoOf(readArchive(second))["productID"]);
    EXPECT_EQ(orvel::testing::findEntry(entries, "orvelmaterial.xml")->bytes, "");
    EXPECT_TRUE(workFolders(folder_).empty());
}

TEST_F(ArchiveExport, FilesLeftByAnEarlierExportNeverReachTheArchive) {
    // A work folder left by an earlier run, holding a stray file and a conflicting info.json. The
    // export must build its archive from fresh content only.
    writeFile(folder_ / "__orvel_export_temp" / "stale.bin", "old");
    writeFile(folder_ / "__orvel_export_temp" / "info.json", "{\"old\":1}");
    const fs::path target = folder_ / "scene.orvela";
    ASSERT_TRUE(sync_.exportArchive(wide(target)));
    const auto entries = readArchive(target);
    EXPECT_EQ(orvel::testing::findEntry(entries, "stale.bin"), nullptr);
    EXPECT_FALSE(infoOf(entries).contains("old"));
}

TEST_F(ArchiveExport, UnwritableTargetFailsAndLeavesNoWorkFolder) {
    addTriangle(u"Table", u"Wood", IdentityMatrix.data(), 1.0f);
    // A target in a folder that does not exist, and a target that is a folder.
    EXPECT_FALSE(sync_.exportArchive(wide(folder_ / "missing" / "scene.orvela")));
    fs::create_directories(folder_ / "taken.orvela");
    EXPECT_FALSE(sync_.exportArchive(wide(folder_ / "taken.orvela")));
    // A folder in the way is neither filled nor removed.
    EXPECT_TRUE(fs::is_empty(folder_ / "taken.orvela"));
    EXPECT_TRUE(workFolders(folder_).empty());
    EXPECT_FALSE(fs::exists(folder_ / "missing"));
}

TEST_F(ArchiveExport, EachArchiveFileReportsAFailedWrite) {
    addTriangle(u"Table", u"Wood", IdentityMatrix.data(), 1.0f);
    // nowhere fails at opening, because its parent folder is missing, while /dev/full fails at
    // writing. Each writer must report both kinds.
    const std::u16string full = u"/dev/full";  // every write fails with "no space left"
    const std::u16string nowhere = wide(folder_ / "missing" / "file");
    EXPECT_FALSE(sync_.saveToFile(full));
    EXPECT_FALSE(sync_.saveToFile(nowhere));
    EXPECT_FALSE(sync_.writeMaterialXmlFile(full));
    EXPECT_FALSE(sync_.writeMaterialXmlFile(nowhere));
    EXPECT_FALSE(sync_.writeInfoJsonFile(full));
    EXPECT_FALSE(sync_.writeInfoJsonFile(nowhere));

    // The same writer succeeds on a good path and its output parses, so the failures above come
    // from the target alone.
    const fs::path written = folder_ / "1.orvelmesh";
    EXPECT_TRUE(sync_.saveToFile(wide(written)));
    EXPECT_TRUE(SceneFileReader::parse(readFile(written)));
}

}  // namespace

// The field is public: its extremes must come out as the unsigned value + 1, without overflow.
TEST_F(ArchiveExport, MaterialVersionAtItsExtremesIsWrittenUnsigned) {
    const struct {
        std::int32_t version;
        std::uint32_t written;
    } cases[] = {{INT32_MAX, 2147483648u}, {-1, 0u}, {INT32_MIN, 2147483649u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        sync_.materialVersion = c.version;
        const auto info = nlohmann::json::parse(wideToUtf8(sync_.sceneInfoJson(sync_.registry())));
        EXPECT_EQ(info["materialVersion"], c.written);
    }
}

TEST_F(ArchiveExport, ObjectsRemovedSinceTheLastSendAreLeftOut) {
    addTriangle(u"Kept", u"Red", Scaled, 1);
    addTriangle(u"Gone", u"Red", Scaled, 2);
    addTriangle(u"Again", u"Red", Scaled, 3);
    // "Gone" is removed for good. "Again" is removed and sent once more, so it must appear once,
    // after "Kept", not twice.
    adapter_.removeObject(u"Gone");
    // An object sent again under its name (an instance source) replaces its first copy.
    adapter_.removeObject(u"Again");
    addTriangle(u"Again", u"Red", Scaled, 3);

    const fs::path target = folder_ / "scene.orvela";
    ASSERT_TRUE(sync_.exportArchive(wide(target)));
    const auto scene = SceneFileReader::parse(
        orvel::testing::findEntry(readArchive(target), "1.orvelmesh")->bytes);
    ASSERT_TRUE(scene);
    std::vector<std::u16string> instanced;
    for (const auto& instance : scene->instances)
        instanced.push_back(instance.mesh);
    // Each instance names its mesh as object_material, so the material appears in the name.
    EXPECT_EQ(instanced, (std::vector<std::u16string>{u"Kept_Red", u"Again_Red"}));
}
