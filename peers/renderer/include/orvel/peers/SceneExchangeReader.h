// The renderer side of the scene exchange that follows an accepted sync request: reads each
// phase from the plug-in's scene block when its count arrives, acknowledges as the plug-in
// expects, and checks every count against the block's size.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "orvel/peers/LinkReader.h"
#include "orvel/peers/ReceivedScene.h"
#include "orvel/platform/SharedMemory.h"

namespace orvel::peers {

// What the stand-in does at acknowledgement number `at` (counted from 1): drop the connection or
// stay silent instead of sending it, or truncate the plug-in's scene block to nothing and then
// send it as usual.
struct AcknowledgementFault {
    enum class Kind { None, DropConnection, StaySilent, TruncateBlock } kind = Kind::None;
    std::size_t at = 0;
};

// The records of the first two phases, count of them from the block's start (the count came over
// the socket); false, with the reason in block.problem(), when the block does not hold them. The
// mesh arrays and the instance-path text are plain values of the reader.
bool readMaterialRecords(connector::ValueReader& block, std::int32_t count,
                         std::vector<ReceivedMaterial>& out);
bool readInstanceRecords(connector::ValueReader& block, std::int32_t count,
                         std::vector<ReceivedInstance>& out);

// What a reader keeps from one exchange for the next, as a renderer reuses its buffers, so that
// reading a large scene costs the copy and not first touch of new memory.
struct ReaderStorage {
    // Meshes whose arrays the next scenes are rebuilt in, taken from the back.
    std::vector<ReceivedMesh> spareMeshes;
    // The scene block as last opened and mapped, used again while the block of that name is the
    // same file of the same size.
    std::optional<platform::PublishedBlock> block;
};

// Returns false when the exchange broke off (the reason is in the reader's problem(), or the
// scripted fault struck). A plug-in that closes the connection before sending anything is a
// scene with no instances: the result is true and scene.version stays 0. With storage, meshes
// are rebuilt in its spare meshes while there are any, and its block is used when it still is
// the plug-in's.
bool readSceneExchange(platform::TcpStream& stream, LinkReader& in, bool withInstancePaths,
                       const AcknowledgementFault& fault, const std::function<bool()>& stopping,
                       ReceivedScene& scene, ReaderStorage* storage = nullptr);

}  // namespace orvel::peers
