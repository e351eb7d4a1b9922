// orvel_connector_demo: runs the whole connector the way a sync session and an archive export
// of the plug-in do, on a generated sample scene, against the installed renderer.
#include <zip.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "files/FileUtils.h"
#include "link/Launcher.h"
#include "orvel/connector/PluginConnector.h"
#include "orvel/peers/LauncherStandIn.h"

namespace {

using namespace orvel::connector;
namespace fs = std::filesystem;

constexpr const char16_t* SceneName = u"Demo scene";
constexpr CoordOrder XYZ = 0;  // the demo hands in vertices in the renderer's own order

// The status as a number, with the renderer's state text for it where there is one.
std::string describe(RendererStatus status) {
    std::string described = std::to_string(toInt(status));
    for (const auto& [text, code] : RendererStatusCodes) {
        if (code == status)
            described += " (" + text + ")";
    }
    return described;
}

void matrixAt(float (&m)[16], float x, float y, float z) {
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    std::copy(std::begin(identity), std::end(identity), m);
}

// Triangles as the conversion hands them over: every triangle with its own three vertices.
struct Part {
    std::vector<float> positions, normals, uvs;

    void triangle(const float (&a)[3], const float (&b)[3], const float (&c)[3]) {
        const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const float v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                      u[0] * v[1] - u[1] * v[0]};
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (float& component : n)
            component = length > 0 ? component / length : 0;
        for (const auto* p : {&a, &b, &c}) {
            positions.insert(positions.end(), std::begin(*p), std::end(*p));
            normals.insert(normals.end(), std::begin(n), std::end(n));
        }
        uvs.insert(uvs.end(), {0, 0, 1, 0, 0, 1});
    }
    void quad(const float (&a)[3], const float (&b)[3], const float (&c)[3], const float (&d)[3]) {
        triangle(a, b, c);
        triangle(a, c, d);
    }
    void addTo(PluginConnector* conn, const char16_t* material) const {
        PluginConnector::addTriangles(conn, material,
                                      static_cast<std::uint32_t>(positions.size() / 9),
                                      positions.data(), normals.data(), uvs.data(), XYZ);
    }
};

void setText(PluginConnector* conn, const char16_t* material, const char16_t* key,
             const std::u16string& value) {
    PluginConnector::setMaterialStringParameter(conn, material, key, value.c_str());
}

