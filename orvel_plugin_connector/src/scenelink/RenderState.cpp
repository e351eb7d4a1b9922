/*
 * Talks to the renderer's sync server on the calling thread, each call through a fresh ms::Client
 * built from the shared sender's clientSettings. queryRenderState waits for the sender's run to
 * end, sends the fence pair through sendSyncFences, then loops over pollRenderState, which repeats
 * requestRenderState while the answer is WAIT. Every fence and query is stamped with the sender's
 * session id, the next queryMessageCounter value and a steady-clock time. The resulting text is
 * mapped to a RendererStatus through RendererStatusCodes.
 */
#include "scenelink/RenderState.h"

#include <spdlog/spdlog.h>

#include <optional>
#include <thread>

#include "link/LauncherState.h"
#include "ms/Client.h"
#include "ms/Message.h"
#include "orvel/platform/Settings.h"
#include "orvel/platform/Utf.h"

namespace orvel::connector {
namespace {

// Every requestRenderState and sendSyncFences call makes a fresh client and checks reachability
// again, and each check waits up to this long.
constexpr std::int32_t ServerCheckTimeoutMs = 1000;
constexpr std::int32_t RenderStateQueryType = 6;

using Clock = std::chrono::steady_clock;

template <class M>
void stamp(RenderStateSender& sender, M& message) {
    message.sessionId = sender.getSessionId();
    message.messageId = sender.queryMessageCounter++;
    // Steady-clock time: it orders the messages of this process but is no wall time.
    message.timestamp =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
            .count();
}

// Nothing when the server answers the version check; else why not, logged. The check's result
// decides, so a failure without a text from the client still counts as one.
std::optional<std::string> unavailableReason(ms::Client& client) {
    if (client.isServerAvailable(ServerCheckTimeoutMs))
        return std::nullopt;
    std::string reason = client.getErrorMessage();
    if (reason.empty())
        reason = "no reason given";
    spdlog::info("SceneLink server is not available: {}", reason);
    return reason;
}

RendererStatus statusOf(const std::string& state) {
    const auto it = RendererStatusCodes.find(state);
    if (it == RendererStatusCodes.end()) {
        // A reason text from requestRenderState, being no state text, also ends here as
        // UNKNOWN_ERROR.
        spdlog::info("unknow error");
        return RendererStatus::UNKNOWN_ERROR;
    }
    spdlog::info("render state: {}", state);
    return it->second;
}

}  // namespace

RenderStateSender& getRenderStateSender() {
    // A function-local static: built on the first call and kept until the process ends, so it
    // outlives every session.
    static RenderStateSender sender;
    return sender;
}

std::string sendSyncFences(RenderStateSender& sender, const std::string& sceneName) {
    ms::Client client(sender.clientSettings);
    if (auto reason = unavailableReason(client))
        return *reason;
    ms::FenceMessage begin;
    stamp(sender, begin);
    begin.type = ms::FenceMessage::Begin;
    begin.fenceText = sender.clientSettings.fenceText;
    begin.sceneName = sceneName;
    begin.flag = 1;
    client.sendFence(begin);
    ms::FenceMessage end;
    stamp(sender, end);
    end.type = ms::FenceMessage::End;
    client.sendFence(end);
    return {};
}

std::string requestRenderState(RenderStateSender& sender) {
    ms::Client client(sender.clientSettings);
    if (auto reason = unavailableReason(client))
        return *reason;
    ms::QueryMessage query;
    stamp(sender, query);
    query.queryType = RenderStateQueryType;
    const auto response = client.sendQuery(query);
    // An answer with several texts yields only its first.
    if (response && !response->text.empty())
        return response->text.front();
    return std::string(StatusNullText);
}

std::string pollRenderState(RenderStateSender& sender, std::chrono::milliseconds limit,
                            std::string_view waitText, bool keepWaiting) {
    std::string state = requestRenderState(sender);
    const auto start = Clock::now();
    // The limit is checked after each new request and before the pause, so even a limit of 0 asks
    // twice when the first answer is waitText; with keepWaiting false only one request is made.
    while (keepWaiting && state == waitText) {
        state = requestRenderState(sender);
        if (Clock::now() - start >= limit)
            break;
        std::this_thread::sleep_for(RenderStatePollPause);
    }
    return state;
}

RendererStatus queryRenderState(RenderStateSender& sender) {
    // Waiting for the sender's own run first keeps the fences and queries from interleaving with a
    // sync being sent.
    while (sender.isSending())
        std::this_thread::sleep_for(RenderStatePollPause);
    const std::string sceneName = platform::utf16ToUtf8(LauncherState::instance().pluginFilePath);
    if (!sendSyncFences(sender, sceneName).empty()) {
        spdlog::info("network error");
        return RendererStatus::NETWORK_ERROR;
    }
    // Both limits are read from their settings on every call.
    const auto limit = platform::settingTimeout(RenderStateWaitSetting, DefaultRenderStateWait);
    const auto noStateLimit =
        platform::settingTimeout(NoRenderStateWaitSetting, DefaultNoRenderStateWait);
    std::string state = pollRenderState(sender, limit, WaitStateText, true);
    // A server that keeps answering without a state (failing queries, answers without text) is
    // asked again after a pause, but only within a short limit of its own counted from its first
    // such answer: the host's main thread waits on it. Still no state past it is an unknown
    // state.
    const auto firstNull = Clock::now();
    // The no-state limit is checked only between polls, and each poll may itself wait on WAIT
    // answers for up to limit, so this loop can run past noStateLimit.
    while (state == StatusNullText) {
        if (Clock::now() - firstNull >= noStateLimit) {
            spdlog::info("no render state came within {} ms", noStateLimit.count());
            return RendererStatus::UNKNOWN_ERROR;
        }
        std::this_thread::sleep_for(RenderStatePollPause);
        state = pollRenderState(sender, limit, WaitStateText, true);
    }
    return statusOf(state);
}

}  // namespace orvel::connector
