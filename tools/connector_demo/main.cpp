// orvel_connector_demo: runs the whole connector the way a sync session and an archive export
// of the plug-in do, on a generated sample scene, against the installed renderer.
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
#include "orvel/tools/ToolSupport.h"

namespace {

using namespace orvel::connector;
namespace tools = orvel::tools;
namespace fs = std::filesystem;

constexpr const char16_t* SceneName = u"Demo scene";
constexpr CoordOrder XYZ = 0;  // the demo hands in vertices in the renderer's own order

constexpr const char* Program = "orvel_connector_demo";

constexpr const char* Usage =
    "usage: orvel_connector_demo --plugin-file FILE --archive FILE.orvela [--verbose]\n"
    "\n"
    "Runs the renderer connector the way the plug-in's sync and export do, on a sample scene it\n"
    "makes itself (a cube with two copies, a ground plane, a pyramid, three materials, two\n"
    "lights, two cameras and a camera animation): starts the installed Orvel Render through its\n"
    "launcher, syncs the scene, then writes it as an archive and lists the archive's entries.\n"
    "  --plugin-file FILE   the document path the renderer is told to open (neither read nor\n"
    "                       written; relative paths are taken against the working folder)\n"
    "  --archive FILE       the archive to write; its folder must exist\n"
    "  --verbose            also print each message the renderer received\n"
    "  --help               this text; starts nothing\n"
    "The renderer is the installation registered for the current user (orvel_launcher.exe\n"
    "--install FOLDER makes a stand-in one). The connector logs to\n"
    "$XDG_DATA_HOME/orvel_quarn/Saved/Logs/dcc_orvelplugin.log (~/.local/share without it).\n";

// What the sample scene holds, for the closing summary.
struct SceneCounts {
    // feedSampleScene sets only meshes, instances and materials; lights, cameras and animations
    // stay 0 until feedLightsCamerasAndAnimation fills them in.
    int meshes = 0, instances = 0, materials = 0, lights = 0, cameras = 0, animations = 0;
};

// Writes an identity matrix whose elements 12, 13 and 14 carry the offset, so matrixAt(m, 5, 0, 5)
// places an object at x 5, z 5.
void matrixAt(float (&m)[16], float x, float y, float z) {
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    std::copy(std::begin(identity), std::end(identity), m);
}

// Triangles as the conversion hands them over: every triangle with its own three vertices.
struct Part {
    std::vector<float> positions, normals, uvs;

