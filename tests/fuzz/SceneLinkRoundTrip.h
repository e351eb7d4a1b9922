// The round-trip rule of the scene-model fuzz targets: the input read from a memory stream
// (borrowing, at the chosen distance from an aligned address) and from a plain stream (copying)
// must be refused by both or by neither, only with a reader's own error; what they read must
// write the same bytes, and those bytes must read back and write again unchanged.
#pragma once

#include <cstddef>
#include <cstring>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "mu/MemoryStream.h"

namespace scenelink_fuzz {

// read(in) returns an object, or throws; write(object, out) writes it. isReaderError(text)
// tells the readers' errors from others. Returns the written bytes, or nothing when refused.
template <class Read, class Write, class IsReaderError>
std::optional<std::string> readThenWrite(std::istream& in, Read& read, Write& write,
                                         IsReaderError& isReaderError) {
    try {
        auto object = read(in);
        // One output stream for every run: constructing a stream costs more than most inputs.
        static std::ostringstream out;
        out.str(std::string());
        write(object, out);
        return out.str();
    } catch (const std::runtime_error& e) {
        check(isReaderError(std::string_view(e.what())));
        return std::nullopt;
    }
}

template <class Read, class Write, class IsReaderError>
std::optional<std::string> roundTrip(const char* bytes, std::size_t size, std::size_t misalignment,
                                     Read read, Write write, IsReaderError isReaderError) {
    // An exact-size copy, so that any read past the end is caught.
    std::vector<char> buffer(misalignment + size);
    if (size != 0)
        std::memcpy(buffer.data() + misalignment, bytes, size);
    mu::MemoryStream memory(buffer.data() + misalignment, size);
    const std::optional<std::string> fromMemory = readThenWrite(memory, read, write, isReaderError);

    std::istringstream plain(std::string(bytes, size));
    const std::optional<std::string> fromPlain = readThenWrite(plain, read, write, isReaderError);
    check(fromMemory == fromPlain);
    if (!fromMemory)
        return std::nullopt;

    mu::MemoryStream again(fromMemory->data(), fromMemory->size());
    const std::optional<std::string> rewritten = readThenWrite(again, read, write, isReaderError);
    check(rewritten == fromMemory);
    return fromMemory;
}

}  // namespace scenelink_fuzz
