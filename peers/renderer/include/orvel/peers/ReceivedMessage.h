// One message of the native link as the renderer stand-in decoded it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvel/peers/ReceivedScene.h"

namespace orvel::peers {

struct CameraRecord {
    std::u16string id;
    std::u16string name;
    std::array<float, 9> placement{};
    float fov = 0;
};

// problem is empty when the message was well formed.
struct ReceivedMessage {
    std::int32_t command = 0;
    std::u16string sceneName;  // scene cameras, view camera, lights XML, sync requests
    std::u16string text;       // plug-in file path, lights XML, lights JSON, camera animations
    std::array<float, 9> placement{};
    float fov = 0;
    std::vector<CameraRecord> cameras;
    std::optional<std::int32_t> reply;   // what a sync request was answered
    std::optional<ReceivedScene> scene;  // the exchange that followed a reply of 0
    std::string problem;
};

// One line for logs and the main job's output.
std::string describe(const ReceivedMessage& message);

}  // namespace orvel::peers
