// The registry stand-in: round trips, name matching, types, redirection and damaged files.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "orvel/platform/KeyStore.h"
#include "orvel/platform/Settings.h"
#include "orvel/testing/NotAFile.h"
#include "orvel/testing/TestEnvironment.h"

using namespace orvel::platform;
using orvel::testing::NotAFile;

namespace {

constexpr std::u16string_view kRender = u"Software\\Orvel Render\\Render";

std::filesystem::path currentUserFile() {
    return keyStoreFolder() / "HKEY_CURRENT_USER.json";
}

// Each case starts from an empty store, also when the whole program runs in one process.
class KeyStore : public ::testing::Test {
    ScopedSetting folder_{"ORVEL_REGISTRY_DIR",
                          (orvel::testing::makeTempFolder("registry") / "store").string()};
};

}  // namespace

TEST_F(KeyStore, RoundTripsBothTypesUnderBothRootsApart) {
    const std::u16string text = u"C:/Orvel Render/caf\u00e9 \U0001F600";
    const auto big = std::numeric_limits<std::int64_t>::max();
    const auto small = std::numeric_limits<std::int64_t>::min();
    ASSERT_TRUE(writeRegistryString(RegistryRoot::CurrentUser, kRender, u"CID", text));
    ASSERT_TRUE(writeRegistryInteger(RegistryRoot::CurrentUser, kRender, u"Big", big));
    ASSERT_TRUE(writeRegistryInteger(RegistryRoot::LocalMachine, kRender, u"Small", small));

    EXPECT_EQ(readRegistryString(RegistryRoot::CurrentUser, kRender, u"CID"), text);
    EXPECT_EQ(readRegistryInteger(RegistryRoot::CurrentUser, kRender, u"Big"), big);
    EXPECT_EQ(readRegistryInteger(RegistryRoot::LocalMachine, kRender, u"Small"), small);
    EXPECT_EQ(readRegistryString(RegistryRoot::LocalMachine, kRender, u"CID"), std::nullopt);
    EXPECT_EQ(readRegistryInteger(RegistryRoot::CurrentUser, kRender, u"Small"), std::nullopt);

    // Replaced atomically: no temporary file is left beside the two root files.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(keyStoreFolder())) {
        files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files,
              (std::vector<std::string>{"HKEY_CURRENT_USER.json", "HKEY_LOCAL_MACHINE.json"}));
}

TEST_F(KeyStore, KeyPathsAndValueNamesIgnoreAsciiCaseAndEmptyComponents) {
    ASSERT_TRUE(writeRegistryString(RegistryRoot::CurrentUser, u"SOFTWARE\\ORVELCONVERTER\\",
                                    u"First_Visit", u"true"));
    EXPECT_EQ(
        readRegistryString(RegistryRoot::CurrentUser, u"software\\orvelconverter", u"first_visit"),
        u"true");
    EXPECT_EQ(readRegistryString(RegistryRoot::CurrentUser, u"\\Software\\\\OrvelConverter\\",
                                 u"FIRST_VISIT"),
              u"true");
    // A write under another spelling replaces the value instead of adding a second one.
    ASSERT_TRUE(writeRegistryString(RegistryRoot::CurrentUser, u"software\\orvelconverter",
                                    u"FIRST_VISIT", u"false"));
    EXPECT_EQ(
        readRegistryString(RegistryRoot::CurrentUser, u"SOFTWARE\\ORVELCONVERTER", u"First_Visit"),
        u"false");
    const std::string file = orvel::testing::readFile(currentUserFile());
    EXPECT_EQ(file.find("first_visit"), std::string::npos) << file;
    EXPECT_EQ(file.find("software"), std::string::npos) << file;
}

TEST_F(KeyStore, KeysExistWhenWrittenOrWhenAKeyBelowWas) {
    EXPECT_FALSE(registryKeyExists(RegistryRoot::CurrentUser, u"Software"));
    ASSERT_TRUE(writeRegistryInteger(RegistryRoot::CurrentUser, kRender, u"Port", 8080));
    EXPECT_TRUE(registryKeyExists(RegistryRoot::CurrentUser, kRender));
    EXPECT_TRUE(registryKeyExists(RegistryRoot::CurrentUser, u"software\\ORVEL RENDER"));
    EXPECT_FALSE(registryKeyExists(RegistryRoot::CurrentUser, u"Software\\Orvel"));
    EXPECT_FALSE(registryKeyExists(RegistryRoot::CurrentUser, u"Software\\Orvel Render\\Renderer"));
    EXPECT_FALSE(registryKeyExists(RegistryRoot::LocalMachine, kRender));
}

