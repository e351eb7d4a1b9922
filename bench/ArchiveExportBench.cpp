// The scene archive export of a large scene with a few textures, against `zip -0 -r` of the same
// content as files (the scene stream, the material XML, the information JSON and the textures),
// both timed in the same iterations.
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchMain.h"
#include "files/FileUtils.h"
#include "material/OrvelMaterial.h"
#include "orvel/connector/LinkNames.h"
#include "orvel/platform/Process.h"
#include "session/MaxAdapter.h"
#include "session/OrvelSync.h"

namespace {

using namespace orvel::connector;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Elapsed seconds since start, read from the steady clock so that changes to the wall clock never
// shift a measurement.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A fresh folder under the temporary folder, removed with everything in it at the end.
class Folder {
public:
    Folder() {
        // TMPDIR is used only when it is set and non-empty; otherwise the folder goes under /tmp.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/orvel_archive_benchXXXXXX";
        // mkdtemp replaces the six X's in the buffer itself, which is why the pattern's writable
        // data is passed; without a folder the benchmark cannot run, so it aborts.
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        path_ = pattern;
    }
    ~Folder() {
        // Removal errors go into ec and are ignored, so the destructor never throws.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // Copying is deleted so that two objects never remove the same folder.
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::u16string wide(const fs::path& path) {
    return utf8ToWide(path.string());
}

bool runZip(const fs::path& folder, const fs::path& zipFile) {
    // -0 stores entries without compression, -r recurses and -q keeps zip quiet; running inside
    // the folder with "." makes the archive's entry names relative to it.
    const auto pid = orvel::platform::spawnProcess(
        "/usr/bin/zip", {"zip", "-0", "-r", "-q", zipFile.string(), "."}, folder);
    int status = 0;
    // True only when the process started, was reaped, exited normally and returned status 0.
    return pid && ::waitpid(*pid, &status, 0) == *pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// Triangles in one mesh, and texture files of textureBytes each.
void BM_ArchiveExport(benchmark::State& state) {
    // The triangle count comes from the registered argument, 1,000,000 below.
    const auto triangles = static_cast<std::uint32_t>(state.range(0));
    constexpr int TextureCount = 4;
    constexpr std::size_t TextureBytes = std::size_t{1} << 20;
    // Three separate folders: the texture sources, the loose copy of the content for zip, and both
    // outputs.
    const Folder textures, content, out;

    OrvelSync sync;
    sync.setSceneName(u"Bench", 0);
    sync.materialVersion = 1;
    OrvelMaterial* material = sync.registry().addMaterial(u"Textured");
    const char16_t* maps[TextureCount] = {u"BaseColorMap", u"NormalMap", u"RoughnessMap",
                                          u"MetallicMap"};
    for (int t = 0; t < TextureCount; ++t) {
        const fs::path file = textures.path() / ("map" + std::to_string(t) + ".png");
        // Each of the four 1 MiB files holds its index t as every byte.
        std::ofstream(file, std::ios::binary) << std::string(TextureBytes, static_cast<char>(t));
        const std::u16string path = wide(file);
        // The length passed counts the terminating null that c_str() supplies.
        material->setStringParameter(maps[t], path.c_str(), path.size() + 1);
    }
    // Nine floats per triangle for positions and normals and six for UVs; positions cycle through
    // 0 to 999.
    std::vector<float> positions(std::size_t{9} * triangles), normals(positions.size(), 0.5f),
        uvs(std::size_t{6} * triangles, 0.25f);
    for (std::size_t i = 0; i < positions.size(); ++i)
        positions[i] = static_cast<float>(i % 1000);
    MaxAdapter adapter(sync);
    const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    adapter.beginMesh(u"Object", matrix, u"Object", false);
    adapter.addTriangles(u"Textured", triangles, positions.data(), normals.data(), uvs.data(), 4);
    adapter.commitMeshes();

    // The same content as files, for the standard tool.
    const fs::path textureFolder = content.path() / wideToUtf8(ArchiveTextureFolder);
    fs::create_directories(textureFolder);
    // Copies every texture the sync reports into the archive's texture folder, under its bare file
    // name.
    for (const std::u16string& file : sync.textureFiles())
        fs::copy_file(wideToUtf8(file), textureFolder / wideToUtf8(fileNameOf(file)));
    // The writers run in order and the first failure stops the rest, so the case is skipped before
    // anything is timed.
    if (!sync.saveToFile(wide(content.path() / wideToUtf8(ArchiveSceneFile))) ||
        !sync.writeMaterialXmlFile(wide(content.path() / wideToUtf8(ArchiveMaterialFile))) ||
        !sync.writeInfoJsonFile(wide(content.path() / wideToUtf8(ArchiveInfoFile)))) {
        state.SkipWithError("content not written");
        return;
    }

    const fs::path exported = out.path() / "scene.orvela";
    const fs::path zipped = out.path() / "scene.zip";
    double exportSeconds = 0, zipSeconds = 0;
    // Only the export time is handed to the library (UseManualTime); the zip run is timed on its
    // own clock and shows up only in the counters.
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!sync.exportArchive(wide(exported))) {
            state.SkipWithError("export failed");
            break;
        }
        const double seconds = secondsSince(start);
        state.SetIterationTime(seconds);
        exportSeconds += seconds;

        fs::remove(zipped);  // zip would otherwise update the archive in place
        const auto zipStart = Clock::now();
        if (!runZip(content.path(), zipped)) {
            state.SkipWithError("zip failed");
            break;
        }
        zipSeconds += secondsSince(zipStart);
    }
    // The guard skips the ratios when no zip finished, for example when the first export failed,
    // and so avoids dividing by zero.
    if (zipSeconds > 0) {
        state.counters["export_vs_zip"] = exportSeconds / zipSeconds;
        // Mean zip time per iteration in milliseconds.
        state.counters["zip_ms"] = 1e3 * zipSeconds / static_cast<double>(state.iterations());
    }
    std::error_code ec;
    // Bytes processed are the size of the exported archive times the iteration count.
    state.SetBytesProcessed(static_cast<std::int64_t>(fs::file_size(exported, ec)) *
                            state.iterations());
}

BENCHMARK(BM_ArchiveExport)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    return orvel::bench::runBenchmarks(argc, argv);
}
