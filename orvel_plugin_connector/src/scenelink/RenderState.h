// The render-state query of sync mode 1: a fence pair that announces the sync to the renderer's
// sync server, then state queries until the renderer reports a state, as a RendererStatus.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "ms/SceneSender.h"
#include "orvel/connector/RendererStatus.h"

namespace orvel::connector {

// How long the query waits for a renderer that answers "WAIT".
inline constexpr std::string_view RenderStateWaitSetting = "ORVEL_SCENELINK_STATE_WAIT_MS";
inline constexpr std::chrono::milliseconds DefaultRenderStateWait{1000000};
// How long the query asks again while the answers carry no state (a failed query, an answer
// without text), counted from the first such answer.
inline constexpr std::string_view NoRenderStateWaitSetting = "ORVEL_SCENELINK_NO_STATE_WAIT_MS";
inline constexpr std::chrono::milliseconds DefaultNoRenderStateWait{10000};
inline constexpr std::chrono::milliseconds RenderStatePollPause{10};

// The state text the query stands in for a response that carries no state.
inline constexpr std::string_view StatusNullText = "STATUS_NULL";
inline constexpr std::string_view WaitStateText = "WAIT";

// The scene sender of every mode-1 session; its session number and connection settings serve
// the query too, whose fences and queries are numbered by a counter of their own.
class RenderStateSender : public ms::AsyncSceneSender {
public:
    // -1 draws a random session number.
    explicit RenderStateSender(std::int32_t session = -1) : ms::AsyncSceneSender(session) {}

    std::int32_t queryMessageCounter = 0;
    // The session whose callbacks are installed, so that only it takes them out again.
    const void* callbackOwner = nullptr;
};

// The process-wide sender, created on first use.
RenderStateSender& getRenderStateSender();

// Waits until the sender has no run going, announces the scene text that startRenderer kept,
// polls the state and maps it: 8 when the server cannot be reached, 7 for an unknown state or
// when no state came within the no-state limit, else the state's code. Blocks the calling
// thread.
RendererStatus queryRenderState(RenderStateSender& sender);

// The opening fence (carrying sceneName) and the closing fence; their posts' results are not
// examined. Empty when the server was reachable, else why not (never empty).
std::string sendSyncFences(RenderStateSender& sender, const std::string& sceneName);

// One state query: the first state text of the answer, StatusNullText when the answer carried
// none or did not come, or why the server could not be asked (never empty, never a state text).
std::string requestRenderState(RenderStateSender& sender);

// Asks again while the answer is waitText and keepWaiting is set: at once, then every
// RenderStatePollPause, until limit has passed since the first answer. The last answer.
std::string pollRenderState(RenderStateSender& sender, std::chrono::milliseconds limit,
                            std::string_view waitText, bool keepWaiting);

}  // namespace orvel::connector