TEST_F(KeyStore, MissingValuesAndValuesOfTheOtherTypeReadAsNothing) {
    EXPECT_EQ(readRegistryString(RegistryRoot::CurrentUser, kRender, u"CID"), std::nullopt);
    ASSERT_TRUE(writeRegistryString(RegistryRoot::CurrentUser, kRender, u"Text", u"12"));
    ASSERT_TRUE(writeRegistryInteger(RegistryRoot::CurrentUser, kRender, u"Number", 12));
    EXPECT_EQ(readRegistryInteger(RegistryRoot::CurrentUser, kRender, u"Text"), std::nullopt);
    EXPECT_EQ(readRegistryString(RegistryRoot::CurrentUser, kRender, u"Number"), std::nullopt);
    EXPECT_EQ(readRegistryString(RegistryRoot::CurrentUser, kRender, u"Missing"), std::nullopt);
    EXPECT_EQ(readRegistryString(RegistryRoot::CurrentUser, u"Software\\Other", u"Text"),
              std::nullopt);
    // Values a person typed into the file that fit neither type.
    orvel::testing::writeFile(currentUserFile(),
                              R"({"Software\\Orvel Render\\Render": {"F": 1.5, "B": true, "N": null,
            "U": 18446744073709551615, "A": [1]}})");
    for (const char16_t* name : {u"F", u"B", u"N", u"U", u"A"}) {
        EXPECT_EQ(readRegistryInteger(RegistryRoot::CurrentUser, kRender, name), std::nullopt);
        EXPECT_EQ(readRegistryString(RegistryRoot::CurrentUser, kRender, name), std::nullopt);
    }
}

TEST_F(KeyStore, FolderFollowsTheSettingAndIsCreated) {
    const auto folder = orvel::testing::makeTempFolder("registry") / "nested" / "store";
    {
        ScopedSetting redirect("ORVEL_REGISTRY_DIR", folder.string());
        EXPECT_EQ(keyStoreFolder(), folder);
        ASSERT_TRUE(writeRegistryString(RegistryRoot::LocalMachine, kRender, u"DisplayIcon",
                                        u"/opt/orvel/icon.ico"));
        EXPECT_TRUE(std::filesystem::exists(folder / "HKEY_LOCAL_MACHINE.json"));
    }
    EXPECT_NE(keyStoreFolder(), folder);
    EXPECT_EQ(readRegistryString(RegistryRoot::LocalMachine, kRender, u"DisplayIcon"),
              std::nullopt);
}

TEST_F(KeyStore, UnwritableFolderFailsTheWrite) {
    const auto blocker = orvel::testing::makeTempFolder("registry") / "file";
    orvel::testing::writeFile(blocker, "not a folder");
    ScopedSetting redirect("ORVEL_REGISTRY_DIR", (blocker / "store").string());
    EXPECT_FALSE(writeRegistryString(RegistryRoot::CurrentUser, kRender, u"CID", u"x"));
    EXPECT_EQ(readRegistryString(RegistryRoot::CurrentUser, kRender, u"CID"), std::nullopt);
}

TEST_F(KeyStore, DamagedFileReadsAsEmptyAndIsNeverReplaced) {
    ASSERT_TRUE(writeRegistryString(RegistryRoot::LocalMachine, kRender, u"CID", u"kept"));
    for (const std::string& damaged :
         {std::string(R"({"Software\\Orvel Render\\Render": {"CID": "A")"), std::string(""),
          std::string(R"(["Software"])"), std::string(R"({"Software": "not a key"})")}) {
        orvel::testing::writeFile(currentUserFile(), damaged);
        EXPECT_EQ(readRegistryString(RegistryRoot::CurrentUser, kRender, u"CID"), std::nullopt);
        EXPECT_FALSE(registryKeyExists(RegistryRoot::CurrentUser, u"Software"));
        EXPECT_FALSE(writeRegistryString(RegistryRoot::CurrentUser, kRender, u"CID", u"new"));
        EXPECT_EQ(orvel::testing::readFile(currentUserFile()), damaged);
    }
    // The other root's file is untouched by the damage.
    EXPECT_EQ(readRegistryString(RegistryRoot::LocalMachine, kRender, u"CID"), u"kept");
}

// Whatever sits at a root file's name, reading it comes back at once as empty, nothing throws,
// and the thing is never replaced.
TEST_F(KeyStore, RootFileThatIsNotAFileReadsAsEmpty) {
    for (const NotAFile kind : orvel::testing::EveryNotAFile) {
        SCOPED_TRACE(orvel::testing::describe(kind));
        orvel::testing::plantNotAFile(currentUserFile(), kind);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(readRegistryString(RegistryRoot::CurrentUser, kRender, u"CID"), std::nullopt);
        EXPECT_EQ(readRegistryInteger(RegistryRoot::CurrentUser, kRender, u"Port"), std::nullopt);
        EXPECT_FALSE(registryKeyExists(RegistryRoot::CurrentUser, u"Software"));
        EXPECT_FALSE(writeRegistryString(RegistryRoot::CurrentUser, kRender, u"CID", u"x"));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        std::error_code loop;
        EXPECT_FALSE(std::filesystem::is_regular_file(currentUserFile(), loop));
    }
}

TEST_F(KeyStore, OversizedRootFileReadsAsEmpty) {
    std::string big = R"({"Software\\Orvel Render\\Render": {"CID": "A"}, "Pad": {"P": ")";
    big += std::string(1 << 20, 'x') + "\"}}";
    orvel::testing::writeFile(currentUserFile(), big);
    EXPECT_EQ(readRegistryString(RegistryRoot::CurrentUser, kRender, u"CID"), std::nullopt);
    EXPECT_FALSE(writeRegistryString(RegistryRoot::CurrentUser, kRender, u"CID", u"x"));
}
