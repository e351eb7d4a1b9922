// Stand-in for the renderer: publishes its state and port blocks, listens on loopback, decodes
// every command of the native link strictly, records what arrived and answers as scripted.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "orvel/peers/ReceivedMessage.h"
#include "orvel/peers/SceneExchangeReader.h"
#include "orvel/platform/SharedMemory.h"
#include "orvel/platform/Tcp.h"

namespace orvel::peers {

enum class SyncBehaviour {
    Reply,           // answer with syncReply
    DropConnection,  // close the connection instead of answering
    StaySilent,      // never answer; hold the connection until the plug-in closes it
};

struct RendererScript {
    std::uint16_t stateWord = 4;  // a file is open: the sync is established
    std::uint16_t cancelFlag = 0;
    std::int32_t syncReply = 0;
    SyncBehaviour syncBehaviour = SyncBehaviour::Reply;
    bool publishPortBlock = true;
    // The word written into the port block; the listening port when unset.
    std::optional<std::uint16_t> publishedPort{};
    bool publishStateBlock = true;
    AcknowledgementFault acknowledgementFault{};  // misbehaviour during the scene exchange
    // How long a connection may stay quiet before the stand-in gives up on it.
    std::chrono::milliseconds receiveTimeout{10000};
};

class RendererStandIn {
public:
    explicit RendererStandIn(RendererScript script = {});
    ~RendererStandIn();
    RendererStandIn(const RendererStandIn&) = delete;
    RendererStandIn& operator=(const RendererStandIn&) = delete;

    // Publishes the blocks (under the current shared-memory namespace) and starts listening.
    bool start(std::string* error = nullptr);
    void stop();

    std::uint16_t port() const { return port_; }

    void setStateWord(std::uint16_t state);
    void setCancelFlag(std::uint16_t flag);
    // The flag word as it is in the block now (the plug-in may have cleared it).
    std::uint16_t cancelFlagInBlock() const;
    void setSyncReply(std::int32_t reply);
    void setSyncBehaviour(SyncBehaviour behaviour);
    void setAcknowledgementFault(AcknowledgementFault fault);

    std::vector<ReceivedMessage> messages() const;
    std::size_t messageCount() const;
    // Forgets the messages; the storage of their scenes' meshes is reused for the next scenes.
    void clearMessages();
    bool waitForMessages(std::size_t count, std::chrono::milliseconds timeout) const;
    std::size_t connectionCount() const { return connections_.load(); }

    // Called on the stand-in's thread for each message, after it is recorded.
    void setOnMessage(std::function<void(const ReceivedMessage&)> callback);

private:
    void serve();
    void handle(platform::TcpStream& stream);
    void record(ReceivedMessage message);
    void writeWord(std::size_t offset, std::uint16_t value);

    RendererScript script_;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<ReceivedMessage> messages_;
    std::vector<ReceivedMesh> spareMeshes_;  // from cleared messages, for the next scenes
    ReaderStorage readerStorage_;            // the serving thread's own
    std::function<void(const ReceivedMessage&)> onMessage_;
    std::optional<platform::OwnedBlock> stateBlock_;
    std::optional<platform::OwnedBlock> portBlock_;
    std::optional<platform::TcpListener> listener_;
    platform::TcpStream* current_ = nullptr;  // guarded by mutex_, for stop()
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> connections_{0};
    std::thread thread_;
};

}  // namespace orvel::peers
