// Strict decoding of the link's values.
#include "orvel/connector/ValueReader.h"

#include <cstring>

namespace orvel::connector {

// Later problems are dropped, so the message names the read that first failed, not the reads that
// failed only because of it.
void ValueReader::setProblem(std::string problem) {
    if (problem_.empty())
        problem_ = std::move(problem);
}

// After a problem, every read fails without touching the source. A zero-size read succeeds without
// calling fetch, since fetch requires size > 0.
bool ValueReader::read(void* out, std::size_t size, const char* what) {
    if (!ok())
        return false;
    if (size == 0)
        return true;
    std::string why;
    if (!fetch(out, size, why)) {
        setProblem(why + " while reading " + what);
        return false;
    }
    return true;
}

std::optional<std::int32_t> ValueReader::readInt32(const char* what) {
    std::int32_t value = 0;
    if (!read(&value, sizeof value, what))
        return std::nullopt;
    return value;
}

std::optional<float> ValueReader::readFloat(const char* what) {
    float value = 0;
    if (!read(&value, sizeof value, what))
        return std::nullopt;
    return value;
}

// No count is read from the source here; out must have room for count floats.
bool ValueReader::readFloats(float* out, std::size_t count, const char* what) {
    return read(out, count * sizeof(float), what);
}

std::optional<std::size_t> ValueReader::readCount(const char* what, std::size_t elementSize) {
    const auto count = readInt32(what);
    if (!count)
        return std::nullopt;
    // The count must be non-negative and must fit in the bytes that remain. With 10 bytes left and
    // 4-byte elements, 2 passes and 3 is refused.
    if (*count < 0 || static_cast<std::size_t>(*count) > available() / elementSize) {
        setProblem(std::string("count out of range for ") + what + ": " + std::to_string(*count));
        return std::nullopt;
    }
    return static_cast<std::size_t>(*count);
}

std::optional<std::u16string> ValueReader::readText(const char* what) {
    const auto count = readCount(what, sizeof(char16_t));
    if (!count)
        return std::nullopt;
    // This cap applies even when enough bytes are available, so a huge in-memory text is still
    // refused.
    if (*count > static_cast<std::size_t>(MaxTextUnits)) {
        setProblem(std::string("text count out of range for ") + what + ": " +
                   std::to_string(*count));
        return std::nullopt;
    }
    // A count of 0 gives an empty text, because read returns true for size 0.
    std::u16string text(*count, u'\0');
    if (!read(text.data(), text.size() * sizeof(char16_t), what))
        return std::nullopt;
    return text;
}

bool MemoryReader::fetch(void* out, std::size_t size, std::string& why) {
    // On failure nothing is copied and offset_ stays where it was.
    if (size > available()) {
        why = "the bytes ended";
        return false;
    }
    std::memcpy(out, bytes_.data() + offset_, size);
    offset_ += size;
    return true;
}

}  // namespace orvel::connector
