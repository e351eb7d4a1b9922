// Path helpers, copies, folder creation and deletion, and the text-conversion names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "files/FileUtils.h"
#include "orvel/testing/TestEnvironment.h"

using namespace orvel::connector;
using orvel::testing::makeTempFolder;
using orvel::testing::readFile;
using orvel::testing::wide;
using orvel::testing::writeFile;

namespace fs = std::filesystem;

// Only '/' separates parts. A path with no separator is its own parent, not the empty text, and
// for "/a/b/" the trailing slash gives an empty name while the parent drops both the slash and
// "b".
TEST(FileUtils, FileNameAndParentFolder) {
    const struct {
        std::u16string path, name, parent;
    } cases[] = {
        {u"/a/b.png", u"b.png", u"/a"},
        {u"b.png", u"b.png", u"b.png"},
        {u"/a/b/", u"", u"/a"},
        {u"/a/b", u"b", u"/a"},
        {u"a\\b.png", u"a\\b.png", u"a\\b.png"},  // a backslash is part of the name here
        {u"", u"", u""},
    };
    for (const auto& c : cases) {
        // The UTF-8 form serves only to make a failing case readable.
        const std::string shown = wideToUtf8(c.path);
        EXPECT_EQ(fileNameOf(c.path), c.name) << shown;
        EXPECT_EQ(parentFolderOf(c.path), c.parent) << shown;
    }
}

// True only for regular files that can be opened for reading. An empty file counts, but a folder,
// a FIFO, a missing path and the /dev/null device do not.
TEST(FileUtils, FileExistsOnlyForReadableRegularFiles) {
    const auto folder = makeTempFolder();
    writeFile(folder / "f.txt", "x");
    writeFile(folder / "empty", "");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    writeFile(folder / "locked", "secret");
    ::chmod((folder / "locked").c_str(), 0);
    EXPECT_TRUE(fileExists(wide(folder / "f.txt")));
    EXPECT_TRUE(fileExists(wide(folder / "empty")));
    EXPECT_FALSE(fileExists(wide(folder)));
    EXPECT_FALSE(fileExists(wide(folder / "fifo")));
    EXPECT_FALSE(fileExists(wide(folder / "missing")));
    EXPECT_FALSE(fileExists(u"/dev/null"));
    // The superuser can read a file with mode 0, so the locked case is checked only for other
    // users.
    if (::geteuid() != 0) {
        EXPECT_FALSE(fileExists(wide(folder / "locked")));
    }
}

TEST(FileUtils, CreateDirectoryPathMakesEveryLevelAndAcceptsExisting) {
    const auto root = makeTempFolder();
    EXPECT_TRUE(createDirectoryPath(wide(root / "x/y")));
    EXPECT_TRUE(fs::is_directory(root / "x"));
    EXPECT_TRUE(fs::is_directory(root / "x/y"));
    // Calling again on an existing path, with or without a trailing slash, still succeeds.
    EXPECT_TRUE(createDirectoryPath(wide(root / "x/y")));
    EXPECT_TRUE(createDirectoryPath(wide(root / "x/y/")));
    // The other separator counts as one, as the callers' paths may carry it.
    EXPECT_TRUE(createDirectoryPath(wide(root) + u"\\p\\q"));
    EXPECT_TRUE(fs::is_directory(root / "p/q"));
}

TEST(FileUtils, CreateDirectoryPathFailsWhenAFileIsInTheWay) {
    const auto root = makeTempFolder();
    writeFile(root / "file", "x");
    // Fails whether the file is the last level or sits in the middle of the path (491), and 492
    // shows the file is left as it was.
    EXPECT_FALSE(createDirectoryPath(wide(root / "file")));
    EXPECT_FALSE(createDirectoryPath(wide(root / "file/sub")));
    EXPECT_EQ(readFile(root / "file"), "x");
}

