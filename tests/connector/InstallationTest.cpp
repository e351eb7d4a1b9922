// Finding the installation, its version and the texts the launcher logs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "orvel/connector/PluginConnector.h"
#include "orvel/platform/KeyStore.h"
#include "orvel/platform/Utf.h"
#include "orvel/testing/LauncherFixture.h"
#include "orvel/testing/OutputCapture.h"

using namespace orvel::connector;
using orvel::platform::RegistryRoot;
using orvel::testing::OutputCapture;
using orvel::testing::wide;

namespace {

// An empty subclass, so these tests run under their own fixture name while using LauncherTest's
// install() and its set-up.
class InstallationTest : public orvel::testing::LauncherTest {};

}  // namespace

TEST(VersionCheck, AcceptsOnlyVersionsNewerThan171ComparedAsNumbers) {
    struct Case {
        std::u16string_view version;
        bool supported;
    };
    const Case cases[] = {
        {u"1.7.1", false},    {u"1.7.1.0", false}, {u"1.7", false},      {u"1.7.0.9", false},
        {u"0.9", false},      {u"1.7.2", true},    {u"1.7.10", true},    {u"1.8", true},
        {u"1.10.0", true},    {u"2.0", true},      {u"2.5.10.0", true},  {u"", false},
        {u"abc", false},      {u"1..8", false},    {u"1.8.", false},     {u".1.8", false},
        {u"-1.8", false},     {u"1.8 ", false},    {u"1.8-beta", false}, {u"99999999999.0", false},
        {u"\u0661.8", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isVersionSupported(c.version), c.supported)
            << orvel::platform::utf16ToUtf8(c.version);
    }
    EXPECT_EQ(parseVersion(u"1.10.0"), (std::vector<std::uint32_t>{1, 10, 0}));
    EXPECT_EQ(parseVersion(u"4294967295"), (std::vector<std::uint32_t>{4294967295u}));
    // 4294967295 is the largest value a std::uint32_t holds, so one more makes parseVersion give
    // no value instead of wrapping.
    EXPECT_FALSE(parseVersion(u"4294967296"));
}

TEST(SocketErrorText, NamesErrorsByMeaningAndOthersByNumber) {
    // Known error numbers map to fixed sentences. Any other value gives its number in parentheses,
    // and a negative one gives the "invalid error code" text.
    EXPECT_EQ(socketErrorText(ECONNREFUSED), "Connection refused.");
    EXPECT_EQ(socketErrorText(ETIMEDOUT), "Connection timed out.");
    EXPECT_EQ(socketErrorText(ENETRESET), "Network dropped connection.");
    EXPECT_EQ(socketErrorText(EWOULDBLOCK), "Operation would block.");
    EXPECT_EQ(socketErrorText(EOPNOTSUPP), "Operation not supported.");
    EXPECT_EQ(socketErrorText(-1), "Unknown socket error (invalid error code)");
    EXPECT_EQ(socketErrorText(0), "Unknown socket error (0)");
    EXPECT_EQ(socketErrorText(EPERM), "Unknown socket error (1)");
    EXPECT_EQ(socketErrorText(100000), "Unknown socket error (100000)");
}

TEST_F(InstallationTest, FolderFromDisplayIconCurrentUserFirst) {
    // With no uninstall key under either root, the folder is the empty text.
    EXPECT_EQ(findInstallFolder(), u"");

    const auto machine = install("2.0", RegistryRoot::LocalMachine);
    EXPECT_EQ(findInstallFolder(), wide(machine.folder().string()));

    // Once both roots hold an installation, the current user's wins, and its version is the one
    // read (639).
    const auto user = install("2.1", RegistryRoot::CurrentUser);
    EXPECT_EQ(findInstallFolder(), wide(user.folder().string()));
    EXPECT_EQ(readInstallerVersion(), u"2.1");

    // The text ends at its first zero; without a separator the whole text is the folder.
    using orvel::platform::writeRegistryString;
    ASSERT_TRUE(writeRegistryString(RegistryRoot::CurrentUser, UninstallKeyPath, DisplayIconValue,
                                    std::u16string(u"/opt/orvel/icon.ico\0/x/y", 25)));
    // The folder is the text before the last '/', so "/opt/orvel/icon.ico" gives "/opt/orvel".
    // This matches parentFolderOf's rule for a path without a separator.
    EXPECT_EQ(findInstallFolder(), u"/opt/orvel");
    ASSERT_TRUE(writeRegistryString(RegistryRoot::CurrentUser, UninstallKeyPath, DisplayIconValue,
                                    u"icon.ico"));
    EXPECT_EQ(findInstallFolder(), u"icon.ico");
}

