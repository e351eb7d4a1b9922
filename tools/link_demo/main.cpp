// orvel_link_demo: drives the renderer link the way a sync does, against a running renderer.
#include <array>
#include <iostream>

#include "orvel/connector/LauncherState.h"
#include "orvel/connector/RendererStatus.h"
#include "orvel/connector/SocketClient.h"
#include "orvel/connector/SyncRequest.h"

using namespace orvel::connector;

int main() {
    auto& launcher = LauncherState::instance();
    if (!launcher.readPort()) {
        std::cerr << "no renderer is publishing its port\n";
        return 1;
    }
    std::cout << "renderer state " << getRendererState(nullptr) << ", port " << launcher.port
              << "\n";

    const RendererStatus status =
        requestSync(launcher.port, SocketCommand::REQUEST_SYNC_WITH_PATHS, u"Demo scene");
    std::cout << "sync request: status " << toInt(status) << "\n";
    SocketClient::instance().close();

    const std::array<float, 9> view = {0, 0, 500, 0, 0, -1, 0, 1, 0};
    sendFireAndForget(SocketCommand::VIEW_CAMERA, [&](SocketClient& client) {
        client.sendBytes(view.data(), sizeof view);
        const float fov = 0.785398f;
        client.sendBytes(&fov, sizeof fov);
        client.sendWString(u"Demo scene");
    });
    std::cout << "view camera sent\n";
    return status == RendererStatus::OK ? 0 : 1;
}