// Materials of both generations, a two-material cube with two copies, a ground plane and a
// pyramid, as the document walk would hand them over.
void feedSampleScene(PluginConnector* conn, const fs::path& textureFile) {
    PluginConnector::addMaterial(conn, u"Metal/Brushed");
    PluginConnector::setMaterialType(conn, u"Metal/Brushed", 1);
    PluginConnector::setMaterialFloatParameter(conn, u"Metal/Brushed", u"Roughness", 0.3f);
    setText(conn, u"Metal/Brushed", u"BaseColor", u"#B0B4B8");
    setText(conn, u"Metal/Brushed", u"BaseColorMap", utf8ToWide(textureFile.string()));
    PluginConnector::addMaterial(conn, u"Paint/Red");
    PluginConnector::setMaterialType(conn, u"Paint/Red", 2);
    setText(conn, u"Paint/Red", u"BaseColor", u"#C02020");
    PluginConnector::setMaterialXml(
        conn, u"Legacy Wood",
        u"<Material><Name>Legacy Wood</Name><Type>Custom</Type><DiffuseColor>#8B5A2B"
        u"</DiffuseColor><Roughness>0.70</Roughness></Material>");

    const float p[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                           {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    Part metal, paint;
    metal.quad(p[0], p[3], p[2], p[1]);
    metal.quad(p[4], p[5], p[6], p[7]);
    metal.quad(p[0], p[1], p[5], p[4]);
    paint.quad(p[2], p[3], p[7], p[6]);
    paint.quad(p[1], p[2], p[6], p[5]);
    paint.quad(p[0], p[4], p[7], p[3]);
    float m[16];
    matrixAt(m, 0, 1, 0);
    PluginConnector::beginMesh(conn, u"Cube", m, u"Cube", false);
    metal.addTo(conn, u"Metal/Brushed");
    paint.addTo(conn, u"Paint/Red");
    PluginConnector::commitMeshes(conn);

    Part ground;
    ground.quad({-10, 0, -10}, {-10, 0, 10}, {10, 0, 10}, {10, 0, -10});
    matrixAt(m, 0, 0, 0);
    PluginConnector::beginMesh(conn, u"Ground", m, u"Ground", false);
    ground.addTo(conn, u"Legacy Wood");
    PluginConnector::commitMeshes(conn);

    Part pyramid;
    const float apex[3] = {0, 1.5f, 0};
    const float base[4][3] = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
    for (int i = 0; i < 4; ++i)
        pyramid.triangle(base[i], apex, base[(i + 1) % 4]);
    matrixAt(m, 5, 0, 5);
    PluginConnector::beginMesh(conn, u"Pyramid", m, u"Pyramid", false);
    pyramid.addTo(conn, u"Paint/Red");
    PluginConnector::commitMeshes(conn);

    for (const auto& [name, x] : {std::pair{u"Cube.1", 3.0f}, std::pair{u"Cube.2", -3.0f}}) {
        matrixAt(m, x, 1, 0);
        PluginConnector::addInstance(conn, u"Cube", name, m, name, false);
    }
}

void feedLightsCamerasAndAnimation(PluginConnector* conn) {
    PluginConnector::addLight(conn, u"Sun");
    setIntProperty(conn, OBJECT_LIGHT, u"Sun", u"Type", 0);
    setFloatProperty(conn, OBJECT_LIGHT, u"Sun", u"Intensity", 3.0f);
    const float warm[3] = {1.0f, 0.95f, 0.9f};
    PluginConnector::setFloatArrayProperty(conn, OBJECT_LIGHT, u"Sun", u"Color", warm, 3);
    PluginConnector::setStringProperty(conn, OBJECT_LIGHT, u"Sun", u"GroupId", u"1");
    PluginConnector::addLight(conn, u"Fill");
    setIntProperty(conn, OBJECT_LIGHT, u"Fill", u"Type", 1);
    setFloatProperty(conn, OBJECT_LIGHT, u"Fill", u"Intensity", 0.5f);
    PluginConnector::addLightGroup(conn, u"1", u"Outdoor");

    const float front[9] = {0, 2, 12, 0, 0, -1, 0, 1, 0};
    const float top[9] = {0, 15, 0, 0, -1, 0, 0, 0, -1};
    PluginConnector::addSceneCamera(conn, u"cam1", u"Front", front, 0.8f);
    PluginConnector::addSceneCamera(conn, u"cam2", u"Top", top, 1.0f);

    PluginConnector::addCameraAnimation(conn, u"Orbit");
    for (int frame = 0; frame < 3; ++frame) {
        const double angle = frame * 2.0943951;
        const std::int32_t index =
            PluginConnector::addKeyFrame(conn, OBJECT_CAMERA_ANIMATION, u"Orbit", frame * 1.5);
        const double x[5] = {12 * std::sin(angle), -0.5, 12 * std::sin(angle), 0.5,
                             12 * std::sin(angle)};
        const double z[5] = {12 * std::cos(angle), -0.5, 12 * std::cos(angle), 0.5,
                             12 * std::cos(angle)};
        PluginConnector::setKeyFrameValue(conn, OBJECT_CAMERA_ANIMATION, u"Orbit", u"PosX", index,
                                          x);
        PluginConnector::setKeyFrameValue(conn, OBJECT_CAMERA_ANIMATION, u"Orbit", u"PosZ", index,
                                          z);
    }
}

// A sync session: start the renderer, send the scene, the cameras, the lights and the
// animation, then remove an object and send again. False when the renderer refused.
bool runSyncSession(const std::u16string& pluginFile, const fs::path& textureFile) {
    PluginConnector* conn = createConnector();
    const RendererStatus started = startRenderer(pluginFile.c_str());
    std::cout << "start renderer: status " << describe(started) << "\n";
    char16_t version[64] = {};
    getInstallerVersion(version, 64);
    std::cout << "installed renderer version " << wideToUtf8(version) << ", state "
              << getRendererState(nullptr) << "\n";
    if (started != RendererStatus::OK) {
        PluginConnector::destroy(conn);
        return false;
    }
    PluginConnector::setSceneName(conn, SceneName);
    PluginConnector::setMaterialVersion(conn, 1);
    PluginConnector::setSendAllMaterials(conn, true);
    feedSampleScene(conn, textureFile);
    feedLightsCamerasAndAnimation(conn);

    bool accepted = true;
    for (int push = 1; push <= 2; ++push) {
        const RendererStatus status = PluginConnector::requestSync(conn);
        std::cout << "sync request " << push << ": status " << describe(status) << "\n";
        accepted = accepted && status == RendererStatus::OK;
        if (status == RendererStatus::OK) {
            PluginConnector::syncScene(conn);
            PluginConnector::disconnect(conn);
        }
        if (push == 1) {
            const float view[9] = {4, 3, 10, -0.35f, -0.25f, -0.9f, 0, 1, 0};
            PluginConnector::sendViewCamera(conn, view, 0.8f);
            PluginConnector::sendSceneCameras(conn, SceneName);
            PluginConnector::sendLightsJson(conn);
            PluginConnector::sendCameraAnimations(conn);
            PluginConnector::removeObject(conn, u"Pyramid");
            std::cout << "view camera, scene cameras, lights and camera animation sent; "
                         "\"Pyramid\" removed\n";
        }
    }
    if (PluginConnector::isConnected(conn))
        PluginConnector::disconnect(conn);
    PluginConnector::destroy(conn);
    return accepted;
}

bool exportArchive(const fs::path& archive, const fs::path& textureFile) {
    PluginConnector* conn = createConnector();
    PluginConnector::setSceneName(conn, SceneName);
    PluginConnector::setMaterialVersion(conn, 1);
    feedSampleScene(conn, textureFile);
    const bool written = PluginConnector::exportArchive(conn, utf8ToWide(archive.string()).c_str());
    PluginConnector::destroy(conn);
    std::cout << "archive " << archive.string() << (written ? " written" : " NOT written") << "\n";
    if (!written)
        return false;
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
    if (zip == nullptr)
        return false;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t entry;
        zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &entry);
        std::cout << "  " << entry.name << "  " << entry.size << " bytes, "
                  << (entry.comp_method == ZIP_CM_STORE ? "stored" : "compressed") << "\n";
    }
    zip_close(zip);
    return true;
}

