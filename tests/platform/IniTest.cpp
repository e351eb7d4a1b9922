// Private-profile reads: what is found, and what counts as missing.
#include <gtest/gtest.h>

#include <chrono>

#include "orvel/platform/Ini.h"
#include "orvel/testing/NotAFile.h"
#include "orvel/testing/TestEnvironment.h"

using orvel::platform::readIniValue;

namespace {

struct Case {
    const char* name;
    std::string content;
    const char* section;
    const char* key;
    std::optional<std::string> expected;
};

}  // namespace

TEST(Ini, FindsValuesAsThePrivateProfileReaderDoes) {
    // inih reads 199 characters of a line at a time: the tail would otherwise parse as its own
    // line.
    const std::string longLine = "Path=" + std::string(194, 'x') + "Injected=1\n";
    const Case cases[] = {
        {"plain", "[Version]\nInstallerVersion=2.7.0.1\n", "Version", "InstallerVersion",
         "2.7.0.1"},
        {"case", "[VERSION]\ninstallerversion=1.8\n", "version", "InstallerVERSION", "1.8"},
        {"trimmed", "[Version]\n  InstallerVersion   =   2.0  \t\n", "Version", "InstallerVersion",
         "2.0"},
        {"crlf and bom", "\xEF\xBB\xBF[Version]\r\nInstallerVersion=3.1\r\n", "Version",
         "InstallerVersion", "3.1"},
        {"first key wins", "[Version]\nInstallerVersion=1\nInstallerVersion=2\n", "Version",
         "InstallerVersion", "1"},
        {"first section wins", "[Version]\nInstallerVersion=1\n[Version]\nInstallerVersion=2\n",
         "Version", "InstallerVersion", "1"},
        {"equals in value", "[Version]\nInstallerVersion=a=b\n", "Version", "InstallerVersion",
         "a=b"},
        {"empty value", "[Version]\nInstallerVersion=\n", "Version", "InstallerVersion", ""},
        {"indented key is not a continuation", "[Version]\nOther=1\n  InstallerVersion=2.1\n",
         "Version", "InstallerVersion", "2.1"},
        {"malformed line skipped", "[Version]\nnot a pair\nInstallerVersion=2.2\n", "Version",
         "InstallerVersion", "2.2"},
        {"missing section", "[Other]\nInstallerVersion=1\n", "Version", "InstallerVersion",
         std::nullopt},
        {"missing key", "[Version]\nVersion=1\n", "Version", "InstallerVersion", std::nullopt},
        {"key of another section", "[Other]\nInstallerVersion=1\n[Version]\n", "Version",
         "InstallerVersion", std::nullopt},
        {"key before any section", "InstallerVersion=1\n[Version]\n", "Version", "InstallerVersion",
         std::nullopt},
        {"over-long line is dropped whole", "[Version]\n" + longLine, "Version", "Path",
         std::nullopt},
        {"tail of an over-long line is no key", "[Version]\n" + longLine, "Version", "Injected",
         std::nullopt},
        {"empty file", "", "Version", "InstallerVersion", std::nullopt},
    };
    const auto folder = orvel::testing::makeTempFolder("ini");
    for (const Case& c : cases) {
        const auto file = folder / "config.ini";
        orvel::testing::writeFile(file, c.content);
        EXPECT_EQ(readIniValue(file, c.section, c.key), c.expected) << c.name;
    }
}

TEST(Ini, MissingOrUnreadableFileReadsAsNothing) {
    const auto folder = orvel::testing::makeTempFolder("ini");
    EXPECT_EQ(readIniValue(folder / "absent.ini", "Version", "InstallerVersion"), std::nullopt);
    EXPECT_EQ(readIniValue(folder, "Version", "InstallerVersion"), std::nullopt);
}

// "config.ini" is read by every sync request: a FIFO must not block it and /dev/zero must not be
// read until memory runs out.
TEST(Ini, NotAFileReadsAsNothingAtOnce) {
    const auto file = orvel::testing::makeTempFolder("ini") / "config.ini";
    for (const auto kind : orvel::testing::EveryNotAFile) {
        SCOPED_TRACE(orvel::testing::describe(kind));
        orvel::testing::plantNotAFile(file, kind);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(readIniValue(file, "Version", "InstallerVersion"), std::nullopt);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    }
}

TEST(Ini, FileOverOneMebibyteReadsAsNothing) {
    const auto file = orvel::testing::makeTempFolder("ini") / "config.ini";
    const std::string head = "[Version]\nInstallerVersion=2.5\n";
    orvel::testing::writeFile(file, head + std::string((1 << 20) - head.size(), ';'));
    EXPECT_EQ(readIniValue(file, "Version", "InstallerVersion"), "2.5");
    orvel::testing::writeFile(file, head + std::string((1 << 20) - head.size() + 1, ';'));
    EXPECT_EQ(readIniValue(file, "Version", "InstallerVersion"), std::nullopt);
}
