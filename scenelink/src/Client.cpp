#include "ms/Client.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/StreamSocketImpl.h>
#include <Poco/Timespan.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstring>
#include <istream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <vector>

#include "mu/CounterStream.h"
#include "orvel/platform/Settings.h"

namespace ms {

namespace {

constexpr std::size_t kChunk = 8192;

using Clock = std::chrono::steady_clock;

// A connection whose every wait counts against one deadline: before each connect, send and
// receive the socket's time-out is set to what is left of it, and none is started once it has
// passed. A server that trickles its head, drips an endless body or sends interim reply after
// interim reply cannot hold a request past its time-out.
class DeadlineSocketImpl final : public Poco::Net::StreamSocketImpl {
public:
    explicit DeadlineSocketImpl(Clock::time_point deadline) : deadline_(deadline) {}

    using Poco::Net::StreamSocketImpl::receiveBytes;
    using Poco::Net::StreamSocketImpl::sendBytes;

    void connectWithin(const Poco::Net::SocketAddress& address) { connect(address, left()); }

    int receiveBytes(void* buffer, int length, int flags) override {
        setReceiveTimeout(left());
        return SocketImpl::receiveBytes(buffer, length, flags);
    }

    // Every byte, one send at a time, each within what is left.
    int sendBytes(const void* buffer, int length, int flags) override {
        const auto* bytes = static_cast<const char*>(buffer);
        int sent = 0;
        while (sent < length) {
            setSendTimeout(left());
            const int n = SocketImpl::sendBytes(bytes + sent, length - sent, flags);
            if (n <= 0)
                break;
            sent += n;
        }
        return sent;
    }

private:
    ~DeadlineSocketImpl() override = default;

    // What is left of the deadline, rounded up; a time-out once nothing is (a socket time-out
    // of 0 would mean none at all).
    Poco::Timespan left() const {
        const auto remaining =
            std::chrono::ceil<std::chrono::microseconds>(deadline_ - Clock::now());
        if (remaining.count() <= 0)
            throw Poco::TimeoutException();
        return Poco::Timespan(remaining.count());
    }

    Clock::time_point deadline_;
};

// One request's session: its connection is a DeadlineSocketImpl whose deadline starts as the
// session is made, so connecting, the request, interim replies, the head and the body of the
// answer all fall within the operation's time-out.
class DeadlineSession final : public Poco::Net::HTTPClientSession {
public:
    DeadlineSession(const ClientSettings& settings, std::int32_t timeoutMs)
        : HTTPClientSession(settings.server, settings.port),
          deadline_(Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0))) {}

protected:
    void connect(const Poco::Net::SocketAddress& address) override {
        auto* impl = new DeadlineSocketImpl(deadline_);
        const Poco::Net::StreamSocket socket(impl);  // owns impl from here
        impl->connectWithin(address);
        impl->setNoDelay(true);
        attachSocket(socket);
    }

private:
    Clock::time_point deadline_;
};

std::unique_ptr<Poco::Net::HTTPClientSession> openSession(const ClientSettings& settings,
                                                          std::int32_t timeoutMs) {
    return std::make_unique<DeadlineSession>(settings, timeoutMs);
}

struct Body {
    std::string bytes;
    bool overLimit = false;
};

// Reads the reply body up to kMaxReplyBytes; stops there and marks the rest as unread. A body
// shorter than its announced length is a broken reply; a time-out or a broken connection while
// it is read is the connection's own error, not the end of the body.
Body readBody(std::istream& in, const Poco::Net::HTTPResponse& response) {
    in.exceptions(std::ios::badbit);
    Body body;
    char chunk[kChunk];
    while (in) {
        in.read(chunk, kChunk);
        const auto got = static_cast<std::size_t>(in.gcount());
        if (body.bytes.size() + got > kMaxReplyBytes) {
            body.overLimit = true;
            return body;
        }
        body.bytes.append(chunk, got);
    }
    if (response.hasContentLength() &&
        static_cast<std::int64_t>(body.bytes.size()) < response.getContentLength64())
        throw std::runtime_error("Reply cut short.");
    return body;
}

