/*
 * A loopback HTTP server on one thread that takes one request per connection. run accepts; serve
 * reads the head and exactly the announced body; checkRequest checks the request line, the
 * headers, the framing, the decoded message and its place in a fence-delimited run; keep applies
 * accepted messages to the scene; answer records the request and replies as the target's script
 * says, sometimes breaking the reply off. The script, records, counters and scenes are shared with
 * the caller's thread under mutex_, and waitForRecords wakes on changed_. bodyBuffer_ is used only
 * by the server thread. setScript restarts the counters that nthRequests and queryAnswers are
 * indexed by.
 */
#include "orvel/peers/SyncServerStandIn.h"

#include <algorithm>
#include <charconv>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "mu/AlignedMemory.h"

namespace orvel::peers {

namespace {

// A head that still has no blank line after more than 64 KiB has been buffered is given up.
constexpr std::size_t kMaxHead = 64 * 1024;
// 8 MiB, the body of an Oversized answer.
constexpr std::size_t kOversizedBody = 8u << 20;
// Bounds the wait for each accept and each read while draining a silent connection, so stopping_
// is seen within about this time.
constexpr auto kPoll = std::chrono::milliseconds(50);
// The pause between the pieces of an answer that never ends: far below any time-out a client
// sets, so that only a deadline for the whole answer ends it.
constexpr auto kDrip = std::chrono::milliseconds(20);

// A status not listed here gets the generic reason "Status".
std::string reasonOf(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// Header value of name (case-insensitive), from the raw head; nullopt when absent.
std::optional<std::string> headerValue(const std::string& head, const std::string& name) {
    // Scans the header lines after the request line, and the first match wins. Lines without a
    // colon, including the blank line, are skipped. Only the value's leading spaces are removed,
    // so "Content-Length:  12" gives "12".
    std::istringstream lines(head);
    std::string line;
    std::getline(lines, line);  // request line
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string key = line.substr(0, colon);
        if (key.size() != name.size() ||
            !std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            }))
            continue;
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        return value;
    }
    return std::nullopt;
}

// Null for "/protocol_version" and for any unknown target, which later means that no body is read
// for the request.
std::shared_ptr<ms::Message> messageFor(const std::string& target) {
    if (target == "set")
        return std::make_shared<ms::SetMessage>();
    if (target == "delete")
        return std::make_shared<ms::DeleteMessage>();
    if (target == "fence")
        return std::make_shared<ms::FenceMessage>();
    if (target == "query")
        return std::make_shared<ms::QueryMessage>();
    return nullptr;
}

// Reads until the blank line that ends the head; what came after it stays in rest.
bool readHead(platform::TcpStream& stream, std::string& head, std::string& rest,
              const std::atomic<bool>& stopping) {
    std::string data;
    char chunk[4096];
    while (!stopping) {
        // The whole buffer is searched again after each chunk, so a terminator split across two
        // receives is still found.
        const auto end = data.find("\r\n\r\n");
        if (end != std::string::npos) {
            head = data.substr(0, end + 4);
            rest = data.substr(end + 4);
            return true;
        }
        if (data.size() > kMaxHead)
            return false;
        // Each receive waits up to 10 s, and a closed or failed connection ends the head.
        const long got = stream.receiveSome(chunk, sizeof chunk, std::chrono::seconds(10));
        if (got <= 0)
            return false;
        data.append(chunk, static_cast<std::size_t>(got));
    }
    return false;
}

}  // namespace

std::unique_ptr<SyncServerStandIn> SyncServerStandIn::start(SyncServerScript script,
                                                            std::uint16_t port) {
    auto listener = platform::TcpListener::listenLoopback(port);
    if (!listener)
        return nullptr;
    // The constructor is private, so the object is made with new here.
    return std::unique_ptr<SyncServerStandIn>(
        new SyncServerStandIn(std::move(*listener), std::move(script)));
}

SyncServerStandIn::SyncServerStandIn(platform::TcpListener listener, SyncServerScript script)
    : listener_(std::move(listener)), script_(std::move(script)) {
    // The thread starts in the constructor body, after every member has been constructed.
    thread_ = std::thread([this] { run(); });
}

SyncServerStandIn::~SyncServerStandIn() {
    // The flag ends the accept loop and any endless answer; the listener is then shut down and the
    // thread joined.
    stopping_ = true;
    listener_.shutdown();
    thread_.join();
}

void SyncServerStandIn::setScript(SyncServerScript script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
    // Counting starts over, so after this the first request of each target is nth 1 and the first
    // answered query takes queryAnswers[0].
    queriesAnswered_ = 0;
    requestsPerTarget_.clear();
}

std::vector<SyncRequestRecord> SyncServerStandIn::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

