// Stand-in for the renderer's sync server: listens on loopback, reads every HTTP request with a
// reader of its own (so the request line and headers are seen exactly as sent), checks them and
// the protocol messages strictly, records what arrived, keeps the scene the messages describe and
// answers as scripted per target.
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
    // The three below never end on their own: they go on until the client gives up.
    TrickledHead,    // the answer's head a byte at a time, header line after header line
    DrippedBody,     // a head without a length, then a body a byte at a time
    EndlessInterim,  // "100 Continue" after "100 Continue", never a final answer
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
    // The n-th request of a target since the script was set (1 for the first) is answered as
    // this says instead of as targets says, so that one message of a run can fail alone (the
    // geometry message of a run is its second "set", after the property message).
    std::map<std::string, std::map<std::size_t, SyncTargetScript>> nthRequests;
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

// The scene a server holds: every accepted message applied in the order it arrived. Entities
// (and secondary entities) replace the one of their path, except that a plain transform sent for
// a path that holds a mesh or another kind moves it; assets replace the one of their id,
// properties the one of their name; deleted entities go by path (by id when the path is empty).
struct SyncServerScene {
    ms::SceneSettings settings;
    std::map<std::string, std::shared_ptr<ms::Entity>> entities;
    std::map<std::int32_t, std::shared_ptr<ms::Asset>> assets;
    std::map<std::string, std::shared_ptr<ms::PropertyInfo>> properties;
};

// Applies one set or delete message; other messages change nothing.
void applyMessage(SyncServerScene& scene, const ms::Message& message);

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
    // The scene as it stood at the last closing fence the server accepted; a run that broke
    // off shows only once a later run closes.
    SyncServerScene scene() const;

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
    // Sends the first bytes of an answer that never ends, then repeated over and over, one
    // piece of its size at a time and a pause between pieces, until the client has gone or the
    // server stops.
    void sendEndlessly(platform::TcpStream& stream, const std::string& first,
                       const std::string& repeated, std::size_t piece);
    std::string checkRun(const std::string& target, const ms::Message& message);
    // Applies an accepted, answered message to the scene being built.
    void keep(const Request& request);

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
    std::size_t queriesAnswered_ = 0;                       // since the script was set
    std::map<std::string, std::size_t> requestsPerTarget_;  // since the script was set
    SyncServerScene building_;                              // every accepted message so far
    SyncServerScene scene_;                                 // building_ at the last closing fence
    std::string bodyBuffer_;                                // the server thread's only
    std::thread thread_;
};

std::string describe(const SyncRequestRecord& record);

// "check" for the version check, "fence 1" or "fence 2" for a fence, else the target.
std::string kindOf(const SyncRequestRecord& record);

}  // namespace orvel::peers
