// Mapping of the renderer's answer to a sync request.
#include "session/SyncRequest.h"

#include <spdlog/spdlog.h>

#include "link/SocketClient.h"

namespace orvel::connector {
namespace {

struct ReplyRow {
    std::int32_t reply;
    RendererStatus status;
    const char* logLine;
};

// Replies 0 to 3 map to a status and a log line; any other integer falls through the loop to
// UNKNOWN_ERROR.
constexpr ReplyRow Replies[] = {
    {0, RendererStatus::OK, "sync success"},
    {1, RendererStatus::USER_CANCEL, "user cancel"},
    {2, RendererStatus::RENDERING, "render busy rendering"},
    {3, RendererStatus::NOT_OPEN, "orvel not open"},
};

}  // namespace

RendererStatus requestSync(std::uint16_t port, SocketCommand command,
                           std::u16string_view sceneName) {
    auto& client = SocketClient::instance();
    // If the connection cannot be made, nothing is sent and NETWORK_ERROR is returned.
    if (!client.connect(port)) {
        spdlog::info("network error");
        return RendererStatus::NETWORK_ERROR;
    }
    // The command code opens the message on the fresh connection, followed by the scene name as a
    // counted UTF-16 text.
    client.sendInt(static_cast<std::int32_t>(command));
    client.sendWString(sceneName);
    const auto reply = client.receiveInt();
    for (const ReplyRow& row : Replies) {
        if (reply == row.reply) {
            // Only an accepted request keeps the connection, for the scene exchange.
            if (row.status != RendererStatus::OK)
                client.close();
            spdlog::info(row.logLine);
            return row.status;
        }
    }
    // An unmapped reply, for example 5, also closes the connection, as every status except OK
    // does.
    client.close();
    spdlog::info("unknow error");
    return RendererStatus::UNKNOWN_ERROR;
}

}  // namespace orvel::connector
