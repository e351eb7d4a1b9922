// orvel_link_demo: drives the renderer link the way a sync does, against a running renderer.
#include <array>
#include <iostream>
#include <string_view>

#include "orvel/connector/Launcher.h"
#include "orvel/connector/LauncherState.h"
#include "orvel/connector/RendererStatus.h"
#include "orvel/connector/SocketClient.h"
#include "orvel/connector/SyncRequest.h"
#include "orvel/platform/Utf.h"

using namespace orvel::connector;

int main(int argc, char** argv) {
    auto& launcher = LauncherState::instance();
    // "--start FILE": find or start the renderer through the installed launcher first, as the
    // start of a sync does.
    if (argc == 3 && std::string_view(argv[1]) == "--start") {
        const std::u16string file = orvel::platform::utf8ToUtf16(argv[2]);
        const RendererStatus started = startRenderer(file.c_str());
        std::cout << "start renderer: status " << toInt(started) << "\n";
        if (started != RendererStatus::OK)
            return 1;
    }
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