// What the renderer stand-in of the installation recorded, once the expected messages are in.
bool reportReceived(std::size_t expected) {
    const fs::path record =
        fs::path(wideToUtf8(findInstallFolder())) / orvel::peers::LauncherRecordFile;
    std::optional<orvel::peers::LauncherRecord> seen;
    for (int i = 0; i < 250; ++i) {
        seen = orvel::peers::readLauncherRecord(record);
        if (seen && seen->received.size() >= expected)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!seen) {
        std::cout << "no record of the renderer stand-in\n";
        return false;
    }
    std::size_t malformed = 0;
    for (const auto& message : seen->received) {
        if (!message.problem.empty()) {
            std::cout << "  command " << message.command << " MALFORMED: " << message.problem
                      << "\n";
            ++malformed;
        }
    }
    std::cout << "renderer stand-in recorded " << seen->received.size() << " messages, "
              << malformed << " malformed\n";
    return malformed == 0 && seen->received.size() == expected;
}

int usage() {
    std::cerr << "usage: orvel_connector_demo --plugin-file FILE --archive FILE.orvela\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path pluginFile, archive;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view arg = argv[i];
        if (arg == "--plugin-file") {
            pluginFile = argv[i + 1];
        } else if (arg == "--archive") {
            archive = argv[i + 1];
        } else {
            return usage();
        }
    }
    if (pluginFile.empty() || archive.empty() || argc % 2 == 0)
        return usage();

    // Line by line, so the lines interleave in order with the renderer stand-in's own.
    std::cout << std::unitbuf;
    setDccPluginInfo(u"Orvel Sync 3.0.0.0020 S26 (connector demo)");
    const fs::path textureFile = archive.parent_path() / "brushed_metal.png";
    // A stand-in texture for the second-generation metal, carried into the archive: the archive
    // takes a .png only when it starts as one.
    std::ofstream(textureFile, std::ios::binary) << "\x89PNG\r\n\x1A\n(demo texture)";

    const bool synced = runSyncSession(utf8ToWide(pluginFile.string()), textureFile);
    // Open file, two syncs, view camera, scene cameras, lights, camera animation.
    const bool received = synced && reportReceived(7);
    const bool exported = exportArchive(archive, textureFile);
    return synced && received && exported ? 0 : 1;
}