bool SyncServerStandIn::waitForRecords(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // answer notifies after each recorded request; the wait returns false when count is not
    // reached within timeout.
    return changed_.wait_for(lock, timeout, [&] { return records_.size() >= count; });
}

void SyncServerStandIn::clearRecords() {
    std::lock_guard lock(mutex_);
    records_.clear();
    // Also closes any open run, so the next opening fence is not reported as nested.
    inRun_ = false;
}

SyncServerScene SyncServerStandIn::scene() const {
    std::lock_guard lock(mutex_);
    return scene_;
}

void SyncServerStandIn::run() {
    while (!stopping_) {
        // Connections are served one at a time on this thread, and a new one is accepted only
        // after the previous answer has ended.
        auto stream = listener_.accept(kPoll);
        if (stream)
            serve(*stream);
    }
}

// A run is fence 1, messages numbered one after another under one session number, fence 2.
std::string SyncServerStandIn::checkRun(const std::string& target, const ms::Message& message) {
    // Queries stand outside run numbering and change no run state.
    if (target == "query")
        return {};
    const auto* fence = dynamic_cast<const ms::FenceMessage*>(&message);
    // An opening fence always starts a fresh run with its own session and message number, even
    // when it is reported as nested.
    if (fence && fence->type == ms::FenceMessage::Begin) {
        const bool nested = inRun_;
        inRun_ = true;
        runSession_ = message.sessionId;
        lastMessageId_ = message.messageId;
        return nested ? "opening fence inside a run" : "";
    }
    if (fence && fence->type != ms::FenceMessage::End)
        return "fence type " + std::to_string(fence->type);
    if (!inRun_)
        return target + " outside a run";
    if (message.sessionId != runSession_)
        return "session number changed within a run";
    // Example: fence 1 numbered 5, sets 6 and 7, then fence 2 numbered 8 are all accepted, and a
    // later set 9 is reported as outside a run. Messages rejected by earlier checks never reach
    // this function, so they do not advance lastMessageId_.
    if (message.messageId != lastMessageId_ + 1)
        return "message number " + std::to_string(message.messageId) + " after " +
               std::to_string(lastMessageId_);
    lastMessageId_ = message.messageId;
    if (fence)
        inRun_ = false;
    return {};
}

// Reads the head, answers "100 Continue" where the script asks for it, and takes exactly the
// announced body. What is wrong with the framing is kept for the check, which reports the head's
// own faults first.
bool SyncServerStandIn::readRequest(platform::TcpStream& stream, Request& request) {
    SyncRequestRecord& record = request.record;
    std::string rest;
    if (!readHead(stream, record.head, rest, stopping_))
        return false;
    record.received = std::chrono::steady_clock::now();
    request.requestLine = record.head.substr(0, record.head.find("\r\n"));
    const auto firstBlank = request.requestLine.find(' ');
    const auto lastBlank = request.requestLine.rfind(' ');
    // The target is the text between the first and last blank, so "POST set HTTP/1.0" gives "set";
    // a line with fewer than two blanks gives an empty target.
    record.target = firstBlank == lastBlank
                        ? std::string()
                        : request.requestLine.substr(firstBlank + 1, lastBlank - firstBlank - 1);
    std::size_t nth = 0;
    {
        // The script snapshot and the request's ordinal are taken under one lock, so a setScript
        // call made at the same moment applies to both or to neither.
        std::lock_guard lock(mutex_);
        request.script = script_;
        nth = ++requestsPerTarget_[record.target];
    }
    request.isVersion = record.target == "/protocol_version";
    request.message = messageFor(record.target);
    if (request.script.targets.count(record.target))
        request.targetScript = request.script.targets[record.target];
    // An entry for this ordinal overrides the target's plain entry.
    if (const auto scripted = request.script.nthRequests.find(record.target);
        scripted != request.script.nthRequests.end() && scripted->second.count(nth)) {
        request.targetScript = scripted->second.at(nth);
    }

    // The interim answer goes out before the body is read; the version check never gets one.
    if (request.targetScript.interimContinue && !request.isVersion) {
        const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
        stream.sendAll(interim.data(), interim.size());
    }

    // The body: exactly Content-Length bytes.
    // One buffer serves every request: scene bodies run to tens of megabytes.
    std::string& body = bodyBuffer_;
    // Whatever arrived after the head already belongs to the body.
    body = rest;
    // For the version check and for unknown targets no announced body is read; only what came with
    // the head stays in the buffer.
    if (request.isVersion || !request.message)
        return true;
    std::size_t length = 0;
    const auto lengthText = headerValue(record.head, "Content-Length");
    if (!lengthText ||
        std::from_chars(lengthText->data(), lengthText->data() + lengthText->size(), length).ec !=
            std::errc{}) {
        request.framingProblem = "no Content-Length";
    } else if (body.size() <= length) {
        const std::size_t have = body.size();
        // The buffer only grows, and huge-page advice is given only when it does.
        if (length > body.capacity()) {
            body.reserve(length);
            mu::adviseHugePages(body.data(), body.capacity());
        }
        body.resize(length);
        // Only the bytes not already received are read from the stream.
        if (length > have && !stream.receiveExact(body.data() + have, length - have)) {
            request.framingProblem = "body shorter than Content-Length";
            // The size goes back to the bytes actually held, which bodySize then reports.
            body.resize(have);
        }
    } else {
        // The bytes that came after the head are already more than the announced length.
        request.framingProblem = "body longer than Content-Length";
    }
    record.bodySize = body.size();
    return true;
}

