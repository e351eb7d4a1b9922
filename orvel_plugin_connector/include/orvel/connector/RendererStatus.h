// The renderer status codes that the launcher and the sync request end in, and the renderer's
// state texts that stand for them.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace orvel::connector {

// Result of the launcher and of the sync request; crosses the facade as a plain integer.
enum class RendererStatus : std::int32_t {
    OK = 0,
    NOT_INSTALLED = 1,
    NOT_OPEN = 2,
    VERSION_MISMATCH = 3,
    RENDERING = 4,
    UPDATING = 5,
    USER_CANCEL = 6,
    UNKNOWN_ERROR = 7,
    NETWORK_ERROR = 8,
    MODEL_INVALID = 9,
    WAIT = 10,
};

constexpr std::int32_t toInt(RendererStatus status) {
    return static_cast<std::int32_t>(status);
}

// The status's own name ("NOT_INSTALLED"); "UNKNOWN_STATUS" for a number outside the list.
const char* rendererStatusName(RendererStatus status);

// The renderer's state texts (exact, case-sensitive keys) and the status each stands for.
extern const std::unordered_map<std::string, RendererStatus> RendererStatusCodes;

}  // namespace orvel::connector
