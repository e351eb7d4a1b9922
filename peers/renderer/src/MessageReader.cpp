// Decoding and describing the messages of the native link.
#include "orvel/peers/MessageReader.h"

#include <locale>
#include <sstream>

#include "orvel/connector/Wire.h"
#include "orvel/platform/Utf.h"

namespace orvel::peers {
namespace {

using connector::SocketCommand;
using connector::ValueReader;

// Bounds the camera loop, so a corrupt count cannot make it read billions of records.
constexpr std::int32_t MaxCameras = 100000;

// Any code outside the enum falls through the switch to "UNKNOWN".
const char* commandName(std::int32_t code) {
    switch (static_cast<SocketCommand>(code)) {
        case SocketCommand::OPEN_PLUGIN_FILE:
            return "OPEN_PLUGIN_FILE";
        case SocketCommand::SCENE_CAMERAS:
            return "SCENE_CAMERAS";
        case SocketCommand::VIEW_CAMERA:
            return "VIEW_CAMERA";
        case SocketCommand::LIGHTS_XML:
            return "LIGHTS_XML";
        case SocketCommand::REQUEST_SYNC:
            return "REQUEST_SYNC";
        case SocketCommand::REQUEST_SYNC_WITH_PATHS:
            return "REQUEST_SYNC_WITH_PATHS";
        case SocketCommand::LIGHTS_JSON:
            return "LIGHTS_JSON";
        case SocketCommand::CAMERA_ANIMATIONS:
            return "CAMERA_ANIMATIONS";
    }
    return "UNKNOWN";
}

// Reads nine placement floats, then the field of view; if that read gives no value, fov keeps its
// default of 0.
void readPlacement(ValueReader& in, ReceivedMessage& message, const char* what) {
    in.readFloats(message.placement.data(), message.placement.size(), what);
    if (auto fov = in.readFloat("field of view"))
        message.fov = *fov;
}

// Wire order: scene name, count, then for each camera its id, name, nine floats and field of view.
void readCameras(ValueReader& in, ReceivedMessage& message) {
    message.sceneName = in.readText("scene name").value_or(u"");
    const auto count = in.readInt32("camera count");
    // A negative or oversized count records a problem; in.ok() is then false, so the loop below
    // never runs.
    if (count && (*count < 0 || *count > MaxCameras)) {
        in.setProblem("camera count out of range: " + std::to_string(*count));
    }
    // Stops before the next camera after a failed read. The camera being read when the failure
    // happens is still appended, with empty text or 0 for the fields that gave no value.
    for (std::int32_t i = 0; in.ok() && count && i < *count; ++i) {
        CameraRecord camera;
        camera.id = in.readText("camera id").value_or(u"");
        camera.name = in.readText("camera name").value_or(u"");
        in.readFloats(camera.placement.data(), camera.placement.size(), "placement");
        camera.fov = in.readFloat("field of view").value_or(0.0f);
        message.cameras.push_back(std::move(camera));
    }
}

}  // namespace

// True for exactly the two sync commands: plain, and with instance paths.
bool isSyncRequest(std::int32_t command) {
    return command == static_cast<std::int32_t>(SocketCommand::REQUEST_SYNC) ||
           command == static_cast<std::int32_t>(SocketCommand::REQUEST_SYNC_WITH_PATHS);
}

// A reader that already has a problem is left alone, and message keeps its defaults.
void readMessageBody(ValueReader& in, ReceivedMessage& message) {
    if (!in.ok())
        return;
    // Each case reads exactly its own fields and returns, so only a code outside the enum reaches
    // the problem below.
    switch (static_cast<SocketCommand>(message.command)) {
        case SocketCommand::OPEN_PLUGIN_FILE:
            message.text = in.readText("plug-in file path").value_or(u"");
            return;
        case SocketCommand::SCENE_CAMERAS:
            readCameras(in, message);
            return;
        case SocketCommand::VIEW_CAMERA:
            // VIEW_CAMERA puts the scene name after the placement, unlike the other commands,
            // which lead with it.
            readPlacement(in, message, "view placement");
            message.sceneName = in.readText("scene name").value_or(u"");
            return;
        case SocketCommand::LIGHTS_XML:
            message.sceneName = in.readText("scene name").value_or(u"");
            message.text = in.readText("lights XML").value_or(u"");
            return;
        case SocketCommand::LIGHTS_JSON:
            message.text = in.readText("lights JSON").value_or(u"");
            return;
        case SocketCommand::CAMERA_ANIMATIONS:
            message.text = in.readText("camera animations JSON").value_or(u"");
            return;
        case SocketCommand::REQUEST_SYNC:
        case SocketCommand::REQUEST_SYNC_WITH_PATHS:
            // Only the scene name comes before the reply; the rest of a sync request is read
            // afterwards by readSceneExchange.
            message.sceneName = in.readText("scene name").value_or(u"");
            return;
    }
    in.setProblem("unknown command " + std::to_string(message.command));
}

// Prints the name and code, then only the parts that are set. An answered sync might read:
// REQUEST_SYNC (code) scene="s" -> replied 0; scene: 2 materials, 3 instances, 1 meshes, complete.
std::string describe(const ReceivedMessage& message) {
    std::ostringstream out;
    // The classic locale makes numbers print with '.' and no digit grouping, whatever the global
    // locale is.
    out.imbue(std::locale::classic());
    out << commandName(message.command) << " (" << message.command << ")";
    if (!message.sceneName.empty()) {
        out << " scene=\"" << platform::utf16ToUtf8(message.sceneName) << "\"";
    }
    // Placement is printed only for VIEW_CAMERA, because other commands leave it all zeros.
    if (message.command == static_cast<std::int32_t>(SocketCommand::VIEW_CAMERA)) {
        out << " placement=[";
        for (std::size_t i = 0; i < message.placement.size(); ++i) {
            out << (i ? "," : "") << message.placement[i];
        }
        out << "] fov=" << message.fov;
    }
    if (!message.cameras.empty())
        out << " cameras=" << message.cameras.size();
    for (const auto& camera : message.cameras) {
        out << " [" << platform::utf16ToUtf8(camera.name) << " fov=" << camera.fov << "]";
    }
    if (!message.text.empty())
        out << " text=" << platform::utf16ToUtf8(message.text);
    if (message.reply)
        out << " -> replied " << *message.reply;
    // A version of 0 is the exchange the plug-in closed before sending anything, so no scene part
    // is printed.
    if (message.scene && message.scene->version != 0) {
        const ReceivedScene& scene = *message.scene;
        out << "; scene: " << scene.materials.size() << " materials, " << scene.instances.size()
            << " instances, " << scene.meshes.size() << " meshes"
            << (scene.instancePathsJson ? ", instance paths" : "")
            << (scene.complete ? ", complete" : ", INCOMPLETE");
    }
    if (!message.problem.empty())
        out << " MALFORMED: " << message.problem;
    return out.str();
}

}  // namespace orvel::peers
