// Reading the link's values off a connection.
#include "orvel/peers/LinkReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orvel::peers {

// Copies at most what is buffered; with an empty buffer it moves nothing and returns 0.
std::size_t LinkReader::takeBuffered(char* out, std::size_t size) {
    const std::size_t taken = std::min(size, end_ - begin_);
    std::memcpy(out, buffer_.data() + begin_, taken);
    begin_ += taken;
    return taken;
}

// Drains the buffer first, then refills it once. For example, a 4-byte read with 1 byte buffered
// takes that byte and asks the stream for at least 3 more, keeping up to 64 KiB of what follows.
bool LinkReader::receiveExact(void* out, std::size_t size) {
    auto* bytes = static_cast<char*>(out);
    const std::size_t taken = takeBuffered(bytes, size);
    bytes += taken;
    size -= taken;
    if (size == 0)
        return true;
    // A large value goes straight to its place; a small one brings what follows it along.
    if (size >= buffer_.size())
        return stream_.receiveExact(bytes, size);
    // The buffer was just drained, so the refill starts at index 0 and overwrites nothing unread.
    const long got = stream_.receiveAtLeast(buffer_.data(), size, buffer_.size());
    if (got < 0)
        return false;
    begin_ = 0;
    end_ = static_cast<std::size_t>(got);
    takeBuffered(bytes, size);
    return true;
}

// Buffered bytes are returned without waiting, so the result can be shorter than size even if more
// is on its way.
long LinkReader::receiveSome(void* out, std::size_t size, std::chrono::milliseconds wait) {
    if (begin_ != end_)
        return static_cast<long>(takeBuffered(static_cast<char*>(out), size));
    return stream_.receiveSome(out, size, wait);
}

bool LinkReader::fetch(void* out, std::size_t size, std::string& why) {
    if (receiveExact(out, size))
        return true;
    why = stream_.lastError() == ETIMEDOUT ? "time-out" : "stream ended";
    return false;
}

// Reads a single byte. 0 means the peer closed, which is success; a byte, an error or a time-out
// records a problem. A reader that already has a problem returns false without reading.
bool LinkReader::expectEnd(std::chrono::milliseconds wait) {
    if (!ok())
        return false;
    char byte = 0;
    const long got = receiveSome(&byte, 1, wait);
    if (got == 0)
        return true;
    setProblem(got > 0 ? "unexpected bytes after the message" : "connection not closed by sender");
    return false;
}

}  // namespace orvel::peers