// The first fault found is the one recorded: the request line and headers, the framing, the
// message itself, then its place in the run.
void SyncServerStandIn::checkRequest(Request& request) {
    SyncRequestRecord& record = request.record;
    auto problem = [&record](std::string text) {
        if (record.problem.empty())
            record.problem = std::move(text);
    };
    const std::string& requestLine = request.requestLine;
    if (request.isVersion) {
        // The version check must use exactly this line, including HTTP/1.0.
        if (requestLine != "GET /protocol_version HTTP/1.0")
            problem("request line \"" + requestLine + "\"");
        return;
    }
    if (!request.message) {
        problem("unknown request \"" + requestLine + "\"");
        return;
    }
    if (requestLine != "POST " + record.target + " HTTP/1.0")
        problem("request line \"" + requestLine + "\"");
    // The comparison is exact, and a missing header compares unequal.
    if (headerValue(record.head, "Content-Type") != "application/octet-stream")
        problem("content type");
    if (headerValue(record.head, "Expect") != "100-continue")
        problem("no Expect: 100-continue");
    if (!request.framingProblem.empty())
        problem(request.framingProblem);

    if (record.problem.empty()) {
        std::string& body = bodyBuffer_;
        // The buffer is moved into the stream and moved back out after decoding, so its capacity
        // serves the next request.
        std::istringstream in(std::move(body));
        try {
            request.message->deserialize(in);
            // The decoded message is kept even when the consumption check then fails, so the
            // record shows what was read.
            record.message = request.message;
            if (!in || in.tellg() != static_cast<std::streamoff>(record.bodySize))
                problem("the message reader did not consume exactly Content-Length bytes");
        } catch (const std::exception& e) {
            problem(e.what());
        }
        body = std::move(in).str();
    }
    if (record.problem.empty()) {
        std::lock_guard lock(mutex_);
        // Taken under mutex_ because clearRecords changes the same run state from another thread.
        problem(checkRun(record.target, *request.message));
    }
}

// Records the request, then answers as the target's script says (or breaks the answer off).
void SyncServerStandIn::answer(platform::TcpStream& stream, const Request& request) {
    const SyncRequestRecord& record = request.record;
    const SyncTargetScript& targetScript = request.targetScript;
    // Any problem turns the answer into 400, whatever status the script gives.
    int status = record.problem.empty() ? targetScript.status : 400;
    std::string replyBody;
    std::string extraHeaders;
    bool announceLength = true;
    if (request.isVersion) {
        replyBody = request.script.versionBody;
        if (request.script.sessionIdHeader)
            extraHeaders = "server_session_id: " + *request.script.sessionIdHeader + "\r\n";
    } else if (record.target == "query" && status == 200) {
        ms::ResponseMessage response;
        {
            std::lock_guard lock(mutex_);
            // Turns count only queries answered 200. With two queryAnswers, turns 0 and 1 use them
            // and every later turn uses queryTexts.
            const std::size_t turn = queriesAnswered_++;
            response.text = turn < request.script.queryAnswers.size()
                                ? request.script.queryAnswers[turn]
                                : request.script.queryTexts;
        }
        if (targetScript.fault == SyncFault::ResponseVersion125)
            response.protocolVersion = 125;
        std::ostringstream out;
        response.serialize(out);
        replyBody = out.str();
        if (targetScript.fault == SyncFault::ResponseCutShort) {
            // Half of the message is sent without a Content-Length, so the client sees its end
            // only when the connection closes.
            replyBody.resize(replyBody.size() / 2);
            announceLength = false;
        }
    } else if (!record.problem.empty()) {
        replyBody = record.problem;
    }
    // Replaces both status and body, but only for an accepted request.
    if (targetScript.fault == SyncFault::Oversized && record.problem.empty()) {
        status = 200;
        replyBody.assign(kOversizedBody, 'x');
    }

    {
        std::lock_guard lock(mutex_);
        // The request is recorded before any reply, so a test waiting for records sees it even
        // when the answer is silent, dropped or endless.
        records_.push_back(record);
    }
    changed_.notify_all();

    switch (targetScript.fault) {
        case SyncFault::DropBeforeReply:
            return;
        case SyncFault::Silence: {
            char sink[4096];
            // Reads and discards until the client closes or the server stops.
            while (!stopping_ && stream.receiveSome(sink, sizeof sink, kPoll) != 0) {
            }
            return;
        }
        case SyncFault::TrickledHead:
            // Sends the status line, then "X-Wait: 1\r\n" over and over one byte at a time, never
            // the blank line that would end the head.
            sendEndlessly(stream, "HTTP/1.1 200 OK\r\n", "X-Wait: 1\r\n", 1);
            return;
        case SyncFault::DrippedBody:
            // Sends a complete head without a Content-Length, then '1' bytes with no end.
            sendEndlessly(
                stream, "HTTP/1.1 200 OK\r\nConnection: close\r\n" + extraHeaders + "\r\n", "1", 1);
            return;
        case SyncFault::EndlessInterim: {
            const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
            sendEndlessly(stream, interim, interim, interim.size());
            return;
        }
        default:
            break;
    }

    std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + reasonOf(status) + "\r\n" +
                        "Connection: close\r\n" + extraHeaders;
    if (announceLength)
        reply += "Content-Length: " + std::to_string(replyBody.size()) + "\r\n";
    reply += "\r\n";
    // Example: a 100-byte body announces Content-Length 100, and only 50 bytes are sent.
    if (targetScript.fault == SyncFault::DropInsideBody)
        replyBody.resize(replyBody.size() / 2);
    reply += replyBody;
    stream.sendAll(reply.data(), reply.size());
}

