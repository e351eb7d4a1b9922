// Reading the link's values off a connection.
#include "orvel/peers/LinkReader.h"

#include <cerrno>

namespace orvel::peers {

bool LinkReader::fetch(void* out, std::size_t size, std::string& why) {
    if (stream_.receiveExact(out, size))
        return true;
    why = stream_.lastError() == ETIMEDOUT ? "time-out" : "stream ended";
    return false;
}

bool LinkReader::expectEnd(std::chrono::milliseconds wait) {
    if (!ok())
        return false;
    char byte = 0;
    const long got = stream_.receiveSome(&byte, 1, wait);
    if (got == 0)
        return true;
    setProblem(got > 0 ? "unexpected bytes after the message" : "connection not closed by sender");
    return false;
}

}  // namespace orvel::peers