    // The normal is the cross product of the edges a to b and a to c, scaled to unit length and
    // shared by all three vertices; a degenerate triangle, whose cross product has zero length,
    // gets a zero normal instead of a division by zero.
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
        // Every triangle gets the same three texture coordinates, (0,0), (1,0) and (0,1), six
        // floats matching its three vertices.
        uvs.insert(uvs.end(), {0, 0, 1, 0, 0, 1});
    }
    // Splits the quad along the a to c diagonal, so both triangles keep the winding that a, b, c,
    // d gives.
    void quad(const float (&a)[3], const float (&b)[3], const float (&c)[3], const float (&d)[3]) {
        triangle(a, b, c);
        triangle(a, c, d);
    }
    void addTo(PluginConnector* conn, const char16_t* material) const {
        // The triangle count is the float count over nine, three vertices of three coordinates:
        // the cube's metal part of three quads holds 54 floats, so 6 triangles.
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
SceneCounts feedSampleScene(PluginConnector* conn, const fs::path& textureFile) {
    // Every material the meshes below name is declared here first; "Legacy Wood" comes as one
    // whole XML description rather than single parameters.
    PluginConnector::addMaterial(conn, u"Metal/Brushed");
    PluginConnector::setMaterialType(conn, u"Metal/Brushed", 1);
    PluginConnector::setMaterialFloatParameter(conn, u"Metal/Brushed", u"Roughness", 0.3f);
    setText(conn, u"Metal/Brushed", u"BaseColor", u"#B0B4B8");
    // The texture path goes in as a text parameter, converted to the connector's UTF-16 strings.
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
    // Three faces of the cube go to the metal part and the other three to the paint part, so one
    // mesh carries two materials, each added with its own addTriangles call.
    metal.quad(p[0], p[3], p[2], p[1]);
    metal.quad(p[4], p[5], p[6], p[7]);
    metal.quad(p[0], p[1], p[5], p[4]);
    paint.quad(p[2], p[3], p[7], p[6]);
    paint.quad(p[1], p[2], p[6], p[5]);
    paint.quad(p[0], p[4], p[7], p[3]);
    float m[16];
    matrixAt(m, 0, 1, 0);
    // Each mesh is begun, given its triangles per material, then committed before the next one
    // begins.
    PluginConnector::beginMesh(conn, u"Cube", m, u"Cube", false);
    metal.addTo(conn, u"Metal/Brushed");
    paint.addTo(conn, u"Paint/Red");
    PluginConnector::commitMeshes(conn);

    Part ground;
    // The ground is one 20 by 20 quad lying at height 0.
    ground.quad({-10, 0, -10}, {-10, 0, 10}, {10, 0, 10}, {10, 0, -10});
    matrixAt(m, 0, 0, 0);
    PluginConnector::beginMesh(conn, u"Ground", m, u"Ground", false);
    ground.addTo(conn, u"Legacy Wood");
    PluginConnector::commitMeshes(conn);

    Part pyramid;
    const float apex[3] = {0, 1.5f, 0};
    const float base[4][3] = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
    // Four side triangles join consecutive base corners through the apex; (i + 1) % 4 wraps the
    // last side back to corner 0, and the base square itself gets no triangles.
    for (int i = 0; i < 4; ++i)
        pyramid.triangle(base[i], apex, base[(i + 1) % 4]);
    matrixAt(m, 5, 0, 5);
    PluginConnector::beginMesh(conn, u"Pyramid", m, u"Pyramid", false);
    pyramid.addTo(conn, u"Paint/Red");
    PluginConnector::commitMeshes(conn);

    // Both copies refer to the "Cube" mesh by name and differ only in placement, 3 units to either
    // side at the cube's own height of 1.
    for (const auto& [name, x] : {std::pair{u"Cube.1", 3.0f}, std::pair{u"Cube.2", -3.0f}}) {
        matrixAt(m, x, 1, 0);
        PluginConnector::addInstance(conn, u"Cube", name, m, name, false);
    }
    return {.meshes = 3, .instances = 2, .materials = 3};
}

void feedLightsCamerasAndAnimation(PluginConnector* conn, SceneCounts& counts) {
    PluginConnector::addLight(conn, u"Sun");
    // Light settings go in as named properties once addLight has made the light; "GroupId" ties
    // Sun to the group "1" that addLightGroup names "Outdoor" below.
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
        // Keys sit 1.5 time units apart: 0, 1.5 and 3.0 for the three frames.
        const std::int32_t index =
            PluginConnector::addKeyFrame(conn, OBJECT_CAMERA_ANIMATION, u"Orbit", frame * 1.5);
        // Each key's values hold 12·sin(angle) in slots 0, 2 and 4 with -0.5 and 0.5 between; at
        // frame 0 the angle is 0, so PosX is 0 and PosZ is 12.
        const double x[5] = {12 * std::sin(angle), -0.5, 12 * std::sin(angle), 0.5,
                             12 * std::sin(angle)};
        const double z[5] = {12 * std::cos(angle), -0.5, 12 * std::cos(angle), 0.5,
                             12 * std::cos(angle)};
        // The index addKeyFrame returned ties both values to that same key.
        PluginConnector::setKeyFrameValue(conn, OBJECT_CAMERA_ANIMATION, u"Orbit", u"PosX", index,
                                          x);
        PluginConnector::setKeyFrameValue(conn, OBJECT_CAMERA_ANIMATION, u"Orbit", u"PosZ", index,
                                          z);
    }
    counts.lights = 2;
    counts.cameras = 2;
    counts.animations = 1;
}

// Starts the renderer with the document path; false (with the reason on stderr) when it did not
// come up with the file open.
bool startTheRenderer(const std::u16string& pluginFile) {
    tools::startingTheRenderer();
    // As the plug-in does: the connector first (it sets up the log), then the renderer.
    PluginConnector* conn = createConnector();
    // startRenderer gets only the document path; the connector made just before is destroyed once
    // it returns, whatever the status.
    const RendererStatus started = startRenderer(pluginFile.c_str());
    PluginConnector::destroy(conn);
    if (started != RendererStatus::OK) {
        tools::printFailure(Program, "the renderer did not start: " + tools::statusText(started) +
                                         ": " + tools::startFailureReason(started));
        return false;
    }
    // The buffer holds 64 UTF-16 units, zeroed so it still reads as a terminated string if nothing
    // is written into it.
    char16_t version[64] = {};
    getInstallerVersion(version, 64);
    std::cout << "  Orvel Render " << wideToUtf8(version) << " has the scene open\n";
    return true;
}

// A sync session: the scene, the cameras, the lights and the animation, then an object removed
// and the scene sent again. False (with the reason on stderr) when the renderer refused.
bool syncTheScene(const fs::path& textureFile, SceneCounts& counts) {
    tools::heading("Syncing the scene");
    PluginConnector* conn = createConnector();
    // Scene name, material generation and the send-all setting are set on the connector before any
    // object is fed to it.
    PluginConnector::setSceneName(conn, SceneName);
    PluginConnector::setMaterialVersion(conn, 1);
    PluginConnector::setSendAllMaterials(conn, true);
    // counts is overwritten here and then extended by the next call, so these two lines must stay
    // in this order.
    counts = feedSampleScene(conn, textureFile);
    feedLightsCamerasAndAnimation(conn, counts);

    bool accepted = true;
    // Two pushes from the same connector: the second happens after "Pyramid" is removed.
    for (int push = 1; push <= 2 && accepted; ++push) {
        // Each push asks the renderer first; a refusal leaves accepted false and ends the loop, so
        // the second push is never tried after a failed first.
        const RendererStatus status = PluginConnector::requestSync(conn);
        if (status != RendererStatus::OK) {
            tools::printFailure(Program, "the renderer refused sync " + std::to_string(push) +
                                             ": " + tools::statusText(status));
            accepted = false;
            break;
        }
        PluginConnector::syncScene(conn);
        // The connection is closed after each scene push; the sends below still go through the
        // same conn.
        PluginConnector::disconnect(conn);
        std::cout << "  scene sent (sync " << push << ")\n";
        // Cameras, lights and animation go out once, between the two pushes; with the opened file
        // and the two syncs they make up the seven messages main expects.
        if (push == 1) {
            const float view[9] = {4, 3, 10, -0.35f, -0.25f, -0.9f, 0, 1, 0};
            PluginConnector::sendViewCamera(conn, view, 0.8f);
            PluginConnector::sendSceneCameras(conn, SceneName);
            PluginConnector::sendLightsJson(conn);
            PluginConnector::sendCameraAnimations(conn);
            std::cout << "  view camera, scene cameras, lights and camera animation sent\n";
            PluginConnector::removeObject(conn, u"Pyramid");
            std::cout << "  \"Pyramid\" removed\n";
        }
    }
    if (PluginConnector::isConnected(conn))
        PluginConnector::disconnect(conn);
    PluginConnector::destroy(conn);
    return accepted;
}

// What the renderer stand-in of the installation recorded, once the expected messages are in.
// False (with the reason on stderr) when a message is missing or was malformed.
bool checkReceived(std::size_t expected, bool verbose) {
    tools::heading("Checking what the renderer received");
    const fs::path record =
        fs::path(wideToUtf8(findInstallFolder())) / orvel::peers::LauncherRecordFile;
    std::optional<orvel::peers::LauncherRecord> seen;
    // Polls up to 250 times, 20 ms apart, about five seconds, stopping as soon as at least the
    // expected number of messages is recorded.
    for (int i = 0; i < 250; ++i) {
        seen = orvel::peers::readLauncherRecord(record);
        if (seen && seen->received.size() >= expected)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // seen is empty only when no read produced a record; a record with too few messages falls
    // through to the count check below.
    if (!seen) {
        tools::printFailure(Program, "the renderer stand-in left no record in " + record.string());
        return false;
    }
    std::size_t malformed = 0;
    for (const auto& message : seen->received) {
        // A message with a non-empty problem counts as malformed and is printed even without
        // --verbose.
        malformed += message.problem.empty() ? 0 : 1;
        if (verbose || !message.problem.empty())
            std::cout << "  " << message.description << "\n";
    }
    std::cout << "  " << seen->received.size() << " messages, " << malformed << " malformed\n";
    // Too many messages fail as well as too few: with 7 expected, 8 recorded is a failure.
    if (malformed != 0 || seen->received.size() != expected) {
        tools::printFailure(Program, "the renderer received " +
                                         std::to_string(seen->received.size()) + " messages (" +
                                         std::to_string(expected) + " expected), " +
                                         std::to_string(malformed) + " malformed");
        return false;
    }
    return true;
}

std::optional<std::vector<tools::ArchiveEntry>> exportTheArchive(const fs::path& archive,
                                                                 const fs::path& textureFile) {
    tools::heading("Exporting the archive");
    // A fresh connector for the export gets the same scene name, material generation, meshes and
    // materials, but no lights, cameras or animation and no send-all setting.
    PluginConnector* conn = createConnector();
    PluginConnector::setSceneName(conn, SceneName);
    PluginConnector::setMaterialVersion(conn, 1);
    feedSampleScene(conn, textureFile);
    // The connector is destroyed before the result is looked at, so every return below has already
    // freed it.
    const bool written = PluginConnector::exportArchive(conn, utf8ToWide(archive.string()).c_str());
    PluginConnector::destroy(conn);
    if (!written) {
        tools::printFailure(Program, "the archive " + archive.string() + " was not written");
        return std::nullopt;
    }
    std::string error;
    // The written archive is opened again and listed, so a file that exists but does not open
    // still fails.
    auto entries = tools::listArchive(archive, &error);
    if (!entries) {
        tools::printFailure(Program,
                            "the archive " + archive.string() + " does not open: " + error);
        return std::nullopt;
    }
    std::cout << "  " << archive.string() << ":\n";
    tools::printArchive(*entries);
    return entries;
}

}  // namespace

int main(int argc, char** argv) {
    // --plugin-file and --archive take values; --verbose is a bare flag.
    const auto line =
        tools::parseCommandLine(argc, argv, {"--plugin-file", "--archive"}, {"--verbose"});
    // When answerCommandLine returns a code, main ends with it before anything starts.
    if (const auto answered = tools::answerCommandLine(line, Usage, {"--plugin-file", "--archive"}))
        return *answered;
    const fs::path pluginFile = tools::wholePath(line.value("--plugin-file"));
    const fs::path archive = tools::wholePath(line.value("--archive"));
    // The archive target is checked before the renderer starts, so a bad target costs no launch.
    if (const auto problem = tools::archiveTargetProblem(archive)) {
        tools::printFailure(Program, *problem);
        return 1;
    }
    // A stand-in texture for the second-generation metal, carried into the archive (which takes
    // a .png only when it starts as one); it lives in a folder of the demo's own, not beside the
    // user's files.
    const tools::OwnFolder ownFolder(Program);
    if (ownFolder.path().empty()) {
        tools::printFailure(Program, "no temporary folder for the sample texture");
        return 1;
    }
    const fs::path textureFile = ownFolder.path() / "brushed_metal.png";
    // The texture holds the PNG signature followed by plain text, a file that only starts like a
    // PNG.
    std::ofstream(textureFile, std::ios::binary) << "\x89PNG\r\n\x1A\n(demo texture)";

    // Line by line, so the lines interleave in order with the plug-in's own.
    std::cout << std::unitbuf;
    // The plug-in description is set before any connector is made.
    setDccPluginInfo(u"Orvel Sync 3.0.0.0020 S26 (connector demo)");
    SceneCounts counts;
    // Open file, two syncs, view camera, scene cameras, lights, camera animation.
    constexpr std::size_t Expected = 7;
    // The three steps run in order, each only when the one before succeeded, and the export below
    // runs only after the record checked out.
    if (!startTheRenderer(utf8ToWide(pluginFile.string())) || !syncTheScene(textureFile, counts) ||
        !checkReceived(Expected, line.has("--verbose")))
        return 1;
    const auto entries = exportTheArchive(archive, textureFile);
    if (!entries)
        return 1;

    tools::heading("Summary");
    // Objects are meshes plus instances: 3 + 2 = 5 for this scene.
    std::cout << "  synced \"Demo scene\": " << counts.meshes + counts.instances << " objects ("
              << counts.meshes << " meshes, " << counts.instances << " instances), "
              << counts.materials << " materials, " << counts.lights << " lights, "
              << counts.cameras << " cameras, " << counts.animations << " camera animation\n"
              << "  archive: " << archive.string() << " (" << entries->size() << " entries)\n"
              << "  log: " << tools::logFileText() << "\n";
    return 0;
}
