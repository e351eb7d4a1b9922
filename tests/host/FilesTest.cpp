// Host file names, file operations, temporary paths, texture search and UUID texts.
#include <gtest/gtest.h>

#include "host/Filename.h"
#include "host/standin/Documents.h"
#include "orvel/testing/TestEnvironment.h"

using namespace host;

namespace {

// "XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX": upper-case hexadecimal, version 4, RFC variant.
bool isUuidText(const std::string& text) {
    // Thirty-two hex digits plus four dashes make 36 characters; any other length is refused
    // before indexing, so the reads at 14 and 19 below stay in range.
    if (text.size() != 36)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Dashes must sit exactly at 8, 13, 18 and 23 and nowhere else; a dash at any other index,
        // or a digit at one of these, fails the text.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash != (c == '-'))
            return false;
        // Lower-case hex such as 'a' fails here, so a generated text passes only if it is written
        // in upper case.
        if (!dash && !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    // Index 14 is the first digit of the third group and index 19 the first of the fourth, which
    // must be 8, 9, A or B.
    return text[14] == '4' && std::string("89AB").find(text[19]) != std::string::npos;
}

TEST(Filename, PartsAndSuffixes) {
    const Filename file("/scenes/shot.v2.c4d");
    EXPECT_EQ(file.GetFile(), Filename("shot.v2.c4d"));
    EXPECT_EQ(file.GetDirectory(), Filename("/scenes"));
    // The suffix is taken after the last dot only, so "shot.v2.c4d" gives "c4d" and the stem keeps
    // "shot.v2".
    EXPECT_EQ(file.GetSuffix(), String("c4d"));
    EXPECT_EQ(file.GetFileStem(), String("shot.v2"));
    // CheckSuffix ignores case but compares the whole suffix: "C4D" matches, "c4" does not.
    EXPECT_TRUE(file.CheckSuffix("C4D"));
    EXPECT_FALSE(file.CheckSuffix("c4"));

    struct Case {
        const char* path;
        const char* suffix;
        const char* result;
    };
    // A dot in a folder name or the leading dot of a hidden file is not a suffix, so "png" is
    // appended there; an empty suffix removes the old one together with its dot.
    const Case cases[] = {
        {"/a/shot.c4d", "orvela", "/a/shot.orvela"},
        {"/a/shot", "png", "/a/shot.png"},
        {"/a.b/shot", "png", "/a.b/shot.png"},
        {"/a/.hidden", "png", "/a/.hidden.png"},
        {"/a/shot.c4d", "", "/a/shot"},
    };
    for (const Case& c : cases) {
        Filename f(c.path);
        f.SetSuffix(c.suffix);
        EXPECT_EQ(f, Filename(c.result)) << c.path;
    }
    EXPECT_EQ(Filename("/a/b") + Filename("c.png"), Filename("/a/b/c.png"));
    // A trailing slash on the left and a leading slash on the right join with one separator, and
    // the right part does not replace the left as a root.
    EXPECT_EQ(Filename("/a/b/") + Filename("/c"), Filename("/a/b/c"));
    // An empty left side yields the right side unchanged, and a bare name has an empty directory.
    EXPECT_EQ(Filename() + Filename("c"), Filename("c"));
    EXPECT_EQ(Filename("file").GetDirectory(), Filename());
    EXPECT_TRUE(Filename().GetSuffix().IsEmpty());
}

TEST(Files, OperationsReportTheirResult) {
    const auto root = orvel::testing::makeTempFolder("files");
    const Filename folder(root);
    const Filename a = folder + Filename("a.txt");
    const Filename b = folder + Filename("b.txt");
    orvel::testing::writeFile(root / "a.txt", "alpha");
    orvel::testing::writeFile(root / "b.txt", "beta");

    EXPECT_TRUE(FileExists(a));
    // FileExists is false for a folder, which only FolderExists reports.
    EXPECT_FALSE(FileExists(folder));
    EXPECT_TRUE(FolderExists(folder));
    // "alpha" is five bytes; a missing file gives an empty optional rather than zero.
    EXPECT_EQ(FileSize(a), 5);
    EXPECT_FALSE(FileSize(folder + Filename("none")).has_value());
    // Without the overwrite flag an existing target is refused and keeps "beta"; with it the copy
    // replaces the contents.
    EXPECT_FALSE(CopyFile(a, b, false));
    EXPECT_EQ(orvel::testing::readFile(root / "b.txt"), "beta");
    EXPECT_TRUE(CopyFile(a, b, true));
    EXPECT_EQ(orvel::testing::readFile(root / "b.txt"), "alpha");
    EXPECT_TRUE(CopyFile(a, a, true));  // onto itself: left intact
    EXPECT_EQ(orvel::testing::readFile(root / "a.txt"), "alpha");
    // A missing source fails even with overwrite set.
    EXPECT_FALSE(CopyFile(folder + Filename("none"), b, true));

    const Filename sub = folder + Filename("x/y/z");
    // The intermediate folders x and y are made too, and making a folder that already exists still
    // reports success.
    EXPECT_TRUE(MakeFolder(sub));
    EXPECT_TRUE(MakeFolder(sub));
    EXPECT_TRUE(MoveFile(b, sub + Filename("moved.txt")));
    EXPECT_FALSE(FileExists(b));
    EXPECT_TRUE(FileExists(sub + Filename("moved.txt")));
    // DeleteFile refuses a folder; DeleteRecursive removes x with everything beneath it and fails
    // once x is gone.
    EXPECT_FALSE(DeleteFile(sub));
    EXPECT_TRUE(DeleteRecursive(folder + Filename("x")));
    EXPECT_FALSE(FolderExists(folder + Filename("x")));
    EXPECT_FALSE(DeleteRecursive(folder + Filename("x")));
    EXPECT_TRUE(DeleteFile(a));
    // Deleting twice fails the second time, and moving the deleted a fails because the source no
    // longer exists.
    EXPECT_FALSE(DeleteFile(a));
    EXPECT_FALSE(MoveFile(a, b));
}

TEST(Files, TemporaryPathsAreFreshAndInsideTheTemporaryFolder) {
    const Filename temp = GetTempFolder();
    // The temporary folder is tmp inside the test's isolated root.
    EXPECT_EQ(temp, Filename(orvel::testing::isolatedRoot() / "tmp"));
    const Filename one = GetTempUrl(temp);
    const Filename two = GetTempUrl(temp);
    // The two calls give different names, both directly inside the folder, and nothing is created
    // at either name.
    EXPECT_NE(one, two);
    EXPECT_EQ(one.GetDirectory(), temp);
    EXPECT_FALSE(FileExists(one) || FolderExists(one));
    // An empty folder gives an empty name.
    EXPECT_TRUE(GetTempUrl(Filename()).IsEmpty());
}

TEST(Files, TextureSearchLooksBesideTheDocument) {
    const auto root = orvel::testing::makeTempFolder("tex");
    orvel::testing::writeFile(root / "doc" / "tex" / "wood.png", "png");
    orvel::testing::writeFile(root / "other" / "stone.jpg", "jpg");
    const Filename docFolder(root / "doc");
    // A bare name is found in the tex folder beside the document.
    EXPECT_EQ(GenerateTexturePath(docFolder, Filename("wood.png"), {}),
              docFolder + Filename("tex/wood.png"));
    // An absolute path that does not exist is searched by its file name alone, so the copy beside
    // the document is found.
    EXPECT_EQ(GenerateTexturePath(docFolder, Filename("C:/old/machine/wood.png"), {}),
              docFolder + Filename("tex/wood.png"));
    const Filename stone(root / "other" / "stone.jpg");
    // A path that exists is returned as it is; the third argument adds a folder in which stone.jpg
    // is found by its bare name.
    EXPECT_EQ(GenerateTexturePath(docFolder, stone, {}), stone);
    EXPECT_EQ(GenerateTexturePath(docFolder, Filename("stone.jpg"), Filename(root / "other")),
              stone);
    // A name found nowhere, and an empty name, both give an empty result.
    EXPECT_TRUE(GenerateTexturePath(docFolder, Filename("missing.png"), {}).IsEmpty());
    EXPECT_TRUE(GenerateTexturePath(docFolder, Filename(), {}).IsEmpty());
}

TEST(Files, UuidTextsAreWellFormedAndSeedable) {
    const String first = CreateUuidString();
    EXPECT_TRUE(isUuidText(first.ToUtf8())) << first.ToUtf8();
    EXPECT_FALSE(isUuidText("0000000-0000-4000-8000-0000000000000"));
    // Two unseeded calls give different texts.
    EXPECT_NE(CreateUuidString(), first);
    // Seeding with the same number makes the next text repeat.
    SeedUuids(42);
    const String seeded = CreateUuidString();
    SeedUuids(42);
    EXPECT_EQ(CreateUuidString(), seeded);
    EXPECT_EQ(seeded.Left(4).GetLength(), 4);
}

TEST(Files, AddressesForTheDefaultHandlerAreRecordedNotOpened) {
    // Clears the record so that addresses from earlier tests do not show up.
    ResetOpenedUrls();
    EXPECT_TRUE(OpenWithDefaultHandler(Url(String("https://example.org/a?b=1"))));
    // The same address opened twice is recorded twice; the empty address is refused and not
    // recorded, which leaves two entries.
    EXPECT_TRUE(OpenWithDefaultHandler(Url(String("https://example.org/a?b=1"))));
    EXPECT_FALSE(OpenWithDefaultHandler(Url()));
    EXPECT_EQ(RecordedOpenedUrls(),
              (std::vector<String>{"https://example.org/a?b=1", "https://example.org/a?b=1"}));
    ResetOpenedUrls();
    EXPECT_TRUE(RecordedOpenedUrls().empty());
}

}  // namespace
