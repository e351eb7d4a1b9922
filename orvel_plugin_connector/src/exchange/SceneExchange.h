// The scene exchange of one send on an accepted sync connection: the counts, the block phases
// and the acknowledgements. The sessions call it with their registry and scene information.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "link/SocketClient.h"
#include "orvel/platform/SharedMemory.h"
#include "scene/SceneRegistry.h"

namespace orvel::connector {

// The scene block of one session. Made at the first send and kept across sends, so that its
// pages stay reserved and warm; grown only when a send needs more than it has; unlinked when the
// session ends or a send fails, so that a block the renderer may have tampered with is never
// filled again. The renderer reads counts and offsets, never the block's size, so a block larger
// than a send needs is one it accepts.
class SceneBlock {
public:
    // The block, at least size bytes large; null (logged) when it cannot be made or grown.
    platform::OwnedBlock* reserve(std::size_t size);
    void drop() { block_.reset(); }
    // The block as it stands; null between a failed send and the next one.
    const platform::OwnedBlock* current() const { return block_ ? &*block_ : nullptr; }

    // True from the reserve that made or grew the block until a send through it succeeded: no
    // send has written its pages through its mapping yet.
    bool fresh() const { return fresh_; }
    void settle() { fresh_ = false; }

private:
    std::optional<platform::OwnedBlock> block_;
    bool fresh_ = false;
};

// Readies the session's scene block for the registry and runs the exchange on the open
// connection (socket): the version and scene information, then materials, instances, each used
// mesh's arrays and (with instance paths) the path JSON, each acknowledged, and a closing
// acknowledgement. Everything the plug-in sends between two acknowledgements goes out in one
// piece. False when the block could not be made or the exchange broke off; the block is then
// dropped.
bool sendSceneExchange(const SceneRegistry& registry, std::u16string_view sceneInfoJson,
                       bool withInstancePaths, SceneBlock& block, SocketClient& socket);

}  // namespace orvel::connector
