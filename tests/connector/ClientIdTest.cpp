// Where the client identifier comes from, how it is stored, and how it is handed out.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "files/FileUtils.h"
#include "orvel/connector/ClientId.h"
#include "orvel/connector/PluginConnector.h"
#include "orvel/platform/KeyStore.h"
#include "orvel/platform/Settings.h"
#include "orvel/testing/RunProgram.h"
#include "orvel/testing/TestEnvironment.h"

using namespace orvel::connector;
using orvel::platform::RegistryRoot;
using orvel::testing::makeTempFolder;
using orvel::testing::readFile;
using orvel::testing::runProgram;
using orvel::testing::writeFile;

namespace fs = std::filesystem;

namespace {

// Accepts exactly 32 characters drawn from the digits and upper-case A to F, with no dashes or
// braces; a lower-case hex letter fails, so every check that uses this also pins the case of the
// identifier.
bool isGuidText(const std::string& text) {
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
           });
}

// Points the local application data and the key store at fresh folders for one test.
class ClientIdTest : public ::testing::Test {
protected:
    // Saves any value XDG_DATA_HOME already had before pointing it at root_/data. SetUp does not
    // create that folder, so each test starts with no data folder and no "cid.dat".
    void SetUp() override {
        if (const char* data = std::getenv("XDG_DATA_HOME"))
            savedDataHome_ = data;
        ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    }
    // Restores or removes the variable according to whether SetUp found one, so later tests do not
    // inherit a path into this test's folder.
    void TearDown() override {
        if (savedDataHome_) {
            ::setenv("XDG_DATA_HOME", savedDataHome_->c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
    }

    // The location the code under test is expected to use: the data folder plus
    // "orvel_launcher/cid.dat".
    fs::path cidFile() const { return root_ / "data/orvel_launcher/cid.dat"; }

    // ASSERT_TRUE inside a void helper returns only from the helper, so a failed registry write
    // records a failure but the calling test keeps running.
    static void setRegistryCid(std::u16string_view value) {
        ASSERT_TRUE(orvel::platform::writeRegistryString(
            RegistryRoot::CurrentUser, ClientIdRegistryKey, ClientIdRegistryValue, value));
    }

    // Members are initialised in declaration order, so root_ must stay above registry_, which
    // builds its folder path from it.
    const fs::path root_ = makeTempFolder("cid");
    // Sends the key store's registry to a folder under root_, so values written by setRegistryCid
    // sit beside this test's own files.
    orvel::platform::ScopedSetting registry_{"ORVEL_REGISTRY_DIR", (root_ / "registry").string()};
    // Left empty when the variable was unset at SetUp; TearDown uses that to choose unsetenv over
    // setenv.
    std::optional<std::string> savedDataHome_;
};

}  // namespace

TEST_F(ClientIdTest, PathsFollowTheLocalApplicationDataFolder) {
    // Both paths come from XDG_DATA_HOME, which SetUp changed after the process had started.
    EXPECT_EQ(cidFolderPath(), root_ / "data/orvel_launcher");
    EXPECT_EQ(cidFilePath(), cidFile());
}

// The folder's bytes from the environment stay as they are: no conversion may turn them into a
// sibling folder with a replacement character in its name.
TEST_F(ClientIdTest, NonUtf8DataFolderIsUsedAsItsBytesSay) {
    // The folder name holds bytes that are not valid UTF-8, which fs::path on this platform keeps
    // exactly as given.
    const fs::path data = root_ / "d\xff\xfeta";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    // The variable is changed after SetUp, so this also shows the path is taken from the
    // environment on each call.
    EXPECT_EQ(cidFilePath(), data / "orvel_launcher/cid.dat");
    // Nothing is stored under the new folder yet, so this read generates an identifier and creates
    // every folder level under the raw-byte path.
    const std::string identifier = readClientId();
    EXPECT_TRUE(isGuidText(identifier)) << identifier;
    EXPECT_EQ(readFile(data / "orvel_launcher/cid.dat"), identifier);
    std::vector<fs::path> children;
    for (const auto& entry : fs::directory_iterator(root_))
        children.push_back(entry.path().filename());
    // Listing root_ must give only the raw-byte folder. A converted name would show up as a second
    // entry, and the registry folder does not appear either, because reading an absent registry
    // value creates nothing.
    EXPECT_EQ(children, std::vector<fs::path>{data.filename()});
}

TEST_F(ClientIdTest, RegistryTextWinsOverTheFile) {
    // "FROMFILE" is not GUID-shaped, yet it comes back unchanged at 102, so file content is
    // returned without any shape check.
    writeFile(cidFile(), "FROMFILE");
    setRegistryCid(u"0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(readClientId(), "0123456789ABCDEF0123456789ABCDEF");
    // The file is left as it was: the registry value is neither merged into it nor written back to
    // it.
    EXPECT_EQ(readFile(cidFile()), "FROMFILE");
}

// Three registry values fail to supply the identifier: an integer, a string under the machine
// root, and an empty string under the current user. In each case the file's content is used.
TEST_F(ClientIdTest, RegistryValueOfOtherTypeOrRootOrEmptyIsIgnored) {
    writeFile(cidFile(), "FROMFILE");
    ASSERT_TRUE(orvel::platform::writeRegistryInteger(RegistryRoot::CurrentUser,
                                                      ClientIdRegistryKey, u"CID", 42));
    EXPECT_EQ(readClientId(), "FROMFILE");
    // Only the current-user root is consulted; a machine-wide string does not override the file.
    ASSERT_TRUE(orvel::platform::writeRegistryString(RegistryRoot::LocalMachine,
                                                     ClientIdRegistryKey, u"CID", u"MACHINE"));
    EXPECT_EQ(readClientId(), "FROMFILE");
    // An empty registry string counts as absent. An empty file is handled differently (129) and
    // gives the empty identifier.
    setRegistryCid(u"");
    EXPECT_EQ(readClientId(), "FROMFILE");
}

// Only the first line is returned. Reading stops at LF and drops a CR just before it, so a file
// that starts with a newline gives the empty string.
TEST_F(ClientIdTest, FileGivesItsFirstLine) {
    const struct {
        std::string content, identifier;
    } cases[] = {
        {"ABCDEF", "ABCDEF"},
        {"ABCDEF\nsecond", "ABCDEF"},
        {"ABCDEF\r\nsecond", "ABCDEF"},
        {"\nsecond", ""},
        // Nothing past the identifier's length is read.
        {"0123456789ABCDEF0123456789ABCDEF\r\n", "0123456789ABCDEF0123456789ABCDEF"},
        {std::string(40, 'A') + "\n", std::string(32, 'A')},
    };
    // Each case overwrites the same file. The check at 125 shows that reading never trims or
    // rewrites it.
    for (const auto& c : cases) {
        writeFile(cidFile(), c.content);
        // Reading is capped at 32 characters, so 40 'A's followed by a newline give 32 'A's:
        // longer content is cut, not rejected.
        EXPECT_EQ(readClientId(), c.identifier) << c.content;
        EXPECT_EQ(readFile(cidFile()), c.content);
    }
}

// An existing empty file is taken as a stored value. It is returned as the empty identifier and
// not replaced by a fresh one, unlike a missing file (136).
TEST_F(ClientIdTest, EmptyFileGivesAnEmptyIdentifierAndIsNotRewritten) {
    writeFile(cidFile(), "");
    EXPECT_EQ(readClientId(), "");
    EXPECT_TRUE(fs::exists(cidFile()));
    EXPECT_EQ(fs::file_size(cidFile()), 0u);
}

TEST_F(ClientIdTest, WithoutKeyAndFileANewIdentifierIsStoredWithoutLineEnd) {
    // Not even the data folder exists, so readClientId has to create every level before it can
    // store the file.
    ASSERT_FALSE(fs::exists(root_ / "data"));
    const std::string identifier = readClientId();
    EXPECT_TRUE(isGuidText(identifier)) << identifier;
    // The file holds exactly the 32 characters, with no newline after them.
    EXPECT_EQ(readFile(cidFile()), identifier);
    // A second call returns the identifier generated by the first.
    EXPECT_EQ(readClientId(), identifier);
}

TEST_F(ClientIdTest, UnwritableFileKeepsTheIdentifierInMemory) {
    // A folder at the file's path makes the write fail. A generated identifier is still returned,
    // and 148 shows the folder is neither removed nor replaced.
    fs::create_directories(cidFile());  // a folder where the file belongs
    const std::string identifier = readClientId();
    EXPECT_TRUE(isGuidText(identifier)) << identifier;
    EXPECT_TRUE(fs::is_directory(cidFile()));
}

// A FIFO (any local user's trap) or a device where "cid.dat" belongs neither blocks nor is read
// without end: it counts as absent and a new identifier lives in memory.
TEST_F(ClientIdTest, FifoOrDeviceAsTheFileCountsAsAbsent) {
    const struct {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(cidFile().c_str(), 0600), 0); }},
        {"/dev/zero", [&] { fs::create_symlink("/dev/zero", cidFile()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the whole data folder between cases so that the second plant does not meet the
        // first case's entry. Only the parent is then recreated, leaving the file's path free for
        // plant().
        fs::remove_all(root_ / "data");
        fs::create_directories(cidFile().parent_path());
        c.plant();
        const auto start = std::chrono::steady_clock::now();
        const std::string identifier = readClientId();
        // The one-second bound fails if the read waits for a FIFO writer or keeps reading
        // /dev/zero.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_TRUE(isGuidText(identifier)) << identifier;
        // is_regular_file follows the link, so this holds for both the FIFO and the link to the
        // device: no regular file has been written in their place.
        EXPECT_FALSE(fs::is_regular_file(cidFile()));
    }
}

TEST_F(ClientIdTest, GuidTextIsUpperHexInFieldOrder) {
    const std::string first = makeGuidText();
    const std::string second = makeGuidText();
    EXPECT_TRUE(isGuidText(first)) << first;
    // Two calls in a row give different text, so each call generates afresh.
    EXPECT_NE(first, second);
    // A random GUID carries version 4 at the top of its third field and the variant bits at
    // the top of its eighth byte; both land there only when the fields are written in order.
    EXPECT_EQ(first[12], '4') << first;
    // The eighth byte is characters 16 and 17, so character 16 is its high nibble. Top bits 10
    // leave only 8, 9, A or B there.
    EXPECT_NE(std::string("89AB").find(first[16]), std::string::npos) << first;
}

TEST_F(ClientIdTest, GetClientIdCopiesOnlyWhenTextAndZeroFit) {
    char buffer[40];
    std::memset(buffer, 'x', sizeof(buffer));
    // The result is the size needed including the terminating zero, 33, whether or not anything
    // was copied. A 32-byte buffer has no room for the zero, so 189 finds all 40 bytes still 'x'.
    EXPECT_EQ(getClientId(buffer, 32), 33u);
    EXPECT_EQ(std::string(buffer, sizeof(buffer)), std::string(sizeof(buffer), 'x'));
    // A null buffer with zero capacity works as a pure size query.
    EXPECT_EQ(getClientId(nullptr, 0), 33u);
    // Exactly 33 bytes is enough. The check at 194 shows that nothing past the zero is written.
    EXPECT_EQ(getClientId(buffer, 33), 33u);
    EXPECT_EQ(buffer[32], '\0');
    EXPECT_TRUE(isGuidText(buffer)) << buffer;
    EXPECT_EQ(buffer[33], 'x');
}

TEST(ClientIdProcess, FreshHomeStoresTheIdentifierTheNextProcessReadsBack) {
    const auto home = makeTempFolder("home");
    const auto registry = makeTempFolder("registry");
    // The child gets HOME but no XDG_DATA_HOME, so its data folder falls back to
    // HOME/.local/share, as 208 checks.
    const std::vector<std::string> environment = {"HOME=" + home.string(),
                                                  "ORVEL_REGISTRY_DIR=" + registry.string()};
    const auto first = runProgram({ORVEL_CONNECTOR_PROBE, "cid"}, environment);
    ASSERT_EQ(first.exitCode, 0);
    // 35 is the "33:" prefix plus the 32 identifier characters printed by the probe.
    ASSERT_EQ(first.output.size(), 35u) << first.output;
    EXPECT_EQ(first.output.substr(0, 3), "33:");
    const std::string identifier = first.output.substr(3);
    EXPECT_TRUE(isGuidText(identifier)) << identifier;
    EXPECT_EQ(readFile(home / ".local/share/orvel_launcher/cid.dat"), identifier);

    // A second process reads back the file the first one stored and prints the same identifier.
    EXPECT_EQ(runProgram({ORVEL_CONNECTOR_PROBE, "cid"}, environment).output, "33:" + identifier);

    // Points this process's key store at the same registry folder the children use, so the write
    // below is visible to them.
    orvel::platform::ScopedSetting store("ORVEL_REGISTRY_DIR", registry.string());
    ASSERT_TRUE(orvel::platform::writeRegistryString(RegistryRoot::CurrentUser, ClientIdRegistryKey,
                                                     u"CID", u"REGISTRY"));
    // The registry now wins over the stored file. "REGISTRY" has 8 characters, so the reported
    // size with the zero is 9.
    EXPECT_EQ(runProgram({ORVEL_CONNECTOR_PROBE, "cid"}, environment).output, "9:REGISTRY");
}

TEST(ClientIdProcess, WithoutAnyUserFolderTheIdentifierLivesInMemoryOnly) {
    const auto work = makeTempFolder("work");
    const auto registry = makeTempFolder("registry");
    // No HOME and no XDG_DATA_HOME: there is no per-user folder to keep "cid.dat" in.
    const auto run =
        runProgram({ORVEL_CONNECTOR_PROBE, "cid"},
                   std::vector<std::string>{"ORVEL_REGISTRY_DIR=" + registry.string()}, work);
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output.substr(0, 3), "33:");
    EXPECT_TRUE(isGuidText(run.output.substr(3))) << run.output;
    EXPECT_TRUE(fs::is_empty(work));
}
