// The renderer stand-in's command decoder on arbitrary messages (command code, then body): no
// crash, and what it accepts is exactly what the link's writers make of the decoded message,
// nothing skipped and nothing guessed; one byte less is refused.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "LinkBytes.h"
#include "orvel/connector/ValueReader.h"
#include "orvel/connector/Wire.h"
#include "orvel/peers/MessageReader.h"

namespace {

using orvel::connector::MemoryReader;
using orvel::connector::SocketCommand;
using orvel::peers::ReceivedMessage;

std::string encodeBody(const ReceivedMessage& message) {
    LinkBytes out;
    // Writes the placement values first and then the single fov after them.
    const auto placement = [&](const auto& values, const float& fov) {
        out.raw(values.data(), values.size());
        out.raw(&fov, 1);
    };
    switch (static_cast<SocketCommand>(message.command)) {
        case SocketCommand::SCENE_CAMERAS:
            out.text(message.sceneName);
            // The camera count goes out as an int32 ahead of the cameras; each camera is then
            // written as id, name, placement and fov.
            out.int32(static_cast<std::int32_t>(message.cameras.size()));
            for (const auto& camera : message.cameras) {
                out.text(camera.id);
                out.text(camera.name);
                placement(camera.placement, camera.fov);
            }
            break;
        case SocketCommand::VIEW_CAMERA:
            // VIEW_CAMERA is the one command whose placement comes before the scene name.
            placement(message.placement, message.fov);
            out.text(message.sceneName);
            break;
        case SocketCommand::LIGHTS_XML:
            out.text(message.sceneName);
            out.text(message.text);
            break;
        case SocketCommand::REQUEST_SYNC:
        case SocketCommand::REQUEST_SYNC_WITH_PATHS:
            out.text(message.sceneName);
            break;
        case SocketCommand::OPEN_PLUGIN_FILE:
        case SocketCommand::LIGHTS_JSON:
        case SocketCommand::CAMERA_ANIMATIONS:
            // Only text is written for these three commands; any command code outside this switch
            // gets no bytes at all, which the non-empty check below rejects for an accepted
            // message.
            out.text(message.text);
            break;
    }
    return out.bytes();
}

// Decodes body as the body of command; false when the decoder refused it.
bool decode(std::int32_t command, std::string_view body, ReceivedMessage& message) {
    MemoryReader in(body);
    message.command = command;
    orvel::peers::readMessageBody(in, message);
    // The problem text is kept so the caller can check that acceptance and an empty problem always
    // go together.
    message.problem = in.problem();
    return in.ok();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::int32_t command = 0;
    // An input too short to hold the command code is skipped.
    if (size < sizeof command)
        return 0;
    // memcpy reads the code in host byte order without needing the input to be aligned.
    std::memcpy(&command, data, sizeof command);
    const std::string_view body(reinterpret_cast<const char*>(data) + sizeof command,
                                size - sizeof command);
    ReceivedMessage message;
    const bool accepted = decode(command, body, message);
    check(accepted == message.problem.empty());
    check(!orvel::peers::describe(message).empty());
    if (!accepted)
        return 0;

    const std::string encoded = encodeBody(message);
    // An accepted body may carry trailing bytes, but its start must be exactly the re-encoded
    // message: nothing the decoder read was dropped and nothing was invented.
    check(body.starts_with(encoded));
    ReceivedMessage again;
    // The re-encoding must itself decode, and then encode to the same bytes.
    check(decode(command, encoded, again));
    check(encodeBody(again) == encoded);
    check(!encoded.empty());
    ReceivedMessage cut;
    // Emptiness is checked just before, so size() - 1 cannot wrap; the same message without its
    // last byte must be refused.
    check(!decode(command, std::string_view(encoded).substr(0, encoded.size() - 1), cut));
    return 0;
}
