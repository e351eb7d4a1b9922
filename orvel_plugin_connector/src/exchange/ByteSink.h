// The byte sinks every serialisation of the native session writes through: a file, the scene
// block in shared memory, and the connector socket.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "orvel/connector/Wire.h"

namespace orvel::connector {

// One fwrite per piece; write errors are not examined.
ByteSink toFile(std::FILE* file);

// Creates or truncates the file, hands the writer a file sink and closes it. True only when the
// open, every write and the close succeeded, so a full disk is never mistaken for a written file.
bool writeFileThrough(std::u16string_view path, const std::function<void(const ByteSink&)>& writer);

// Where the next piece goes in the scene block. Each phase of the exchange starts at the block's
// start (rewind) and ends with finish(). Pieces are gathered and handed to the block's writer in
// large runs: a run may be written by a system call, and one per record would cost more than the
// record.
class SharedMemoryCursor {
public:
    enum class Failure { None, DoesNotFit, WriteFailed };

    // Puts bytes at offset of the block; false when they could not be written.
    using BlockWrite = std::function<bool(std::size_t offset, std::span<const std::byte> bytes)>;

    SharedMemoryCursor(std::size_t blockSize, BlockWrite write);

    // Starts a phase at the block's start, forgetting any failure of the last one.
    void rewind();
    // A piece that does not fit what is left of the block is not written at all.
    void put(const void* data, std::size_t size);
    // Writes what is gathered; false when any piece of the phase failed.
    bool finish();

    std::size_t offset() const { return offset_; }
    Failure failure() const { return failure_; }

private:
    bool writeAt(std::size_t offset, std::span<const std::byte> bytes);

    std::size_t blockSize_;
    BlockWrite write_;
    std::size_t offset_ = 0;
    std::vector<std::byte> pending_;  // the bytes from pendingAt_ on, not yet written
    std::size_t pendingAt_ = 0;
    Failure failure_ = Failure::None;
};

// Hands each piece to the cursor.
ByteSink toShareMem(SharedMemoryCursor& cursor);

// Adds the size of each piece to count and keeps no byte: what a writer would put somewhere,
// measured by running it.
ByteSink toCounter(std::size_t& count);

// Sends each piece on the connector socket under its send-failure rule; with no socket, nothing.
ByteSink toSocket();

}  // namespace orvel::connector
