// The file, shared-memory and socket byte sinks.
#include "exchange/ByteSink.h"

#include <cstring>
#include <memory>
#include <utility>

#include "files/FileUtils.h"
#include "link/SocketClient.h"

namespace orvel::connector {

ByteSink toFile(std::FILE* file) {
    return [file](const void* data, std::size_t size) {
        if (size != 0)
            std::fwrite(data, 1, size, file);
    };
}

bool writeFileThrough(std::u16string_view path,
                      const std::function<void(const ByteSink&)>& writer) {
    // The guard closes the file should the writer throw; the normal path closes it itself to
    // see the result of the final flush.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(wideToUtf8(path).c_str(), "wb"),
                                                         &std::fclose);
    if (!file)
        return false;
    writer(toFile(file.get()));
    // fwrite sets the stream's error flag on any failure; the close flushes the buffered rest.
    const bool written = std::ferror(file.get()) == 0;
    return std::fclose(file.release()) == 0 && written;
}

namespace {

// Pieces below this size are gathered; one run of at most this size is one write.
constexpr std::size_t GatherBytes = 64 * 1024;

}  // namespace

SharedMemoryCursor::SharedMemoryCursor(std::size_t blockSize, BlockWrite write)
    : blockSize_(blockSize), write_(std::move(write)) {
    pending_.reserve(GatherBytes);
}

void SharedMemoryCursor::rewind() {
    offset_ = 0;
    pending_.clear();
    pendingAt_ = 0;
    failure_ = Failure::None;
}

bool SharedMemoryCursor::writeAt(std::size_t offset, std::span<const std::byte> bytes) {
    if (failure_ != Failure::None)
        return false;
    if (!bytes.empty() && !write_(offset, bytes))
        failure_ = Failure::WriteFailed;
    return failure_ == Failure::None;
}

void SharedMemoryCursor::put(const void* data, std::size_t size) {
    if (failure_ != Failure::None)
        return;
    if (offset_ > blockSize_ || size > blockSize_ - offset_) {
        failure_ = Failure::DoesNotFit;
        return;
    }
    const std::span<const std::byte> bytes(static_cast<const std::byte*>(data), size);
    if (pending_.size() + size > GatherBytes) {
        writeAt(pendingAt_, pending_);
        pending_.clear();
        pendingAt_ = offset_;
    }
    if (size >= GatherBytes) {
        writeAt(offset_, bytes);
        pendingAt_ = offset_ + size;
    } else {
        pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    }
    offset_ += size;
}

bool SharedMemoryCursor::finish() {
    writeAt(pendingAt_, pending_);
    pending_.clear();
    pendingAt_ = offset_;
    return failure_ == Failure::None;
}

ByteSink toShareMem(SharedMemoryCursor& cursor) {
    return [&cursor](const void* data, std::size_t size) { cursor.put(data, size); };
}

ByteSink toCounter(std::size_t& count) {
    return [&count](const void*, std::size_t size) { count += size; };
}

ByteSink toSocket() {
    return SocketClient::instance().sink();
}

}  // namespace orvel::connector
