// The peers' reader of the native link's encodings, strict about every count it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvel/platform/Tcp.h"

namespace orvel::peers {

// Reads values off one connection; the first failure (end of stream, time-out, a count out of
// range) is kept in problem() and every later read fails too.
class LinkReader {
public:
    // Texts longer than this many code units are refused as malformed.
    static constexpr std::int32_t MaxTextUnits = 64 * 1024 * 1024;

    explicit LinkReader(platform::TcpStream& stream) : stream_(stream) {}

    std::optional<std::int32_t> readInt32(const char* what);
    std::optional<float> readFloat(const char* what);
    std::optional<std::u16string> readText(const char* what);
    bool readFloats(float* out, std::size_t count, const char* what);

    // True when the peer closed the connection without sending anything more (within wait).
    bool expectEnd(std::chrono::milliseconds wait);

    bool ok() const { return problem_.empty(); }
    const std::string& problem() const { return problem_; }
    void setProblem(std::string problem);

private:
    bool readRaw(void* out, std::size_t size, const char* what);
    platform::TcpStream& stream_;
    std::string problem_;
};

}  // namespace orvel::peers