void SyncServerStandIn::sendEndlessly(platform::TcpStream& stream, const std::string& first,
                                      const std::string& repeated, std::size_t piece) {
    if (!stream.sendAll(first.data(), first.size()))
        return;
    // at walks through repeated in a cycle. With "X-Wait: 1\r\n" (11 bytes) and piece 1, it sends
    // offsets 0 to 10 and wraps back to 0; with piece equal to the size, each step sends the whole
    // string.
    for (std::size_t at = 0; !stopping_; at = (at + piece) % repeated.size()) {
        // The pause comes before every piece, the first repeated one included.
        std::this_thread::sleep_for(kDrip);
        const std::size_t size = std::min(piece, repeated.size() - at);
        if (!stream.sendAll(repeated.data() + at, size))
            return;  // the client has gone
    }
}

// Before the answer goes out, so a client that has its answer finds the scene up to date.
void SyncServerStandIn::keep(const Request& request) {
    const SyncRequestRecord& record = request.record;
    const SyncTargetScript& targetScript = request.targetScript;
    // Requests that are rejected, not scripted as 200, or faulted leave the scene untouched, even
    // when their message was decoded.
    if (!record.message || !record.problem.empty() || targetScript.status != 200 ||
        targetScript.fault != SyncFault::None)
        return;
    std::lock_guard lock(mutex_);
    const auto* fence = dynamic_cast<const ms::FenceMessage*>(record.message.get());
    if (fence != nullptr && fence->type == ms::FenceMessage::End) {
        // A closing fence publishes a copy of everything applied so far. building_ is never
        // cleared here, so the published scene also holds the messages of earlier runs.
        scene_ = building_;
    } else {
        // Opening fences and queries also pass through applyMessage, which changes nothing for
        // them.
        applyMessage(building_, *record.message);
    }
}

void SyncServerStandIn::serve(platform::TcpStream& stream) {
    Request request;
    if (!readRequest(stream, request))
        return;
    checkRequest(request);
    keep(request);
    answer(stream, request);
}

std::string describe(const SyncRequestRecord& record) {
    // Gives the target and body size, then the session and message numbers when the body was
    // decoded, the fence type for fences, and the problem if there is one.
    std::string line = record.target + " " + std::to_string(record.bodySize) + " bytes";
    if (record.message)
        line += " session " + std::to_string(record.message->sessionId) + " message " +
                std::to_string(record.message->messageId);
    if (const auto* fence = dynamic_cast<const ms::FenceMessage*>(record.message.get()))
        line += " fence " + std::to_string(fence->type);
    if (!record.problem.empty())
        line += " problem: " + record.problem;
    return line;
}

std::string kindOf(const SyncRequestRecord& record) {
    if (record.target == "/protocol_version")
        return "check";
    if (const auto* fence = dynamic_cast<const ms::FenceMessage*>(record.message.get()))
        return "fence " + std::to_string(fence->type);
    return record.target;
}

}  // namespace orvel::peers
