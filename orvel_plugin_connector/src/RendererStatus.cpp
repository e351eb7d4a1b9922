// The renderer's state texts and their status codes.
#include "orvel/connector/RendererStatus.h"

namespace orvel::connector {

// Maps the renderer's state words to codes. Only these six texts are present, so any other word
// has no entry.
const std::unordered_map<std::string, RendererStatus> RendererStatusCodes = {
    {"OK", RendererStatus::OK},
    {"USER_CANCEL", RendererStatus::USER_CANCEL},
    {"RENDERING", RendererStatus::RENDERING},
    {"NOT_OPEN", RendererStatus::NOT_OPEN},
    {"MODEL_INVALID", RendererStatus::MODEL_INVALID},
    {"WAIT", RendererStatus::WAIT},
};

const char* rendererStatusName(RendererStatus status) {
    static constexpr const char* Names[] = {
        "OK",       "NOT_INSTALLED", "NOT_OPEN",      "VERSION_MISMATCH", "RENDERING",
        "UPDATING", "USER_CANCEL",   "UNKNOWN_ERROR", "NETWORK_ERROR",    "MODEL_INVALID",
        "WAIT",
    };
    // The status is used as a position in Names: value 7 gives "UNKNOWN_ERROR", and anything past
    // 10 gives the fallback.
    const auto index = static_cast<std::size_t>(toInt(status));
    return index < std::size(Names) ? Names[index] : "UNKNOWN_STATUS";
}

}  // namespace orvel::connector
