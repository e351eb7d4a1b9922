// The renderer's state texts and their status codes.
#include "orvel/connector/RendererStatus.h"

namespace orvel::connector {

const std::unordered_map<std::string, RendererStatus> RendererStatusCodes = {
    {"OK", RendererStatus::OK},
    {"USER_CANCEL", RendererStatus::USER_CANCEL},
    {"RENDERING", RendererStatus::RENDERING},
    {"NOT_OPEN", RendererStatus::NOT_OPEN},
    {"MODEL_INVALID", RendererStatus::MODEL_INVALID},
    {"WAIT", RendererStatus::WAIT},
};

}  // namespace orvel::connector
