// The protocol client: posts messages to the renderer's sync server over HTTP, one connection per
// request, and checks that the server speaks this protocol version.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ms/Message.h"

namespace ms {

// Defaults come from the settings ORVEL_SCENELINK_HOST (127.0.0.1), ORVEL_SCENELINK_PORT (8080)
// and ORVEL_SCENELINK_TIMEOUT_MS (30000).
struct ClientSettings {
    ClientSettings();

    std::string server;
    std::uint16_t port = 8080;
    std::int32_t timeoutMs = 30000;  // set, delete, fence, and queries without their own
    std::string fenceText;           // first string of every opening fence; the client ignores it
};

inline constexpr const char* kServerSessionIdHeader = "server_session_id";

// Replies are read up to this size; a longer version check or query answer is a failure.
inline constexpr std::size_t kMaxReplyBytes = std::size_t{1} << 20;

// Every request has one deadline, its time-out counted from the start of its connection to the
// last byte of the answer: connecting, sending, interim replies, the head and the body all fall
// within it, however a server paces them. A request that reaches it fails as a time-out.
class Client {
public:
    explicit Client(const ClientSettings& settings);

    // GET "/protocol_version": true when the server answers 200 with 126. Every failure sets an
    // error text that ends in " [server:port]"; success empties it.
    bool isServerAvailable(std::int32_t timeoutMs);

    // True when the server answered 200. Failures leave the error text as it was.
    bool sendSet(const SetMessage& message);
    bool sendDelete(const DeleteMessage& message);
    bool sendFence(const FenceMessage& message);

    // The answer, or empty (with an error text) when there was no complete 200 answer.
    std::shared_ptr<ResponseMessage> sendQuery(const QueryMessage& message);
    std::shared_ptr<ResponseMessage> sendQuery(const QueryMessage& message, std::int32_t timeoutMs);

    const std::string& getErrorMessage() const { return errorMessage; }
    std::int32_t getServerSessionId() const { return serverSessionId; }

private:
    bool post(const char* target, const Message& message);

    std::int32_t serverSessionId = -1;
    ClientSettings settings;
    std::string errorMessage;
};

}  // namespace ms
