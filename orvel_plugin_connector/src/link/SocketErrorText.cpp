// Texts of the socket errors the launcher logs when it cannot reach the renderer.
#include <cerrno>

#include "link/Launcher.h"

namespace orvel::connector {
namespace {

// One row of the lookup: an errno value and the sentence logged for it.
struct SocketErrorRow {
    int number;
    const char* text;
};

// The rows are searched front to back, so where two of these names share one value on a platform,
// the earlier row's text is the one returned.
constexpr SocketErrorRow SocketErrors[] = {
    {EADDRINUSE, "Address already in use."},
    {EADDRNOTAVAIL, "Address not available."},
    {EAFNOSUPPORT, "Address family not supported."},
    {EALREADY, "Connection already in progress."},
    {ECONNABORTED, "Connection aborted."},
    {ECONNREFUSED, "Connection refused."},
    {ECONNRESET, "Connection reset by peer."},
    {EHOSTUNREACH, "Host unreachable."},
    {EINPROGRESS, "Operation in progress."},
    {EISCONN, "Socket already connected."},
    {ENETDOWN, "Network is down."},
    {ENETRESET, "Network dropped connection."},
    {ENETUNREACH, "Network unreachable."},
    {ENOBUFS, "No buffer space available."},
    {ENOTCONN, "Socket is not connected."},
    {ENOTSOCK, "Not a socket."},
    {EOPNOTSUPP, "Operation not supported."},
    {EPROTO, "Protocol error."},
    {EPROTONOSUPPORT, "Protocol not supported."},
    {EPROTOTYPE, "Protocol wrong type for socket."},
    {ETIMEDOUT, "Connection timed out."},
    {EWOULDBLOCK, "Operation would block."},
};

}  // namespace

std::string socketErrorText(int errorNumber) {
    // Negative numbers get their own text without a table search; for example, -1 gives the
    // invalid-code text.
    if (errorNumber < 0)
        return "Unknown socket error (invalid error code)";
    for (const SocketErrorRow& row : SocketErrors) {
        if (row.number == errorNumber)
            return row.text;
    }
    // Any number not in the table, 0 included, is named by value; for example, 9999 gives "Unknown
    // socket error (9999)".
    return "Unknown socket error (" + std::to_string(errorNumber) + ")";
}

}  // namespace orvel::connector
