// The scene exchange with the renderer: the scene block, the counts on the socket, the records
// of each phase in the block and the renderer's acknowledgements.
#include "exchange/SceneExchange.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "ParallelSlices.h"
#include "exchange/ByteSink.h"
#include "exchange/SceneStream.h"
#include "link/SocketClient.h"
#include "orvel/connector/LinkNames.h"
#include "orvel/platform/BusErrorGuard.h"
#include "orvel/platform/SharedMemory.h"

namespace orvel::connector {
namespace {

// Runs of at least twice this many bytes are copied into the block in slices across the
// workers: one core does not reach the memory's bandwidth.
constexpr std::size_t ParallelWriteBytes = std::size_t{1} << 20;

// A send that finds the block fresh writes runs of at least this many bytes through the block's
// descriptor: the mapping's first write of each page takes a fault, which costs more than the
// copy (on a virtual machine many times more), while the kernel copies without one. Later sends
// write through the mapping, which is then faster than a system call. Shorter runs go through
// the mapping always: their few pages are not worth a system call each.
constexpr std::size_t DescriptorWriteBytes = 64 * 1024;

bool writeBlock(const platform::OwnedBlock& block, bool fresh, std::size_t offset,
                std::span<const std::byte> bytes) {
    const bool throughDescriptor = fresh && bytes.size() >= DescriptorWriteBytes;
    std::atomic<bool> written{true};
    forSlices(bytes.size(), ParallelWriteBytes, [&](std::size_t begin, std::size_t end) {
        const auto slice = bytes.subspan(begin, end - begin);
        const bool sliceWritten = throughDescriptor
                                      ? block.writeThroughDescriptor(offset + begin, slice)
                                      : block.write(offset + begin, slice);
        if (!sliceWritten)
            written = false;
    });
    return written;
}

// The phases on the open connection: each phase's records go into the block, its count on the
// socket, and the renderer acknowledges.
bool exchangePhases(const SceneRegistry& registry, std::u16string_view sceneInfoJson,
                    std::optional<std::u16string_view> instancePathsJson,
                    SharedMemoryCursor& cursor, SocketClient& socket) {
    // What goes on the socket between two acknowledgements is gathered and sent in one piece:
    // the renderer reads the same bytes, and a mesh costs one send() per phase instead of one
    // per value.
    std::vector<char> outgoing;
    const ByteSink toSock = [&](const void* data, std::size_t size) {
        const auto* bytes = static_cast<const char*>(data);
        outgoing.insert(outgoing.end(), bytes, bytes + size);
    };
    const ByteSink toBlock = toShareMem(cursor);
    // Every acknowledgement is awaited; its value means nothing. A lost one ends the exchange,
    // since the socket is gone and every later step could only fail.
    const auto acknowledged = [&] {
        if (!outgoing.empty())
            socket.sendBytes(outgoing.data(), outgoing.size());
        outgoing.clear();
        return socket.receiveInt().has_value();
    };
    const auto phaseWritten = [&] {
        if (cursor.finish())
            return true;
        if (cursor.failure() == SharedMemoryCursor::Failure::DoesNotFit) {
            spdlog::error("scene phase does not fit the scene block");
        } else {
            spdlog::error("scene block cannot be written: another process resized it");
        }
        socket.close();
        return false;
    };
    const auto phaseToBlock = [&](const auto& writePhase) {
        cursor.rewind();
        writePhase(toBlock);
        return phaseWritten();
    };
    writeInt(registry.version(), toSock);
    writeText(sceneInfoJson, toSock);

    if (!phaseToBlock([&](const ByteSink& sink) { writeMaterialPhase(registry, sink); }))
        return false;
    writeInt(static_cast<std::int32_t>(registry.materials().size()), toSock);
    if (!acknowledged())
        return false;

    if (!phaseToBlock([&](const ByteSink& sink) { writeInstancePhase(registry, sink); }))
        return false;
    writeInt(static_cast<std::int32_t>(registry.instances().size()), toSock);
    if (!acknowledged())
        return false;

    const std::vector<Mesh*> used = registry.meshesInUse();
    writeInt(static_cast<std::int32_t>(used.size()), toSock);
    for (const Mesh* mesh : used) {
        writeText(mesh->name, toSock);
        const auto sendArray = [&](const auto& values) {
            if (!phaseToBlock([&](const ByteSink& sink) { writeArrayPhase(values, sink); }))
                return false;
            writeInt(static_cast<std::int32_t>(values.size()), toSock);
            return acknowledged();
        };
        if (!sendArray(mesh->positions) || !sendArray(mesh->normals) || !sendArray(mesh->uvs)) {
            return false;
        }
        writeInt(0, toSock);  // the extra bytes are not transferred
        if (!acknowledged() || !sendArray(mesh->indices))
            return false;
    }

    if (instancePathsJson) {
        if (!phaseToBlock(
                [&](const ByteSink& sink) { writeInstancePathPhase(*instancePathsJson, sink); }))
            return false;
        writeInt(1, toSock);
        if (!acknowledged())
            return false;
    }
    if (!acknowledged())
        return false;
    if (socket.exchangeFailed()) {
        spdlog::error("scene exchange broke off");
        return false;
    }
    return true;
}

}  // namespace

platform::OwnedBlock* SceneBlock::reserve(std::size_t size) {
    std::string why;
    if (block_ && size > block_->size())
        fresh_ = true;  // grown blocks are mapped afresh
    if (block_ && !block_->grow(size, &why)) {
        spdlog::error("scene block cannot grow to {} bytes ({}); making a new one", size, why);
        block_.reset();
    }
    if (!block_) {
        fresh_ = true;
        block_ = platform::OwnedBlock::create(SceneBlockName, size, &why);
        if (!block_) {
            spdlog::error("scene send refused: no scene block ({})", why);
            return nullptr;
        }
    }
    return &*block_;
}

bool sendSceneExchange(const SceneRegistry& registry, std::u16string_view sceneInfoJson,
                       bool withInstancePaths, SceneBlock& block, SocketClient& socket) {
    // Built once: the block is sized for it and then filled with it.
    std::optional<std::u16string> instancePaths;
    if (withInstancePaths)
        instancePaths = instancePathsJson(registry);
    std::optional<std::u16string_view> instancePathsView;
    if (instancePaths)
        instancePathsView = *instancePaths;
    const std::size_t size = streamBlockSize(registry, instancePathsView);
    if (!blockSizeField(size)) {
        spdlog::error("scene send refused: the largest phase needs {} bytes", size);
        return false;
    }
    const platform::OwnedBlock* owned = block.reserve(std::max<std::size_t>(size, 1));
    if (owned == nullptr)
        return false;
    // Written into the block's mapping under a SIGBUS guard, installed once for the exchange: a
    // block that the renderer truncates fails the phase being written instead of raising a
    // signal in the host.
    const platform::BusErrorScope guarded;
    const bool fresh = block.fresh();
    SharedMemoryCursor cursor(owned->size(), [owned, fresh](std::size_t offset, auto bytes) {
        return writeBlock(*owned, fresh, offset, bytes);
    });
    if (exchangePhases(registry, sceneInfoJson, instancePathsView, cursor, socket)) {
        block.settle();
        return true;
    }
    block.drop();
    return false;
}

}  // namespace orvel::connector