TEST(FileUtils, CopyFileReplacesTheTargetBytes) {
    const auto folder = makeTempFolder();
    // i * 7 cut to a char gives varied bytes, zeros included, so a copy that stopped at a zero or
    // altered bytes would not match.
    std::string big(200000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    writeFile(folder / "source.bin", big);
    // The target starts larger than the source, so an equal result shows it was truncated and not
    // just overwritten from the start.
    writeFile(folder / "target.bin", std::string(300000, 'z'));
    EXPECT_TRUE(copyFile(wide(folder / "source.bin"), wide(folder / "target.bin")));
    EXPECT_EQ(readFile(folder / "target.bin"), big);
    // A target that does not exist yet is created.
    EXPECT_TRUE(copyFile(wide(folder / "source.bin"), wide(folder / "new.bin")));
    EXPECT_EQ(readFile(folder / "new.bin"), big);
    // Onto itself: nothing to do, and the bytes survive.
    EXPECT_TRUE(copyFile(wide(folder / "source.bin"), wide(folder / "source.bin")));
    EXPECT_EQ(readFile(folder / "source.bin"), big);
}

TEST(FileUtils, CopyFileRefusesWhatIsNotARegularFile) {
    const auto folder = makeTempFolder();
    writeFile(folder / "source", "bytes");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    fs::create_directory(folder / "sub");
    // Each of these would block or never end if it were opened as a file.
    EXPECT_FALSE(copyFile(wide(folder / "fifo"), wide(folder / "out1")));
    EXPECT_FALSE(copyFile(u"/dev/zero", wide(folder / "out2")));
    // A FIFO or a folder as the destination is refused too.
    EXPECT_FALSE(copyFile(wide(folder / "source"), wide(folder / "fifo")));
    EXPECT_FALSE(copyFile(wide(folder / "source"), wide(folder / "sub")));
    EXPECT_FALSE(copyFile(wide(folder / "missing"), wide(folder / "out3")));
    // The destination's missing folders are not created.
    EXPECT_FALSE(copyFile(wide(folder / "source"), wide(folder / "no/such/folder")));
    // None of the refused copies leaves a partial output file behind.
    for (const char* absent : {"out1", "out2", "out3"})
        EXPECT_FALSE(fs::exists(folder / absent));
}

TEST(FileUtils, CopyFileIntoFolderUsesTheSourceName) {
    const auto folder = makeTempFolder();
    fs::create_directory(folder / "into");
    writeFile(folder / "a.png", "png");
    writeFile(folder / "plain", "f");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    EXPECT_TRUE(copyFileIntoFolder(wide(folder / "a.png"), wide(folder / "into")));
    EXPECT_EQ(readFile(folder / "into/a.png"), "png");
    // A trailing slash on the folder is accepted.
    EXPECT_TRUE(copyFileIntoFolder(wide(folder / "plain"), wide(folder / "into") + u"/"));
    EXPECT_EQ(readFile(folder / "into/plain"), "f");

    EXPECT_FALSE(copyFileIntoFolder(wide(folder / "missing.png"), wide(folder / "into")));
    EXPECT_FALSE(copyFileIntoFolder(wide(folder / "fifo"), wide(folder / "into")));
    // A regular file given as the folder fails, and 544 shows it is not overwritten.
    EXPECT_FALSE(copyFileIntoFolder(wide(folder / "a.png"), wide(folder / "plain")));
    EXPECT_FALSE(copyFileIntoFolder(wide(folder / "a.png"), wide(folder / "nowhere")));
    EXPECT_FALSE(fs::exists(folder / "into/missing.png"));
    EXPECT_FALSE(fs::exists(folder / "into/fifo"));
    EXPECT_EQ(readFile(folder / "plain"), "f");
}

TEST(FileUtils, DeleteFolderRemovesEverythingBelowButNotLinkTargets) {
    const auto root = makeTempFolder();
    writeFile(root / "keep/kept.txt", "k");
    writeFile(root / "gone/a/b/c.txt", "c");
    writeFile(root / "gone/d.txt", "d");
    // The link inside the deleted folder is removed as a link. The check at 555 shows the folder
    // it points to keeps its content.
    fs::create_directory_symlink(root / "keep", root / "gone/link");
    EXPECT_TRUE(deleteFolder(wide(root / "gone")));
    EXPECT_FALSE(fs::exists(root / "gone"));
    EXPECT_EQ(readFile(root / "keep/kept.txt"), "k");
    // Deleting a folder that is already gone fails, and so does the empty path.
    EXPECT_FALSE(deleteFolder(wide(root / "gone")));
    EXPECT_FALSE(deleteFolder(u""));
}

TEST(FileUtils, TextConversionNames) {
    const std::u16string withZero(u"a\0b", 3);
    // The sized overload keeps an embedded zero, while the pointer overload (563) stops at the
    // first one.
    EXPECT_EQ(wideToUtf8(withZero), std::string("a\0b", 3));
    EXPECT_EQ(wideToUtf8(withZero.c_str()), "a");
    // A null pointer gives the empty text in both directions (569).
    EXPECT_EQ(wideToUtf8(static_cast<const char16_t*>(nullptr)), "");
    // A character outside the basic plane is a surrogate pair on the wide side and still converts
    // as one character.
    EXPECT_EQ(wideToUtf8(u"\u00E9\U0001F600"), "\xC3\xA9\xF0\x9F\x98\x80");
    // A lone surrogate is not dropped but replaced by a three-byte sequence. In the other
    // direction, 570 shows that a byte which cannot start a UTF-8 sequence becomes U+FFFD.
    EXPECT_EQ(wideToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
    EXPECT_EQ(utf8ToWide("\xC3\xA9\xF0\x9F\x98\x80"), u"\u00E9\U0001F600");
    EXPECT_EQ(utf8ToWide(std::string("x\0y", 3)), std::u16string(u"x\0y", 3));
    EXPECT_EQ(utf8ToWide(static_cast<const char*>(nullptr)), u"");
    EXPECT_EQ(utf8ToWide("\xFF"), u"\uFFFD");
}
