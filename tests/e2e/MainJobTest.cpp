// The main job's programs, as the README runs them: the connector's sample scene, and the sample
// document with its preview picture, each synced through a stand-in installation and exported as
// an archive.
#include <gtest/gtest.h>

#include <set>

#include "orvel/testing/ArchiveReader.h"
#include "orvel/testing/LauncherFixture.h"
#include "orvel/testing/RunProgram.h"

namespace fs = std::filesystem;

namespace {

class MainJob : public orvel::testing::LauncherTest {};

}  // namespace

TEST_F(MainJob, ConversionDemoSyncsAndExportsTheSampleScene) {
    install("2.5.10.0");
    const fs::path folder = orvel::testing::makeTempFolder("projects");
    const fs::path scene = folder / "Sample scene.c4d";
    const fs::path archive = folder / "Sample scene.orvela";
    fs::copy_file(ORVEL_HOST_SAMPLES "/sample_scene.c4d", scene);

    const auto run = orvel::testing::runProgram(
        {ORVEL_CONVERSION_DEMO, "--scene", scene.string(), "--archive", archive.string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("renderer got command 11"), std::string::npos) << run.output;

    std::set<std::string> names;
    for (const auto& entry : orvel::testing::readArchive(archive))
        names.insert(entry.name);
    EXPECT_EQ(names, (std::set<std::string>{"1.orvelmesh", "icon.png", "info.json",
                                            "orvelmaterial.xml", "textures/"}));
}

TEST_F(MainJob, ConnectorDemoCarriesItsTextureIntoTheArchive) {
    install("2.5.10.0");
    const fs::path folder = orvel::testing::makeTempFolder("projects");
    const fs::path archive = folder / "Demo scene.orvela";
    const auto run = orvel::testing::runProgram({ORVEL_CONNECTOR_DEMO, "--plugin-file",
                                                 (folder / "Demo scene.c4d").string(), "--archive",
                                                 archive.string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const auto entries = orvel::testing::readArchive(archive);
    const auto* texture = orvel::testing::findEntry(entries, "textures/brushed_metal.png");
    ASSERT_NE(texture, nullptr) << run.output;
    EXPECT_EQ(texture->bytes, orvel::testing::readFile(folder / "brushed_metal.png"));
}
