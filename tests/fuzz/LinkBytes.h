// The native link's values collected in memory with the link's one writer family, as the plug-in
// sends them: the fuzz targets compare what a decoder accepted with these bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "orvel/connector/Wire.h"

class LinkBytes {
public:
    LinkBytes() = default;
    LinkBytes(const LinkBytes&) = delete;  // the sink points into this object
    LinkBytes& operator=(const LinkBytes&) = delete;

    void int32(std::int32_t value) { orvel::connector::writeInt(value, sink_); }
    void text(std::u16string_view text) { orvel::connector::writeText(text, sink_); }
    // Values without a count of their own (placements, matrices, mesh arrays).
    template <typename T>
    void raw(const T* values, std::size_t count) {
        sink_(values, count * sizeof(T));
    }

    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
    orvel::connector::ByteSink sink_ = [this](const void* data, std::size_t size) {
        bytes_.append(static_cast<const char*>(data), size);
    };
};