// The status as the number the server sent. The library keeps it in an enumeration whose values
// end at 511, so reading it back through getStatus() is undefined for a number beyond its range;
// the library's own writer prints the stored number, and it is read from that status line.
int statusNumber(const Poco::Net::HTTPResponse& response) {
    std::ostringstream head;
    response.write(head);
    const std::string text = head.str();
    const auto space = text.find(' ');
    int status = 0;
    if (space != std::string::npos)
        std::from_chars(text.data() + space + 1, text.data() + text.size(), status);
    return status;
}

// HTTP defines the statuses 100 to 599; any other number is no answer the client can read, and
// its error text names it.
bool knownStatus(int status) {
    return status >= 100 && status <= 599;
}

std::string unknownStatusText(int status) {
    return "Unknown status " + std::to_string(status) + ".";
}

// atoi's reading: blanks skipped, digits up to the first other character, none gives 0.
long leadingNumber(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    long value = 0;
    const auto* first = text.data() + i;
    std::from_chars(first, text.data() + text.size(), value);
    return value;
}

// Blanks skipped, then a decimal int32; trailing characters are ignored.
bool parseSessionId(const std::string& text, std::int32_t& out) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value);
    if (ec != std::errc{})
        return false;
    out = value;
    return true;
}

}  // namespace

ClientSettings::ClientSettings()
    : server(orvel::platform::settingText("ORVEL_SCENELINK_HOST", "127.0.0.1")) {
    port = orvel::platform::settingPort("ORVEL_SCENELINK_PORT", 8080);
    // At most a day: well inside int32 milliseconds.
    timeoutMs = static_cast<std::int32_t>(
        orvel::platform::settingTimeout("ORVEL_SCENELINK_TIMEOUT_MS", std::chrono::seconds(30))
            .count());
}

Client::Client(const ClientSettings& clientSettings) : settings(clientSettings) {}

bool Client::isServerAvailable(std::int32_t timeoutMs) {
    errorMessage.clear();
    try {
        auto session = openSession(settings, timeoutMs);
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/protocol_version");
        session->sendRequest(request);
        Poco::Net::HTTPResponse response;
        std::istream& in = session->receiveResponse(response);

        const std::string idText = response.get(kServerSessionIdHeader, "-1");
        const int status = statusNumber(response);
        if (!parseSessionId(idText, serverSessionId)) {
            errorMessage = "Invalid server_session_id.";
        } else if (!knownStatus(status)) {
            // Before the body: the library reads none after a status below 200.
            errorMessage = unknownStatusText(status);
        } else {
            const Body body = readBody(in, response);
            if (body.overLimit)
                errorMessage = "Reply too long.";
            else if (status != Poco::Net::HTTPResponse::HTTP_OK)
                errorMessage = "Server is not working.";
            else if (leadingNumber(body.bytes) == kProtocolVersion)
                return true;
            else
                errorMessage = "Version doesn't match server.";
        }
    } catch (const Poco::TimeoutException&) {
        errorMessage = "Could not reach server (timeout).";
    } catch (const std::exception& e) {
        errorMessage = e.what();
    }
    if (!errorMessage.empty())
        errorMessage += " [" + settings.server + ":" + std::to_string(settings.port) + "]";
    return false;
}

namespace {

// The body's path to the connection. The HTTP library's body stream hands the socket 4 KiB at a
// time, which caps a large scene far below what loopback carries; this buffer writes large
// blocks straight to the socket and the rest in 1 MiB sends.
class SocketBodyBuf : public std::streambuf {
public:
    // size: the body's length, so a small message takes no large buffer.
    SocketBodyBuf(Poco::Net::StreamSocket& socket, std::int64_t size)
        : socket_(socket),
          buffer_(static_cast<std::size_t>(std::clamp<std::int64_t>(size, 1, 1 << 20))) {
        setp(buffer_.data(), buffer_.data() + buffer_.size());
    }

