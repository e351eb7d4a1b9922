// Strict decoding of the native link's values.
#include "orvel/peers/LinkReader.h"

#include <cerrno>
#include <cstring>

namespace orvel::peers {

void LinkReader::setProblem(std::string problem) {
    if (problem_.empty())
        problem_ = std::move(problem);
}

bool LinkReader::readRaw(void* out, std::size_t size, const char* what) {
    if (!ok())
        return false;
    if (size == 0)
        return true;
    if (!stream_.receiveExact(out, size)) {
        const int error = stream_.lastError();
        setProblem(std::string("stream ended while reading ") + what +
                   (error == ETIMEDOUT ? " (time-out)" : ""));
        return false;
    }
    return true;
}

std::optional<std::int32_t> LinkReader::readInt32(const char* what) {
    std::int32_t value = 0;
    if (!readRaw(&value, sizeof value, what))
        return std::nullopt;
    return value;
}

std::optional<float> LinkReader::readFloat(const char* what) {
    float value = 0;
    if (!readRaw(&value, sizeof value, what))
        return std::nullopt;
    return value;
}

bool LinkReader::readFloats(float* out, std::size_t count, const char* what) {
    return readRaw(out, count * sizeof(float), what);
}

std::optional<std::u16string> LinkReader::readText(const char* what) {
    const auto count = readInt32(what);
    if (!count)
        return std::nullopt;
    if (*count < 0 || *count > MaxTextUnits) {
        setProblem(std::string("text count out of range for ") + what + ": " +
                   std::to_string(*count));
        return std::nullopt;
    }
    std::u16string text(static_cast<std::size_t>(*count), u'\0');
    if (!readRaw(text.data(), text.size() * sizeof(char16_t), what))
        return std::nullopt;
    return text;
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
