// The one reader of the link's value encodings (Wire.h), for the peers and the tests: over a
// connection or over bytes in memory, strict about every count it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::connector {

// Reads values off a byte source. The first failure (the bytes ended, a count out of range) is
// kept in problem() and every later read fails too; `what` names the value in that problem.
class ValueReader {
public:
    // Texts longer than this many code units are refused as malformed.
    static constexpr std::int32_t MaxTextUnits = 64 * 1024 * 1024;

    virtual ~ValueReader() = default;

    bool read(void* out, std::size_t size, const char* what);
    std::optional<std::int32_t> readInt32(const char* what);
    std::optional<float> readFloat(const char* what);
    bool readFloats(float* out, std::size_t count, const char* what);
    // A text: its count, then the units.
    std::optional<std::u16string> readText(const char* what);
    // count elements, without a count of their own.
    template <typename T>
    bool readElements(std::vector<T>& out, std::size_t count, const char* what);
    // An array: its element count, then the elements.
    template <typename T>
    std::optional<std::vector<T>> readArray(const char* what);

    bool ok() const { return problem_.empty(); }
    const std::string& problem() const { return problem_; }
    // Keeps the first problem only.
    void setProblem(std::string problem);

protected:
    // Copies exactly size (> 0) bytes into out; false, with the reason in why, when it cannot.
    virtual bool fetch(void* out, std::size_t size, std::string& why) = 0;
    // The most bytes that can still come; a count that needs more is refused before any read.
    virtual std::size_t available() const = 0;

private:
    // An int32 count of elements of elementSize bytes that can still come.
    std::optional<std::size_t> readCount(const char* what, std::size_t elementSize);

    std::string problem_;
};

// Reads from bytes in memory; nothing is read past their end.
class MemoryReader : public ValueReader {
public:
    explicit MemoryReader(std::span<const std::byte> bytes) : bytes_(bytes) {}
    explicit MemoryReader(std::string_view bytes)
        : bytes_(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()) {}

    bool atEnd() const { return offset_ == bytes_.size(); }

protected:
    bool fetch(void* out, std::size_t size, std::string& why) override;
    std::size_t available() const override { return bytes_.size() - offset_; }

private:
    std::span<const std::byte> bytes_;
    std::size_t offset_ = 0;
};

template <typename T>
bool ValueReader::readElements(std::vector<T>& out, std::size_t count, const char* what) {
    if (ok() && count > available() / sizeof(T)) {
        setProblem(std::string(what) + " runs past the end: " + std::to_string(count) +
                   " elements");
    }
    if (!ok())
        return false;
    out.resize(count);
    return read(out.data(), count * sizeof(T), what);
}

template <typename T>
std::optional<std::vector<T>> ValueReader::readArray(const char* what) {
    const auto count = readCount(what, sizeof(T));
    std::vector<T> values;
    if (!count || !readElements(values, *count, what))
        return std::nullopt;
    return values;
}

}  // namespace orvel::connector
