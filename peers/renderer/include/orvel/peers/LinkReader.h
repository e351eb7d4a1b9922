// The link's value reader (orvel/connector/ValueReader.h) over one connection.
#pragma once

#include <chrono>
#include <cstddef>
#include <limits>
#include <string>

#include "orvel/connector/ValueReader.h"
#include "orvel/platform/Tcp.h"

namespace orvel::peers {

// Reads values off one connection; a read that finds the stream ended or timed out fails.
class LinkReader : public connector::ValueReader {
public:
    explicit LinkReader(platform::TcpStream& stream) : stream_(stream) {}

    // True when the peer closed the connection without sending anything more (within wait).
    bool expectEnd(std::chrono::milliseconds wait);

protected:
    bool fetch(void* out, std::size_t size, std::string& why) override;
    std::size_t available() const override { return std::numeric_limits<std::size_t>::max(); }

private:
    platform::TcpStream& stream_;
};

}  // namespace orvel::peers
