// The renderer stand-in's connection loop: its blocks, its scripted answers and what it records.
#include "orvel/peers/RendererStandIn.h"

#include <cstring>

#include "orvel/connector/LinkNames.h"
#include "orvel/connector/Wire.h"
#include "orvel/peers/LinkReader.h"
#include "orvel/peers/MessageReader.h"

namespace orvel::peers {
namespace {

// A sender closes right after its message; this is how long it may take to do so.
constexpr std::chrono::milliseconds EndWait{2000};

}  // namespace

// Only stores the script; nothing is published or listened on until start().
RendererStandIn::RendererStandIn(RendererScript script) : script_(script) {}

// Stopping first joins the serving thread before the members it uses are destroyed.
RendererStandIn::~RendererStandIn() {
    stop();
}

// Listens first so the port is known before the port block is written. On any failure, fail() runs
// stop(), which releases whatever was already set up.
bool RendererStandIn::start(std::string* error) {
    auto fail = [&](std::string why) {
        if (error != nullptr)
            *error = std::move(why);
        stop();
        return false;
    };
    listener_ = platform::TcpListener::listenLoopback();
    if (!listener_)
        return fail("cannot listen on loopback");
    port_ = listener_->port();
    std::string why;
    // The state word goes at offset 0 and the cancel flag at offset 2, each a 16-bit value in host
    // byte order.
    if (script_.publishStateBlock) {
        stateBlock_ = platform::OwnedBlock::create(connector::StateBlockName,
                                                   connector::StateBlockSize, &why);
        if (!stateBlock_)
            return fail("state block: " + why);
        writeWord(0, script_.stateWord);
        writeWord(2, script_.cancelFlag);
    }
    if (script_.publishPortBlock) {
        portBlock_ =
            platform::OwnedBlock::create(connector::PortBlockName, connector::PortBlockSize, &why);
        if (!portBlock_)
            return fail("port block: " + why);
        // For example, with publishedPort unset and a listener on 50123, the block holds 50123;
        // with publishedPort set to 1 it holds 1 while the listener stays on 50123.
        const std::uint16_t published = script_.publishedPort.value_or(port_);
        portBlock_->write(0, std::as_bytes(std::span(&published, 1)));
    }
    // Reset here because an earlier stop() left it true, and serve() would otherwise return at
    // once.
    stopping_ = false;
    thread_ = std::thread([this] { serve(); });
    return true;
}

// Order matters: raise stopping_, unblock accept and any read on the current connection, and join.
// Only then are the storage, listener and blocks released, since the serving thread uses them.
// Each step checks what exists, so this also runs before start().
void RendererStandIn::stop() {
    stopping_ = true;
    if (listener_)
        listener_->shutdown();
    {
        std::lock_guard lock(mutex_);
        // current_ is read under the same lock serve() holds when setting and clearing it, so it
        // never points at a stream that has left scope.
        if (current_ != nullptr)
            current_->shutdownBoth();
    }
    if (thread_.joinable())
        thread_.join();
    // The reused scene block is dropped only after the join, because while the thread runs only it
    // touches readerStorage_.
    readerStorage_.block.reset();
    listener_.reset();
    stateBlock_.reset();
    portBlock_.reset();
}

// Without a state block (publishStateBlock false) the write goes nowhere, but the setters still
// update script_.
void RendererStandIn::writeWord(std::size_t offset, std::uint16_t value) {
    if (stateBlock_)
        stateBlock_->write(offset, std::as_bytes(std::span(&value, 1)));
}

// Also kept in script_, which handle() copies for each sync request and a later start() publishes
// again.
void RendererStandIn::setStateWord(std::uint16_t state) {
    std::lock_guard lock(mutex_);
    script_.stateWord = state;
    writeWord(0, state);
}

void RendererStandIn::setCancelFlag(std::uint16_t flag) {
    std::lock_guard lock(mutex_);
    script_.cancelFlag = flag;
    writeWord(2, flag);
}

// Reads the live block, so it sees a flag the plug-in cleared; it returns 0 when there is no state
// block.
std::uint16_t RendererStandIn::cancelFlagInBlock() const {
    std::lock_guard lock(mutex_);
    std::uint16_t flag = 0;
    if (stateBlock_)
        stateBlock_->read(2, std::as_writable_bytes(std::span(&flag, 1)));
    return flag;
}

void RendererStandIn::setSyncReply(std::int32_t reply) {
    std::lock_guard lock(mutex_);
    script_.syncReply = reply;
}

void RendererStandIn::setSyncBehaviour(SyncBehaviour behaviour) {
    std::lock_guard lock(mutex_);
    script_.syncBehaviour = behaviour;
}

void RendererStandIn::setAcknowledgementFault(AcknowledgementFault fault) {
    std::lock_guard lock(mutex_);
    script_.acknowledgementFault = fault;
}

void RendererStandIn::setOnMessage(std::function<void(const ReceivedMessage&)> callback) {
    std::lock_guard lock(mutex_);
    onMessage_ = std::move(callback);
}

std::vector<ReceivedMessage> RendererStandIn::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::size_t RendererStandIn::messageCount() const {
    std::lock_guard lock(mutex_);
    return messages_.size();
}

// True once the total recorded, including messages from before the call, reaches count; false on
// time-out.
bool RendererStandIn::waitForMessages(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return messages_.size() >= count; });
}