// The current-user key exists but has no DisplayIcon, so the machine-wide installation is used and
// the failed query is reported on stderr.
TEST_F(InstallationTest, KeyWithoutDisplayIconFallsBackAndSaysSo) {
    using orvel::platform::writeRegistryString;
    ASSERT_TRUE(
        writeRegistryString(RegistryRoot::CurrentUser, UninstallKeyPath, u"Publisher", u"Orvel"));
    const auto machine = install("2.0", RegistryRoot::LocalMachine);
    OutputCapture errors(STDERR_FILENO);
    EXPECT_EQ(findInstallFolder(), wide(machine.folder().string()));
    EXPECT_EQ(errors.text(), "Unable to query size of registry value, error code: 2\n");
}

TEST_F(InstallationTest, VersionIsEmptyWithoutFileOrKey) {
    // The version comes from config.ini in the install folder. No installation, no file, or no
    // InstallerVersion key in it all give the empty text.
    EXPECT_EQ(readInstallerVersion(), u"");
    const auto installation = install(std::nullopt);
    EXPECT_EQ(readInstallerVersion(), u"");
    orvel::testing::writeFile(installation.folder() / "config.ini", "[Version]\nOther=1\n");
    EXPECT_EQ(readInstallerVersion(), u"");
    orvel::testing::writeFile(
        installation.folder() / "config.ini",
        "[Other]\nInstallerVersion=3.0\n[Version]\nInstallerVersion = 2.4.1\n");
    // Only the [Version] section counts, and spaces around '=' are trimmed.
    EXPECT_EQ(readInstallerVersion(), u"2.4.1");
}

TEST_F(InstallationTest, InstallerVersionCopiesOnlyWhenTheTerminatorFits) {
    install("2.5.10.0");
    const std::u16string version = u"2.5.10.0";
    const auto length = static_cast<std::uint32_t>(version.size());
    std::u16string buffer(16, u'#');

    EXPECT_EQ(getInstallerVersion(buffer.data(), length), length + 1);
    EXPECT_EQ(buffer, std::u16string(16, u'#'));

    EXPECT_EQ(getInstallerVersion(buffer.data(), length + 1), length + 1);
    // With room for the zero, the text and its zero are written and the units after them keep
    // their '#'.
    EXPECT_EQ(buffer, version + u'\0' + std::u16string(16 - length - 1, u'#'));

    // A null buffer only reports the size, whatever capacity is passed.
    EXPECT_EQ(getInstallerVersion(nullptr, 100), length + 1);
}

TEST_F(InstallationTest, InstallerVersionWithoutInstallationIsTheEmptyText) {
    char16_t buffer[2] = {u'#', u'#'};
    // Without an installation the version is empty, so the size is 1 for the zero alone. A
    // capacity of 0 writes nothing, and a capacity of 1 writes only the zero.
    EXPECT_EQ(getInstallerVersion(buffer, 0), 1u);
    EXPECT_EQ(buffer[0], u'#');
    EXPECT_EQ(getInstallerVersion(buffer, 1), 1u);
    EXPECT_EQ(buffer[0], u'\0');
    EXPECT_EQ(buffer[1], u'#');
}

TEST_F(InstallationTest, CompleteOnlyWithLauncherViewerAndEngine) {
    const auto installation = install();
    EXPECT_TRUE(isInstallComplete(installation.folder()));
    // An empty folder path is never complete.
    EXPECT_FALSE(isInstallComplete(""));
    // Each pass copies the full installation and removes one of the three executables, which must
    // make it incomplete.
    for (const std::string_view file : {LauncherExecutable, ViewExecutable, EngineExecutable}) {
        const auto copy = orvel::testing::makeTempFolder("copy");
        std::filesystem::copy(installation.folder(), copy,
                              std::filesystem::copy_options::recursive);
        std::filesystem::remove(copy / file);
        EXPECT_FALSE(isInstallComplete(copy)) << file;
    }
}

TEST_F(InstallationTest, LauncherStandInInstallsItself) {
    // Both the parent folder and the last part hold a space, so the path has to reach the child as
    // a single argument.
    const auto folder = orvel::testing::makeTempFolder("main job") / "Orvel Render";
    const auto pid = orvel::platform::spawnProcess(
        ORVEL_LAUNCHER_STANDIN,
        {"orvel_launcher.exe", "--install", folder.string(), "--version", "1.9"},
        folder.parent_path());
    ASSERT_TRUE(pid);
    int status = -1;
    ASSERT_EQ(::waitpid(*pid, &status, 0), *pid);
    // The child must end normally with status 0. The key and config.ini it writes are then read by
    // this process.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(findInstallFolder(), wide(folder.string()));
    EXPECT_EQ(readInstallerVersion(), u"1.9");
    EXPECT_TRUE(isInstallComplete(folder));
}