    std::int64_t sent() const { return sent_; }

protected:
    int_type overflow(int_type c) override {
        drain();
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            sputc(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }

    std::streamsize xsputn(const char_type* s, std::streamsize n) override {
        if (n <= epptr() - pptr()) {
            std::memcpy(pptr(), s, static_cast<std::size_t>(n));
            pbump(static_cast<int>(n));
            return n;
        }
        drain();
        sendAll(s, static_cast<std::size_t>(n));
        return n;
    }

    int sync() override {
        drain();
        return 0;
    }

private:
    void drain() {
        sendAll(pbase(), static_cast<std::size_t>(pptr() - pbase()));
        setp(buffer_.data(), buffer_.data() + buffer_.size());
    }

    // Raises the library's exceptions (time-out, reset) out of the stream.
    void sendAll(const char* data, std::size_t size) {
        constexpr std::size_t kMaxSend = std::size_t{1} << 30;
        while (size > 0) {
            const int n = socket_.sendBytes(data, static_cast<int>(std::min(size, kMaxSend)));
            if (n <= 0)
                throw Poco::Net::NetException("Connection closed while sending.");
            data += n;
            size -= static_cast<std::size_t>(n);
            sent_ += n;
        }
    }

    Poco::Net::StreamSocket& socket_;
    std::vector<char> buffer_;
    std::int64_t sent_ = 0;
};

// POST with the counted length, then the body serialised straight to the connection.
std::istream& postMessage(Poco::Net::HTTPClientSession& session, const char* target,
                          const Message& message, Poco::Net::HTTPResponse& response) {
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, target);
    request.setContentType("application/octet-stream");
    request.set("Expect", "100-continue");
    mu::CounterStream counter;
    message.serialize(counter);
    counter.flush();
    request.setContentLength64(counter.size());
    // The library writes the head into its body stream; flushed, it is on the wire and the
    // body follows it directly.
    session.sendRequest(request).flush();
    SocketBodyBuf body(session.socket(), counter.size());
    std::ostream out(&body);
    out.exceptions(std::ios::badbit);
    message.serialize(out);
    out.flush();
    if (body.sent() != counter.size())
        throw std::runtime_error("Message size changed while it was sent.");
    return session.receiveResponse(response);
}

}  // namespace

bool Client::post(const char* target, const Message& message) {
    try {
        auto session = openSession(settings, settings.timeoutMs);
        Poco::Net::HTTPResponse response;
        std::istream& in = postMessage(*session, target, message, response);
        // The status decides; the body is drained (up to the limit) only to end the exchange.
        readBody(in, response);
        return statusNumber(response) == Poco::Net::HTTPResponse::HTTP_OK;
    } catch (...) {
        return false;
    }
}

bool Client::sendSet(const SetMessage& message) {
    return post("set", message);
}

bool Client::sendDelete(const DeleteMessage& message) {
    return post("delete", message);
}

bool Client::sendFence(const FenceMessage& message) {
    return post("fence", message);
}

std::shared_ptr<ResponseMessage> Client::sendQuery(const QueryMessage& message) {
    return sendQuery(message, settings.timeoutMs);
}

std::shared_ptr<ResponseMessage> Client::sendQuery(const QueryMessage& message,
                                                   std::int32_t timeoutMs) {
    try {
        auto session = openSession(settings, timeoutMs);
        Poco::Net::HTTPResponse response;
        std::istream& in = postMessage(*session, "query", message, response);
        const int status = statusNumber(response);
        if (status != Poco::Net::HTTPResponse::HTTP_OK) {
            errorMessage = knownStatus(status) ? "Server is stopped." : unknownStatusText(status);
            return {};
        }
        const Body body = readBody(in, response);
        if (body.overLimit)
            throw std::runtime_error("Reply too long.");
        std::istringstream bodyStream(body.bytes);
        auto result = std::make_shared<ResponseMessage>();
        result->deserialize(bodyStream);
        if (!bodyStream)
            throw std::runtime_error("Response cut short.");
        return result;
    } catch (const Poco::TimeoutException&) {
        errorMessage = "Could not reach server (timeout).";
    } catch (const std::exception& e) {
        errorMessage = e.what();
    }
    return {};
}

}  // namespace ms