// The callback is copied under the lock but called without it, so it may call setters that lock
// mutex_. The message is stored only after the callback returns, so waitForMessages sees it after
// the callback has run.
void RendererStandIn::record(ReceivedMessage message) {
    std::function<void(const ReceivedMessage&)> callback;
    {
        std::lock_guard lock(mutex_);
        callback = onMessage_;
    }
    if (callback)
        callback(message);
    {
        std::lock_guard lock(mutex_);
        messages_.push_back(std::move(message));  // a scene can be hundreds of megabytes
    }
    arrived_.notify_all();
}

// Each scene's meshes are moved to spareMeshes_ before the clear, so the next exchanges rebuild
// meshes in their arrays' existing capacity.
void RendererStandIn::clearMessages() {
    std::lock_guard lock(mutex_);
    for (auto& message : messages_) {
        if (!message.scene)
            continue;
        for (auto& mesh : message.scene->meshes)
            spareMeshes_.push_back(std::move(mesh));
    }
    messages_.clear();
}

// Serves one connection at a time. accept gives up every 200 ms so stopping_ is rechecked, and
// each stream is handled fully before the next accept.
void RendererStandIn::serve() {
    while (!stopping_) {
        auto stream = listener_->accept(std::chrono::milliseconds(200));
        if (!stream)
            continue;
        ++connections_;
        // Read without the lock; no setter changes receiveTimeout.
        stream->setReceiveTimeout(script_.receiveTimeout);
        // The plug-in's next count follows each acknowledgement within microseconds.
        stream->setReceiveSpin(platform::socketSpinFromSettings());
        {
            std::lock_guard lock(mutex_);
            // Published so stop() can shut this connection down and wake a read blocked on it.
            current_ = &*stream;
        }
        handle(*stream);
        // Cleared before the stream is destroyed at the end of this iteration.
        std::lock_guard lock(mutex_);
        current_ = nullptr;
    }
}

// The 4-byte command code comes first. The first byte may take the full receive timeout; a close
// or time-out before it records nothing.
void RendererStandIn::handle(platform::TcpStream& stream) {
    LinkReader in(stream);
    char first[4];
    // A connection that closes before any byte carries no message (a probe of the port).
    const long got = in.receiveSome(first, 1, script_.receiveTimeout);
    if (got <= 0)
        return;
    // A code cut short is still recorded with the problem set; readMessageBody then reads nothing,
    // because the reader is no longer ok.
    if (!in.receiveExact(first + 1, 3)) {
        in.setProblem("stream ended inside the command code");
    }
    ReceivedMessage message;
    std::memcpy(&message.command, first, sizeof message.command);
    readMessageBody(in, message);
    if (in.ok() && isSyncRequest(message.command)) {
        // Copied under the lock, so settings changed from another thread apply from the next
        // request, not partway through this one.
        RendererScript script;
        {
            std::lock_guard lock(mutex_);
            script = script_;
        }
        // Recorded, then handle returns without sending a reply.
        if (script.syncBehaviour == SyncBehaviour::DropConnection) {
            record(std::move(message));
            return;
        }
        // Recorded first, then incoming bytes are read and discarded until the plug-in closes, a
        // read fails, 2 s pass with nothing, or stop() is called.
        if (script.syncBehaviour == SyncBehaviour::StaySilent) {
            record(std::move(message));
            char sink[256];
            while (!stopping_ && in.receiveSome(sink, sizeof sink, EndWait) > 0) {
            }
            return;
        }
        // The reply is the 4 raw bytes of the int32; reply stays unset if the send fails.
        if (stream.sendAll(&script.syncReply, sizeof script.syncReply)) {
            message.reply = script.syncReply;
        } else {
            in.setProblem("the plug-in closed before the reply");
        }
        // Only a reply that was sent and equals 0 starts a scene exchange; an unset optional never
        // compares equal to 0.
        if (message.reply == 0) {
            ReceivedScene scene;
            {
                std::lock_guard lock(mutex_);
                // Spares move into the reader's storage for the exchange and come back under the
                // lock afterwards, so clearMessages on another thread can add spares in the
                // meantime without touching the reader's list.
                readerStorage_.spareMeshes.swap(spareMeshes_);
            }
            const bool withPaths =
                message.command ==
                static_cast<std::int32_t>(connector::SocketCommand::REQUEST_SYNC_WITH_PATHS);
            // The stopping callback lets the exchange give up once stop() is called. Only a
            // complete exchange then waits for the plug-in's close.
            const bool complete = readSceneExchange(
                stream, in, withPaths, script.acknowledgementFault,
                [this] { return stopping_.load(); }, scene, &readerStorage_);
            {
                std::lock_guard lock(mutex_);
                for (auto& spare : readerStorage_.spareMeshes)
                    spareMeshes_.push_back(std::move(spare));
                readerStorage_.spareMeshes.clear();
            }
            // The plug-in holds the connection until its disconnect.
            if (complete)
                in.expectEnd(script.receiveTimeout);
            message.scene = std::move(scene);
            // The reader's problem covers both the body and the exchange; extra bytes or no close
            // after a complete exchange still mark the message malformed.
            message.problem = in.problem();
            record(std::move(message));
            return;
        }
    }
    // Every other message must be followed by the sender's close within 2 s, or it is recorded as
    // malformed.
    in.expectEnd(EndWait);
    message.problem = in.problem();
    record(std::move(message));
}

}  // namespace orvel::peers
