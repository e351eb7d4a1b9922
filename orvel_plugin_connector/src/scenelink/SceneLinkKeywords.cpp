// The SceneLink session kind's keywords that are not literals.
#include "scenelink/SceneLinkKeywords.h"

namespace orvel::connector {

const std::string DefaultSessionId = std::to_string(-1);

}  // namespace orvel::connector
