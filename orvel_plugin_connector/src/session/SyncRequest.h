// The sync request that opens every scene exchange with the renderer.
#pragma once

#include <cstdint>
#include <string_view>

#include "orvel/connector/RendererStatus.h"
#include "orvel/connector/Wire.h"

namespace orvel::connector {

// Connects, sends the command (REQUEST_SYNC or REQUEST_SYNC_WITH_PATHS) and the scene name and
// maps the renderer's reply. Only OK leaves the connection open, for the scene exchange.
RendererStatus requestSync(std::uint16_t port, SocketCommand command,
                           std::u16string_view sceneName);

}  // namespace orvel::connector
