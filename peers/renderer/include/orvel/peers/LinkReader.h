// The link's value reader (orvel/connector/ValueReader.h) over one connection.
#pragma once

#include <chrono>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "orvel/connector/ValueReader.h"
#include "orvel/platform/Tcp.h"

namespace orvel::peers {

// Reads values off one connection; a read that finds the stream ended or timed out fails. Small
// values come through a buffer that takes in whatever has arrived behind them, so a record of
// many values costs one receive, not one per value.
class LinkReader : public connector::ValueReader {
public:
    explicit LinkReader(platform::TcpStream& stream) : stream_(stream), buffer_(BufferBytes) {}

    // Raw bytes through the same buffer, for what comes before the values: up to size bytes
    // within wait (0 at the end of the stream, -1 on error or time-out), and exactly size bytes.
    long receiveSome(void* out, std::size_t size, std::chrono::milliseconds wait);
    bool receiveExact(void* out, std::size_t size);

    // True when the peer closed the connection without sending anything more (within wait).
    bool expectEnd(std::chrono::milliseconds wait);

protected:
    bool fetch(void* out, std::size_t size, std::string& why) override;
    std::size_t available() const override { return std::numeric_limits<std::size_t>::max(); }

private:
    static constexpr std::size_t BufferBytes = 64 * 1024;

    // Moves up to size buffered bytes to out; the count moved.
    std::size_t takeBuffered(char* out, std::size_t size);

    platform::TcpStream& stream_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;  // the buffered bytes not yet read: [begin_, end_)
    std::size_t end_ = 0;
};

}  // namespace orvel::peers
