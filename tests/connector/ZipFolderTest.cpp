// Archives of a folder, read back with libzip and listed by the standard unzip tool.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <string>
#include <vector>

#include "orvel/connector/FileUtils.h"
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

TEST(ZipFolder, EntriesRelativeToTheFolderStoredUncompressed) {
    const auto root = makeTempFolder();
    const auto scene = root / "scene_folder";
    writeFile(scene / "scene.orvelmesh", std::string(5000, 'm'));
    writeFile(scene / "info.json", "{}");
    writeFile(scene / "textures/a.png", "PNGDATA");
    writeFile(scene / "textures/deep/b.png", "");
    fs::create_directories(scene / "empty");
    ASSERT_EQ(::mkfifo((scene / "textures/pipe").c_str(), 0600), 0);
    const auto zip = root / "out.orvela";
    writeFile(zip, "stale bytes of an older file");

    ASSERT_TRUE(zipFolder(wide(scene), wide(zip)));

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
    EXPECT_EQ(listing.output.find("scene_folder"), std::string::npos) << listing.output;
    EXPECT_NE(listing.output.find("7 files"), std::string::npos) << listing.output;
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
    EXPECT_FALSE(fs::exists(root / "a.zip"));
    EXPECT_FALSE(zipFolder(wide(root / "src"), wide(root / "no/such/folder/b.zip")));
}
