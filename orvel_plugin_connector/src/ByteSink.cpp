// The file, shared-memory and socket byte sinks.
#include "orvel/connector/ByteSink.h"

#include <cstring>
#include <memory>

#include "orvel/connector/FileUtils.h"
#include "orvel/connector/SocketClient.h"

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

ByteSink toShareMem(SharedMemoryCursor& cursor) {
    return [&cursor](const void* data, std::size_t size) {
        if (cursor.offset > cursor.block.size() || size > cursor.block.size() - cursor.offset) {
            cursor.overflowed = true;
            return;
        }
        if (size != 0)
            std::memcpy(cursor.block.data() + cursor.offset, data, size);
        cursor.offset += size;
    };
}

ByteSink toSocket() {
    return SocketClient::instance().sink();
}

}  // namespace orvel::connector
