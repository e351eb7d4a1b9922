// Stand-in for the renderer's sync server: listens on loopback, reads every HTTP request with a
// reader of its own (so the request line and headers are seen exactly as sent), checks them and
// the protocol messages strictly, records what arrived and answers as scripted per target.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ms/Message.h"
#include "orvel/platform/Tcp.h"

namespace orvel::peers {

enum class SyncFault {
    None,
    Silence,             // never answer; hold the connection until the client gives up
    DropBeforeReply,     // close the connection instead of answering
    DropInsideBody,      // announce the whole reply, send half of it, close
    Oversized,           // answer 200 with a body of several megabytes
    ResponseVersion125,  // query: a response message of another protocol version
    ResponseCutShort,    // query: half a response message, no announced length
};

// How one target ("set", "delete", "fence", "query", "/protocol_version") is answered.
struct SyncTargetScript {
    int status = 200;
    bool interimContinue = false;  // "100 Continue" before the final answer
    SyncFault fault = SyncFault::None;
};

struct SyncServerScript {
    std::string versionBody = "126";
    // The "server_session_id" header text; nullopt leaves the header out.
    std::optional<std::string> sessionIdHeader = std::string("7");
    std::vector<std::string> queryTexts{"ready"};  // the answer to every query
    // Answers to the queries in turn, ahead of queryTexts, which answers once they are used up.
    std::vector<std::vector<std::string>> queryAnswers;
    std::map<std::string, SyncTargetScript> targets;
};

// One request as the server saw it; problem is empty when it was accepted.
struct SyncRequestRecord {
    std::string head;  // request line and headers, up to and including the blank line
    std::string target;
    std::size_t bodySize = 0;
    std::shared_ptr<ms::Message> message;  // decoded body, null when it could not be read
    std::string problem;
    std::chrono::steady_clock::time_point received;  // when the head had arrived
};

class SyncServerStandIn {
public:
    // Listens on an ephemeral loopback port (or the given one); nullptr when that fails.
    static std::unique_ptr<SyncServerStandIn> start(SyncServerScript script = {},
                                                    std::uint16_t port = 0);
    ~SyncServerStandIn();
    SyncServerStandIn(const SyncServerStandIn&) = delete;
    SyncServerStandIn& operator=(const SyncServerStandIn&) = delete;

    std::uint16_t port() const { return listener_.port(); }
    void setScript(SyncServerScript script);
    std::vector<SyncRequestRecord> records() const;
    // Waits until at least count requests were recorded; false on time-out.
    bool waitForRecords(std::size_t count, std::chrono::milliseconds timeout) const;
    void clearRecords();

private:
    explicit SyncServerStandIn(platform::TcpListener listener, SyncServerScript script);
    void run();
    // One request from its head to its answer, as the three steps below hand it on.
    struct Request {
        SyncRequestRecord record;
        std::string requestLine;
        bool isVersion = false;
        std::shared_ptr<ms::Message> message;  // empty, of the target's kind; null when unknown
        SyncServerScript script;               // as it stood when the head arrived
        SyncTargetScript targetScript;
        std::string framingProblem;  // a missing length or a body that does not match it
    };
    void serve(platform::TcpStream& stream);
    // False when no whole head arrived; the body, once read, waits in bodyBuffer_.
    bool readRequest(platform::TcpStream& stream, Request& request);
    void checkRequest(Request& request);
    void answer(platform::TcpStream& stream, const Request& request);
    std::string checkRun(const std::string& target, const ms::Message& message);

    platform::TcpListener listener_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    SyncServerScript script_;
    std::vector<SyncRequestRecord> records_;
    std::atomic<bool> stopping_{false};
    // Run state: between an opening and a closing fence.
    bool inRun_ = false;
    std::int32_t runSession_ = 0;
    std::int32_t lastMessageId_ = 0;
    std::size_t queriesAnswered_ = 0;  // since the script was set
    std::string bodyBuffer_;           // the server thread's only
    std::thread thread_;
};

std::string describe(const SyncRequestRecord& record);

// "check" for the version check, "fence 1" or "fence 2" for a fence, else the target.
std::string kindOf(const SyncRequestRecord& record);

}  // namespace orvel::peers
