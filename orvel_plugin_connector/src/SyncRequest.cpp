// Mapping of the renderer's answer to a sync request.
#include "orvel/connector/SyncRequest.h"

#include <spdlog/spdlog.h>

#include "orvel/connector/SocketClient.h"

namespace orvel::connector {

RendererStatus requestSync(std::uint16_t port, SocketCommand command,
                           std::u16string_view sceneName) {
    auto& client = SocketClient::instance();
    // When the connection fails, nothing is sent.
    if (!client.connect(port)) {
        spdlog::info("network error");
        return RendererStatus::NETWORK_ERROR;
    }
    // The command code goes first, then the scene name. One integer reply follows.
    client.sendInt(static_cast<std::int32_t>(command));
    client.sendWString(sceneName);
    const auto reply = client.receiveInt();
    // A missing reply reads as -1 and lands in the default case.
    switch (reply.value_or(-1)) {
        case 0:
            spdlog::info("sync success");
            // Only success keeps the connection open; every other answer closes it before
            // returning.
            return RendererStatus::OK;
        case 1:
            client.close();
            spdlog::info("user cancel");
            return RendererStatus::USER_CANCEL;
        case 2:
            client.close();
            spdlog::info("render busy rendering");
            return RendererStatus::RENDERING;
        case 3:
            client.close();
            spdlog::info("orvel not open");
            return RendererStatus::NOT_OPEN;
        default:
            client.close();
            spdlog::info("unknow error");
            return RendererStatus::UNKNOWN_ERROR;
    }
}

}  // namespace orvel::connector
