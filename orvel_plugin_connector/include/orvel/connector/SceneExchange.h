// The scene exchange of one send on an accepted sync connection: the counts, the block phases
// and the acknowledgements. The sessions call it with their registry and scene information.
#pragma once

#include <string_view>

#include "orvel/connector/SceneRegistry.h"

namespace orvel::connector {

// Creates the scene block for the registry and runs the exchange on the open connection: the
// version and scene information, then materials, instances, each used mesh's arrays and (with
// instance paths) the path JSON, each acknowledged, and a closing acknowledgement. False when
// the block could not be made or the exchange broke off.
bool sendSceneExchange(const SceneRegistry& registry, std::u16string_view sceneInfoJson,
                       bool withInstancePaths);

}  // namespace orvel::connector
