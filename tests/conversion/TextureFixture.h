// Fixtures for texture export and material tests: a converter session with a document folder
// and a cache folder (no renderer), material entries, PNG files and a scoped bake resolution.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "ConversionFixture.h"
#include "host/standin/Fixture.h"
#include "orvel/conversion/ConverterSession.h"
#include "orvel/conversion/ShaderBaker.h"
#include "orvel/conversion/TextureExport.h"
#include "orvel/testing/PngFiles.h"
#include "orvel/testing/TestEnvironment.h"

namespace orvel::testing {

// Bakes at the given edge length while it lives.
class ScopedBakeResolution {
public:
    explicit ScopedBakeResolution(std::int32_t resolution)
        : saved_(conversion::BakeResolution.exchange(resolution)) {}
    ~ScopedBakeResolution() { conversion::BakeResolution = saved_; }
    ScopedBakeResolution(const ScopedBakeResolution&) = delete;
    ScopedBakeResolution& operator=(const ScopedBakeResolution&) = delete;

private:
    std::int32_t saved_;
};

class TextureTest : public ::testing::Test {
protected:
    TextureTest() {
        doc_ = host::fixture::NewDocument(host::Filename(docFolder_ / "shot.c4d"));
        session_.document = doc_.get();
        session_.documentFolder = host::Filename(docFolder_);
        session_.cacheFolder = host::Filename(cache_);
        session_.materialVersion = 1;
    }

    // A material of the document with its assignment under the given export name.
    conversion::MaterialAssignmentKey& addEntry(const std::string& name,
                                                const std::string& exportName,
                                                std::int32_t type = host::Mmaterial) {
        host::BaseMaterial* material = host::fixture::AddMaterial(*doc_, name, type);
        entries_.push_back(std::make_unique<conversion::MaterialAssignmentKey>());
        auto& entry = *entries_.back();
        entry.material = material;
        entry.name = name;
        entry.exportName = exportName;
        return entry;
    }

    conversion::TextureSource sourceFor(const conversion::MaterialAssignmentKey& entry) {
        conversion::TextureSource source;
        source.session = &session_;
        source.entry = &entry;
        return source;
    }

    // A file of the document folder (a picture of one colour, or bytes).
    std::filesystem::path picture(const std::string& name, std::vector<std::uint8_t> pixel,
                                  int size = 4) {
        const auto file = docFolder_ / name;
        writePng(file, Picture::filled(size, size, std::move(pixel)));
        return file;
    }

    // The names of the files in the cache folder.
    std::set<std::string> cacheFiles() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(cache_))
            names.insert(entry.path().filename().string());
        return names;
    }

    ConversionHost host_;
    conversion::ConverterSession session_;
    std::filesystem::path docFolder_ = makeTempFolder("doc");
    std::filesystem::path cache_ = makeTempFolder("cache");
    std::unique_ptr<host::BaseDocument> doc_;
    std::vector<std::unique_ptr<conversion::MaterialAssignmentKey>> entries_;
};

}  // namespace orvel::testing
