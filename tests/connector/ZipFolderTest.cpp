// Archives of a folder, read back with libzip and listed by the standard unzip tool.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "files/FileUtils.h"
#include "orvel/testing/ArchiveReader.h"
#include "orvel/testing/RunProgram.h"
#include "orvel/testing/TestEnvironment.h"

using namespace orvel::connector;
using orvel::testing::ArchiveEntry;
using orvel::testing::makeTempFolder;
using orvel::testing::readArchive;
using orvel::testing::wide;
using orvel::testing::writeFile;

namespace fs = std::filesystem;

namespace {

// Each entry's Unix mode as an unpacker reads it from the external attributes.
std::vector<std::pair<std::string, mode_t>> entryModes(const fs::path& zip) {
    std::vector<std::pair<std::string, mode_t>> modes;
    int error = 0;
    zip_t* archive = zip_open(zip.c_str(), ZIP_RDONLY, &error);
    // When the archive cannot be opened, the result is an empty list, and the caller's comparison
    // fails.
    if (archive == nullptr)
        return modes;
    // Entries are read in archive order, so the result keeps the order in which zipFolder wrote
    // them.
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        const auto index = static_cast<zip_uint64_t>(i);
        zip_file_get_external_attributes(archive, index, 0, &system, &attributes);
        EXPECT_EQ(system, ZIP_OPSYS_UNIX);
        // On Unix-made entries the mode sits in the high 16 bits of the external attributes, so
        // the shift by 16 gives, for example, S_IFREG | 0644.
        modes.emplace_back(zip_get_name(archive, index, 0), attributes >> 16);
    }
    zip_close(archive);
    return modes;
}

}  // namespace

TEST(ZipFolder, EntriesRelativeToTheFolderStoredUncompressed) {
    const auto root = makeTempFolder();
    const auto scene = root / "scene_folder";
    writeFile(scene / "scene.orvelmesh", std::string(5000, 'm'));
    writeFile(scene / "info.json", "{}");
    writeFile(scene / "textures/a.png", "PNGDATA");
    // An empty file must still appear as an entry, just with no bytes.
    writeFile(scene / "textures/deep/b.png", "");
    // An empty folder is kept as a directory entry, "empty/".
    fs::create_directories(scene / "empty");
    // A named pipe is neither a regular file nor a folder, and the expected list has no entry for
    // it.
    ASSERT_EQ(::mkfifo((scene / "textures/pipe").c_str(), 0600), 0);
    const auto zip = root / "out.orvela";
    // The stale file at the target must be replaced whole; the exact entry list below would show
    // any leftovers.
    writeFile(zip, "stale bytes of an older file");

    ASSERT_TRUE(zipFolder(wide(scene), wide(zip)));

    // Names are relative to the folder and sorted, folders get entries of their own ending in "/",
    // and every entry is stored rather than compressed.
    const std::vector<ArchiveEntry> expected = {
        {"empty/", ZIP_CM_STORE, ""},
        {"info.json", ZIP_CM_STORE, "{}"},
        {"scene.orvelmesh", ZIP_CM_STORE, std::string(5000, 'm')},
        {"textures/", ZIP_CM_STORE, ""},
        {"textures/a.png", ZIP_CM_STORE, "PNGDATA"},
        {"textures/deep/", ZIP_CM_STORE, ""},
        {"textures/deep/b.png", ZIP_CM_STORE, ""},
    };
    EXPECT_EQ(readArchive(zip), expected);

    const auto listing = orvel::testing::runProgram({"unzip", "-v", zip.string()});
    ASSERT_EQ(listing.exitCode, 0) << listing.output;
    EXPECT_NE(listing.output.find("textures/a.png"), std::string::npos) << listing.output;
    EXPECT_NE(listing.output.find("textures/deep/"), std::string::npos) << listing.output;
    EXPECT_NE(listing.output.find("Stored"), std::string::npos) << listing.output;
    EXPECT_EQ(listing.output.find("Defl"), std::string::npos) << listing.output;
    // No entry name carries the name of the folder that was archived.
    EXPECT_EQ(listing.output.find("scene_folder"), std::string::npos) << listing.output;
    // unzip -v counts folder entries as files, so 4 files plus 3 folders make 7.
    EXPECT_NE(listing.output.find("7 files"), std::string::npos) << listing.output;
    // unzip -tq checks each entry's data against its stored checksum and exits 0 only if all of
    // them pass.
    const auto test = orvel::testing::runProgram({"unzip", "-tq", zip.string()});
    EXPECT_EQ(test.exitCode, 0) << test.output;
}

TEST(ZipFolder, EmptyFolderGivesAnEmptyArchive) {
    const auto root = makeTempFolder();
    fs::create_directories(root / "nothing");
    ASSERT_TRUE(zipFolder(wide(root / "nothing"), wide(root / "empty.zip")));
    EXPECT_TRUE(readArchive(root / "empty.zip").empty());
}

TEST(ZipFolder, FailsForAMissingFolderOrAnUnwritableArchive) {
    const auto root = makeTempFolder();
    writeFile(root / "src/a.txt", "a");
    EXPECT_FALSE(zipFolder(wide(root / "missing"), wide(root / "a.zip")));
    // A failed run leaves no archive behind.
    EXPECT_FALSE(fs::exists(root / "a.zip"));
    // The target's parent folders do not exist, and zipFolder does not create them.
    EXPECT_FALSE(zipFolder(wide(root / "src"), wide(root / "no/such/folder/b.zip")));
}

// Unpacking must not make a world-writable folder or an executable file, whatever the modes of
// the folder the archive was made from.
TEST(ZipFolder, EntriesCarryFolderAndFileModesOfTheirOwn) {
    const auto root = makeTempFolder();
    const auto scene = root / "scene_folder";
    writeFile(scene / "textures/a.png", "PNG");
    writeFile(scene / "info.json", "{}");
    // The source modes are 0777 for the folder and the picture and 0600 for the JSON, and the
    // archive ignores them all.
    fs::permissions(scene / "textures", fs::perms::all);
    fs::permissions(scene / "textures/a.png", fs::perms::all);
    fs::permissions(scene / "info.json", fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(zipFolder(wide(scene), wide(root / "out.orvela")));
    // Every folder entry gets 0755 and every file entry 0644, each together with its type bits.
    const std::vector<std::pair<std::string, mode_t>> expected = {
        {"info.json", S_IFREG | 0644},
        {"textures/", S_IFDIR | 0755},
        {"textures/a.png", S_IFREG | 0644},
    };
    EXPECT_EQ(entryModes(root / "out.orvela"), expected);
}
