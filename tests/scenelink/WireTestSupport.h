// Byte spelling and the two stream kinds the scene model's readers take.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "mu/CopyOnWriteArray.h"
#include "mu/MemoryStream.h"

namespace scenelink_testing {

// "01 0a ff" -> the three bytes.
inline std::string hex(std::string_view spelled) {
    std::string bytes;
    std::istringstream in{std::string(spelled)};
    std::string pair;
    while (in >> pair)
        bytes.push_back(static_cast<char>(std::strtoul(pair.c_str(), nullptr, 16)));
    return bytes;
}

// A scene-model array holding the values.
template <class T>
mu::CopyOnWriteArray<T> arrayOf(std::initializer_list<T> values) {
    mu::CopyOnWriteArray<T> array;
    array.assign(values.begin(), values.size());
    return array;
}

template <class Write>
std::string written(Write&& write) {
    std::ostringstream out;
    write(out);
    return std::move(out).str();
}

// Borrowing readers see a mu::MemoryStream (owning a copy of the bytes); copying readers see any
// other std::istream.
enum class StreamKind { Memory, Plain };

inline const char* nameOf(StreamKind kind) {
    return kind == StreamKind::Memory ? "memory stream" : "plain stream";
}

inline constexpr StreamKind kBothKinds[] = {StreamKind::Memory, StreamKind::Plain};

inline std::unique_ptr<std::istream> openStream(StreamKind kind, const std::string& bytes) {
    if (kind == StreamKind::Memory)
        return std::make_unique<mu::MemoryStream>(std::vector<char>(bytes.begin(), bytes.end()));
    return std::make_unique<std::istringstream>(bytes);
}

}  // namespace scenelink_testing
