// The file, shared-memory and socket byte sinks.
#include "orvel/connector/ByteSink.h"

#include <cstring>

#include "orvel/connector/SocketClient.h"

namespace orvel::connector {

ByteSink toFile(std::FILE* file) {
    return [file](const void* data, std::size_t size) {
        if (size != 0)
            std::fwrite(data, 1, size, file);
    };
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
    return [](const void* data, std::size_t size) {
        if (size != 0)
            SocketClient::instance().sendBytes(data, size);
    };
}

}  // namespace orvel::connector
