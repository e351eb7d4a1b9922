// The byte sinks every serialisation of the native session writes through: a file, the scene
// block in shared memory, and the connector socket.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <span>
#include <string_view>

#include "orvel/connector/Wire.h"

namespace orvel::connector {

// One fwrite per piece; write errors are not examined.
ByteSink toFile(std::FILE* file);

// Creates or truncates the file, hands the writer a file sink and closes it. True only when the
// open, every write and the close succeeded, so a full disk is never mistaken for a written file.
bool writeFileThrough(std::u16string_view path, const std::function<void(const ByteSink&)>& writer);

// Where the next piece goes in the scene block. Each phase of the exchange rewinds it to the
// block's start. A piece that does not fit is not written at all and marks the cursor.
struct SharedMemoryCursor {
    std::span<std::byte> block;
    std::size_t offset = 0;
    bool overflowed = false;

    void rewind() { offset = 0; }
};

// Copies each piece to the cursor and advances it, never past the end of its block.
ByteSink toShareMem(SharedMemoryCursor& cursor);

// Sends each piece on the connector socket under its send-failure rule; with no socket, nothing.
ByteSink toSocket();

}  // namespace orvel::connector
